/*
 * Turns a module into samples, or into a list of timed register writes, by running the engine on a
 * virtual PC that players share. A Turn locks that PC and swaps in the calling player's engine
 * record, vector and cards. A SongPlan gives the fade's tick and the sample where the music stops;
 * Play runs the clock up to each in turn, then may go on into the release tail. Save and Restore
 * carry the music's state between players. The lock is not recursive, so code inside a Turn must
 * not call a method that takes one.
 */
#include "song/song_player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/interrupts.h"
#include "platform/ports.h"

namespace {

using platform::MachineClock;

constexpr size_t kScratch = 4096;

// The PC's lock, and the player whose machine is on it.
std::mutex gPcLock;
// Guarded by gPcLock. Null while no player's machine is in place, as after the player in place is
// destroyed.
SongPlayer* gOnPc = nullptr;

}  // namespace

// A player's hold of the PC, from its constructor to its end.
class SongPlayer::Turn {
 public:
  explicit Turn(SongPlayer* player) : lock_(gPcLock) {
    if (gOnPc == player) return;
    // Park must copy the shared Engine record out before Resume overwrites it, or the other player
    // would lose its place.
    if (gOnPc) gOnPc->Park();
    gOnPc = nullptr;
    if (!player->machine_) return;  // the constructor's: it makes the machine
    player->Resume();
    gOnPc = player;
  }

 private:
  std::lock_guard<std::mutex> lock_;
};

void SongPlayer::Park() {
  engine_ = Engine;
  vector_ = platform::GetInterruptVector(platform::kUserTimerInterrupt);
  machine_->pc.Card().Unplug();
  machine_->pc.Vga().Unplug();
}

void SongPlayer::Resume() {
  machine_->pc.Card().Plug(0x388);
  machine_->pc.Vga().Plug();
  platform::SetInterruptVector(platform::kUserTimerInterrupt, vector_);
  Engine = engine_;
}

// Stands for the chip behind the card: notes each write with the sample the
// clock has reached and the period the bus delivers it in.
class SongPlayer::Recorder : public platform::OplSink {
 public:
  explicit Recorder(const MachineClock& clock) : clock_(clock) {}
  void WriteRegister(uint8_t reg, uint8_t value) override {
    const uint64_t at = clock_.SamplesRun();
    // BusPeriod gets bus_free by address, so the bus's state carries from one write to the next;
    // checkpoints hold it too.
    writes->push_back({at, opl2::BusPeriod(at, &bus_free), reg, value});
  }
  std::vector<TimedWrite>* writes = nullptr;
  uint64_t bus_free = 0;

 private:
  const MachineClock& clock_;
};

SongPlan PlanLoops(const SongScan& scan, uint64_t loops, double fade_seconds, unsigned tempo) {
  SongPlan p;
  p.tempo = tempo;
  // With a loop from tick 100 to 300 and two passes, the fade comes at 100 + 2 * 200 = 500;
  // without a loop, at tick 3277.
  p.fade_tick = scan.loops ? scan.loop_start_tick + loops * (scan.loop_end_tick - scan.loop_start_tick)
                           : static_cast<uint64_t>(kNoLoopSeconds * kTicksPerSecond);
  p.music_samples = FadeEndSample(p.fade_tick, tempo);
  p.tail = true;
  p.longest_tail = static_cast<uint64_t>(std::llround(fade_seconds * opl2::kNativeRate));
  return p;
}

SongPlan PlanLoopsFrom(const SongScan& scan, uint64_t loops, double fade_seconds, uint64_t tick, unsigned tempo) {
  SongPlan plan = PlanLoops(scan, loops, fade_seconds, tempo);
  if (plan.fade_tick > tick) return plan;
  if (scan.loops && tick >= scan.loop_start_tick) {
    const uint64_t length = scan.loop_end_tick - scan.loop_start_tick;
    // Rounds up to the next pass's end, strictly after tick: for a loop from 100 to 300 and tick
    // 650, (550 / 200 + 1) * 200 = 600, so the fade is at 700. Tick 700 itself gives 900.
    plan.fade_tick = scan.loop_start_tick + ((tick - scan.loop_start_tick) / length + 1) * length;
  } else {
    plan.fade_tick = tick + 1;
  }
  plan.music_samples = FadeEndSample(plan.fade_tick, tempo);
  return plan;
}

// Leaves fade_tick at 0 and tail false, so Play issues no FadeOut and stops at the count without
// key-offs.
SongPlan PlanSamples(uint64_t samples, unsigned tempo) {
  SongPlan p;
  p.music_samples = samples;
  p.tempo = tempo;
  return p;
}

SongPlan PlanForever(unsigned tempo) { return PlanSamples(UINT64_MAX, tempo); }

uint64_t FadeEndSample(uint64_t fade_tick, unsigned tempo) {
  return MachineClock::TickPosition(fade_tick + kFadeTicks, tempo);
}

SongPlayer::SongPlayer(const std::vector<uint8_t>& module, const SongPlan& plan, std::vector<TimedWrite>* record)
    : module_(module), plan_(plan), scratch_(kScratch) {
  Turn turn(this);
  // A new machine resets the PC's vectors and BIOS data and plugs its card.
  machine_ = std::make_unique<platform::LiveMachine>();
  gOnPc = this;
  machine_->clock.SetTempo(plan.tempo);
  // Takes the tempo back from the clock, so that the fade's position in Play is worked out at the
  // rate the clock really runs at.
  plan_.tempo = machine_->clock.Tempo();
  // Comes before EngineStart, so that the writes made on starting are recorded too.
  if (record) RecordWrites(record);
  ResetEngineState();
  EngineStart(module_.data(), module_.size());
}

SongPlayer::~SongPlayer() {
  Turn turn(this);
  // Puts the machine's own bus back first, so that Stop's writes do not go to the caller's list.
  if (recorder_) {
    platform::InterruptLock lock;
    machine_->pc.Card().SetSink(&machine_->bus);
  }
  EngineCall(EngineCommand::Stop);
  machine_.reset();
  // The next Turn would otherwise park a player that no longer exists.
  gOnPc = nullptr;
}

// Takes no Turn: the constructor calls it inside its own, and a second would deadlock.
void SongPlayer::RecordWrites(std::vector<TimedWrite>* writes) {
  if (!recorder_) {  // only from the start: the chip keeps what it was sent
    recorder_ = std::make_unique<Recorder>(machine_->clock);
    platform::InterruptLock lock;
    machine_->pc.Card().SetSink(recorder_.get());
  }
  recorder_->writes = writes;
}

void SongPlayer::Status(uint8_t* block) {
  Turn turn(this);
  EngineGetStatus(block);
}

size_t SongPlayer::Play(int16_t* out, size_t n) {
  Turn turn(this);
  size_t made = 0;
  while (made < n && !ended_) {
    int16_t* to = out ? out + made : nullptr;
    if (in_tail_) {
      made += PlayTail(to, n - made);
      continue;
    }
    const uint64_t at = machine_->clock.SamplesRun();
    uint64_t until = plan_.music_samples;
    if (plan_.fade_tick && !faded_) {
      const uint64_t fade_at = MachineClock::TickPosition(plan_.fade_tick, plan_.tempo);
      if (at >= fade_at) {
        EngineCall(EngineCommand::FadeOut);
        faded_ = true;
      } else {
        // Stops the run exactly at the fade, so that FadeOut reaches the engine before the clock
        // goes on. At sample 4000 with the fade at 5000, a call for 3000 runs 1000, issues
        // FadeOut, then runs the other 2000 if the music lasts that long.
        until = std::min(until, fade_at);
      }
    }
    if (at >= plan_.music_samples) {
      if (!plan_.tail) {
        ended_ = true;
        break;
      }
      // The key-offs go through the card, which keeps what was written.
      platform::InterruptLock lock;
      const platform::AdLibCard& card = machine_->pc.Card();
      KeyOffEveryChannel([&card](uint8_t reg) { return card.ShadowRegister(reg); },
                         [](uint8_t reg, uint8_t value) {
                           platform::PortOut(0x388, reg);
                           platform::PortOut(0x389, value);
                         });
      if (recorder_) {
        ended_ = true;
        break;
      }
      in_tail_ = true;
      tail_ = ReleaseTail(plan_.longest_tail);
      continue;
    }
    if (until <= at) continue;
    const size_t run = static_cast<size_t>(std::min<uint64_t>(n - made, until - at));
    if (to || recorder_) {
      machine_->clock.Run(to, run);
    } else {
      // Dropped samples are still rendered, so the chip moves on as if heard: 10000 go as 4096,
      // 4096 and 1808.
      for (size_t done = 0; done < run;) {
        const size_t piece = std::min(run - done, scratch_.size());
        machine_->clock.Run(scratch_.data(), piece);
        done += piece;
      }
    }
    made += run;
  }
  return made;
}

// Runs inside Play's Turn. The chip renders directly and the clock stands still, so tail_played_
// counts these samples for Position.
size_t SongPlayer::PlayTail(int16_t* out, size_t n) {
  const size_t take = tail_.Play(out, n, [this](int16_t* step, size_t length) {
    platform::InterruptLock lock;
    machine_->chip.Render(step, length);
  });
  ended_ = tail_.Ended();
  tail_played_ += take;
  return take;
}

void SongPlayer::Pull(int16_t* out, size_t n) {
  const size_t made = Play(out, n);
  if (out) std::fill(out + made, out + n, int16_t{0});
}

SongPlayer::Checkpoint SongPlayer::Save() {
  Turn turn(this);
  Checkpoint c;
  c.samples = machine_->clock.SamplesRun();
  c.ticks = machine_->clock.TicksRaised();
  c.bus_free = recorder_ ? recorder_->bus_free : 0;
  for (int r = 0; r < 256; ++r) c.registers[r] = machine_->pc.Card().ShadowRegister(static_cast<uint8_t>(r));
  {
    // Keeps the engine's handler from changing the record halfway through the copy.
    platform::InterruptLock lock;
    c.engine = Engine;
  }
  c.faded = faded_;
  return c;
}

void SongPlayer::Restore(const Checkpoint& c) {
  Turn turn(this);
  // Held to the end, so that no tick runs on a half-restored machine.
  platform::InterruptLock lock;
  // The card's registers go back through its ports with nothing behind it.
  platform::AdLibCard& card = machine_->pc.Card();
  card.SetSink(nullptr);
  for (int r = 0; r < 256; ++r) {
    platform::PortOut(0x388, static_cast<uint8_t>(r));
    platform::PortOut(0x389, c.registers[r]);
  }
  card.SetSink(recorder_ ? static_cast<platform::OplSink*>(recorder_.get()) : &machine_->bus);
  if (recorder_) recorder_->bus_free = c.bus_free;
  Engine = c.engine;
  // The saved pointer may lead into another player's copy, which can be gone by now.
  Engine.ModuleImage = module_.data();  // this player's copy of the same bytes
  machine_->clock.Restore(c.samples, c.ticks);
  faded_ = c.faded;
  // Checkpoints are of the music, so a player that was in its tail or had ended plays on from
  // here.
  in_tail_ = ended_ = false;
  tail_played_ = 0;
  tail_ = ReleaseTail(plan_.longest_tail);
}
