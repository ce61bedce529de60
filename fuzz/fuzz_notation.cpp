// The text notation both ways. Text of any kind is either refused with a
// line, a column and a message, or gives a module that writes back to text
// which parses to the very same bytes. The input taken as a module image
// (up to 65,535 bytes) must survive WriteNotation and ParseNotation whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/seeds.h"
#include "tools/notation.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckRoundTrip(const std::vector<uint8_t>& module) {
  const std::string text = WriteNotation(module.data(), module.size(), "fuzz");
  std::vector<uint8_t> back;
  NotationError error;
  Check(ParseNotation(text, &back, &error));
  Check(back == module);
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
  if (ParseNotation(text, &module, &error)) {
    Check(module.size() <= 65535);
    CheckRoundTrip(module);
  } else {
    Check(error.line >= 1 && error.column >= 1 && !error.message.empty());
  }
  if (size <= 65535) CheckRoundTrip(std::vector<uint8_t>(data, data + size));
  return 0;
}
