/*
 * Divides the file size into whole and partial patterns, scans the song, and turns the sizes and
 * the scan's flags into warnings. Pattern counts and size warnings go by the whole file's size,
 * while the scan and the order entries read only the bytes given. No warning ends the examination,
 * so one module can collect several.
 */
#include "song/module_facts.h"

#include <cstdio>
#include <utility>

#include "engine/module_layout.h"

namespace {

std::string Hex(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value);
  return text;
}

// Past the end it gives 0, so an order position beyond a short file never reads outside the
// vector.
uint8_t At(const std::vector<uint8_t>& m, size_t offset) { return offset < m.size() ? m[offset] : 0; }

}  // namespace

ModuleFacts ExamineModule(const std::vector<uint8_t>& m, uint64_t size) {
  ModuleFacts f;
  f.size = size;
  // The test keeps the unsigned subtraction from wrapping. Of 3000 bytes, 1413 follow the first
  // 1587: one whole pattern and 261 bytes of the next.
  if (f.size > kPatternBase) {
    f.whole = (f.size - kPatternBase) / kPatternBytes;
    f.partial_bytes = (f.size - kPatternBase) % kPatternBytes;
  }
  f.scan = ScanSong(m.data(), m.size());
  const SongScan& s = f.scan;

  const auto warn = [&f](ModuleWarning kind, std::string text) { f.warnings.push_back({kind, std::move(text)}); };
  if (f.size < kPatternBase)
    warn(ModuleWarning::ShortFile, "the file is " + std::to_string(f.size) +
                                       " bytes, shorter than the 1587 bytes of the instrument table and order "
                                       "list; the missing bytes read as 0");
  if (f.size > kLargestModule)
    warn(ModuleWarning::TooLarge, "the file is " + std::to_string(f.size) + " bytes; the player loads at most 65535");
  for (int p = 0; p < 256; ++p) {
    if (!s.patterns_beyond_data[p]) continue;
    // Patterns count from 0, so number f.whole is the only one that can be partial: at 3000 bytes
    // pattern 1 has 261 bytes and pattern 2 none.
    std::string where = static_cast<size_t>(p) == f.whole && f.partial_bytes
                            ? "is only partly in the file (" + std::to_string(f.partial_bytes) + " of 1152 bytes)"
                            : "lies beyond the file's data";
    // With no whole pattern, f.whole - 1 would wrap.
    std::string held = f.whole ? "patterns 0-" + std::to_string(f.whole - 1) : "no whole pattern";
    warn(ModuleWarning::PatternMissing, "pattern " + std::to_string(p) + " is played but " + where +
                                            "; the file holds " + held + "; missing rows play as empty");
  }
  for (int pos = 0; pos < 256; ++pos) {
    if (!s.jump_entry_as_pattern[pos]) continue;
    const uint8_t entry = At(m, kOrderBase + pos);
    warn(ModuleWarning::JumpAsPattern, "order position " + std::to_string(pos) + " holds " + Hex(entry) +
                                           ", a jump, but " + (pos == 0 ? "position 0" : "a jump's target") +
                                           " is read as a pattern number: it plays as pattern " +
                                           std::to_string(entry));
  }
  if (s.ran_past_order_list)
    warn(ModuleWarning::PastOrderList,
         "no jump at or before order position 50: the song runs past the order list and reads pattern data as "
         "order entries");
  if (!s.loops)
    warn(ModuleWarning::NoLoop, "the song does not come back to an earlier state within " +
                                    std::to_string(s.ticks_scanned) + " ticks");
  return f;
}
