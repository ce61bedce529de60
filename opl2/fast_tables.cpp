/*
 * Lays the waveforms and the output table out in one array, built by the first call and shared by
 * every later one.
 */
#include "opl2/fast_tables.h"

namespace opl2 {

namespace {

struct Tables {
  int16_t word[kFastSize] = {};
  Tables() {
    // The bias 8192 is a multiple of 1024, so i & 1023 drops it: index 1000 plus modulation 100
    // reads entry 76.
    for (uint32_t ws = 0; ws < 4; ++ws)
      for (uint32_t i = 0; i < (1u << kFastWaveShift); ++i)
        word[(ws << kFastWaveShift) + i] = static_cast<int16_t>(kWave[ws][i & 1023]);
    // The words past these keep the initialiser's 0, which a muted slot reads.
    for (uint32_t i = 0; i < 2 * kSignBit; ++i) word[kFastOutput + i] = kOutput[i];
  }
};

static_assert(kSignBit + 3072 < 32768, "waveform words fit a signed 16-bit word");
static_assert(kFastIndexBias - 4085 >= 0 && kFastIndexBias + 1023 + 4084 < (1u << kFastWaveShift),
              "index plus modulation stays inside the waveform's part");

}  // namespace

const int16_t* FastTables() {
  static const Tables tables;
  return tables.word;
}

}  // namespace opl2
