// The files' rate conversion (libsoxr, as Resampler without low_delay) in
// chunks that threads convert side by side, giving the same samples for any
// number of threads.
//
// The chip's rate is 3,579,545 / 72 Hz. For an output rate R the input and
// output sample grids meet every 3,579,545 / g input samples, g being
// gcd(3,579,545, 72 R): there 72 R / g output samples have gone by exactly.
// g is 5 for a rate divisible by 5 (14.4 s apart: 715,909 input samples) and
// 1 otherwise (72 s). A fresh libsoxr stream started at such a point puts its
// outputs on the whole song's output grid, so the song is converted in
// chunks of that length, each by a stream of its own:
//   - chunk 0 holds outputs [0, N_out + run-in) of a stream started at the
//     song's start;
//   - chunk k > 0 holds outputs [k N_out + run-in, (k + 1) N_out + run-in) of
//     a stream started at input k N_in, whose first run-in outputs (made
//     while the filter's memory still held silence instead of the song) are
//     dropped;
//   - each stream is fed on into the next chunk's input (kRunIn +
//     kLookahead samples of it), and at the song's end drained like the one
//     stream.
// The run-in (kRunIn input samples) is many times what the filter reaches
// back, so the first chunk is one stream over the whole song, sample for
// sample, and the others differ from it only as that stream drifts: it moves
// its position in fixed point and leaves the exact grid by about 1e-3 input
// samples in ten minutes, where each chunk starts on the grid again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace soundfile {

template <typename Job>
class OrderedPool;

class ChunkedResampler {
 public:
  // Where converted samples go, in order, in the thread that calls Write
  // and Finish. False stops the conversion.
  using Sink = std::function<bool(const int16_t* samples, size_t n)>;

  // Converts from the chip's native rate to `rate` Hz.
  explicit ChunkedResampler(int rate);
  ~ChunkedResampler();
  ChunkedResampler(const ChunkedResampler&) = delete;
  ChunkedResampler& operator=(const ChunkedResampler&) = delete;

  // Up to n threads of its own convert chunks, no more than the machine's
  // hardware threads, nor than 64 MB of chunks on their way allow (before
  // the first Write; default 1: every chunk in the caller's thread). The
  // samples are the same for any n. At most one chunk more than the threads
  // is held, input and output (ordered_pool.h).
  void SetThreads(unsigned n);

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  // Takes n samples at the native rate; the converted samples that are
  // ready go to `out`. Waits for the threads when chunks pile up.
  bool Write(const int16_t* samples, size_t n, const Sink& out);
  // After the last Write: converts the rest, and gives `out` exactly
  // `frames` samples in all, the filter's tail and then silence if the tail
  // falls short.
  bool Finish(uint64_t frames, const Sink& out);

  // The length of a chunk for a rate: input samples and output samples.
  static uint64_t ChunkInput(int rate);
  static uint64_t ChunkOutput(int rate);
  // A stream is fed its chunk's input, then what it takes of the next
  // chunk's, each in pieces of kPiece samples from its start, with room for
  // all a piece makes (libsoxr given a whole chunk at once buffers all of
  // it, a third slower); the samples hang on these pieces.
  static constexpr size_t kPiece = 16384;
  static size_t PieceRoom(int rate);
  // What each stream after the first drops: its outputs for the first
  // kRunIn input samples of its chunk (made while its filter still held
  // silence), which the stream before it gives instead. libsoxr's filter
  // reaches about 90 input samples each way at 44.1 and 48 kHz, and 2,800 at
  // 1 kHz.
  static constexpr uint64_t kRunIn = 16384;
  // How far past its chunk's run-in a stream is fed, unless the song ends
  // first: its last output needs up to 23,000 input samples past its place
  // at 1 kHz, fewer than 1,100 at 22.05 kHz and above.
  static constexpr uint64_t kLookahead = 131072;

 private:
  struct Job {
    uint64_t k = 0;
    // own: the chunk's input; next: what its stream takes of the next
    // chunk's (null at the song's end).
    std::shared_ptr<const std::vector<int16_t>> own, next;
    bool last_input = false;  // own and next reach the song's end
    uint64_t frames = 0;      // the song's output length, when last_input
    std::vector<int16_t> out;
    std::string error;
  };
  using Pool = OrderedPool<std::unique_ptr<Job>>;

  void Convert(Job& job) const;
  // Converts a chunk, in the caller's thread or by the threads; what is
  // converted goes to `out` in order.
  bool Submit(std::unique_ptr<Job> job, const Sink& out);
  bool Deliver(Job& job, const Sink& out);

  const int rate_;
  const uint64_t chunk_in_, chunk_out_, run_in_out_;
  unsigned threads_ = 1;
  std::string error_;
  // Input: the last complete chunk until its job has the lookahead it needs
  // (null otherwise), and the one after it, filling.
  std::shared_ptr<const std::vector<int16_t>> whole_;
  std::vector<int16_t> filling_;
  uint64_t next_job_ = 0;   // the chunk the next job converts
  std::unique_ptr<Pool> pool_;  // from the first chunk
};

}  // namespace soundfile
