// FLAC through libFLAC's stream encoder, with the frames encoded in parallel.
// The samples are cut into chunks of whole blocks; each chunk is encoded by
// an encoder of its own (in a worker thread when there are several), which
// numbers its frames from 0, so each frame's number is set to its place in
// the stream (the header's CRC-8 and the frame's CRC-16 with it) as the
// frames are put in order. The header (STREAMINFO and a VORBIS_COMMENT with
// libFLAC's vendor string) is written first and completed at the end: frame
// sizes, length, and the MD5 of the samples, computed here as they come.
// libFLAC's compression level 5 with blocks of 4096 carries nothing from one
// frame to the next (its mid-side choice is made afresh for each frame), so
// the file is byte for byte what one encoder at those settings writes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "soundfile/byte_output.h"
#include "soundfile/md5.h"

namespace soundfile {

template <typename Job>
class OrderedPool;

class FlacWriter {
 public:
  // Where the bytes go; overwrite is needed, for the header at the end.
  using Output = ByteOutput;
  static constexpr size_t kBlock = 4096;       // samples a channel of a frame
  static constexpr size_t kChunkBlocks = 64;   // blocks a chunk

  // channels 1..8, bits 16 or 24, rate 1..655,350 Hz. Writes the header.
  FlacWriter(Output output, int channels, int bits, int rate, size_t chunk_blocks = kChunkBlocks);
  ~FlacWriter();
  FlacWriter(const FlacWriter&) = delete;
  FlacWriter& operator=(const FlacWriter&) = delete;

  // Chunks are encoded by up to n threads of the writer's own, no more than
  // the machine's hardware threads (1: in the caller's thread), with at most
  // n + 1 of them held (ordered_pool.h): Write waits for the oldest when
  // there are more. Counts only until the first chunk is full.
  void SetThreads(unsigned n);
  // n frames of mono 16-bit samples (channels 1, bits 16).
  bool Write(const int16_t* mono, size_t n);
  // n frames given as one array per channel, values within `bits`.
  bool Write(const int32_t* const* channels, size_t n);
  // Encodes what is left, writes it and completes the header.
  bool Finish();

  bool Ok() const { return error_.empty(); }
  // What failed ("the write failed" when append or overwrite did).
  const std::string& Error() const { return error_; }

 // A run of whole blocks on its way through an encoder.
  struct Chunk;

 private:
  void Fail(const std::string& what);
  bool Put(const uint8_t* bytes, size_t n);
  Chunk& Filling();
  void Submit();
  // Writes an encoded chunk, in order, and keeps it for the next samples.
  bool Emit(std::unique_ptr<Chunk>& chunk);
  // STREAMINFO's 34 bytes, with md5 (16 bytes) or zeros.
  std::vector<uint8_t> StreamInfo(const uint8_t* md5) const;

  Output output_;
  int channels_, bits_, rate_;
  size_t chunk_frames_;
  unsigned threads_ = 1;
  std::string error_;
  bool finished_ = false;
  Md5 md5_;
  uint64_t total_ = 0;      // frames taken
  uint64_t next_frame_ = 0;  // the number of the next chunk's first frame
  uint32_t min_frame_ = 0xFFFFFF, max_frame_ = 0;  // bytes
  std::unique_ptr<Chunk> filling_;
  std::vector<std::unique_ptr<Chunk>> spare_;
  struct EncoderDeleter {
    void operator()(void* e) const;
  };
  // A libFLAC encoder for each of the pool's workers, made by the worker.
  std::vector<std::unique_ptr<void, EncoderDeleter>> encoders_;
  std::unique_ptr<OrderedPool<std::unique_ptr<Chunk>>> pool_;
};

}  // namespace soundfile
