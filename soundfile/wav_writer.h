// WAV: PCM samples little-endian, channels interleaved, 16 or 24 bits. The
// header states the sizes before the data: it is written first, for the
// frames the caller promises, and at Finish it gets the real sizes where the
// output can go back over it; where it cannot (a pipe), the frames promised
// must be the frames that came. A file whose data may pass the 4 GiB that
// RIFF sizes can count is RF64 from its first byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "soundfile/byte_output.h"

namespace soundfile {

class WavWriter {
 public:
  // `frames`: how many the file will hold, or at most (0: not known, which
  // needs an output that can overwrite). Writes the header.
  WavWriter(ByteOutput output, int channels, int bits, int rate, uint64_t frames);

  // n frames of mono 16-bit samples (channels 1, bits 16).
  bool Write(const int16_t* mono, size_t n);
  // n frames given as one array per channel, values within `bits`.
  bool Write(const int32_t* const* channels, size_t n);
  // Completes the header, or checks the promise where it cannot.
  bool Finish();

  // True when the data of that many frames needs RF64 rather than RIFF.
  static bool NeedsRf64(uint64_t frames, uint64_t frame_bytes);

  bool Ok() const { return error_.empty(); }
  // What failed ("the write failed" when the output did).
  const std::string& Error() const { return error_; }
  bool Rf64() const { return rf64_; }
  uint64_t Frames() const { return frames_; }

 private:
  bool Put(const uint8_t* bytes, size_t n, size_t frames);
  void Fail(const std::string& what);

  ByteOutput output_;
  int channels_, bits_, rate_;
  uint64_t promised_;
  bool rf64_;
  uint64_t frames_ = 0;
  std::string error_;
};

}  // namespace soundfile
