// EngineTick on a busy module: nine channels with a note on every row at speed
// 1, so every tick reads a row, starts nine notes (nine writes) and flushes
// nine frequency pairs, through the AdLib card's ports (41 port reads a write)
// into a sink that only counts.
#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/operations.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/machines.h"
#include "platform/pc.h"
#include "platform/recording_sink.h"
#include "tests/common/module_builder.h"

namespace {

std::vector<uint8_t> BusyModule() {
  ModuleBuilder m;
  for (int k = 0; k < 9; ++k) m.Instrument(k, {0x01, 0x01, 0x10, 0x08, 0xF2, 0xF2, 0x53, 0x53, 0x00, 0, 0, 0x10});
  m.Order({0, 0x80});
  for (int row = 0; row < 64; ++row)
    for (int c = 0; c < 9; ++c) m.Cell(0, row, c, uint8_t(1 + (row * 7 + c * 5) % 96), row == 0 && c == 0 ? 0xF0 : 0x00);
  return m.Bytes();
}

// The busy module playing on a stepped machine with a counting sink; stopped
// at the end.
struct BusyPlayback {
  platform::CountingSink sink;
  platform::SteppedMachine machine{&sink};
  std::vector<uint8_t> module = BusyModule();
  BusyPlayback() { EngineStart(module.data(), module.size()); }
  ~BusyPlayback() { EngineCall(EngineCommand::Stop); }
};

void BM_EngineTick(benchmark::State& state) {
  BusyPlayback playback;
  platform::InterruptLock lock;
  uint64_t writes_before = playback.sink.count;
  for (auto _ : state) EngineTick();
  state.counters["writes/tick"] =
      benchmark::Counter(double(playback.sink.count - writes_before) / double(state.iterations()));
}
BENCHMARK(BM_EngineTick);

// The same tick as the timer interrupt runs it.
void BM_TimerInterrupt(benchmark::State& state) {
  BusyPlayback playback;
  for (auto _ : state) platform::RaiseInterrupt(0x1C);
}
BENCHMARK(BM_TimerInterrupt);

// One register write alone: two port writes and 41 port reads.
void BM_OplWrite(benchmark::State& state) {
  platform::CountingSink sink;
  platform::SteppedMachine machine(&sink);
  platform::InterruptLock lock;
  for (auto _ : state) OplWrite(0xA0, 0x55);
}
BENCHMARK(BM_OplWrite);

// How long the bounded wait lasts on a display that never retraces, on the
// steady clock: the time the engine gives a retrace before it goes on.
void BM_WaitVerticalRetraceFrozen(benchmark::State& state) {
  platform::CountingSink sink;
  platform::VirtualPc pc(platform::SteadyClock(), &sink);
  pc.Vga().SetFrozen(true);
  for (auto _ : state) WaitVerticalRetrace();
}
BENCHMARK(BM_WaitVerticalRetraceFrozen)->Unit(benchmark::kMillisecond);

// A real wait for the retrace on the steady clock: up to one 70 Hz frame.
void BM_WaitVerticalRetrace(benchmark::State& state) {
  platform::CountingSink sink;
  platform::VirtualPc pc(platform::SteadyClock(), &sink);
  for (auto _ : state) WaitVerticalRetrace();
}
BENCHMARK(BM_WaitVerticalRetrace)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
