// The notation's text. Text of any kind is either refused with a line, a
// column and a message inside it, or gives a module that writes back to text
// which parses to the very same bytes. (The module bytes themselves, written
// and parsed back, are fuzz_notation_bytes.)
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/seeds.h"
#include "tools/notation/notation.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteSeeds([](const std::vector<uint8_t>& m) { return WriteNotation(m.data(), m.size(), "seed"); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> module;
  NotationError error;
  if (!ParseNotation(text, &module, &error)) {
    const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    Check(error.line >= 1 && error.line <= lines && error.column >= 1 && !error.message.empty());
    return 0;
  }
  Check(module.size() <= 65535);
  const std::string back_text = WriteNotation(module.data(), module.size(), "fuzz");
  std::vector<uint8_t> back;
  Check(ParseNotation(back_text, &back, &error));
  Check(back == module);
  return 0;
}
