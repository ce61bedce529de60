// Writes the chip's output to a sound file: WAV (16-bit PCM, RF64 when the
// data may pass 4 GiB; wav_writer.h) or FLAC (16-bit, flac_writer.h), at the
// native rate or, through the chunked rate conversion (chunked_resampler.h),
// a chosen one. It owns the way to the descriptor and chooses and drives the
// format's writer. Nothing is paced: it goes as fast as the CPU allows. The
// chip's own two channels (the decoded DAC word and the 18-bit sum, 24-bit,
// at the native rate) go the same ways.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "soundfile/chunked_resampler.h"

namespace soundfile {

class FlacWriter;
class WavWriter;
template <typename Job>
class OrderedPool;

enum class FileFormat { Wav, Flac };

// What a frame holds: one 16-bit sample, or the chip's two channels at 24
// bits (WriteChip).
enum class FileLayout { Mono16, Chip24 };

// The format a file name asks for by its extension (.wav, .flac, any case).
bool FormatFromName(const std::string& path, FileFormat* format);

// The native rate as a file header states it (49,715.9 Hz, rounded: 49,716).
constexpr int kNativeFileRate = static_cast<int>((opl2::kMasterClock + 36) / 72);

class SoundWriter {
 public:
  // Encodes into fd, which stays open and owned by the caller. rate 0 keeps
  // the native rate. `frames` is how many frames the file will hold, or at
  // most (0: not known). WAV states its sizes in its header: on a descriptor
  // that cannot seek (a pipe) the header is written once, from `frames`,
  // which must then be exact; on one that can, it gets the real sizes at
  // Finish. A WAV whose data may pass the 4 GiB that RIFF sizes can count is
  // written as RF64. FLAC needs a descriptor that seeks: its header is
  // completed at the end.
  SoundWriter(int fd, FileFormat format, int rate, uint64_t frames = 0, FileLayout layout = FileLayout::Mono16);
  ~SoundWriter();
  SoundWriter(const SoundWriter&) = delete;
  SoundWriter& operator=(const SoundWriter&) = delete;

  // Takes n samples at the native rate. False once anything has failed.
  bool Write(const int16_t* samples, size_t n);
  // From now on (before the first Write) the samples are encoded and
  // written in a thread of the output's own (ordered_pool.h), so that the
  // rate conversion and the encoding overlap; the file is the same. Finish
  // waits for that thread to write everything; the destructor, without
  // Finish, lets it end its block and drops the rest.
  void EncodeInThread();
  // The rate conversion and the encoder may use up to n threads of their
  // own (before the first Write; default 1: the conversion runs in the
  // caller's thread). The file is the same for any n.
  void SetThreads(unsigned n);
  // Takes n frames of the chip's two channels (FileLayout::Chip24, at the
  // native rate; values within 24 bits).
  bool WriteChip(const int32_t* dac, const int32_t* sum, size_t n);
  // Converts the rest of the rate, drains the filter and completes the file
  // (header sizes, encoder). A resampled file then holds n * rate / native
  // rate frames, rounded, for n samples taken.
  bool Finish();

  // The frames a file holds for n native samples taken (see Finish).
  static uint64_t FramesFor(uint64_t native_samples, int rate);
  // True when the data of that many frames needs RF64 rather than RIFF.
  static bool NeedsRf64(uint64_t frames, FileLayout layout = FileLayout::Mono16);

  bool Ok() const { return !failed_.load(std::memory_order_acquire); }
  const std::string& Error() const { return error_; }  // once Finish has returned
  int Rate() const { return rate_; }
  uint64_t FramesWritten() const { return frames_; }
  int Peak() const { return peak_; }  // largest magnitude written, 0..32768
  bool Rf64() const;

 private:
  bool Encode(const int16_t* samples, size_t n);
  // Encode, or to the encoder's thread.
  bool Deliver(const int16_t* samples, size_t n);
  void SubmitBlock();
  void FinishEncoder();
  void Fail(const std::string& what);

  struct Sink;
  using Blocks = OrderedPool<std::vector<int16_t>>;
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<WavWriter> wav_;
  std::unique_ptr<FlacWriter> flac_;
  std::unique_ptr<ChunkedResampler> resampler_;
  // The encoder's thread and the samples gathered for it.
  std::unique_ptr<Blocks> encoder_;
  std::vector<int16_t> block_;
  std::vector<std::vector<int16_t>> spare_;
  int rate_;
  FileLayout layout_;
  uint64_t taken_ = 0;
  uint64_t frames_ = 0;
  int peak_ = 0;
  bool finished_ = false;
  std::mutex fail_m_;  // Fail comes from the caller's thread and the encoder's
  std::string error_;  // the first failure, set once
  std::atomic<bool> failed_{false};
};

}  // namespace soundfile
