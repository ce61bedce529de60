// Module bytes of any length, played: Start, a few thousand ticks of the
// timer interrupt with the OPL2 core rendering between them, FadeOut on the
// way, then Stop. The first ticks come from the machine clock itself; the
// rest are raised by hand with a short render after each, so that one input
// costs milliseconds rather than the minutes of chip time it stands for.
// Each tick's status copy is checked against what the engine promises.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "fuzz/seeds.h"
#include "platform/audio/machine_clock.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/opl2/opl2.h"
#include "platform/pc.h"

namespace {

constexpr uint64_t kClockTicks = 3;
constexpr int kHandTicks = 2000;
constexpr int kFadeAt = 1500;
constexpr size_t kSamplesPerHandTick = 16;

struct Machine {
  platform::opl2::Chip chip;
  platform::MachineClock clock{&chip};
  platform::VirtualPc pc{platform::SteadyClock(), &chip};
};

void Check(bool ok) {
  if (!ok) std::abort();
}

StatusBlock Status() {
  StatusBlock s;
  EngineArgs a;
  a.destination = reinterpret_cast<uint8_t*>(&s);
  EngineCall(EngineCommand::GetStatus, a);
  return s;
}

void CheckPlaying(const StatusBlock& s) {
  Check(s.Playing == 0xFF && s.Row < 64);
  for (int c = 0; c < 9; ++c) {
    Check(s.MeterLevel[c] <= 15 || s.MeterLevel[c] == 0xFF);
    Check(s.MeterFlash[c] == 0 || s.MeterFlash[c] == 0xFF);
    Check(s.ChannelInstrument[c] < 128);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteSeeds(AsBytes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The engine reads exactly the bytes it is given: a copy of that length
  // lets the address sanitizer see any read past them.
  std::vector<uint8_t> image(data, data + size);
  ResetEngineState();
  auto machine = std::make_unique<Machine>();

  EngineArgs start;
  start.module = image.data();
  start.module_length = static_cast<uint32_t>(image.size());
  EngineCall(EngineCommand::Start, start);

  std::vector<int16_t> out(platform::MachineClock::TickPosition(kClockTicks));
  machine->clock.Run(out.data(), out.size());
  Check(machine->clock.TicksRaised() == kClockTicks - 1 || machine->clock.TicksRaised() == kClockTicks);
  CheckPlaying(Status());

  for (int t = 0; t < kHandTicks; ++t) {
    if (t == kFadeAt) EngineCall(EngineCommand::FadeOut);
    platform::RaiseInterrupt(platform::kUserTimerInterrupt);
    {
      platform::InterruptLock lock;
      machine->chip.Render(out.data(), kSamplesPerHandTick);
    }
    CheckPlaying(Status());
  }

  EngineCall(EngineCommand::Stop);
  const StatusBlock s = Status();
  Check(s.Playing == 0);
  for (int c = 0; c < 9; ++c) Check(s.LastNote[c] == 0 && s.ChannelInstrument[c] == 0xFF && s.MeterLevel[c] == 0xFF);
  return 0;
}
