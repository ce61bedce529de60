// The BIOS side of the virtual PC: the data area at 0040:0000, the cursor
// shape service (INT 10h function 01h) and the keyboard check (INT 16h
// function 01h), which brings the keyboard lights into line with the flag
// byte.
#pragma once
#include <cstdint>

namespace platform {

constexpr uint16_t kBiosKeyboardFlags = 0x17;  // 0040:0017
constexpr uint16_t kBiosCrtPort = 0x63;        // 0040:0063, word

uint8_t ReadBiosByte(uint16_t offset);
void WriteBiosByte(uint16_t offset, uint8_t value);
uint16_t ReadBiosWord(uint16_t offset);
void WriteBiosWord(uint16_t offset, uint16_t value);
// Fills the data area as the BIOS leaves it at boot (CRT port 3D4h, colour).
void ResetBiosDataArea();

// INT 10h function 01h: CX = start line << 8 | end line.
void BiosSetCursorShape(uint16_t cx);
uint16_t BiosCursorShape();

// INT 16h function 01h: whether a key waits; shows the lock bits of the
// keyboard flag byte on the lights.
bool BiosKeyboardCheck();

}  // namespace platform
