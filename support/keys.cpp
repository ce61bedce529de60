#include "support/keys.h"

#include "platform/console.h"

std::string ReadKeyName() {
  std::string name;
  if (!platform::KeyPressed()) return name;
  uint8_t c = platform::ReadKey();
  if (c != 0) {
    name.assign(1, static_cast<char>(c));
    return name;
  }
  // An extended key: the scan code follows on the next read.
  uint8_t scan = platform::ReadKey();
  for (const KeyNameEntry& entry : KeyNameTable) {
    if (entry.scan_code == scan) {
      name = entry.name;
      break;
    }
  }
  return name;
}
