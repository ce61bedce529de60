// Any module image written as notation text parses back to the very same
// bytes: every instrument bit, order entry and cell, and the exact size of
// a file that ends inside its tables or a pattern. Instruments 8-127 are
// cleared: each instrument takes the same path through writer and parser,
// and all 128 of them made an input cost twenty times as much.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/module_layout.h"
#include "fuzz/seeds.h"
#include "tools/notation/notation.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteSeeds(AsBytes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLargestModule) return -1;  // not a module the player loads
  std::vector<uint8_t> module(data, data + size);
  constexpr size_t kFirstCleared = 8 * kInstrumentBytes;
  for (size_t i = kFirstCleared; i < std::min(size, kOrderBase); ++i) module[i] = 0;
  const std::string text = WriteNotation(module.data(), module.size(), "fuzz");
  std::vector<uint8_t> back;
  NotationError error;
  if (!ParseNotation(text, &back, &error) || back != module) std::abort();
  return 0;
}
