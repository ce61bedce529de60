#include "tools/vgm/vgm_file.h"

#include <zlib.h>

#include <cstdio>

namespace {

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
    out->insert(out->end(), block, block + (sizeof block - z.avail_out));
    if (out->size() > kLargestInflatedVgm) {
      inflateEnd(&z);
      *error = "the gzip stream inflates to more than " + std::to_string(kLargestInflatedVgm >> 20) + " MiB";
      return false;
    }
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) {
    *error = "the gzip stream is damaged or cut short";
    return false;
  }
  return true;
}

// Operand bytes after a command byte, or -1 for one that is not known.
int Operands(uint8_t c) {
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

}  // namespace

bool LooksLikeVgm(const std::vector<uint8_t>& bytes) {
  if (bytes.size() >= 4 && bytes[0] == 'V' && bytes[1] == 'g' && bytes[2] == 'm' && bytes[3] == ' ') return true;
  return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

bool ReadVgm(const std::vector<uint8_t>& file, VgmSong* song, std::string* error) {
  std::vector<uint8_t> inflated;
  const bool gzip = file.size() >= 2 && file[0] == 0x1F && file[1] == 0x8B;
  if (gzip && !Inflate(file, &inflated, error)) return false;
  const std::vector<uint8_t>& b = gzip ? inflated : file;
  if (b.size() < 4 || b[0] != 'V' || b[1] != 'g' || b[2] != 'm' || b[3] != ' ') {
    *error = "not a VGM file (no 'Vgm ' header)";
    return false;
  }
  if (b.size() < 0x40) {
    *error = "too short for a VGM file (" + std::to_string(b.size()) + " bytes, the header is 64)";
    return false;
  }
  VgmSong s;
  s.version = Le32(b, 0x08);
  if (s.version < 0x151) {
    *error = "VGM version " + Hex(s.version, 3) + ": the YM3812 is in VGM files from 1.51 on";
    return false;
  }
  const uint32_t data_field = Le32(b, 0x34);
  const size_t data = data_field ? 0x34 + static_cast<size_t>(data_field) : 0x40;
  const uint32_t eof_field = Le32(b, 0x04);
  const size_t end = eof_field && 0x04 + static_cast<size_t>(eof_field) < b.size() ? 0x04 + eof_field : b.size();
  if (data >= end) {
    *error = "the VGM file's data offset (" + Hex(data, 2) + ") lies past its end";
    return false;
  }
  auto field = [&](size_t at) { return at + 4 <= data ? Le32(b, at) : 0u; };  // header fields before the data
  s.clock = field(0x50) & 0x3FFFFFFF;
  const uint32_t ym3526 = field(0x54), y8950 = field(0x58);
  if (!s.clock) {
    *error = ym3526 || y8950 ? std::string("this VGM is for the ") + (ym3526 ? "YM3526" : "Y8950") +
                                   ", not the YM3812: refused"
                             : "this VGM has no YM3812 (its clock field is 0)";
    return false;
  }
  const uint32_t loop_field = Le32(b, 0x1C);
  const size_t loop_at = loop_field ? 0x1C + static_cast<size_t>(loop_field) : 0;

  uint64_t t = 0;
  bool loop_found = false;
  size_t at = data;
  while (at < end) {
    if (loop_at && !loop_found && at >= loop_at) {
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
    if (c == 0x61) t += b[at + 1] | b[at + 2] << 8;
    if (c == 0x62) t += 735;
    if (c == 0x63) t += 882;
    if (c >= 0x70 && c <= 0x7F) t += c - 0x70 + 1;
    if (c >= 0x80 && c <= 0x8F) t += c - 0x80;
    at += 1 + static_cast<size_t>(operands);
  }
  s.total_samples = t;
  s.loops = loop_found && s.loop_sample < t;
  if (!s.loops) s.loop_sample = 0, s.loop_write = 0;
  *song = std::move(s);
  return true;
}
