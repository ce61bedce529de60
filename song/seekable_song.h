// A song that plays from any sample, as `hsctool play` and the library play
// songs: a player (a module's, song/module_player.h, or a VGM file's) and
// then the output stage, with checkpoints of both.
//
// Seeking replays the song at render speed to the exact sample: forward
// from where it is, or from the latest checkpoint at or before the target
// (the player's machine and the stage's memory; song/checkpoints.h says
// where they are kept), or from the start. Checkpoints are kept as the song
// plays or replays, never in the release tail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/output_stage.h"
#include "song/checkpoints.h"

// What a seekable song plays.
class SeekablePlayer {
 public:
  struct Checkpoint {
    virtual ~Checkpoint() = default;
  };
  virtual ~SeekablePlayer() = default;

  // Up to n of the chip's samples into out; fewer only at the end.
  virtual size_t Play(int16_t* out, size_t n) = 0;
  virtual bool Ended() const = 0;
  virtual bool InTail() const = 0;
  // The whole player (only before the tail), and back (or on) to a
  // checkpoint of this player or of another of the same song and plan.
  virtual std::unique_ptr<Checkpoint> Save() = 0;
  virtual void Restore(const Checkpoint& c) = 0;
  // Another player of the same song and plan, at its start.
  virtual std::unique_ptr<SeekablePlayer> Again() const = 0;
};

class SeekableSong {
 public:
  // Plays through `stage`, which must outlive the song.
  SeekableSong(std::unique_ptr<SeekablePlayer> player, platform::OutputStage* stage);
  ~SeekableSong();
  SeekableSong(const SeekableSong&) = delete;
  SeekableSong& operator=(const SeekableSong&) = delete;

  // Up to n samples into out (null: played and dropped, through the stage
  // all the same); fewer only at the end. Returns how many.
  size_t Play(int16_t* out, size_t n);
  bool Ended() const { return player_->Ended(); }
  bool InTail() const { return player_->InTail(); }
  // Samples played from the start, the tail's included.
  uint64_t Position() const { return position_; }

  // Goes to `sample` (or the end, if the song ends before), replaying at
  // most `most` samples; false while it has not got there, when a call with
  // the same target goes on.
  bool SeekTo(uint64_t sample, uint64_t most = UINT64_MAX);
  void Restart();

  // A new plan: the checkpoints after sample `keep` go (the machine may
  // differ there), and the player takes the plan in place, or `player`, a
  // new one for the same song from its start, is played to where the song
  // was.
  void KeepUntil(uint64_t keep);
  void Replace(std::unique_ptr<SeekablePlayer> player, uint64_t keep);

  // The song's whole length in samples, tail included; the player must come
  // to an end. The tail's end is known only once played: the first call
  // plays another player of the song from the latest checkpoint to the end,
  // at render speed, and keeps its checkpoints.
  uint64_t Length();

  SeekablePlayer& Player() { return *player_; }
  const SeekablePlayer& Player() const { return *player_; }
  size_t CheckpointCount() const { return checkpoints_.Size(); }

 private:
  struct Saved {
    std::unique_ptr<SeekablePlayer::Checkpoint> player;
    platform::OutputStage::Memory stage;
  };
  void Restore(const Saved& saved, uint64_t at);

  std::unique_ptr<SeekablePlayer> player_;
  platform::OutputStage* const stage_;
  uint64_t position_ = 0;
  uint64_t length_ = 0;  // 0: not known yet
  Checkpoints<Saved> checkpoints_;
  std::vector<int16_t> scratch_;
};
