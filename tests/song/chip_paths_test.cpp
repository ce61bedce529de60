// The OPL2 core's fast paths give its plain path's samples on the engine's
// writes for the demo tunes (40 s each), as the card delivers them, three
// chips computing three channels each add up to the whole chip, and so do
// the units of the sum (channels and drums), left out and heard again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/machine_clock.h"
#include "platform/machines.h"
#include "platform/recording_sink.h"
#include "tests/opl2/paths.h"
#include "tools/notation/notation.h"

namespace opl2test {
namespace {

// The engine's writes for a tune, tick by tick: tick k's at the sample
// before which the machine clock raises it.
std::vector<TimedWrite> TuneWrites(const std::vector<uint8_t>& module, uint64_t ticks) {
  std::vector<TimedWrite> writes;
  ResetEngineState();
  platform::RecordingSink sink;
  platform::SteppedMachine machine(&sink);
  EngineStart(module.data(), module.size());
  for (uint64_t tick = 0; tick <= ticks; ++tick) {
    if (tick > 0) {
      sink.Clear();
      machine.ticks.Raise(1);
    }
    const uint64_t at = tick ? platform::MachineClock::TickPosition(tick) : 0;
    for (const platform::RegisterWrite& w : sink.writes) writes.push_back({at, false, w.reg, w.value});
  }
  EngineCall(EngineCommand::Stop);
  ResetEngineState();
  return writes;
}

// Calls check(name, writes, length) for each demo tune's first 40 s.
template <class Check>
void ForEachTune(Check check) {
  const std::filesystem::path dir = std::filesystem::path(HSC_SOURCE_DIR) / "demos";
  int tunes = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".txt") continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint8_t> module;
    NotationError error;
    ASSERT_TRUE(ParseNotation(text, &module, &error)) << e.path();
    constexpr uint64_t kTicks = 18 * 40;  // 40 s
    check(e.path().filename().string(), TuneWrites(module, kTicks), platform::MachineClock::TickPosition(kTicks + 1));
    ++tunes;
  }
  EXPECT_GT(tunes, 0);
}

TEST(Opl2Paths, DemoTunesAlike) {
  ForEachTune([](const std::string& name, const std::vector<TimedWrite>& writes, uint64_t length) {
    for (opl2::CorePath path : FastPaths())
      EXPECT_EQ(FirstDifference(writes, length, {4096, 333, 1, 2048, 17}, path), length)
          << name << ", " << PathName(path) << " path";
    EXPECT_EQ(FirstGroupDifference(writes, length, {4096, 333}, opl2::Chip::DefaultPath(),
                                   {0x007, 0x038, 0x1C0}, false),
              length)
        << name << " in three groups of channels";
  });
}

TEST(Opl2Paths, DemoTunesUnitByUnit) {
  const std::vector<uint16_t> masks = {opl2::kEveryUnit ^ 0x001, opl2::kEveryUnit ^ (1 << opl2::kBassDrumUnit),
                                       opl2::kEveryUnit ^ 0x080, opl2::kEveryUnit};
  ForEachTune([&](const std::string& name, const std::vector<TimedWrite>& writes, uint64_t length) {
    for (opl2::CorePath path : FastPaths())
      EXPECT_EQ(FirstUnitDifference(writes, length, {4096, 333, 1}, path, masks), length)
          << name << " unit by unit, " << PathName(path) << " path";
  });
}

}  // namespace
}  // namespace opl2test
