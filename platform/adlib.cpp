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
// bit 7 set = clear the three flags and ignore the other bits (the timers
// run on); otherwise bit 6 masks timer 1, bit 5 masks timer 2, bit 0 starts
// timer 1, bit 1 timer 2, and a 0 there stops it. The chip counts both on
// its own clock of sample periods (72 master clocks, here from the card's
// time 0): a start loads the preset at the end of the period the write falls
// in, and from the next on timer 1 counts once every 4 samples (80.5 us, in
// the samples 1 mod 4) and timer 2 once every 16 (321.8 us, 13 mod 16, on
// the same count: no recording shows timer 2's), so the first overflow
// comes up to a tick early by where the start falls. On
// passing FFh a timer sets its flag unless masked, from the next period on,
// reloads the preset as it then stands and runs on: every (256 - preset)
// ticks. While 01h bit 1 stands, timer 1 counts twice every sample instead,
// eight times as fast, from six samples after the write that sets it to six
// after the one that clears it. Writing a mask bit as 1 also clears that
// flag. (01h bit 7, which holds the chip's LFO count and with it the ticks,
// is left out: the chip core follows it for CSM, the card's status does not.)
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
constexpr uint64_t kSampleClocks = 72;
constexpr uint8_t kTimerFlag[2] = {0x40, 0x20};
constexpr uint8_t kTimerMask[2] = {0x40, 0x20};
constexpr uint8_t kTimerStart[2] = {0x01, 0x02};
// Timer i counts in the samples n with n mod kTick[i] = kTick[i] - 3 (the
// chip's LFO count, n + 2, one short of a multiple of 4 and of 16).
constexpr int64_t kTick[2] = {4, 16};
// Timer 1 sees 01h bit 1 this many samples after the write.
constexpr int64_t kTestLag = 6;
constexpr uint8_t kIdleBits = 0x06;

// The samples n <= x (x >= -1) in which timer i counts.
int64_t TicksTo(int i, int64_t x) { return (x + 3) / kTick[i]; }

struct Timer {
  uint8_t preset = 0;
  bool running = false;
  bool masked = false;
  uint32_t count = 0;  // at the end of sample `at`
  int64_t at = 0;
};

// A change of 01h bit 1 on its way to timer 1.
struct TestChange {
  int64_t from;  // the first sample it counts in at the new pace
  bool fast;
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
  bool fast = false;  // timer 1 counts twice a sample
  // Changes of the pace on their way, in order, one a period: those of the
  // last seven periods at most.
  std::array<TestChange, kTestLag + 2> changes{};
  int pending = 0;
  bool bit1 = false;  // 01h bit 1 as last written
  uint8_t flags = 0;  // bits 6-5
  uint8_t status = kIdleBits;
  bool watching = false;  // a status read must consult the clock

  static int64_t Period(uint64_t ns) {
    return static_cast<int64_t>(static_cast<unsigned __int128>(ns) * opl2::kMasterClock / kNsPerSecond / kSampleClocks);
  }

  // Counts timer i over the samples (t.at, to] at one pace; true when it
  // passes FFh.
  bool Count(int i, int64_t to, bool twice) {
    Timer& t = timers[i];
    if (to <= t.at) return false;
    const uint64_t ticks = twice ? 2 * static_cast<uint64_t>(to - t.at) : TicksTo(i, to) - TicksTo(i, t.at);
    t.at = to;
    const uint32_t left = 256 - t.count;
    if (ticks < left) {
      t.count += static_cast<uint32_t>(ticks);
      return false;
    }
    t.count = t.preset + static_cast<uint32_t>((ticks - left) % (256u - t.preset));
    return true;
  }

  // Every overflow up to the end of sample `to`, and the pace changes due by
  // then.
  void Settle(int64_t to) {
    for (int i = 0; i < 2; ++i) {
      Timer& t = timers[i];
      bool overflow = false;
      if (i == 0) {
        int done = 0;
        for (; done < pending && changes[done].from <= to; ++done) {
          if (t.running) overflow |= Count(0, changes[done].from - 1, fast);
          fast = changes[done].fast;
        }
        for (int k = done; k < pending; ++k) changes[k - done] = changes[k];
        pending -= done;
      }
      if (t.running) overflow |= Count(i, to, i == 0 && fast);
      if (overflow && !t.masked) flags |= kTimerFlag[i];
    }
  }

  // Settles up to the sample before the one a read or write at `ns` falls in.
  int64_t SettleBefore(uint64_t ns) {
    const int64_t period = Period(ns);
    Settle(period - 1);
    return period;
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

  // A preset written while the timer runs is loaded at its next overflow.
  void WritePreset(int i, uint8_t value) {
    if (timers[i].running) SettleBefore(clock.NowNanoseconds());
    timers[i].preset = value;
    Refresh();
  }

  void WriteTest(uint8_t value) {
    const bool bit = value & 0x02;
    if (bit == bit1) return;
    bit1 = bit;
    const int64_t from = SettleBefore(clock.NowNanoseconds()) + kTestLag;
    if (pending > 0 && changes[pending - 1].from == from)
      changes[pending - 1].fast = bit;  // the last write of a period counts
    else
      changes[pending++] = {from, bit};
    Refresh();
  }

  void WriteControl(uint8_t value) {
    bool have_now = false;
    int64_t period = 0;
    auto Now = [&] {
      if (!have_now) period = SettleBefore(clock.NowNanoseconds()), have_now = true;
      return period;
    };
    if (AnyRunning()) Now();  // every running timer is now settled up to the write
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
        t.at = Now();  // loaded at the end of the write's sample
        t.count = t.preset;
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
  if (s.watching) {
    s.SettleBefore(s.clock.NowNanoseconds());
    s.Refresh();
  }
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
  if (reg == 0x01) s.WriteTest(value);
  if (reg == 0x02) s.WritePreset(0, value);
  if (reg == 0x03) s.WritePreset(1, value);
  if (reg == 0x04) s.WriteControl(value);
  if (s.sink) s.sink->WriteRegister(reg, value);
}

}  // namespace platform
