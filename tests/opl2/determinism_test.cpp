// The output depends only on the register writes and the sample positions at
// which they land: not on how rendering is split into calls, nor on the chip
// object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/opl2/harness.h"

namespace opl2test {
namespace {

struct Write {
  size_t at;  // sample position
  uint8_t reg, value;
};

// A busy half second: every channel with its own waveform, feedback,
// connection, tremolo, vibrato and envelope; notes retriggered, a key-off and
// key-on in one batch, pitch changes, then rhythm mode with all drums.
std::vector<Write> Script() {
  std::vector<Write> w;
  w.push_back({0, 0x01, 0x20});
  w.push_back({0, 0xBD, 0xC0});
  for (int c = 0; c < 9; ++c) {
    const uint8_t m = kModulatorOffset[c], k = m + 3;
    w.push_back({0, static_cast<uint8_t>(0x20 + m), static_cast<uint8_t>(0xE0 | (c + 1))});
    w.push_back({0, static_cast<uint8_t>(0x20 + k), static_cast<uint8_t>(0x40 | ((c & 1) << 5) | 1)});
    w.push_back({0, static_cast<uint8_t>(0x40 + m), static_cast<uint8_t>(0x40 | (8 + c))});
    w.push_back({0, static_cast<uint8_t>(0x60 + m), 0xC3});
    w.push_back({0, static_cast<uint8_t>(0x60 + k), static_cast<uint8_t>(0x95 + c)});
    w.push_back({0, static_cast<uint8_t>(0x80 + k), 0x37});
    w.push_back({0, static_cast<uint8_t>(0xE0 + m), static_cast<uint8_t>(c % 4)});
    w.push_back({0, static_cast<uint8_t>(0xC0 + c), static_cast<uint8_t>(((c % 8) << 1) | (c % 3 == 0))});
  }
  for (int note = 0; note < 6; ++note) {
    const size_t t = 1000 + static_cast<size_t>(note) * 3001;
    for (int c = 0; c < 9; ++c) {
      const int f = 300 + 61 * c + 17 * note;
      const uint8_t hi = static_cast<uint8_t>(((2 + c % 5) << 2) | (f >> 8));
      w.push_back({t + static_cast<size_t>(c) * 7, static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(f & 0xFF)});
      w.push_back({t + static_cast<size_t>(c) * 7, static_cast<uint8_t>(0xB0 + c), hi});
      w.push_back({t + static_cast<size_t>(c) * 7, static_cast<uint8_t>(0xB0 + c), static_cast<uint8_t>(0x20 | hi)});
      w.push_back({t + 1500, static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>((f + 5) & 0xFF)});
    }
  }
  w.push_back({20000, 0xBD, 0xE0});
  w.push_back({20001, 0xBD, 0xFF});
  w.push_back({22222, 0xBD, 0xE5});
  w.push_back({22222, 0xBD, 0xFF});
  w.push_back({24000, 0x08, 0x40});
  return w;
}

constexpr size_t kLength = 26000;

Samples Play(Opl& opl, const std::vector<Write>& script, size_t chunk) {
  Samples out;
  size_t next = 0;
  while (out.size() < kLength) {
    while (next < script.size() && script[next].at <= out.size()) {
      opl.Write(script[next].reg, script[next].value);
      ++next;
    }
    size_t n = std::min(chunk, kLength - out.size());
    if (next < script.size()) n = std::min(n, script[next].at - out.size());
    opl.RenderInto(out, n);
  }
  return out;
}

Samples Play(const std::vector<Write>& script, size_t chunk) {
  Opl opl;
  return Play(opl, script, chunk);
}

std::vector<Write> SortedScript() {
  std::vector<Write> script = Script();
  std::stable_sort(script.begin(), script.end(), [](const Write& a, const Write& b) { return a.at < b.at; });
  return script;
}

TEST(Opl2Determinism, SameWritesSameSamplesWhateverTheChunks) {
  const std::vector<Write> script = SortedScript();
  const Samples reference = Play(script, 4096);
  EXPECT_GT(AcRms(reference, 1000, kLength), 1000.0);  // a real workload, not silence
  for (size_t chunk : {size_t{4096}, size_t{64}, size_t{1}, size_t{777}}) {
    const Samples x = Play(script, chunk);
    ASSERT_EQ(x.size(), reference.size());
    const auto diff = std::mismatch(x.begin(), x.end(), reference.begin());
    EXPECT_TRUE(diff.first == x.end()) << "chunk " << chunk << ": first difference at sample "
                                       << (diff.first - x.begin());
  }
}

// Reset returns every register and counter to power-on: the same script
// after a reset plays the same samples as on a fresh chip.
TEST(Opl2Determinism, ResetRestoresPowerOn) {
  const std::vector<Write> script = SortedScript();
  const Samples fresh = Play(script, 512);
  Opl opl;
  Play(opl, script, 300);
  opl.Write(0xBD, 0xFF);
  opl.Render(12345);
  opl.chip().Reset();
  EXPECT_EQ(Play(opl, script, 4096), fresh);
}

}  // namespace
}  // namespace opl2test
