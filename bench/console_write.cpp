// Cost of console output as the player's display refresh makes it: one pass
// writes the nine channel rows (mark, instrument, note, a 28-cell level bar,
// level number) and three position fields, about 400 cells, through GotoXY,
// TextColor, Write and WriteInt into video memory.
#include <benchmark/benchmark.h>

#include "platform/console.h"

namespace {

void BM_DisplayPass(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    for (int row = 6; row <= 14; ++row) {
      platform::GotoXY(3, row);
      platform::TextColor(15);
      platform::Write("\xFE");
      platform::GotoXY(19, row);
      platform::WriteInt(n % 100, 2);
      platform::GotoXY(30, row);
      platform::WriteInt(n % 1000, 3);
      platform::GotoXY(45, row);
      platform::TextColor(static_cast<uint8_t>(8 + row % 8));
      platform::Write("\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE");
      platform::TextColor(8);
      platform::Write("\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE");
      platform::GotoXY(76, row);
      platform::WriteInt(n % 64, 2);
    }
    for (int column : {12, 29, 56}) {
      platform::GotoXY(column, 16);
      platform::WriteInt(n % 256, 3);
    }
    platform::TextColor(7);
    benchmark::DoNotOptimize(platform::VideoMemory()[0]);
    ++n;
  }
}
BENCHMARK(BM_DisplayPass);

}  // namespace

BENCHMARK_MAIN();
