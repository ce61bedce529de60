// MD5 (RFC 1321), for the digest of the samples that a FLAC file's header
// carries. Bytes are taken in any pieces; the digest is of all of them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace soundfile {

class Md5 {
 public:
  void Update(const uint8_t* bytes, size_t n);
  // The digest of everything taken; the object is spent afterwards.
  std::array<uint8_t, 16> Final();

 private:
  void Block(const uint8_t* p);

  uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  uint64_t length_ = 0;  // bytes taken
  uint8_t buffer_[64];
  size_t held_ = 0;
};

}  // namespace soundfile
