// Private to libhsc (hsc/hsc.h is its interface).
//
// The files' rate conversion (soundfile/chunked_resampler.h) pulled a piece
// at a time: the same chunks, each converted by a libsoxr stream of its own
// fed the same pieces, so that the frames are those `hsctool render --rate`
// writes, and a conversion started at any chunk gives that chunk's frames as
// one started at the song's start does. So a seek to a frame starts the
// song at its chunk's first input sample and drops the frames before it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::audio {
class Resampler;
}

namespace hsc {

class RateConversion {
 public:
  // Up to n of the song's samples at the native rate; 0 at its end.
  using Source = std::function<size_t(int16_t* out, size_t n)>;

  explicit RateConversion(int rate);
  ~RateConversion();

  // The native sample a conversion giving `frame` starts at, which the
  // source must give first; then Start.
  uint64_t InputFor(uint64_t frame) const;
  void Start(uint64_t frame);

  // Up to n frames from the frame started at on; fewer only at the end, 0
  // after it (or on a failure: Error).
  size_t Read(int16_t* out, size_t n, const Source& source);
  // The frames there are for a song of `samples` native samples.
  uint64_t FramesFor(uint64_t samples) const;
  const std::string& Error() const { return error_; }

 private:
  uint64_t ChunkOf(uint64_t frame) const;
  // Converts the next piece of the chunk's input (or drains its stream at
  // the song's end); false when the chunk has no more frames.
  bool Convert(const Source& source);
  // Native samples up to `end` held (fewer at the song's end).
  void Fill(uint64_t end, const Source& source);
  void Begin(uint64_t chunk);

  const int rate_;
  const uint64_t chunk_in_, chunk_out_, run_in_out_;
  uint64_t chunk_ = 0;
  std::unique_ptr<platform::audio::Resampler> stream_;
  uint64_t made_ = 0;  // frames the chunk's stream has made
  uint64_t fed_ = 0;   // native samples it has been fed, from the song's start
  bool drained_ = false;
  uint64_t skip_to_ = 0;  // the first frame to give
  // Native samples from input_at_ on, and the song's length once known.
  std::vector<int16_t> input_;
  uint64_t input_at_ = 0;
  uint64_t song_end_ = UINT64_MAX;
  std::vector<int16_t> piece_out_;
  std::vector<int16_t> ready_;  // frames made, from ready_at_ on
  size_t ready_taken_ = 0;
  std::string error_;
};

}  // namespace hsc
