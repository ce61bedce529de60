// The BIOS data area, 256 bytes at 0040:0000. Bytes are atomic (relaxed): the
// foreground sets the keyboard flags while the timer interrupt may read the
// CRT port word. Offsets past the area read 0 and ignore writes.
#include <array>
#include <atomic>

#include "platform/bios.h"

namespace platform {
namespace {

constexpr uint16_t kVideoMode = 0x49;     // byte: current video mode
constexpr uint16_t kScreenColumns = 0x4A; // word: text columns
constexpr uint16_t kScreenRows = 0x84;    // byte: text rows minus one

std::array<std::atomic<uint8_t>, 256> gBiosData{};

uint8_t Peek(uint32_t offset) {
  return offset < gBiosData.size() ? gBiosData[offset].load(std::memory_order_relaxed) : 0;
}

void Poke(uint32_t offset, uint8_t value) {
  if (offset < gBiosData.size()) gBiosData[offset].store(value, std::memory_order_relaxed);
}

}  // namespace

uint8_t ReadBiosByte(uint16_t offset) { return Peek(offset); }
void WriteBiosByte(uint16_t offset, uint8_t value) { Poke(offset, value); }

uint16_t ReadBiosWord(uint16_t offset) {
  return static_cast<uint16_t>(Peek(offset) | Peek(uint32_t{offset} + 1) << 8);
}

void WriteBiosWord(uint16_t offset, uint16_t value) {
  Poke(offset, static_cast<uint8_t>(value));
  Poke(uint32_t{offset} + 1, static_cast<uint8_t>(value >> 8));
}

// A colour VGA in text mode 3, 80 x 25, CRT controller at 3D4h.
void ResetBiosDataArea() {
  for (auto& b : gBiosData) b.store(0, std::memory_order_relaxed);
  WriteBiosByte(kVideoMode, 3);
  WriteBiosWord(kScreenColumns, 80);
  WriteBiosWord(kBiosCrtPort, 0x3D4);
  WriteBiosByte(kScreenRows, 24);
}

}  // namespace platform
