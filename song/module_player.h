// A module's song for a seekable song (song/seekable_song.h): the song
// player (song/song_player.h) recording its writes, which a chip of this
// player's own then plays outside the PC's turn, so that songs in several
// threads make their samples side by side; then the release tail on that
// chip. The samples are the song player's with the chip behind the card
// (render's) exactly.
#pragma once
#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "opl2/opl2.h"
#include "song/release_tail.h"
#include "song/seekable_song.h"
#include "song/song_player.h"
#include "song/timed_write.h"

class ModulePlayer : public SeekablePlayer {
 public:
  ModulePlayer(std::shared_ptr<const std::vector<uint8_t>> module, const SongPlan& plan, bool linear = false,
               uint16_t heard = opl2::kEveryUnit);
  ~ModulePlayer() override;

  size_t Play(int16_t* out, size_t n) override;
  bool Ended() const override { return ended_; }
  bool InTail() const override { return in_tail_; }
  std::unique_ptr<Checkpoint> Save() override;
  void Restore(const Checkpoint& c) override;
  std::unique_ptr<SeekablePlayer> Again() const override { return Under(plan_); }
  // Another player of the same module under another plan, at its start.
  std::unique_ptr<ModulePlayer> Under(const SongPlan& plan) const;

  const SongPlan& Plan() const { return plan_; }
  bool FadeIssued() const { return player_->FadeIssued(); }
  uint64_t TicksRaised() const { return player_->TicksRaised(); }
  // The engine's status block (engine/engine_state.h).
  void Status(uint8_t* block) { player_->Status(block); }
  // A new plan in place: only while its fade and end lie ahead of `at`, the
  // samples played (Replan below sees to it).
  bool CanTake(const SongPlan& plan, uint64_t at) const;
  void SetPlan(const SongPlan& plan);
  // The units heard (opl2::Chip::SetSumMask), from the next sample on; the
  // others are computed all the same, so that they come back seamlessly.
  void SetHeard(uint16_t units);
  uint16_t Heard() const { return heard_; }
  // The writes go to `tap` too as the chip takes them (null: no more); a new
  // tap is told the card's registers at once, and again after a restore.
  void TapWrites(WriteTap* tap);

 private:
  struct Saved;
  // The writes recorded since the last call, into the chip, and its
  // samples up to the player's position.
  void Synthesise(int16_t* out, size_t n);

  const std::shared_ptr<const std::vector<uint8_t>> module_;
  SongPlan plan_;
  const bool linear_;
  uint16_t heard_;
  std::vector<TimedWrite> writes_;
  std::array<uint8_t, 256> registers_{};  // as the card has them
  WriteTap* tap_ = nullptr;
  std::unique_ptr<SongPlayer> player_;
  opl2::Chip chip_;
  ReleaseTail tail_;
  bool in_tail_ = false, ended_ = false;
};

// A module's song under a new plan of the same tempo from where it is: the
// checkpoints before the earlier of the two fades stay (the machine is the
// same there under both); the player takes the plan in place while its
// fade and end lie ahead, else a new one plays the song again to here.
void Replan(SeekableSong& song, const SongPlan& plan);
