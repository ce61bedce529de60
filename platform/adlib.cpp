// The AdLib card: an OPL2's host interface.
//
//   base+0 write  address latch: the register the next data write goes to
//   base+1 write  data: stored in the register file and passed to the sink
//   base+0 read   status: bit 7 IRQ (any timer flag set), bit 6 timer 1
//                 flag, bit 5 timer 2 flag; bits 2-1 read as 1 (x6h) as on a
//                 genuine OPL2, so software masks the byte with E0h
//   base+1 read   nothing drives the bus: FFh
//
// Timers: 02h and 03h hold the presets of timer 1 and timer 2. Register 04h:
// bit 7 set = clear the three flags and ignore the other bits; otherwise bit 6
// masks timer 1, bit 5 masks timer 2, bit 0 starts timer 1, bit 1 timer 2.
// A started timer counts up from its preset once per tick (timer 1: 4
// samples of 72 master clocks, 80.46 us; timer 2: 16 samples, 321.8 us) and
// on passing FFh sets its flag unless masked, reloads the preset and runs on,
// so it overflows every (256 - preset) ticks. Writing a mask bit as 1 also
// clears that flag; a preset written while the timer runs is loaded at the
// next overflow.
//
// The flags are worked out when the status is read, from the clock: only
// while a started, unmasked timer has not yet raised its flag does a status
// read look at the clock; otherwise the status is a fixed byte that the port
// bus returns without calling the card.
//
// The card is used under the interrupt lock (or from a single thread).
#include "platform/adlib.h"

#include <array>

namespace platform {
namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;
constexpr uint8_t kTimerFlag[2] = {0x40, 0x20};
constexpr uint8_t kTimerMask[2] = {0x40, 0x20};
constexpr uint8_t kTimerStart[2] = {0x01, 0x02};
constexpr uint64_t kTickClocks[2] = {4 * 72, 16 * 72};
constexpr uint8_t kIdleBits = 0x06;

struct Timer {
  uint8_t preset = 0;
  bool running = false;
  bool masked = false;
  int64_t start = 0;        // in master clocks: overflows fall at start + k periods, k >= 1
  uint64_t settled_ns = 0;  // overflows up to here are accounted for
};

}  // namespace

struct AdLibCard::State {
  State(Clock& c, OplSink* s) : clock(c), sink(s) {}
  Clock& clock;
  OplSink* sink;
  bool plugged = false;
  uint16_t base = 0x388;
  uint8_t latch = 0;
  std::array<uint8_t, 256> regs{};
  Timer timers[2];
  uint8_t flags = 0;      // bits 6-5
  uint8_t status = kIdleBits;
  bool watching = false;  // a status read must consult the clock

  static int64_t Clocks(uint64_t ns) {
    return static_cast<int64_t>(static_cast<unsigned __int128>(ns) * opl2::kMasterClock / kNsPerSecond);
  }
  int64_t Period(int i) const { return static_cast<int64_t>(kTickClocks[i] * (256u - timers[i].preset)); }

  uint64_t Overflows(int i, uint64_t at) const {
    const int64_t elapsed = Clocks(at) - timers[i].start;
    return elapsed <= 0 ? 0 : static_cast<uint64_t>(elapsed / Period(i));
  }

  void Settle(uint64_t now) {
    for (int i = 0; i < 2; ++i) {
      Timer& t = timers[i];
      if (t.running && !t.masked && !(flags & kTimerFlag[i]) &&
          Overflows(i, now) > Overflows(i, t.settled_ns))
        flags |= kTimerFlag[i];
      t.settled_ns = now;
    }
    Refresh();
  }

  void Refresh() {
    status = static_cast<uint8_t>((flags ? 0x80 : 0) | flags | kIdleBits);
    watching = false;
    for (int i = 0; i < 2; ++i)
      if (timers[i].running && !timers[i].masked && !(flags & kTimerFlag[i])) watching = true;
    PublishStatus();
  }

  // While no timer can raise a flag the status is a fixed byte: the bus
  // answers reads of it (and of the write-only data port) by itself.
  void PublishStatus() {
    if (!plugged) return;
    if (watching)
      ClearFixedRead(base);
    else
      SetFixedRead(base, status);
    SetFixedRead(static_cast<uint16_t>(base + 1), 0xFF);
  }

  bool AnyRunning() const { return timers[0].running || timers[1].running; }

  void WritePreset(int i, uint8_t value) {
    Timer& t = timers[i];
    if (!t.running) {
      t.preset = value;
      return;
    }
    const uint64_t now = clock.NowNanoseconds();
    Settle(now);
    const int64_t next = t.start + static_cast<int64_t>(Overflows(i, now) + 1) * Period(i);
    t.preset = value;
    t.start = next - Period(i);  // the running count ends as it began; the new one follows
  }

  void WriteControl(uint8_t value) {
    bool have_now = false;
    uint64_t now = 0;
    auto Now = [&] {
      if (!have_now) now = clock.NowNanoseconds(), have_now = true;
      return now;
    };
    if (AnyRunning()) Settle(Now());  // every running timer is now settled up to now
    if (value & 0x80) {
      flags = 0;
      Refresh();
      return;
    }
    for (int i = 0; i < 2; ++i) {
      Timer& t = timers[i];
      bool masked = value & kTimerMask[i];
      bool start = value & kTimerStart[i];
      if (masked) flags &= static_cast<uint8_t>(~kTimerFlag[i]);
      if (start && !t.running) {
        t.settled_ns = Now();
        t.start = Clocks(t.settled_ns);
      }
      t.running = start;
      t.masked = masked;
    }
    Refresh();
  }
};

AdLibCard::AdLibCard(Clock& clock, OplSink* sink) : state_(std::make_unique<State>(clock, sink)) {}

AdLibCard::~AdLibCard() { Unplug(); }

void AdLibCard::Plug(uint16_t base) {
  Unplug();
  state_->base = base;
  AttachPorts(base, 2, this);
  state_->plugged = true;
  state_->PublishStatus();
}

void AdLibCard::Unplug() {
  if (!state_->plugged) return;
  DetachPorts(this);
  state_->plugged = false;
}

void AdLibCard::SetSink(OplSink* sink) { state_->sink = sink; }

uint8_t AdLibCard::ShadowRegister(uint8_t reg) const { return state_->regs[reg]; }

uint8_t AdLibCard::In(uint16_t port) {
  State& s = *state_;
  if (port != s.base) return 0xFF;
  if (s.watching) s.Settle(s.clock.NowNanoseconds());
  return s.status;
}

void AdLibCard::Out(uint16_t port, uint8_t value) {
  State& s = *state_;
  if (port == s.base) {
    s.latch = value;
    return;
  }
  uint8_t reg = s.latch;
  s.regs[reg] = value;
  if (reg == 0x02) s.WritePreset(0, value);
  if (reg == 0x03) s.WritePreset(1, value);
  if (reg == 0x04) s.WriteControl(value);
  if (s.sink) s.sink->WriteRegister(reg, value);
}

}  // namespace platform
