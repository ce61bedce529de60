// Module bytes of any length, played without sound: Start, a few hundred
// ticks of the timer interrupt raised by hand, FadeOut on the way, then
// Stop. The card's chip is a sink that only counts the writes, so an input
// costs what the engine costs (the OPL2 core has its own target, fuzz_opl2).
// Each tick's status copy is checked against what the engine promises.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "fuzz/seeds.h"
#include "platform/machines.h"
#include "platform/recording_sink.h"

namespace {

constexpr int kTicks = 300;
constexpr int kFadeAt = 200;

void Check(bool ok) {
  if (!ok) std::abort();
}

StatusBlock Status() {
  StatusBlock s;
  EngineGetStatus(reinterpret_cast<uint8_t*>(&s));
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
  platform::CountingSink sink;
  platform::SteppedMachine machine(&sink);

  EngineStart(image.data(), image.size());
  Check(sink.count > 0);  // the chip reset and the instruments
  CheckPlaying(Status());

  for (int t = 1; t <= kTicks; ++t) {
    if (t == kFadeAt) EngineCall(EngineCommand::FadeOut);
    machine.ticks.Raise(1);
    CheckPlaying(Status());
  }

  EngineCall(EngineCommand::Stop);
  const StatusBlock s = Status();
  Check(s.Playing == 0);
  for (int c = 0; c < 9; ++c) Check(s.LastNote[c] == 0 && s.ChannelInstrument[c] == 0xFF && s.MeterLevel[c] == 0xFF);
  ResetEngineState();
  return 0;
}
