#include "song/seekable_song.h"

#include <algorithm>

namespace {

constexpr size_t kScratch = 4096;
// A replay plays this many samples a call.
constexpr uint64_t kReplayPiece = 1 << 20;

}  // namespace

SeekableSong::SeekableSong(std::unique_ptr<SeekablePlayer> player, platform::OutputStage* stage)
    : player_(std::move(player)), stage_(stage), scratch_(kScratch) {}

SeekableSong::~SeekableSong() = default;

size_t SeekableSong::Play(int16_t* out, size_t n) {
  size_t done = 0;
  while (done < n && !player_->Ended()) {
    const bool in_tail = player_->InTail();
    if (!in_tail && checkpoints_.Due(position_) && !checkpoints_.Has(position_))
      checkpoints_.Add(position_, {player_->Save(), stage_->Save()});
    // Unheard samples (out null) still go through the coupling, which keeps
    // following the signal.
    int16_t* to = out ? out + done : scratch_.data();
    size_t room = out ? n - done : std::min(n - done, scratch_.size());
    if (!in_tail) room = static_cast<size_t>(std::min<uint64_t>(room, checkpoints_.NextDue(position_) - position_));
    const size_t made = player_->Play(to, room);
    stage_->Process(to, made);
    done += made;
    position_ += made;
  }
  return done;
}

void SeekableSong::Restore(const Saved& saved, uint64_t at) {
  player_->Restore(*saved.player);
  stage_->Restore(saved.stage);
  position_ = at;
}

bool SeekableSong::SeekTo(uint64_t sample, uint64_t most) {
  // The latest checkpoint at or before the target, when it is nearer than
  // where the song is (or the song is past the target).
  uint64_t at = 0;
  const Saved* saved = checkpoints_.AtOrBefore(sample, &at);
  if (saved && (sample < position_ || at > position_)) {
    Restore(*saved, at);
  } else if (sample < position_) {
    Restart();
  }
  for (uint64_t replayed = 0; !player_->Ended() && position_ < sample && replayed < most;)
    replayed += Play(nullptr, static_cast<size_t>(std::min({sample - position_, most - replayed, kReplayPiece})));
  return player_->Ended() || position_ >= sample;
}

void SeekableSong::Restart() {
  player_ = player_->Again();
  stage_->Reset();
  position_ = 0;
}

void SeekableSong::KeepUntil(uint64_t keep) {
  checkpoints_.EraseAfter(keep);
  length_ = 0;
}

void SeekableSong::Replace(std::unique_ptr<SeekablePlayer> player, uint64_t keep) {
  KeepUntil(keep);
  const uint64_t at = position_;
  player_ = std::move(player);
  stage_->Reset();
  position_ = 0;
  SeekTo(at);
}

uint64_t SeekableSong::Length() {
  if (player_->Ended()) return position_;
  if (length_) return length_;
  // The twin plays through a stage of its own, whose memory its checkpoints
  // keep (the coupling's memory does not hang on the volume).
  platform::OutputSettings settings;
  settings.ac_coupling = stage_->AcCoupling();
  platform::OutputStage stage(settings);
  SeekableSong twin(player_->Again(), &stage);
  uint64_t at = 0;
  if (const Saved* saved = checkpoints_.Latest(&at)) twin.Restore(*saved, at);
  while (!twin.Ended()) twin.Play(nullptr, kReplayPiece);
  length_ = twin.Position();
  checkpoints_.Merge(std::move(twin.checkpoints_));
  return length_;
}
