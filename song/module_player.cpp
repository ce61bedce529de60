/*
 * Plays a module in two stages: the song player advances and records timed register writes, then
 * Synthesise feeds them to this object's chip and renders the samples between them. Once the music
 * ends, the release tail draws on the same chip. Player and chip must stand at the same sample, so
 * saving, restoring and replanning treat them as a pair.
 */
#include "song/module_player.h"

#include <algorithm>

#include "platform/machine_clock.h"

namespace {

// A fade tick of 0 means no fade; the largest position then lets comparisons and minimums pass it
// over.
uint64_t FadeAt(const SongPlan& plan) {
  return plan.fade_tick ? platform::MachineClock::TickPosition(plan.fade_tick, plan.tempo) : UINT64_MAX;
}

}  // namespace

struct ModulePlayer::Saved : Checkpoint {
  SongPlayer::Checkpoint machine;
  opl2::Chip chip;
};

ModulePlayer::ModulePlayer(std::shared_ptr<const std::vector<uint8_t>> module, const SongPlan& plan, bool linear,
                           uint16_t heard)
    : module_(std::move(module)), plan_(plan), linear_(linear), heard_(heard), tail_(plan.longest_tail) {
  chip_.SetLinearOutput(linear);
  chip_.SetSumMask(heard);
  player_ = std::make_unique<SongPlayer>(*module_, plan_, &writes_);
  plan_ = player_->Plan();
  Synthesise(nullptr, 0);  // the engine's start, written before the first sample
}

ModulePlayer::~ModulePlayer() = default;

std::unique_ptr<ModulePlayer> ModulePlayer::Under(const SongPlan& plan) const {
  return std::make_unique<ModulePlayer>(module_, plan, linear_, heard_);
}

// Each write goes to the chip before the sample the player made it at, in
// the bus period it was given, as the card would have written it.
void ModulePlayer::Synthesise(int16_t* out, size_t n) {
  const uint64_t start = chip_.SamplesRendered();
  size_t done = 0;
  for (const TimedWrite& w : writes_) {
    // The chip renders up to each write's position first, so the list must be in time order. From
    // sample 1000 with n = 32 and two writes at 1010: 10 samples, both writes, then the last 22.
    if (w.at > start + done) {
      const size_t run = static_cast<size_t>(w.at - start - done);
      chip_.Render(out + done, run);
      done += run;
    }
    chip_.WriteRegisterAt(w.period, w.reg, w.value);
    registers_[w.reg] = w.value;
    if (tap_) tap_->Write(w);
  }
  if (n > done) chip_.Render(out + done, n - done);
  writes_.clear();
}

size_t ModulePlayer::Play(int16_t* out, size_t n) {
  if (tap_) tap_->Running(chip_.SamplesRendered());
  size_t done = 0;
  while (done < n && !ended_) {
    if (in_tail_) {
      // The tail renders whole steps, so the chip can be ahead of the samples handed out. A return
      // of 0 comes with Ended(), which stops the loop.
      done += tail_.Play(out + done, n - done, [this](int16_t* step, size_t length) { chip_.Render(step, length); });
      ended_ = tail_.Ended();
      continue;
    }
    const size_t made = player_->Play(nullptr, n - done);
    Synthesise(out + done, made);
    done += made;
    if (player_->Ended()) {
      // The player stops recording where the tail begins, after the key-offs.
      in_tail_ = plan_.tail;
      ended_ = !plan_.tail;
      // Made afresh because a restore may have left an earlier tail half played, and the plan may
      // have changed since.
      tail_ = ReleaseTail(plan_.longest_tail);
    }
  }
  return done;
}

std::unique_ptr<SeekablePlayer::Checkpoint> ModulePlayer::Save() {
  auto saved = std::make_unique<Saved>();
  saved->machine = player_->Save();
  saved->chip.CopyFrom(chip_);
  return saved;
}

void ModulePlayer::Restore(const Checkpoint& c) {
  const Saved& saved = static_cast<const Saved&>(c);
  player_->Restore(saved.machine);
  writes_.clear();
  chip_.CopyFrom(saved.chip);
  // The checkpoint may be older than the last SetHeard, so the present choice is put back over the
  // copied chip.
  chip_.SetSumMask(heard_);
  in_tail_ = ended_ = false;
  registers_ = saved.machine.registers;
  if (tap_) tap_->Moved(registers_);
}

void ModulePlayer::TapWrites(WriteTap* tap) {
  if (tap == tap_) return;
  tap_ = tap;
  if (tap_) tap_->Moved(registers_);
}

bool ModulePlayer::CanTake(const SongPlan& plan, uint64_t at) const {
  return !player_->FadeIssued() && !player_->Ended() && FadeAt(plan) >= at && plan.music_samples >= at;
}

void ModulePlayer::SetHeard(uint16_t units) {
  heard_ = units;
  chip_.SetSumMask(units);
}

void ModulePlayer::SetPlan(const SongPlan& plan) {
  player_->SetPlan(plan);
  plan_ = player_->Plan();
}

void Replan(SeekableSong& song, const SongPlan& plan) {
  auto& player = static_cast<ModulePlayer&>(song.Player());
  // Taken before SetPlan overwrites the old plan. With the old fade at 500000 and no new one,
  // checkpoints up to 500000 stay.
  const uint64_t keep = std::min(FadeAt(player.Plan()), FadeAt(plan));
  if (player.CanTake(plan, song.Position())) {
    song.KeepUntil(keep);
    player.SetPlan(plan);
    return;
  }
  song.Replace(player.Under(plan), keep);
}
