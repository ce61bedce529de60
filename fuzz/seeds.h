// Seed modules for the fuzzers, built the way the tests build them: a few
// short tunes that reach every effect, instrument changes, key-offs, jumps,
// pattern breaks, a partial last pattern and a file cut inside the order
// list. When HSC_FUZZ_SEEDS names a folder, WriteSeeds puts them there
// (through `encode`, e.g. into notation text) before the corpus is read.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/module_builder.h"

inline std::vector<std::vector<uint8_t>> SeedModules() {
  std::vector<std::vector<uint8_t>> seeds;
  const std::array<uint8_t, 12> bell = {0x21, 0x27, 0x00, 0x1C, 0xF2, 0xF3, 0x55, 0x65, 0x0A, 0x01, 0x02, 0x50};
  const std::array<uint8_t, 12> bass = {0x01, 0x01, 0x04, 0x0C, 0xF4, 0xF4, 0x46, 0x46, 0x01, 0x00, 0x00, 0x20};

  // Every channel busy at speed 1, fine tune everywhere, slides and levels.
  ModuleBuilder busy(2);
  for (int i = 0; i < 9; ++i) busy.Instrument(i, i % 2 ? bass : bell);
  busy.Order({0, 1, 0x81});
  busy.Cell(0, 0, 0, 1, 0xF0);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 9; ++c) {
      static constexpr uint8_t kEffects[] = {0x00, 0x13, 0x2F, 0xA4, 0xB7, 0xC9, 0x1F, 0x21};
      busy.Cell(r % 2, r, c, static_cast<uint8_t>(1 + (r * 7 + c * 5) % 96), kEffects[(r + c) % 8]);
    }
  busy.Cell(0, 0, 0, 1, 0xF0);
  seeds.push_back(busy.Bytes());

  // Instrument changes, key-offs, a break, a jump back to position 1.
  ModuleBuilder changes(3);
  changes.Instrument(20, bell).Instrument(127, bass);
  changes.Order({0, 1, 2, 0x81});
  changes.Cell(0, 0, 0, 0x80, 0x94).Cell(0, 1, 0, 49, 0xF3).Cell(0, 5, 0, 0x7F, 0x00);
  changes.Cell(0, 6, 1, 0x80, 0x7F).Cell(0, 7, 1, 60, 0x01);
  changes.Cell(1, 0, 8, 96, 0xC0).Cell(1, 1, 8, 0x7F, 0x01);
  changes.Cell(2, 63, 4, 0x61, 0xFF);
  seeds.push_back(changes.Bytes());

  // One pattern and a partial second one that the order list reaches.
  ModuleBuilder partial(1);
  partial.Order({0, 1, 0xB0}).Cell(0, 0, 2, 37, 0x1F);
  partial.Resize(kPatternBase + kPatternBytes + 400);
  seeds.push_back(partial.Bytes());

  // No jump anywhere: positions run past 50; and pattern numbers past the data.
  ModuleBuilder runaway(1);
  for (int p = 0; p < 51; ++p) runaway.OrderAt(p, static_cast<uint8_t>(p % 3 ? 0 : 0x7F));
  runaway.Cell(0, 3, 3, 13, 0x01);
  seeds.push_back(runaway.Bytes());

  // Cut inside the order list, and an empty file.
  std::vector<uint8_t> cut = changes.Bytes();
  cut.resize(kOrderBase + 10);
  seeds.push_back(cut);
  seeds.push_back({});
  return seeds;
}

inline void WriteSeeds(const std::function<std::string(const std::vector<uint8_t>&)>& encode) {
  const char* dir = std::getenv("HSC_FUZZ_SEEDS");
  if (!dir || !*dir) return;
  int n = 0;
  for (const auto& m : SeedModules()) {
    std::string bytes = encode(m);
    std::string path = std::string(dir) + "/builder-" + std::to_string(n++);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
}

inline std::string AsBytes(const std::vector<uint8_t>& m) { return std::string(m.begin(), m.end()); }
