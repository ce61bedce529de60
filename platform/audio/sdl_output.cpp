// The SDL2 device output. SDL's audio thread calls Fill for every device
// buffer; Fill pulls from the source at the native rate, in runs of what the
// buffer still needs, and passes the samples through libsoxr at the device's
// rate, so what is heard is the same whatever buffer size the device picked.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <memory>
#include <mutex>

#include "opl2/opl2.h"
#include "platform/audio/output.h"
#include "platform/audio/resampler.h"
#include "platform/interrupts.h"

namespace platform::audio {
namespace {

constexpr int kAskedRate = 48000;
// A device buffer of about 20 ms; SDL keeps about two of them queued, which
// makes the latency about 43 ms at 48 kHz, plus the 1.5 ms the live filter
// holds back and the part of a run of native samples not yet converted.
constexpr double kBufferSeconds = 0.020;
// The source is pulled in runs of at most this many native samples.
constexpr size_t kNativeRun = 512;
constexpr size_t kConvertedCapacity = 4096;

// Sound libraries below SDL (ALSA above all) print their own complaints on
// stderr while a device is looked for; SDL_GetError already says what
// matters, in the one line the caller prints. Standard error goes to
// /dev/null while the device opens.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }

 private:
  int saved_;
};

uint16_t BufferFrames(int rate) {
  uint16_t frames = 256;
  while (frames < 8192 && frames * 1.5 < rate * kBufferSeconds) frames *= 2;
  return frames;
}

class SdlOutput : public PlaybackOutput {
 public:
  explicit SdlOutput(SampleSource& source) : source_(source) {}
  ~SdlOutput() override { Stop(); }

  bool Open(std::string* why, const std::string& device) {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      *why = SDL_GetError();
      return false;
    }
    initialised_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = kAskedRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = BufferFrames(kAskedRate);
    want.callback = &SdlOutput::Callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &want, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                      SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (!device_) {
      *why = SDL_GetError();
      return false;
    }
    rate_ = have.freq;
    channels_ = have.channels;
    frames_ = have.samples;
    const char* driver = SDL_GetCurrentAudioDriver();
    driver_ = driver ? driver : "?";
    native_per_frame_ = opl2::kNativeRate / rate_;
    resampler_ = std::make_unique<Resampler>(opl2::kNativeRate, rate_, true);
    if (!resampler_->Ok()) {
      *why = resampler_->Error();
      return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void Stop() override {
    std::lock_guard<std::mutex> guard(stop_mutex_);
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    initialised_ = false;
  }

  uint64_t Underruns() const override { return underruns_.load(std::memory_order_relaxed); }

  std::string Describe() const override {
    return "SDL " + driver_ + " " + std::to_string(rate_) + " Hz, " + std::to_string(channels_) +
           (channels_ == 1 ? " channel, " : " channels, ") + std::to_string(frames_) + "-frame buffers (" +
           std::to_string(frames_ * 1000 / rate_) + " ms)";
  }

 private:
  static void Callback(void* self, Uint8* stream, int len) {
    static_cast<SdlOutput*>(self)->Fill(reinterpret_cast<int16_t*>(stream),
                                        static_cast<size_t>(len) / sizeof(int16_t));
  }

  void Fill(int16_t* out, size_t values) {
    const auto start = std::chrono::steady_clock::now();
    InterruptWakeHold hold;  // the foreground wakes once the whole buffer is made
    const size_t frames = values / channels_;
    // The device plays this buffer for `lasts`; late twice over, it ran dry.
    const std::chrono::nanoseconds lasts(static_cast<int64_t>(1e9 * frames / rate_));
    if (called_ && start - last_start_ > 2 * last_lasts_) underruns_.fetch_add(1, std::memory_order_relaxed);
    size_t done = 0;
    while (done < frames) {
      if (converted_at_ < converted_len_) {
        size_t n = std::min(frames - done, converted_len_ - converted_at_);
        const int16_t* from = converted_ + converted_at_;
        if (channels_ == 1) {
          std::copy_n(from, n, out + done);
        } else {
          for (size_t i = 0; i < n; ++i)
            std::fill_n(out + (done + i) * channels_, channels_, from[i]);
        }
        done += n;
        converted_at_ += n;
        continue;
      }
      if (native_at_ == native_len_) {
        // As much as the rest of the buffer needs, so that the chip runs no
        // further ahead of the device than the filter makes it.
        const size_t needed = static_cast<size_t>((frames - done) * native_per_frame_) + 1;
        native_len_ = std::min(needed, kNativeRun);
        source_.Pull(native_, native_len_);
        native_at_ = 0;
      }
      size_t used = 0;
      converted_len_ = resampler_->Process(native_ + native_at_, native_len_ - native_at_, &used, converted_,
                                           kConvertedCapacity);
      converted_at_ = 0;
      native_at_ += used;
    }
    const auto end = std::chrono::steady_clock::now();
    if (called_ && end - start > lasts) underruns_.fetch_add(1, std::memory_order_relaxed);
    called_ = true;
    last_start_ = start;
    last_lasts_ = lasts;
  }

  SampleSource& source_;
  std::mutex stop_mutex_;
  bool initialised_ = false;
  SDL_AudioDeviceID device_ = 0;
  int rate_ = 0;
  int channels_ = 1;
  int frames_ = 0;
  std::string driver_;
  std::unique_ptr<Resampler> resampler_;
  std::atomic<uint64_t> underruns_{0};

  // Used only on SDL's audio thread.
  std::chrono::nanoseconds last_lasts_{0};
  std::chrono::steady_clock::time_point last_start_;
  bool called_ = false;
  int16_t native_[kNativeRun];
  size_t native_at_ = 0, native_len_ = 0;
  double native_per_frame_ = 1;
  int16_t converted_[kConvertedCapacity];
  size_t converted_at_ = 0, converted_len_ = 0;
};

}  // namespace

std::unique_ptr<PlaybackOutput> OpenSdlOutput(SampleSource& source, std::string* why, const std::string& device) {
  auto out = std::make_unique<SdlOutput>(source);
  if (!out->Open(why, device)) return nullptr;
  return out;
}

bool AudioDeviceNames(std::vector<std::string>* names, std::string* why) {
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *why = SDL_GetError();
    return false;
  }
  const int count = SDL_GetNumAudioDevices(0);
  if (count < 0) *why = std::string("the driver ") + (SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "?") +
                        " does not list its devices";
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names->push_back(name);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return count >= 0;
}

}  // namespace platform::audio
