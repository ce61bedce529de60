/*
 * Encodes 16-bit mono samples into a sound file on the caller's descriptor, resampling them first
 * when a rate was asked for. Samples go from Write through the resampler, if there is one, to
 * Encode, and libsndfile hands the bytes back to Sink, which does the system calls. The first
 * failure is kept in error_ and stops later writes. Finish must follow the last Write: it evens
 * out the length and closes the file, so errors can still appear there.
 */
#include "platform/audio/file_output.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "platform/opl2/opl2.h"

namespace platform::audio {

// libsndfile writes through these callbacks onto the descriptor, so that every
// failed write (a full disk, /dev/full, a closed pipe) is seen with its errno
// instead of being lost inside the library.
struct FileOutput::Sink {
  int fd;
  int error = 0;  // first errno of a failed call
  SNDFILE* file = nullptr;

  static Sink& Of(void* p) { return *static_cast<Sink*>(p); }
  static sf_count_t Length(void* p) {
    struct stat st;
    return fstat(Of(p).fd, &st) == 0 ? st.st_size : 0;
  }
  static sf_count_t Seek(sf_count_t offset, int whence, void* p) {
    off_t r = lseek(Of(p).fd, offset, whence);
    if (r < 0 && !Of(p).error) Of(p).error = errno;
    return r;
  }
  static sf_count_t Read(void* ptr, sf_count_t count, void* p) {
    ssize_t r;
    do r = read(Of(p).fd, ptr, count);
    while (r < 0 && errno == EINTR);
    return r < 0 ? 0 : r;
  }
  // A short write goes on from where it stopped: if 1000 of 4096 bytes went out, the next call
  // offers the other 3096. A return of 0 sets no errno, so it is recorded as ENOSPC and ends the
  // loop, which could otherwise spin.
  static sf_count_t Write(const void* ptr, sf_count_t count, void* p) {
    Sink& s = Of(p);
    const char* at = static_cast<const char*>(ptr);
    sf_count_t done = 0;
    while (done < count) {
      ssize_t r = write(s.fd, at + done, count - done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        if (!s.error) s.error = r < 0 ? errno : ENOSPC;
        break;
      }
      done += r;
    }
    return done;
  }
  static sf_count_t Tell(void* p) { return lseek(Of(p).fd, 0, SEEK_CUR); }
};

// Only a dot in the last path component counts: "dir.d/song" has a slash after its dot and gives
// false. *format is left alone on failure.
bool FormatFromName(const std::string& path, FileFormat* format) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const char* ext = path.c_str() + dot + 1;
  if (!strcasecmp(ext, "wav")) *format = FileFormat::Wav;
  else if (!strcasecmp(ext, "flac")) *format = FileFormat::Flac;
  else return false;
  return true;
}

FileOutput::FileOutput(int fd, FileFormat format, int rate)
    : sink_(new Sink{fd}), rate_(rate > 0 ? rate : kNativeFileRate) {
  if (rate > 0) {
    resampler_ = std::make_unique<Resampler>(opl2::kNativeRate, rate);
    // Returning here leaves sink_->file null; the error keeps Write and Finish from encoding into
    // it.
    if (!resampler_->Ok()) {
      Fail(resampler_->Error());
      return;
    }
  }
  SF_INFO info{};
  info.samplerate = rate_;
  info.channels = 1;
  info.format = (format == FileFormat::Wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
  static SF_VIRTUAL_IO io = {Sink::Length, Sink::Seek, Sink::Read, Sink::Write, Sink::Tell};
  sink_->file = sf_open_virtual(&io, SFM_WRITE, &info, sink_.get());
  if (!sink_->file) Fail(sf_strerror(nullptr));
}

FileOutput::~FileOutput() {
  if (sink_->file) sf_close(sink_->file);
}

// The first error wins, and an errno caught by the callbacks is preferred to the library's more
// general text.
void FileOutput::Fail(const std::string& what) {
  if (!error_.empty()) return;
  error_ = sink_->error ? std::strerror(sink_->error) : what;
}

bool FileOutput::Encode(const int16_t* samples, size_t n) {
  if (!n) return true;
  // Widened to int before abs, since the magnitude of -32768 does not fit in 16 bits.
  for (size_t i = 0; i < n; ++i) peak_ = std::max(peak_, std::abs(int{samples[i]}));
  sf_count_t done = sf_write_short(sink_->file, samples, static_cast<sf_count_t>(n));
  frames_ += done > 0 ? done : 0;
  if (done != static_cast<sf_count_t>(n) || sink_->error) {
    Fail(sf_strerror(sink_->file));
    return false;
  }
  return true;
}

bool FileOutput::Write(const int16_t* samples, size_t n) {
  if (!Ok() || finished_) return false;
  taken_ += n;
  if (!resampler_) return Encode(samples, n);
  int16_t out[4096];
  while (n) {
    size_t used = 0;
    // The resampler may take only part of the input when out fills up, so the loop advances by
    // what it used; a run that yields no output yet is fine, as Encode accepts n = 0.
    size_t made = resampler_->Process(samples, n, &used, out, std::size(out));
    if (!resampler_->Ok()) {
      Fail(resampler_->Error());
      return false;
    }
    if (!Encode(out, made)) return false;
    samples += used;
    n -= used;
  }
  return true;
}

bool FileOutput::Finish() {
  if (finished_) return Ok();
  finished_ = true;
  if (Ok() && resampler_) {
    // The length follows from the total input, not from what the filter gave: 497,159 samples at
    // 44,100 Hz make 441,000 frames. The drain is capped at what is missing, and silence fills the
    // rest if the tail ends early.
    const uint64_t frames = static_cast<uint64_t>(std::llround(taken_ * rate_ / opl2::kNativeRate));
    int16_t out[4096];
    while (Ok() && frames_ < frames) {
      size_t made = resampler_->Drain(out, static_cast<size_t>(std::min<uint64_t>(std::size(out), frames - frames_)));
      if (!made) break;
      Encode(out, made);
    }
    std::fill(std::begin(out), std::end(out), int16_t{0});
    while (Ok() && frames_ < frames)
      Encode(out, static_cast<size_t>(std::min<uint64_t>(std::size(out), frames - frames_)));
  }
  if (sink_->file) {
    int e = sf_close(sink_->file);
    // Cleared so that the destructor does not close it a second time.
    sink_->file = nullptr;
    if (e || sink_->error) Fail(sf_error_number(e));
  }
  return Ok();
}

}  // namespace platform::audio
