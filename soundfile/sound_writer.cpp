#include "soundfile/sound_writer.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "opl2/opl2.h"
#include "soundfile/flac_writer.h"
#include "soundfile/ordered_pool.h"
#include "soundfile/wav_writer.h"

namespace soundfile {

// Every byte goes onto the descriptor through these calls, so that every
// failed write (a full disk, /dev/full, a closed pipe) is seen with its errno.
struct SoundWriter::Sink {
  int fd;
  int error = 0;  // first errno of a failed call
  uint64_t unflushed = 0;  // bytes written since writeback was last started
  // The descriptor's offset as the calls below move it (-1: it cannot seek,
  // or every write goes to the end, as on a file open for appending).
  off_t at = fcntl(fd, F_GETFL) & O_APPEND ? -1 : lseek(fd, 0, SEEK_CUR);

  // A file is made durable at the end (the caller's fsync): starting the
  // writeback of what is written every few megabytes lets the disk work
  // while the sound is still being made, so that the final flush has little
  // left to wait for.
  static constexpr uint64_t kWritebackBytes = 4 << 20;
  void Written(uint64_t n) {
#if defined(__linux__)
    unflushed += n;
    if (unflushed < kWritebackBytes) return;
    unflushed = 0;
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // fails harmlessly on a pipe or device
#else
    (void)n;
#endif
  }

  bool Seek(off_t offset) {
    const off_t r = lseek(fd, offset, SEEK_SET);
    if (r < 0 && !error) error = errno;
    if (r >= 0) at = r;
    return r >= 0;
  }
  bool Write(const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
      const ssize_t r = write(fd, bytes + done, count - done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        if (!error) error = r < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<size_t>(r);
    }
    if (at >= 0) at += static_cast<off_t>(done);
    Written(done);
    return done == count;
  }

  // The stream starts where the descriptor is; its header is overwritten
  // there, and the descriptor is left at the stream's end. A descriptor that
  // cannot seek (a pipe) takes appends only.
  ByteOutput Output() {
    ByteOutput to;
    to.append = [this](const uint8_t* bytes, size_t n) { return Write(bytes, n); };
    if (at < 0) return to;
    const off_t start = at;
    to.overwrite = [this, start](uint64_t offset, const uint8_t* bytes, size_t n) {
      const off_t end = at;
      return Seek(start + static_cast<off_t>(offset)) && Write(bytes, n) && Seek(end);
    };
    return to;
  }
};

namespace {

// The encoder's thread takes blocks of at least this many samples, or what
// the caller hands on at once when that is more: the rate conversion hands
// on a whole chunk (635,040 samples at 44.1 kHz), so that the caller goes
// back to its input while the encoder works through it.
constexpr size_t kEncodeBlock = 65536;

int Channels(FileLayout layout) { return layout == FileLayout::Chip24 ? 2 : 1; }
int SampleBits(FileLayout layout) { return layout == FileLayout::Chip24 ? 24 : 16; }

}  // namespace

bool FormatFromName(const std::string& path, FileFormat* format) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const char* ext = path.c_str() + dot + 1;
  if (!strcasecmp(ext, "wav")) *format = FileFormat::Wav;
  else if (!strcasecmp(ext, "flac")) *format = FileFormat::Flac;
  else return false;
  return true;
}

uint64_t SoundWriter::FramesFor(uint64_t native_samples, int rate) {
  if (rate <= 0) return native_samples;
  return static_cast<uint64_t>(std::llround(native_samples * static_cast<double>(rate) / opl2::kNativeRate));
}

bool SoundWriter::NeedsRf64(uint64_t frames, FileLayout layout) {
  return WavWriter::NeedsRf64(frames, static_cast<uint64_t>(Channels(layout) * SampleBits(layout) / 8));
}

SoundWriter::SoundWriter(int fd, FileFormat format, int rate, uint64_t frames, FileLayout layout)
    : sink_(new Sink{fd}), rate_(rate > 0 ? rate : kNativeFileRate), layout_(layout) {
  const bool seekable = sink_->at >= 0;
  if (layout == FileLayout::Chip24 && rate > 0) {
    Fail("the chip's channels go at the native rate only");
    return;
  }
  if (rate > 0) {
    resampler_ = std::make_unique<ChunkedResampler>(rate);
    if (!resampler_->Ok()) {
      Fail(resampler_->Error());
      return;
    }
  }
  if (format == FileFormat::Wav) {
    if (!seekable && frames == 0) {
      Fail("a WAV file of unknown length cannot go to a pipe");
      return;
    }
    wav_ = std::make_unique<WavWriter>(sink_->Output(), Channels(layout), SampleBits(layout), rate_, frames);
    if (!wav_->Ok()) Fail(wav_->Error());
    return;
  }
  if (!seekable) {
    Fail("FLAC cannot go to a pipe (its header is completed at the end); write WAV there, or FLAC to a file");
    return;
  }
  flac_ = std::make_unique<FlacWriter>(sink_->Output(), Channels(layout), SampleBits(layout), rate_);
  if (!flac_->Ok()) Fail(flac_->Error());
}

// The encoder's work uses every member: it stops first.
SoundWriter::~SoundWriter() { encoder_.reset(); }

bool SoundWriter::Rf64() const { return wav_ && wav_->Rf64(); }

void SoundWriter::Fail(const std::string& what) {
  std::lock_guard lock(fail_m_);
  if (failed_.load(std::memory_order_relaxed)) return;
  error_ = sink_->error ? std::strerror(sink_->error) : what.empty() ? "the write failed" : what;
  failed_.store(true, std::memory_order_release);
}

void SoundWriter::SetThreads(unsigned n) {
  if (resampler_) resampler_->SetThreads(n);
  if (flac_) flac_->SetThreads(n);
}

void SoundWriter::EncodeInThread() {
  if (encoder_ || !Ok() || layout_ != FileLayout::Mono16) return;
  encoder_ = std::make_unique<Blocks>(1, [this](std::vector<int16_t>& block, unsigned) {
    if (Ok()) Encode(block.data(), block.size());  // after a failure the rest is dropped
  });
}

void SoundWriter::SubmitBlock() {
  encoder_->Submit(std::move(block_), [this](std::vector<int16_t>& done) {
    spare_.push_back(std::move(done));
    return Ok();
  });
  block_.clear();
  if (!spare_.empty()) {
    block_ = std::move(spare_.back());
    spare_.pop_back();
    block_.clear();
  }
}

void SoundWriter::FinishEncoder() {
  if (!encoder_) return;
  if (!block_.empty()) SubmitBlock();
  encoder_->Finish([this](std::vector<int16_t>&) { return Ok(); });
  encoder_.reset();
}

bool SoundWriter::Deliver(const int16_t* samples, size_t n) {
  if (!encoder_) return Encode(samples, n);
  if (block_.capacity() < kEncodeBlock) block_.reserve(kEncodeBlock);
  block_.insert(block_.end(), samples, samples + n);
  if (block_.size() >= kEncodeBlock) SubmitBlock();
  return Ok();
}

bool SoundWriter::Encode(const int16_t* samples, size_t n) {
  if (!n) return true;
  for (size_t i = 0; i < n; ++i) peak_ = std::max(peak_, std::abs(int{samples[i]}));
  if (wav_ ? !wav_->Write(samples, n) : !flac_->Write(samples, n)) {
    Fail(wav_ ? wav_->Error() : flac_->Error());
    return false;
  }
  frames_ += n;
  return true;
}

bool SoundWriter::WriteChip(const int32_t* dac, const int32_t* sum, size_t n) {
  if (!Ok() || finished_ || layout_ != FileLayout::Chip24) return false;
  taken_ += n;
  for (size_t i = 0; i < n; ++i) peak_ = std::max(peak_, std::abs(dac[i]));
  const int32_t* channels[2] = {dac, sum};
  if (wav_ ? !wav_->Write(channels, n) : !flac_->Write(channels, n)) {
    Fail(wav_ ? wav_->Error() : flac_->Error());
    return false;
  }
  frames_ += n;
  return true;
}

bool SoundWriter::Write(const int16_t* samples, size_t n) {
  if (!Ok() || finished_ || layout_ != FileLayout::Mono16) return false;
  taken_ += n;
  if (!resampler_) return Deliver(samples, n);
  if (!resampler_->Write(samples, n, [this](const int16_t* s, size_t m) { return Deliver(s, m); })) {
    if (!resampler_->Ok()) Fail(resampler_->Error());
    return false;
  }
  return Ok();
}

bool SoundWriter::Finish() {
  if (finished_) return Ok();
  finished_ = true;
  if (Ok() && resampler_ &&
      !resampler_->Finish(FramesFor(taken_, rate_), [this](const int16_t* s, size_t m) { return Deliver(s, m); }) &&
      !resampler_->Ok())
    Fail(resampler_->Error());
  FinishEncoder();
  if (wav_ && Ok() && !wav_->Finish()) Fail(wav_->Error());
  if (flac_ && Ok() && !flac_->Finish()) Fail(flac_->Error());
  return Ok();
}

}  // namespace soundfile
