// Key names: an ordinary key gives its own character as a one-character text
// (Enter 13, Esc 27), the eight cursor and paging keys give their names, any
// other extended key (and no key at all) gives the empty text.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct KeyNameEntry {
  uint8_t scan_code;
  std::string_view name;
};

// PC keyboard scan codes of the cursor block (IBM PC/AT scan code set 1).
inline constexpr std::array<KeyNameEntry, 8> KeyNameTable{{
    {0x48, "UP"},
    {0x50, "DOWN"},
    {0x4B, "LEFT"},
    {0x4D, "RIGHT"},
    {0x47, "HOME"},
    {0x4F, "END"},
    {0x49, "PGUP"},
    {0x51, "PGDN"},
}};

// Never waits: with no key waiting the result is empty and nothing is read.
std::string ReadKeyName();
