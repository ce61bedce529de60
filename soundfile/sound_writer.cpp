#include "soundfile/sound_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <strings.h>
#include <thread>
#include <vector>

#include "opl2/opl2.h"
#include "soundfile/flac_writer.h"

namespace soundfile {

// Every byte goes onto the descriptor through these calls, so that every
// failed write (a full disk, /dev/full, a closed pipe) is seen with its errno.
struct SoundWriter::Sink {
  int fd;
  int error = 0;  // first errno of a failed call
  uint64_t unflushed = 0;  // bytes written since writeback was last started
  // The descriptor's offset as the calls below move it (-1: it cannot seek).
  off_t at = lseek(fd, 0, SEEK_CUR);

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

  static Sink& Of(void* p) { return *static_cast<Sink*>(p); }
  static off_t Seek(off_t offset, int whence, void* p) {
    off_t r = lseek(Of(p).fd, offset, whence);
    if (r < 0 && !Of(p).error) Of(p).error = errno;
    if (r >= 0) Of(p).at = r;
    return r;
  }
  static ssize_t Write(const void* ptr, size_t count, void* p) {
    Sink& s = Of(p);
    const char* at = static_cast<const char*>(ptr);
    size_t done = 0;
    while (done < count) {
      ssize_t r = write(s.fd, at + done, count - done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        if (!s.error) s.error = r < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<size_t>(r);
    }
    if (s.at >= 0) s.at += static_cast<off_t>(done);
    s.Written(done);
    return static_cast<ssize_t>(done);
  }
};

// The encoder's thread and the blocks on their way to it: at most
// most_queued of kBlockSamples each.
struct SoundWriter::Encoder {
  static constexpr size_t kBlockSamples = 16384;
  static constexpr size_t kMostQueued = 8;
  // The rate conversion hands on a whole chunk at once (635,040 samples at
  // 44.1 kHz): the queue takes one, so that the caller goes back to its
  // input while the encoder works through it.
  size_t most_queued = kMostQueued;
  std::mutex m;
  std::condition_variable changed;
  std::deque<std::vector<int16_t>> queue;
  std::vector<std::vector<int16_t>> spare;
  std::vector<int16_t> filling;
  bool closing = false;
  std::thread thread;
};

bool FormatFromName(const std::string& path, FileFormat* format) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const char* ext = path.c_str() + dot + 1;
  if (!strcasecmp(ext, "wav")) *format = FileFormat::Wav;
  else if (!strcasecmp(ext, "flac")) *format = FileFormat::Flac;
  else return false;
  return true;
}

// WAV as written here. RIFF: "RIFF" size "WAVE", "fmt " 16 (PCM 1, 1
// channel, rate, rate * 2 bytes a second, 2-byte frames, 16 bits), "data"
// size, the samples little-endian: 44 bytes before the data, every size 32
// bits. RF64 (EBU Tech 3306) for data past that: "RF64" FFFFFFFFh "WAVE",
// then "ds64" 28 with the 64-bit RIFF size, data size and frame count and an
// empty table, the same "fmt ", and "data" FFFFFFFFh: 80 bytes.
constexpr uint64_t kRiffHeader = 44;
constexpr uint64_t kRf64Header = 80;
constexpr uint64_t kMostRiffSize = 0xFFFFFFFFull;

uint64_t SoundWriter::FramesFor(uint64_t native_samples, int rate) {
  if (rate <= 0) return native_samples;
  return static_cast<uint64_t>(std::llround(native_samples * static_cast<double>(rate) / opl2::kNativeRate));
}

namespace {
int Channels(FileLayout layout) { return layout == FileLayout::Chip24 ? 2 : 1; }
int SampleBytes(FileLayout layout) { return layout == FileLayout::Chip24 ? 3 : 2; }
uint64_t FrameBytes(FileLayout layout) { return static_cast<uint64_t>(Channels(layout) * SampleBytes(layout)); }
}  // namespace

bool SoundWriter::NeedsRf64(uint64_t frames, FileLayout layout) {
  return kRiffHeader - 8 + FrameBytes(layout) * frames > kMostRiffSize;
}

namespace {

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Put(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

std::vector<uint8_t> WavHeader(uint64_t frames, int rate, bool rf64, FileLayout layout) {
  const uint64_t frame_bytes = FrameBytes(layout);
  const uint64_t data = frame_bytes * frames;
  std::vector<uint8_t> h;
  Put(h, rf64 ? "RF64" : "RIFF");
  Put(h, rf64 ? 0xFFFFFFFFu : kRiffHeader - 8 + data, 4);
  Put(h, "WAVE");
  if (rf64) {
    Put(h, "ds64");
    Put(h, 28, 4);
    Put(h, kRf64Header - 8 + data, 8);
    Put(h, data, 8);
    Put(h, frames, 8);
    Put(h, 0, 4);
  }
  Put(h, "fmt ");
  Put(h, 16, 4);
  Put(h, 1, 2);
  Put(h, static_cast<uint64_t>(Channels(layout)), 2);
  Put(h, static_cast<uint64_t>(rate), 4);
  Put(h, static_cast<uint64_t>(rate) * frame_bytes, 4);
  Put(h, frame_bytes, 2);
  Put(h, static_cast<uint64_t>(8 * SampleBytes(layout)), 2);
  Put(h, "data");
  Put(h, rf64 ? 0xFFFFFFFFu : data, 4);
  return h;
}

}  // namespace

SoundWriter::SoundWriter(int fd, FileFormat format, int rate, uint64_t frames, FileLayout layout)
    : sink_(new Sink{fd}), rate_(rate > 0 ? rate : kNativeFileRate), layout_(layout), promised_(frames) {
  seekable_ = lseek(fd, 0, SEEK_CUR) >= 0;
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
    wav_ = true;
    rf64_ = NeedsRf64(frames, layout);
    if (!seekable_ && frames == 0) {
      Fail("a WAV file of unknown length cannot go to a pipe");
      return;
    }
    WriteWavHeader(frames, true);
    return;
  }
  if (!seekable_) {
    Fail("FLAC cannot go to a pipe (its header is completed at the end); write WAV there, or FLAC to a file");
    return;
  }
  // The stream starts where the descriptor is; its header is completed there
  // at the end, and the descriptor is left at the stream's end.
  Sink* sink = sink_.get();
  const off_t start = sink->at;
  FlacWriter::Output to;
  to.append = [sink](const uint8_t* bytes, size_t n) {
    return Sink::Write(bytes, n, sink) == static_cast<ssize_t>(n);
  };
  to.overwrite = [sink, start](uint64_t at, const uint8_t* bytes, size_t n) {
    const off_t end = sink->at;
    return Sink::Seek(start + static_cast<off_t>(at), SEEK_SET, sink) >= 0 &&
           Sink::Write(bytes, n, sink) == static_cast<ssize_t>(n) && Sink::Seek(end, SEEK_SET, sink) >= 0;
  };
  flac_ = std::make_unique<FlacWriter>(std::move(to), Channels(layout), 8 * SampleBytes(layout), rate_);
  if (!flac_->Ok()) Fail(flac_->Error());
}

bool SoundWriter::WriteWavHeader(uint64_t frames, bool at_start) {
  const std::vector<uint8_t> header = WavHeader(frames, rate_, rf64_, layout_);
  if (!at_start && Sink::Seek(0, SEEK_SET, sink_.get()) < 0) {
    Fail("");
    return false;
  }
  if (Sink::Write(header.data(), header.size(), sink_.get()) != static_cast<ssize_t>(header.size())) {
    Fail("");
    return false;
  }
  return true;
}

SoundWriter::~SoundWriter() {
  StopEncoder();
}

void SoundWriter::Fail(const std::string& what) {
  std::unique_lock<std::mutex> lock;
  if (encoder_) lock = std::unique_lock(encoder_->m);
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
  encoder_ = std::make_unique<Encoder>();
  if (resampler_) encoder_->most_queued += ChunkedResampler::ChunkOutput(rate_) / Encoder::kBlockSamples + 1;
  encoder_->thread = std::thread([this] {
    Encoder& e = *encoder_;
    std::unique_lock lock(e.m);
    for (;;) {
      e.changed.wait(lock, [&] { return e.closing || !e.queue.empty(); });
      if (e.queue.empty()) break;
      std::vector<int16_t> block = std::move(e.queue.front());
      e.queue.pop_front();
      lock.unlock();
      if (Ok()) Encode(block.data(), block.size());  // after a failure the rest is dropped
      lock.lock();
      e.spare.push_back(std::move(block));
      e.changed.notify_all();
    }
  });
}

void SoundWriter::StopEncoder() {
  if (!encoder_ || !encoder_->thread.joinable()) return;
  Encoder& e = *encoder_;
  {
    std::lock_guard lock(e.m);
    if (!e.filling.empty()) e.queue.push_back(std::move(e.filling));
    e.closing = true;
    e.changed.notify_all();
  }
  e.thread.join();
}

bool SoundWriter::Deliver(const int16_t* samples, size_t n) {
  sent_ += n;
  if (!encoder_) return Encode(samples, n);
  Encoder& e = *encoder_;
  while (n) {
    const size_t take = std::min(n, Encoder::kBlockSamples - e.filling.size());
    e.filling.insert(e.filling.end(), samples, samples + take);
    samples += take;
    n -= take;
    if (e.filling.size() < Encoder::kBlockSamples) break;
    std::unique_lock lock(e.m);
    e.changed.wait(lock, [&] { return e.queue.size() < e.most_queued; });
    e.queue.push_back(std::move(e.filling));
    e.changed.notify_all();
    if (!e.spare.empty()) {
      e.filling = std::move(e.spare.back());
      e.spare.pop_back();
    }
    e.filling.clear();
    e.filling.reserve(Encoder::kBlockSamples);
  }
  return Ok();
}

bool SoundWriter::Encode(const int16_t* samples, size_t n) {
  if (!n) return true;
  for (size_t i = 0; i < n; ++i) peak_ = std::max(peak_, std::abs(int{samples[i]}));
  if (wav_) {
    uint8_t bytes[2 * 4096];
    for (size_t at = 0; at < n;) {
      const size_t run = std::min<size_t>(n - at, 4096);
      for (size_t i = 0; i < run; ++i) {
        const uint16_t v = static_cast<uint16_t>(samples[at + i]);
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      if (!PutBytes(bytes, 2 * run, 2)) return false;
      at += run;
    }
    return true;
  }
  if (!flac_->Write(samples, n)) {
    Fail(flac_->Error());
    return false;
  }
  frames_ += n;
  return true;
}

bool SoundWriter::PutBytes(const uint8_t* bytes, size_t n, size_t frame_bytes) {
  const ssize_t done = Sink::Write(bytes, n, sink_.get());
  frames_ += static_cast<uint64_t>(done) / frame_bytes;
  if (done != static_cast<ssize_t>(n)) {
    Fail("");
    return false;
  }
  return true;
}

bool SoundWriter::WriteChip(const int32_t* dac, const int32_t* sum, size_t n) {
  if (!Ok() || finished_ || layout_ != FileLayout::Chip24) return false;
  taken_ += n;
  constexpr size_t kRun = 2048;
  for (size_t at = 0; at < n;) {
    const size_t run = std::min(n - at, kRun);
    for (size_t i = 0; i < run; ++i) peak_ = std::max(peak_, std::abs(dac[at + i]));
    if (wav_) {
      uint8_t bytes[6 * kRun];
      for (size_t i = 0; i < run; ++i)
        for (int ch = 0; ch < 2; ++ch) {
          const uint32_t v = static_cast<uint32_t>(ch ? sum[at + i] : dac[at + i]);
          for (int b = 0; b < 3; ++b) bytes[6 * i + 3 * ch + b] = static_cast<uint8_t>(v >> (8 * b));
        }
      if (!PutBytes(bytes, 6 * run, 6)) return false;
    } else {
      const int32_t* channels[2] = {dac + at, sum + at};
      if (!flac_->Write(channels, run)) {
        Fail(flac_->Error());
        return false;
      }
      frames_ += run;
    }
    at += run;
  }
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
  StopEncoder();
  if (wav_ && Ok()) {
    if (seekable_) {
      if (!rf64_ && NeedsRf64(frames_, layout_)) Fail("the sound is too long for a WAV file (its data passes 4 GiB)");
      else WriteWavHeader(frames_, false);
    } else if (frames_ != promised_) {
      Fail("the sound came out " + std::to_string(frames_) + " frames long, not the " +
           std::to_string(promised_) + " its header gave");
    }
  }
  if (flac_ && Ok() && !flac_->Finish()) Fail(flac_->Error());
  return Ok();
}

}  // namespace soundfile
