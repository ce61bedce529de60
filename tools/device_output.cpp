/*
 * Carries a session's register writes to a real chip while the same session is being pulled for
 * samples. Pull marks the start of each block, the session calls Running and Write from inside it,
 * and the writes go to the playback at a time on the block's timeline. A shadow of the registers
 * is kept throughout, so that after a seek or a pause the chip can be set from it in one Sync. The
 * mutex guards this state between the pulling thread and the program's.
 */
#include "tools/device_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hardware/signal_reset.h"

namespace {

namespace hw = platform::hardware;

// 50 ms of samples without music before the chip's keys go off.
constexpr uint64_t kIdleSamples = 2486;

}  // namespace

std::unique_ptr<DeviceOutput> DeviceOutput::Open(const hw::DeviceChoice& choice, const std::string& audio_device,
                                                 std::string* error) {
  auto device = hw::OpenDevice(choice, error);
  if (!device) return nullptr;
  return std::unique_ptr<DeviceOutput>(new DeviceOutput(choice, std::move(device), audio_device));
}

DeviceOutput::DeviceOutput(const hw::DeviceChoice& choice, std::unique_ptr<hw::OplDevice> device,
                           const std::string& audio_device)
    : choice_(choice), audio_device_(audio_device), device_(std::move(device)) {}

DeviceOutput::~DeviceOutput() { Stop(); }

void DeviceOutput::Begin(platform::SampleSource& session) {
  // Only a pointer is kept, so the session must outlive the pulls.
  session_ = &session;
  hw::Playback::Options options;
  // With both, the sound card opened below does the pulling, so the playback gets no source to
  // pace.
  options.pace = choice_.both ? nullptr : this;
  options.name = choice_.text;
  playback_ = std::make_unique<hw::Playback>(std::move(device_), options);
  // The callback and the signal reset are in place before Start, so a device lost at once is still
  // reported.
  playback_->OnLost([this](const std::string& line) { Lost(line); });
  hw::ArmSignalReset(playback_.get());
  if (choice_.both) heard_ = platform::audio::OpenPlaybackOutput(*this, nullptr, audio_device_);
  playback_->Start();
}

// On the playback's thread, the pacing stopped.
void DeviceOutput::Lost(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  notices_.push_back(line);
}

// The sound card takes the music on, opened on the program's thread (a
// thread that uses SDL and ends leaves SDL's record of it behind).
std::vector<std::string> DeviceOutput::TakeNotices() {
  std::vector<std::string> n;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    n.swap(notices_);
  }
  // An output that is already open, as with both, is kept.
  if (!n.empty() && !heard_) heard_ = platform::audio::OpenPlaybackOutput(*this, nullptr, audio_device_);
  return n;
}

void DeviceOutput::Stop() {
  if (playback_) {
    playback_->Stop();
    if (const char* stats = std::getenv("HSC_AUDIO_STATS"); stats && !std::strcmp(stats, "1"))
      std::fprintf(stderr, "hsctool: device %s\n", hw::DescribeLag(choice_.text, playback_->Lag()).c_str());
    playback_.reset();
  }
  if (heard_) heard_->Stop();
}

void DeviceOutput::Pull(int16_t* out, size_t n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    in_pull_ = true;
    puller_ = std::this_thread::get_id();
    pull_start_ = pulled_;
    ran_ = false;
  }
  // The mutex is released here because the session calls Running and Write on this same thread,
  // and both lock it.
  session_->Pull(out, n);
  std::lock_guard<std::mutex> lock(mutex_);
  in_pull_ = false;
  pulled_ += n;
  // Pulls of 1,024 samples without music count 1024, 2048, 3072; the third passes the limit and
  // mutes.
  idle_ = ran_ ? 0 : idle_ + n;
  if (idle_ >= kIdleSamples && !muted_ && playback_) {
    // The keys are cleared in a copy: bit 5 of B0h-B8h and the five drum bits of BDh. The shadow
    // keeps the song's values for the Sync that ends the pause.
    std::array<uint8_t, 256> keys_off = shadow_;
    for (int r = 0xB0; r <= 0xB8; ++r) keys_off[r] &= 0xDF;
    keys_off[0xBD] &= 0xE0;
    playback_->Sync(pulled_, keys_off);
    muted_ = sync_ = true;
  }
}

// Called with the session's lock held, on the pulling thread or (a seek, a
// song's start) on the program's.
void DeviceOutput::Running(uint64_t position) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!in_pull_ || std::this_thread::get_id() != puller_) return;
  ran_ = true;
  if (mapped_pull_ != pull_start_) {
    mapped_pull_ = pull_start_;
    // If a block starts at 10,000 and the song is at 4,000, the offset is 6,000, and a write at
    // period 4,100 is played at 10,100.
    offset_ = static_cast<int64_t>(pull_start_) - static_cast<int64_t>(position);
  }
  if (sync_ && playback_) {
    playback_->Sync(pull_start_, shadow_);
    sync_ = muted_ = false;
  }
}

void DeviceOutput::Write(const TimedWrite& w) {
  std::lock_guard<std::mutex> lock(mutex_);
  shadow_[w.reg] = w.value;
  // A write outside the pull has no place on the timeline, so it stays in the shadow until the
  // next Sync.
  if (!in_pull_ || std::this_thread::get_id() != puller_ || sync_ || !playback_) {
    sync_ = true;
    return;
  }
  const int64_t period = static_cast<int64_t>(w.period) + offset_;
  playback_->Write(period > 0 ? static_cast<uint64_t>(period) : 0, w.reg, w.value);
}

void DeviceOutput::Moved(const std::array<uint8_t, 256>& registers) {
  std::lock_guard<std::mutex> lock(mutex_);
  shadow_ = registers;
  sync_ = true;
}
