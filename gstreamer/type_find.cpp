// An HSC module has no signature, no header and no length field: 128
// instruments of 12 bytes, then the order list's 51 entries at 1536 (00h-7Fh
// play that pattern, 80h and up jump), then from 1587 the patterns, 1152
// bytes each: 64 rows of nine 2-byte cells, a note byte and an effect byte.
// The player plays any file of up to 65,535 bytes, so two finders:
//
// - By shape, whatever the name: the song's first stretch, order positions
//   0 up to the first jump (a well-formed list holds one by position 50),
//   starts with a pattern the file holds whole, and every note byte the file
//   holds of the stretch's patterns is one the format has (00h none, 01h-60h
//   a note, 7Fh key off, 80h an instrument change). A tracker writes nothing
//   else; other data seldom passes (157 of the 256 byte values are no note
//   byte of the format). A module cut short still passes. A module is
//   claimed as LIKELY, above the weak guesses other finders make of a
//   module's many zero bytes (an H.264 byte stream's start codes, at
//   POSSIBLE). What hsctool info calls no module is refused: a file over
//   65,535 bytes (more than the player loads) and a VGM file, told by its
//   header ("Vgm " and a version 1.00-1.99 in binary-coded decimal); a
//   gzip'd one (.vgz) is compressed data, which no pattern's note bytes pass.
// - By name: a file *.hsc that no finder claims (a module whose song reads
//   past the file, random bytes) is taken as a module, as the player takes
//   any file it lists. GStreamer guesses by name only with finders that have
//   no function, after every finder has looked; a finder with a function
//   cannot see the name.
#include "gstreamer/type_find.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr size_t kOrderBase = 1536, kOrderLength = 51, kPatternBase = 1587, kPatternBytes = 1152;
constexpr size_t kCellBytes = 2;
constexpr uint8_t kFirstJump = 0x80, kLastNote = 0x60, kKeyOff = 0x7F, kInstrumentChange = 0x80;
constexpr uint64_t kLargestModule = 65535;

bool NoteOfTheFormat(uint8_t note) { return note <= kLastNote || note == kKeyOff || note == kInstrumentChange; }

bool BinaryCodedDecimal(uint32_t value) {
  for (; value; value >>= 4)
    if ((value & 0xF) > 9) return false;
  return true;
}

bool VgmHeader(GstTypeFind* find) {
  const guint8* head = gst_type_find_peek(find, 0, 12);
  if (!head || head[0] != 'V' || head[1] != 'g' || head[2] != 'm' || head[3] != ' ') return false;
  const uint32_t version = GST_READ_UINT32_LE(head + 8);
  return version >= 0x100 && version <= 0x199 && BinaryCodedDecimal(version);
}

// Whether the file is over 65,535 bytes, by its length or, where upstream
// does not know it, by a byte past that.
bool TooLarge(GstTypeFind* find) {
  const guint64 length = gst_type_find_get_length(find);
  if (length) return length > kLargestModule;
  return gst_type_find_peek(find, kLargestModule, 1) != nullptr;
}

// The bytes of a pattern the file holds, 0 to 1152: by the file's length
// where upstream knows it, else as far as the finder can peek.
size_t HeldOfPattern(GstTypeFind* find, size_t pattern) {
  const guint64 length = gst_type_find_get_length(find), offset = kPatternBase + kPatternBytes * pattern;
  if (length) return offset >= length ? 0 : static_cast<size_t>(MIN(guint64{kPatternBytes}, length - offset));
  size_t seen = 0, unseen = kPatternBytes + 1;
  while (unseen - seen > 1) {
    const size_t n = (seen + unseen) / 2;
    if (gst_type_find_peek(find, offset, n)) seen = n;
    else unseen = n;
  }
  return seen;
}

bool ModuleShape(GstTypeFind* find) {
  if (TooLarge(find) || VgmHeader(find)) return false;
  const guint8* order = gst_type_find_peek(find, kOrderBase, kOrderLength);
  if (!order) return false;
  size_t first_jump = 0;
  while (first_jump < kOrderLength && order[first_jump] < kFirstJump) ++first_jump;
  if (first_jump == 0 || first_jump == kOrderLength || HeldOfPattern(find, order[0]) < kPatternBytes) return false;
  for (size_t position = 0; position < first_jump; ++position) {
    const size_t held = HeldOfPattern(find, order[position]);
    if (!held) continue;
    const guint8* cells = gst_type_find_peek(find, kPatternBase + kPatternBytes * order[position], held);
    if (!cells) return false;
    for (size_t at = 0; at < held; at += kCellBytes)
      if (!NoteOfTheFormat(cells[at])) return false;
  }
  return true;
}

void FindByShape(GstTypeFind* find, gpointer) {
  if (ModuleShape(find)) gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_LIKELY, kModuleCaps);
}

}  // namespace

gboolean RegisterTypeFinders(GstPlugin* plugin) {
  GstCaps* caps = gst_caps_new_empty_simple(kModuleCaps);
  const gboolean registered =
      gst_type_find_register(plugin, "hsc-shape", GST_RANK_PRIMARY, FindByShape, "hsc", caps, nullptr, nullptr) &&
      gst_type_find_register(plugin, "hsc-name", GST_RANK_MARGINAL, nullptr, "hsc", caps, nullptr, nullptr);
  gst_caps_unref(caps);
  return registered;
}
