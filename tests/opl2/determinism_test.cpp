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
  size_t at;  // the sample period it is made in
  uint8_t reg, value;
};

// A busy half second: every channel with its own waveform, feedback,
// connection, tremolo, vibrato and envelope; notes retriggered, a key-off and
// key-on in one period, pitch changes, then rhythm mode with all drums.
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
      opl.chip().WriteRegisterAt(script[next].at, script[next].reg, script[next].value);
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

// Writes to the addresses the chip leaves unused (00h, 05h-07h, 09h-1Fh,
// the operator holes x6h/x7h/xEh/xFh and 16h-1Fh of each group, ACh-ADh,
// BCh, CCh-DFh, F6h-FFh) change nothing; the other unused channel addresses
// (A9h-ABh, AEh-AFh and the same in B0h and C0h) write channels 0-2 (the
// `alias` vector); 02h-04h run the timers, heard only in CSM mode.
TEST(Opl2Determinism, UnusedAddressesHaveNoEffect) {
  std::vector<uint8_t> unused = {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  for (int r = 0x09; r <= 0x1F; ++r) unused.push_back(static_cast<uint8_t>(r));
  for (int base = 0x20; base <= 0xE0; base += 0x20) {
    if (base == 0xA0 || base == 0xC0) continue;
    for (int off : {0x06, 0x07, 0x0E, 0x0F, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F})
      unused.push_back(static_cast<uint8_t>(base + off));
  }
  for (int r : {0xAC, 0xAD, 0xBC}) unused.push_back(static_cast<uint8_t>(r));
  for (int r = 0xCC; r <= 0xDF; ++r)
    if (r != 0xCE && r != 0xCF) unused.push_back(static_cast<uint8_t>(r));

  const std::vector<Write> script = SortedScript();
  std::vector<Write> noisy;
  for (const Write& w : script) {
    noisy.push_back(w);
    for (uint8_t r : unused) noisy.push_back({w.at, r, static_cast<uint8_t>(w.value ^ 0xFF)});
  }
  EXPECT_EQ(Play(noisy, 4096), Play(script, 4096));
}

}  // namespace
}  // namespace opl2test
