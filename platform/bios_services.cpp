// BIOS services of the virtual PC: the cursor shape (INT 10h function 01h)
// and the keyboard check (INT 16h function 01h).
//
// Cursor shape: CH bits 0-4 are the first scan line of the cursor, bit 5
// switches it off; CL bits 0-4 the last line. The colour text mode draws cells
// of 16 scan lines (0-15), so a start line past 15, or past the end line, puts
// the cursor outside the cell and none is drawn: 0607h is the usual underline,
// 1400h shows nothing. On the terminal this comes down to cursor on or off.
//
// Keyboard check: besides answering whether a key waits (the key stays in the
// buffer), the BIOS brings the keyboard lights into line with the lock bits of
// the flag byte at 0040:0017 (bit 4 Scroll, 5 Num, 6 Caps).
#include "platform/bios.h"
#include "platform/console.h"

namespace platform {
namespace {

constexpr uint16_t kBootCursorShape = 0x0607;
constexpr uint8_t kLockBits = 0x70;

uint16_t cursor_shape = kBootCursorShape;

bool ShapeShowsCursor(uint16_t cx) {
  uint8_t start = (cx >> 8) & 0x1F;
  uint8_t end = cx & 0x1F;
  return (cx & 0x2000) == 0 && start <= 15 && start <= end;
}

}  // namespace

void BiosSetCursorShape(uint16_t cx) {
  cursor_shape = cx;
  SetCursorVisible(ShapeShowsCursor(cx));
}

uint16_t BiosCursorShape() { return cursor_shape; }

bool BiosKeyboardCheck() {
  if (ConsoleBackend* backend = GetConsoleBackend()) backend->ShowLights(ReadBiosByte(kBiosKeyboardFlags) & kLockBits);
  return KeyWaiting();
}

}  // namespace platform
