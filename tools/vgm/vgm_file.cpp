/*
 * Turns the bytes of a possible VGM file into a list of timed YM3812 writes. FindVgm first decides
 * whether the bytes are a VGM file at all, inflating a gzip stream on the way; ReadVgm then checks
 * the header and walks the commands once, adding up the waits as its clock. Damage met while
 * inflating does not stop the first stage when the start is readable: it travels in the VgmImage,
 * and ReadVgm refuses it. Errors end the read with one line, while oddities collect as warnings in
 * the song.
 */
#include "tools/vgm/vgm_file.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The latest version of the format this reader knows.
constexpr uint32_t kNewestVersion = 0x172;

// Gives 0 when the four bytes would reach past the end, so a field that the file is too short to
// hold reads like one left at zero.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
                                  uint32_t{b[at + 3]} << 24
                            : 0;
}

std::string Hex(uint64_t v, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llXh", digits, static_cast<unsigned long long>(v));
  return text;
}

// Inflates a gzip stream into *out; false with why when it is damaged or
// cut short (*out then holds what inflated before that).
bool Inflate(const std::vector<uint8_t>& in, std::vector<uint8_t>* out, std::string* error) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    *error = "cannot start reading the gzip stream";
    return false;
  }
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  out->clear();
  uint8_t block[1 << 16];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = block;
    z.avail_out = sizeof block;
    status = inflate(&z, Z_NO_FLUSH);
    // Appended before the status is looked at, so bytes inflated ahead of an error still reach the
    // caller, who judges the file by them.
    out->insert(out->end(), block, block + (sizeof block - z.avail_out));
    // Checked after each block of 65,536 bytes, so a small file that inflates hugely is stopped at
    // most one block past the limit.
    if (out->size() > kLargestInflatedVgm) {
      inflateEnd(&z);
      *error = "the gzip stream inflates to more than " + std::to_string(kLargestInflatedVgm >> 20) + " MiB";
      return false;
    }
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  // Z_STREAM_END comes only after the trailer's checksum and length have matched, so input that
  // merely runs out counts as a failure.
  if (status != Z_STREAM_END) {
    *error = "the gzip stream is damaged or cut short";
    return false;
  }
  return true;
}

bool IsGzip(const std::vector<uint8_t>& b) { return b.size() >= 2 && b[0] == 0x1F && b[1] == 0x8B; }
bool HasMagic(const std::vector<uint8_t>& b) {
  return b.size() >= 4 && b[0] == 'V' && b[1] == 'g' && b[2] == 'm' && b[3] == ' ';
}

// A version field as the format writes it: 1.xx in binary-coded decimal.
bool IsVgmVersion(uint32_t v) { return (v >> 8) == 1 && (v >> 4 & 0xF) <= 9 && (v & 0xF) <= 9; }

// The digits are binary-coded decimal, so printing them as hex gives the decimal version: 0x151
// becomes 1.51.
std::string VersionText(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%X.%02X", v >> 8, v & 0xFF);
  return text;
}

// Why plain bytes are no VGM file, or "" when they are one.
std::string NotVgm(const std::vector<uint8_t>& b) {
  if (!HasMagic(b)) return "it does not start with 'Vgm '";
  if (b.size() < 0x40) return "it is too short for a VGM header (" + std::to_string(b.size()) + " bytes of 64)";
  const uint32_t version = Le32(b, 0x08);
  if (!IsVgmVersion(version)) return "its version field " + Hex(version, 8) + " is no VGM version";
  return "";
}

// Operand bytes after a command byte, or -1 for one that is not known.
int Operands(uint8_t c) {
  // The lengths let commands of chips that are not played be stepped over. The gaps, such as 60h
  // or 96h-9Fh, fall through to -1, because after a command of unknown length the start of the
  // next cannot be found.
  if (c >= 0x30 && c <= 0x3F) return 1;
  if (c >= 0x40 && c <= 0x4E) return 2;
  if (c == 0x4F || c == 0x50) return 1;
  if (c >= 0x51 && c <= 0x5F) return 2;
  if (c == 0x61) return 2;
  if (c == 0x62 || c == 0x63 || c == 0x66) return 0;
  if (c == 0x64) return 3;
  if (c == 0x68) return 11;
  if (c >= 0x70 && c <= 0x8F) return 0;
  if (c >= 0x90 && c <= 0x95) {
    constexpr int kStream[6] = {4, 4, 5, 10, 1, 4};
    return kStream[c - 0x90];
  }
  if (c >= 0xA0 && c <= 0xBF) return 2;
  if (c >= 0xC0 && c <= 0xDF) return 3;
  if (c >= 0xE0) return 4;
  return -1;
}

// Commands that write a chip other than the YM3812 (its own is 5Ah, the
// second YM3812's AAh): the PSG's 4Fh/50h, the register pairs 51h-5Fh, and
// the one- to three-byte writes A0h-DFh.
bool IsOtherChipsWrite(uint8_t c) {
  return c == 0x4F || c == 0x50 || (c >= 0x51 && c <= 0x5F && c != 0x5A) || (c >= 0xA0 && c <= 0xDF && c != 0xAA);
}

// How far a file made at `clock` sounds from where it plays: "2.0 semitones
// lower" and the like.
std::string Semitones(uint32_t clock) {
  // A file made for 4,000,000 Hz gives 12 x log2(3,579,545 / 4,000,000) = -1.9, which reads "1.9
  // semitones lower".
  const double st = 12 * std::log2(static_cast<double>(opl2::kMasterClock) / clock);
  char text[48];
  std::snprintf(text, sizeof text, "%.1f semitones %s", std::fabs(st), st < 0 ? "lower" : "higher");
  return text;
}

}  // namespace

bool StartsLikeVgm(const std::vector<uint8_t>& bytes) { return HasMagic(bytes) || IsGzip(bytes); }

bool FindVgm(const std::vector<uint8_t>& file, VgmImage* image, std::string* why) {
  why->clear();
  if (!StartsLikeVgm(file)) return false;
  VgmImage found;
  if (IsGzip(file)) {
    // Four inflated bytes are enough to look for the magic. A damaged stream with that many goes
    // on to NotVgm, and if it passes there it is found as a VGM file with its damage noted, so
    // that ReadVgm can name the damage.
    if (!Inflate(file, &found.bytes, &found.damage) && found.bytes.size() < 4) {
      *why = "it starts as a gzip stream does, but does not inflate (" + found.damage + ")";
      return false;
    }
    if (const std::string no = NotVgm(found.bytes); !no.empty()) {
      *why = "it is a gzip stream, but what it inflates to is no VGM file: " + no;
      return false;
    }
  } else {
    if (const std::string no = NotVgm(file); !no.empty()) {
      *why = no;
      return false;
    }
    found.bytes = file;
  }
  *image = std::move(found);
  return true;
}

bool ReadVgm(const std::vector<uint8_t>& file, VgmSong* song, std::string* error) {
  VgmImage image;
  if (!FindVgm(file, &image, error)) {
    *error = "not a VGM file" + (error->empty() ? std::string() : " (" + *error + ")");
    return false;
  }
  return ReadVgm(image, song, error);
}

bool ReadVgm(const VgmImage& image, VgmSong* song, std::string* error) {
  if (!image.damage.empty()) {
    *error = image.damage;
    return false;
  }
  const std::vector<uint8_t>& b = image.bytes;
  // Filled aside and moved into *song only at the end, so a refused file leaves the caller's song
  // as it was.
  VgmSong s;
  auto warn = [&s](const std::string& what) { s.warnings.push_back(what); };
  s.version = Le32(b, 0x08);
  if (s.version < 0x151) {
    *error = "VGM version " + VersionText(s.version) + ": the YM3812 is in VGM files from 1.51 on";
    return false;
  }
  if (s.version > kNewestVersion)
    warn("VGM version " + VersionText(s.version) + " is newer than " + VersionText(kNewestVersion) +
         ", the latest this reader knows; read as " + VersionText(kNewestVersion));
  const uint32_t data_field = Le32(b, 0x34);
  const size_t data = data_field ? 0x34 + static_cast<size_t>(data_field) : 0x40;
  const uint32_t eof_field = Le32(b, 0x04);
  const uint64_t eof = 0x04 + uint64_t{eof_field};
  if (eof_field == 0 || eof > b.size())
    warn("the header's end-of-file offset gives " + std::to_string(eof) + " bytes, the file holds " +
         std::to_string(b.size()) + (eof_field ? ": it may be cut short" : ""));
  // The walk stops at the nearer of the header's end and the real one: no byte past the file is
  // read, and what follows the stated end is ignored.
  const size_t end = eof_field && eof < b.size() ? static_cast<size_t>(eof) : b.size();
  if (data < 0x40 || data >= end) {
    *error = "the VGM file's data offset (" + Hex(data, 2) + ") lies " +
             (data < 0x40 ? "inside its header" : "past its end");
    return false;
  }
  // A header that ends early has command bytes where later fields would be. With data at 40h, the
  // field at 50h reads 0 and the file is refused as having no YM3812, rather than taking a clock
  // from music data.
  auto field = [&](size_t at) { return at + 4 <= data ? Le32(b, at) : 0u; };  // header fields before the data
  const uint32_t clock_field = field(0x50);
  // Bits 30 and 31 are flags, looked at below, and no part of the frequency.
  s.clock = clock_field & 0x3FFFFFFF;
  const uint32_t ym3526 = field(0x54), y8950 = field(0x58);
  if (!s.clock) {
    *error = ym3526 || y8950 ? std::string("this VGM is for the ") + (ym3526 ? "YM3526" : "Y8950") +
                                   ", not the YM3812: refused"
                             : "this VGM has no YM3812 (its clock field is " + Hex(clock_field, 8) + ")";
    return false;
  }
  // Both bounds are taken in: 1,789,773 Hz is the lowest clock accepted and 7,159,090 Hz the
  // highest.
  if (uint64_t{s.clock} * 2 < opl2::kMasterClock || s.clock > uint64_t{opl2::kMasterClock} * 2) {
    *error = "this VGM's YM3812 runs at " + std::to_string(s.clock) + " Hz, more than an octave from the " +
             std::to_string(opl2::kMasterClock) + " Hz the chip is played at: refused";
    return false;
  }
  if (std::abs(static_cast<double>(s.clock) / opl2::kMasterClock - 1) > 0.001)
    warn("this VGM's YM3812 runs at " + std::to_string(s.clock) + " Hz; played at " +
         std::to_string(opl2::kMasterClock) + " Hz it sounds " + Semitones(s.clock));
  if (clock_field & 0x80000000u) warn("bit 31 of the YM3812's clock field is set, which means nothing for it: ignored");
  const bool dual = clock_field & 0x40000000u;
  const uint32_t loop_field = Le32(b, 0x1C);
  const size_t loop_at = loop_field ? 0x1C + static_cast<size_t>(loop_field) : 0;

  uint64_t t = 0, second_chip = 0, other_chips = 0;
  bool loop_found = false;
  size_t at = data;
  while (at < end) {
    // The loop starts at the first command at or after its offset, noted before that command is
    // carried out: loop_sample is the time so far, loop_write the index the next write will get.
    // Testing ahead of the 66h check lets an offset that names the end command be found too; its
    // loop is empty and dropped further down.
    if (loop_at && !loop_found && at >= loop_at) {
      if (at > loop_at)
        warn("the loop offset (" + Hex(loop_at, 2) + ") points inside a command; the loop starts at the next");
      loop_found = true;
      s.loop_sample = t;
      s.loop_write = s.writes.size();
    }
    const uint8_t c = b[at];
    if (c == 0x66) break;
    if (c == 0x67) {  // data block: 67 66 tt ssssssss, then the data
      if (at + 7 > end || b[at + 1] != 0x66) {
        *error = "a damaged data block at offset " + Hex(at, 2);
        return false;
      }
      const uint64_t size = Le32(b, at + 3) & 0x7FFFFFFF;
      // The test above has made sure of the seven header bytes, so the subtraction cannot go below
      // zero and wrap.
      if (size > end - at - 7) {
        *error = "a data block at offset " + Hex(at, 2) + " runs past the end of the file";
        return false;
      }
      at += 7 + size;
      continue;
    }
    const int operands = Operands(c);
    if (operands < 0) {
      *error = "unknown VGM command " + Hex(c, 2) + " at offset " + Hex(at, 2);
      return false;
    }
    // From here on the operand bytes lie before `end`; the reads of b[at + 1] and b[at + 2] below
    // count on it.
    if (at + 1 + static_cast<size_t>(operands) > end) {
      *error = "the VGM data stops inside a command at offset " + Hex(at, 2);
      return false;
    }
    if (c == 0x5B || c == 0x5C) {
      *error = std::string("this VGM writes a ") + (c == 0x5B ? "YM3526" : "Y8950") + " (at offset " + Hex(at, 2) +
               "): refused";
      return false;
    }
    if (c == 0x5A) s.writes.push_back({t, b[at + 1], b[at + 2]});
    else if (c == 0xAA) ++second_chip;
    else if (IsOtherChipsWrite(c)) ++other_chips;
    if (c == 0x61) t += b[at + 1] | b[at + 2] << 8;
    if (c == 0x62) t += 735;
    if (c == 0x63) t += 882;
    if (c >= 0x70 && c <= 0x7F) t += c - 0x70 + 1;
    // The low digit is the wait itself, one less than in the 7nh commands: 8Fh waits 15 samples
    // where 7Fh waits 16, and 80h none. Only this time is kept; the command is not counted among
    // the other chips' writes.
    if (c >= 0x80 && c <= 0x8F) t += c - 0x80;
    at += 1 + static_cast<size_t>(operands);
  }
  s.total_samples = t;
  // A loop must last at least one sample: the player divides by total_samples - loop_sample when
  // `loops` is set.
  s.loops = loop_found && s.loop_sample < t;
  if (loop_at && !loop_found)
    warn("the loop offset (" + Hex(loop_at, 2) + ") points past the data: played without a loop");
  if (!s.loops) s.loop_sample = 0, s.loop_write = 0;
  if (dual || second_chip)
    warn(std::string(dual ? "this VGM is for two YM3812s (bit 30 of the clock field)"
                          : "this VGM writes a second YM3812") +
         "; the second chip's " + std::to_string(second_chip) + " writes are not played");
  if (other_chips) warn("the writes to other chips (" + std::to_string(other_chips) + ") are not played");
  if (const uint32_t total = Le32(b, 0x18); total != t)
    warn("the header gives " + std::to_string(total) + " samples, the waits add up to " + std::to_string(t) +
         "; the waits are played");
  if (const uint32_t loop = Le32(b, 0x20); s.loops && loop != t - s.loop_sample)
    warn("the header gives a loop of " + std::to_string(loop) + " samples, the waits one of " +
         std::to_string(t - s.loop_sample) + "; the waits are played");
  *song = std::move(s);
  return true;
}
