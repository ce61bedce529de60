// Plays one module on the virtual PC in chip time by a plan, as render and
// play both play it: the chip behind the AdLib card at 388h, the engine's
// handler on 1Ch raised by the machine clock at exact sample positions.
//
// The song never ends by itself, so its length comes from the song scan: the
// intro, then N passes of the loop, then FadeOut and the 64 ticks the fade
// needs to reach full attenuation at the chip. After that no more ticks are
// raised (the sequencer starts no new note), and the song ends as
// song/release_tail.h says: every channel keyed off through the card, then
// the release tail.
//
// Players may exist side by side, in any threads. The virtual PC is one (its
// port bus, its interrupt vectors, the engine's one record), so each player
// keeps a machine of its own (card, clock, chip, and a copy of the engine's
// record) and takes the PC for the while of each call below that runs the
// engine: under one lock, the player that had it is parked (its record and
// 1Ch vector saved, its card and VGA unplugged) and this one's are put back.
// With one player there is nothing to swap. Nothing else may use the PC
// while players exist.
//
// A plan may set a tempo: the timer's rate in percent (the machine clock's),
// the chip's pitch unchanged. Ticks stay the song's own measure (the scan's,
// the fade's 64); what a tick is in samples follows the tempo, and so do
// the plan's lengths. At 100 every sample is what it is without a tempo.
#pragma once
#include <cstddef>
#include <cstdint>
#include <array>
#include <memory>
#include <vector>

#include "engine/engine_state.h"
#include "platform/machines.h"
#include "platform/sample_source.h"
#include "song/release_tail.h"
#include "song/song_scan.h"
#include "song/timed_write.h"

constexpr int kFadeTicks = 64;
// What a song that does not repeat within the scan gets before its fade.
constexpr double kNoLoopSeconds = 180.0;

struct SongPlan {
  uint64_t fade_tick = 0;      // FadeOut is issued just before this tick (0: none)
  uint64_t music_samples = 0;  // the music's length (UINT64_MAX: it goes on for ever)
  bool tail = false;           // then the release tail
  uint64_t longest_tail = 0;
  unsigned tempo = platform::kNormalTempo;  // the timer's rate, percent
};

// The intro, `loops` passes of the loop (or kNoLoopSeconds' worth of ticks
// at the normal tempo), the fade, then a tail of at most fade_seconds.
SongPlan PlanLoops(const SongScan& scan, uint64_t loops, double fade_seconds,
                   unsigned tempo = platform::kNormalTempo);
// PlanLoops for a song that has played to tick `tick`: when that plan's fade
// lies at or before it (the song went on past it), the fade comes at the end
// of the loop pass playing at `tick` instead (without a loop: at once).
SongPlan PlanLoopsFrom(const SongScan& scan, uint64_t loops, double fade_seconds, uint64_t tick,
                       unsigned tempo = platform::kNormalTempo);
// Exactly `samples` samples, cut, no fade.
SongPlan PlanSamples(uint64_t samples, unsigned tempo = platform::kNormalTempo);
// Never ends.
SongPlan PlanForever(unsigned tempo = platform::kNormalTempo);
// Where the music ends when FadeOut is issued just before tick `fade_tick`:
// kFadeTicks later, the fade at full attenuation.
uint64_t FadeEndSample(uint64_t fade_tick, unsigned tempo = platform::kNormalTempo);

class SongPlayer : public platform::SampleSource {
 public:
  // The machine at one sample of the music (not of the tail) while it
  // records its writes: card registers, engine record, clock and bus. The
  // chip that plays the writes is the caller's to save.
  struct Checkpoint {
    uint64_t samples = 0, ticks = 0, bus_free = 0;
    std::array<uint8_t, 256> registers{};
    EngineState engine{};
    bool faded = false;
  };

  // With `record`, the card's writes go there instead of the chip from the
  // start (RecordWrites).
  SongPlayer(const std::vector<uint8_t>& module, const SongPlan& plan, std::vector<TimedWrite>* record = nullptr);
  ~SongPlayer() override;
  SongPlayer(const SongPlayer&) = delete;
  SongPlayer& operator=(const SongPlayer&) = delete;

  // Up to n samples into out (out null: rendered and dropped); fewer only at
  // the song's end. Returns how many.
  size_t Play(int16_t* out, size_t n);
  // Play, with silence after the end.
  void Pull(int16_t* out, size_t n) override;

  bool Ended() const { return ended_; }
  // Samples played since Start, the tail's included.
  uint64_t Position() const { return machine_->clock.SamplesRun() + tail_played_; }
  uint64_t TicksRaised() const { return machine_->clock.TicksRaised(); }
  bool FadeIssued() const { return faded_; }
  const SongPlan& Plan() const { return plan_; }
  // A new plan from here on; only while FadeOut has not been issued, and its
  // fade must still lie ahead. The tempo stays the one the player was made
  // with.
  void SetPlan(const SongPlan& plan) {
    plan_ = plan;
    plan_.tempo = machine_->clock.Tempo();
  }

  // The engine's status block (engine/engine_state.h), as GetStatus gives it.
  void Status(uint8_t* block);

  // While recording writes: saves the machine (only before the tail), and
  // goes back (or on) to a checkpoint of this song under the same plan, of
  // this player or another.
  bool InTail() const { return in_tail_; }
  Checkpoint Save();
  void Restore(const Checkpoint& c);
  // The chip's sum clamped to 16 bits instead of its DAC word.
  void SetLinearOutput(bool linear) { machine_->chip.SetLinearOutput(linear); }

  // While recording, the card's writes go to *writes instead of the chip,
  // each with the sample it is made at and the period the bus delivers it in
  // (as the chip would time it); Play only keeps time (out must be null) and
  // ends where the tail would begin, after the key-offs. This collects the
  // next ones into another list.
  void RecordWrites(std::vector<TimedWrite>* writes);

 private:
  class Recorder;
  class Turn;
  size_t PlayTail(int16_t* out, size_t n);
  void Park();
  void Resume();

  std::vector<uint8_t> module_;
  SongPlan plan_;
  std::unique_ptr<platform::LiveMachine> machine_;  // made and dropped in the player's turn
  EngineState engine_{};  // the engine's record while parked
  platform::InterruptHandler vector_ = nullptr;  // and its 1Ch vector
  bool faded_ = false, in_tail_ = false, ended_ = false;
  uint64_t tail_played_ = 0;
  ReleaseTail tail_;
  std::vector<int16_t> scratch_;
  std::unique_ptr<Recorder> recorder_;
};
