#include "support/cursor.h"

#include "platform/bios.h"

// INT 10h function 01h takes CX = start scan line << 8 | end scan line.
void NormalCursor() { platform::BiosSetCursorShape(0x0607); }
void HiddenCursor() { platform::BiosSetCursorShape(0x1400); }
