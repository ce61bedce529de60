// Writes the chip's output to a sound file through libsndfile: WAV (16-bit
// PCM) or FLAC (16-bit), at the native rate or, through libsoxr, a chosen one.
// Nothing is paced: it goes as fast as the CPU allows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/resampler.h"

namespace platform::audio {

enum class FileFormat { Wav, Flac };

// The format a file name asks for by its extension (.wav, .flac, any case).
bool FormatFromName(const std::string& path, FileFormat* format);

// The native rate as a file header states it (49,715.9 Hz, rounded).
constexpr int kNativeFileRate = 49716;

class FileOutput {
 public:
  // Encodes into fd, which stays open and owned by the caller. rate 0 keeps
  // the native rate.
  FileOutput(int fd, FileFormat format, int rate);
  ~FileOutput();
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  // Takes n samples at the native rate. False once anything has failed.
  bool Write(const int16_t* samples, size_t n);
  // Drains the resampler and completes the file (header sizes, encoder). A
  // resampled file then holds n * rate / native rate frames, rounded, for n
  // samples taken.
  bool Finish();

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  int Rate() const { return rate_; }
  uint64_t FramesWritten() const { return frames_; }
  int Peak() const { return peak_; }  // largest magnitude written, 0..32768

 private:
  bool Encode(const int16_t* samples, size_t n);
  void Fail(const std::string& what);

  struct Sink;
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<Resampler> resampler_;
  int rate_;
  uint64_t taken_ = 0;
  uint64_t frames_ = 0;
  int peak_ = 0;
  bool finished_ = false;
  std::string error_;
};

}  // namespace platform::audio
