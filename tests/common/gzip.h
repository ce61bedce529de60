// Bytes packed in the gzip format (as `gzip` writes a .vgz), for tests and
// fuzz targets that hand compressed files to the VGM reader.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

inline std::vector<uint8_t> Gzip(const std::vector<uint8_t>& in, int level = 9) {
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(in.size())) + 64);
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
