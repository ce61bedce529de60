// EngineCall: eight command handlers in a table, and the start and stop
// sequences. Every handler but DetectCard runs under the interrupt lock, so a
// tick on the timer interrupt never sees a command half done.
#include <cstring>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/module_layout.h"
#include "engine/operations.h"
#include "platform/interrupts.h"

void StartPlayback(const uint8_t* module, uint32_t length, uint8_t polled_mode, uint8_t chain_old_timer) {
  Engine.PolledMode = polled_mode;
  Engine.ChainOldTimer = chain_old_timer;
  Engine.ModuleImage = module;
  Engine.ModuleLength = module ? length : 0;
  Engine.InstrumentBase = 0;
  Engine.OrderBase = kOrderBase;
  Engine.PatternBase = kPatternBase;
  ResetChip();
  InitRegisters();
  for (int k = 0; k < 9; ++k) LoadInstrument(k, static_cast<uint8_t>(k));
  Engine.FadeActive = 0;
  Engine.FadeLevel = 0;
  Engine.TickCounter = 1;
  Engine.Status.OrderPosition = 0;
  Engine.Status.PatternNumber = 0;
  Engine.Status.Row = 0;
  Engine.Speed = 2;
  for (int c = 0; c < 9; ++c) {
    Engine.CarrierDirty[c] = 1;
    Engine.ModulatorDirty[c] = 1;
    Engine.Status.MeterLevel[c] = 0xFF;
  }
  Engine.OldTimerVector = platform::GetInterruptVector(platform::kUserTimerInterrupt);
  platform::SetInterruptVector(platform::kUserTimerInterrupt, &TimerTickHandler);
  Engine.Status.Playing = 0xFF;
  Engine.TimerHooked = 0xFF;
}

// The handler goes before the chip is reset, so no tick runs on a half-reset
// chip. The vector saved at start goes back whatever is installed now.
void StopPlayback() {
  if (Engine.TimerHooked) {
    platform::SetInterruptVector(platform::kUserTimerInterrupt, Engine.OldTimerVector);
    Engine.TimerHooked = 0;
  }
  ResetChip();
  Engine.Status.Playing = 0;
}

namespace {

using Handler = EngineResult (*)(const EngineArgs&);

EngineResult Start(const EngineArgs& a) {
  platform::InterruptLock lock;
  if (Engine.Status.Playing) StopPlayback();
  StartPlayback(a.module, a.module_length, a.polled_mode, a.chain_old_timer);
  return {};
}

// At most one tick per call: timer ticks that came meanwhile are dropped.
EngineResult Poll(const EngineArgs&) {
  platform::InterruptLock lock;
  if (Engine.TickPending && Engine.Status.Playing) EngineTick();
  Engine.TickPending = 0;
  return {};
}

EngineResult Stop(const EngineArgs&) {
  platform::InterruptLock lock;
  if (Engine.Status.Playing) StopPlayback();
  return {};
}

EngineResult FadeOut(const EngineArgs&) {
  platform::InterruptLock lock;
  Engine.FadeActive = 0xFF;
  return {};
}

EngineResult Detect(const EngineArgs& a) { return DetectCard(a.port); }

EngineResult ToggleRaster(const EngineArgs&) {
  platform::InterruptLock lock;
  Engine.RasterDisplay ^= 0xFF;
  return {};
}

// A null routine with install set would be called on the next tick; it
// installs the empty callback instead.
EngineResult SetTickCallback(const EngineArgs& a) {
  platform::InterruptLock lock;
  Engine.TickCallback = a.install && a.callback ? a.callback : &EmptyTickCallback;
  return {};
}

EngineResult GetStatus(const EngineArgs& a) {
  platform::InterruptLock lock;
  if (a.destination) std::memcpy(a.destination, &Engine.Status, kStatusBlockSize);
  return {};
}

constexpr Handler kHandlers[8] = {Start,  Poll,         Stop,            FadeOut,
                                  Detect, ToggleRaster, SetTickCallback, GetStatus};

}  // namespace

EngineResult EngineCall(uint8_t command, const EngineArgs& args) {
  if (command > 7) return {};
  return kHandlers[command](args);
}
