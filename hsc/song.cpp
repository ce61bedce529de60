#include "hsc/song.h"

#include <cmath>

#include "engine/engine.h"
#include "hsc/hsc.h"
#include "hsc/rate_conversion.h"
#include "opl2/opl2.h"

namespace hsc {

Song::Song(std::vector<uint8_t> module, uint64_t file_size)
    : module_(std::make_shared<const std::vector<uint8_t>>(std::move(module))),
      facts_(ExamineModule(*module_, file_size)),
      rate_(HSC_NATIVE_RATE) {
  Rebuild(Plan(0), 0);
}

Song::~Song() = default;

SongPlan Song::Plan(uint64_t tick) const {
  if (length_ > 0) return PlanSamples(static_cast<uint64_t>(std::llround(length_ * opl2::kNativeRate)), tempo_);
  if (repeats_ < 0) return PlanForever(tempo_);
  return PlanLoopsFrom(facts_.scan, static_cast<uint64_t>(repeats_) + 1, fade_, tick, tempo_);
}

void Song::Rebuild(const SongPlan plan, uint64_t at) {
  song_.reset();
  stage_ = std::make_unique<platform::OutputStage>(output_);
  song_ = std::make_unique<SeekableSong>(std::make_unique<ModulePlayer>(module_, plan, linear_, heard_), stage_.get());
  if (at) song_->SeekTo(at);
}

// The song goes on under the new plan from the frame it is at: in place,
// or played again to it (song/module_player.h). A conversion has taken
// samples ahead of that frame, under the old plan, so it starts again there.
void Song::Replan() {
  ::Replan(*song_, Plan(Player().TicksRaised()));
  if (conversion_) Seek(position_);
}

void Song::SetRepeats(int repeats) {
  repeats_ = repeats;
  Replan();
}

void Song::SetFade(double seconds) {
  fade_ = seconds;
  Replan();
}

void Song::SetLength(double seconds) {
  length_ = seconds;
  Replan();
}

// Ticks are the song's own measure: at another tempo the same point of the
// music lies at the samples scaled by the two tempos.
void Song::SetTempo(unsigned percent) {
  if (percent == tempo_) return;
  const uint64_t at = NativeOf(position_);
  const uint64_t to = static_cast<uint64_t>((static_cast<unsigned __int128>(at) * tempo_ + percent / 2) / percent);
  const uint64_t tick = Player().TicksRaised();
  tempo_ = percent;
  Rebuild(Plan(tick), 0);
  Seek(FrameOf(to));
}

void Song::SetVolume(double db) {
  output_.volume_db = db;
  stage_->SetVolume(db);
}

void Song::SetRaw(bool raw) {
  if (raw == !output_.ac_coupling) return;
  output_.ac_coupling = !raw;
  Rebuild(Player().Plan(), 0);
  Seek(position_);
}

void Song::SetLinear(bool linear) {
  if (linear == linear_) return;
  linear_ = linear;
  Rebuild(Player().Plan(), 0);
  Seek(position_);
}

// What is heard changes from the frame the song is at; the machine is the
// same, so the checkpoints stay, but the tail's end is heard anew. A
// conversion has taken samples ahead of that frame, so it starts again there.
void Song::SetMute(uint16_t muted) {
  heard_ = static_cast<uint16_t>(opl2::kEveryUnit & ~muted);
  Player().SetHeard(heard_);
  song_->KeepUntil(UINT64_MAX);
  if (conversion_) Seek(position_);
}

bool Song::SetRate(int rate) {
  if (rate == rate_) return true;
  const uint64_t at = NativeOf(position_);
  std::unique_ptr<RateConversion> conversion;
  if (rate != HSC_NATIVE_RATE) {
    conversion = std::make_unique<RateConversion>(rate);
    if (!conversion->Error().empty()) {
      error_ = conversion->Error();
      return false;
    }
  }
  rate_ = rate;
  conversion_ = std::move(conversion);
  Seek(FrameOf(at));
  return true;
}

uint64_t Song::NativeOf(uint64_t frame) const {
  if (!conversion_) return frame;
  return static_cast<uint64_t>(std::llround(static_cast<double>(frame) * opl2::kNativeRate / rate_));
}

uint64_t Song::FrameOf(uint64_t sample) const {
  return conversion_ ? conversion_->FramesFor(sample) : sample;
}

// What a replay clips is not heard: only what reads take counts.
size_t Song::ReadNative(int16_t* out, size_t n) {
  const uint64_t clipped = stage_->Clipped();
  size_t got;
  if (!conversion_) {
    got = song_->Play(out, n);
  } else {
    got = conversion_->Read(out, n, [this](int16_t* samples, size_t count) { return song_->Play(samples, count); });
    if (!conversion_->Error().empty()) error_ = conversion_->Error();
  }
  clipped_ += stage_->Clipped() - clipped;
  return got;
}

size_t Song::Read(int16_t* out, size_t frames) {
  size_t got;
  if (channels_ == 1) {
    got = ReadNative(out, frames);
  } else {
    buffer_.resize(frames);
    got = ReadNative(buffer_.data(), frames);
    for (size_t i = 0; i < got; ++i) out[2 * i] = out[2 * i + 1] = buffer_[i];
  }
  position_ += got;
  return got;
}

size_t Song::Read(float* out, size_t frames) {
  buffer_.resize(frames);
  const size_t got = ReadNative(buffer_.data(), frames);
  for (size_t i = 0; i < got; ++i)
    for (int c = 0; c < channels_; ++c) out[i * channels_ + c] = buffer_[i] / 32768.0f;
  position_ += got;
  return got;
}

int64_t Song::Duration() {
  const SongPlan& plan = Player().Plan();
  if (plan.music_samples == UINT64_MAX) return -1;
  return static_cast<int64_t>(FrameOf(plan.tail ? song_->Length() : plan.music_samples));
}

bool Song::Seek(uint64_t frame) {
  // Only past the music can a frame lie past the end, which the length
  // tells (it plays the tail once).
  if (NativeOf(frame) > Player().Plan().music_samples) frame = std::min<uint64_t>(frame, Duration());
  position_ = frame;
  if (!conversion_) return song_->SeekTo(frame);
  conversion_->Start(frame);
  return song_->SeekTo(conversion_->InputFor(frame));
}

void Song::Where(int* order, int* pattern, int* row) {
  uint8_t block[kStatusBlockSize] = {};
  Player().Status(block);
  if (order) *order = block[36];
  if (pattern) *pattern = block[37];
  if (row) *row = block[38];
}

}  // namespace hsc
