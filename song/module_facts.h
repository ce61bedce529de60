// What a module holds and how it plays, as `hsctool info` reports it and the
// library gives it: the patterns the file holds, the song scan
// (song/song_scan.h), and a warning for each limit of the format it breaks.
// None of them stops the player: each says what the engine does instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "song/song_scan.h"

enum class ModuleWarning {
  ShortFile = 1,   // shorter than the instrument table and order list; the rest reads as 0
  PatternMissing,  // a pattern played lies (partly) beyond the file; its missing rows are empty
  JumpAsPattern,   // an order entry of 80h or more is read as a pattern number
  PastOrderList,   // no jump by position 50: pattern data is read as order entries
  NoLoop,          // the song comes back to no earlier state within the scan
  TooLarge,        // more than the player loads (only what info reads of a larger file)
};

struct ModuleFacts {
  uint64_t size = 0;         // the whole file's size
  size_t whole = 0;          // whole patterns
  size_t partial_bytes = 0;  // bytes of a partial last pattern (0: none)
  SongScan scan;
  struct Warning {
    ModuleWarning kind;
    std::string text;
  };
  std::vector<Warning> warnings;
};

// The facts of a module whose file holds `size` bytes, of which `bytes` are
// its start (all of them for a module the player loads).
ModuleFacts ExamineModule(const std::vector<uint8_t>& bytes, uint64_t size);
