#include "soundfile/flac_writer.h"

#include <FLAC/format.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "soundfile/ordered_pool.h"
#include "soundfile/worker_threads.h"

// libFLAC exports this setter without declaring it in its installed headers
// (its own command-line encoder uses it). A chunk's encoder has no use for
// the MD5 it would compute (the writer computes the stream's), and skipping
// it takes a sixth off the encoding time. Weak: where a libFLAC lacks it,
// the encoders compute their MD5 anyway, and the file is the same.
extern "C" FLAC__bool FLAC__stream_encoder_set_do_md5(FLAC__StreamEncoder* encoder, FLAC__bool value)
    __attribute__((weak));

namespace soundfile {

// The stream as written here:
//   "fLaC"
//   STREAMINFO: block header (not last, type 0, 34 bytes), then the least
//     and most samples a block (16 bits each, both 4096), the least and most
//     bytes a frame (24 bits each, 0 when not known), the sample rate (20
//     bits), channels - 1 (3), bits a sample - 1 (5), samples a channel
//     (36), and the MD5 of the samples as signed little-endian words of
//     bits / 8 bytes, channels interleaved.
//   VORBIS_COMMENT: block header (last, type 4), the vendor string's length
//     (32 bits, little-endian) and the string, and no comments (0, 32 bits).
//   The frames. A frame's header, in a stream of blocks of one size:
//     sync 0xFFF8 (14 bits of sync, a reserved 0, fixed block size 0),
//     block size code and sample rate code (4 bits each), channel
//     assignment (4), sample size code (3) and a reserved 0; the frame's
//     number in 1 to 6 bytes coded like UTF-8 (up to 31 bits); the block
//     size - 1 in 8 bits (code 6) or 16 (code 7); the rate in kHz in 8 bits
//     (code 12), or in Hz (13) or tens of Hz (14) in 16; a CRC-8 of the
//     header's bytes before it. Then the subframes, zero bits to a byte, and
//     a CRC-16 of every byte of the frame before it.
namespace {

constexpr size_t kStreamInfoBytes = 34;
constexpr size_t kStreamInfoAt = 8;  // after "fLaC" and its block header
constexpr uint64_t kMostFrames = uint64_t{1} << 31;
constexpr unsigned kCompressionLevel = 5;
// The least frame size before any frame, as libFLAC states it for a stream
// without frames.
constexpr uint32_t kNoFrame = 0xFFFFFF;

// CRC-8, polynomial x^8 + x^2 + x + 1, MSB first, from 0: the remainder of
// each byte value.
constexpr std::array<uint8_t, 256> kCrc8 = [] {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    uint8_t c = static_cast<uint8_t>(v);
    for (int b = 0; b < 8; ++b) c = static_cast<uint8_t>(c & 0x80 ? (c << 1) ^ 0x07 : c << 1);
    t[v] = c;
  }
  return t;
}();

// CRC-16, polynomial x^16 + x^15 + x^2 + 1, MSB first, from 0.
constexpr std::array<uint16_t, 256> kCrc16 = [] {
  std::array<uint16_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    uint16_t c = static_cast<uint16_t>(v << 8);
    for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x8005 : c << 1);
    t[v] = c;
  }
  return t;
}();

uint8_t Crc8(const uint8_t* p, size_t n) {
  uint8_t c = 0;
  for (size_t i = 0; i < n; ++i) c = kCrc8[c ^ p[i]];
  return c;
}

uint16_t Crc16(const uint8_t* p, size_t n) {
  uint16_t c = 0;
  for (size_t i = 0; i < n; ++i) c = static_cast<uint16_t>((c << 8) ^ kCrc16[(c >> 8) ^ p[i]]);
  return c;
}

// Remainders of the CRC-16 polynomial P multiplied: a * b mod P.
constexpr uint16_t Times(uint16_t a, uint16_t b) {
  uint16_t r = 0;
  for (int bit = 15; bit >= 0; --bit) {
    r = static_cast<uint16_t>(r & 0x8000 ? (r << 1) ^ 0x8005 : r << 1);
    if (b >> bit & 1) r ^= a;
  }
  return r;
}

// x^(8 * 2^j) mod P: what moving a remainder on by 2^j bytes multiplies it by.
constexpr std::array<uint16_t, 32> kBytePowers = [] {
  std::array<uint16_t, 32> t{};
  t[0] = 0x0100;  // x^8
  for (size_t j = 1; j < t.size(); ++j) t[j] = Times(t[j - 1], t[j - 1]);
  return t;
}();

// A CRC from 0 is the message M(x) * x^16 mod P, so the CRC of a header H
// followed by the rest R is CRC(H) * x^(8 |R|) + CRC(R): a frame that gets a
// new header keeps CRC(R), and its CRC changes by the two headers' CRCs
// moved on by |R| bytes, without reading R.
uint16_t NewHeaderCrc(uint16_t crc, uint16_t old_header, uint16_t new_header, size_t rest) {
  uint16_t shift = 1;
  for (size_t j = 0; rest; ++j, rest >>= 1)
    if (rest & 1) shift = Times(shift, kBytePowers[j]);
  return crc ^ Times(old_header ^ new_header, shift);
}

// Bytes of a UTF-8-like number from its first byte (0 if it cannot start one).
size_t CodedLength(uint8_t first) {
  if (first < 0x80) return 1;
  const int ones = std::countl_one(first);
  return ones >= 2 && ones <= 6 ? static_cast<size_t>(ones) : 0;
}

size_t Code(uint32_t v, uint8_t* out) {
  if (v < 0x80) {
    out[0] = static_cast<uint8_t>(v);
    return 1;
  }
  const size_t n = v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : 6;
  out[0] = static_cast<uint8_t>((0xFF << (8 - n)) | (v >> (6 * (n - 1))));
  for (size_t i = 1; i < n; ++i) out[i] = static_cast<uint8_t>(0x80 | ((v >> (6 * (n - 1 - i))) & 0x3F));
  return n;
}

void PutBig(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutLittle(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

struct FlacWriter::Chunk {
  uint64_t first_frame = 0;  // the stream's number for the chunk's frame 0
  size_t frames = 0;         // samples a channel held
  std::vector<int16_t> mono;  // 16-bit mono is held as it came
  std::vector<std::vector<int32_t>> samples;  // anything else, a vector a channel
  std::vector<uint8_t> bytes;  // its frames, numbered for the stream
  uint32_t min_frame = kNoFrame, max_frame = 0;
  std::string error;
};

namespace {

// Appends a frame to the chunk with its number moved on by the chunk's first.
bool Renumber(const uint8_t* f, size_t n, FlacWriter::Chunk& c);

FLAC__StreamEncoderWriteStatus OnWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                       uint32_t samples, uint32_t, void* client) {
  if (samples == 0) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;  // the chunk's own header: not used
  return Renumber(buffer, bytes, *static_cast<FlacWriter::Chunk*>(client)) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                                            : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

bool Renumber(const uint8_t* f, size_t n, FlacWriter::Chunk& c) {
  const size_t coded = n > 5 ? CodedLength(f[4]) : 0;
  const uint8_t size_code = f[2] >> 4, rate_code = f[2] & 15;
  const size_t end = 4 + coded + (size_code == 6 ? 1 : size_code == 7 ? 2 : 0) +
                     (rate_code == 12 ? 1 : rate_code == 13 || rate_code == 14 ? 2 : 0);  // at the CRC-8
  if (!coded || f[0] != 0xFF || f[1] != 0xF8 || end + 3 > n) {
    c.error = "libFLAC wrote a frame this writer cannot read";
    return false;
  }
  uint32_t number = f[4] & (coded == 1 ? 0x7F : 0x7F >> coded);
  for (size_t i = 1; i < coded; ++i) number = number << 6 | (f[4 + i] & 0x3F);
  const size_t at = c.bytes.size();
  if (c.first_frame == 0) {
    c.bytes.insert(c.bytes.end(), f, f + n);
  } else {
    uint8_t code[6];
    const size_t length = Code(static_cast<uint32_t>(c.first_frame + number), code);
    c.bytes.resize(at + n - coded + length);
    uint8_t* out = c.bytes.data() + at;
    std::memcpy(out, f, 4);
    std::memcpy(out + 4, code, length);
    std::memcpy(out + 4 + length, f + 4 + coded, n - 4 - coded);
    const size_t crc8_at = end - coded + length;
    out[crc8_at] = Crc8(out, crc8_at);
    const size_t size = c.bytes.size() - at;
    const uint16_t crc = NewHeaderCrc(static_cast<uint16_t>(f[n - 2] << 8 | f[n - 1]), Crc16(f, end + 1),
                                      Crc16(out, crc8_at + 1), n - 2 - (end + 1));
    out[size - 2] = static_cast<uint8_t>(crc >> 8);
    out[size - 1] = static_cast<uint8_t>(crc);
  }
  const uint32_t size = static_cast<uint32_t>(c.bytes.size() - at);
  c.min_frame = std::min(c.min_frame, size);
  c.max_frame = std::max(c.max_frame, size);
  return true;
}

// Encodes the chunk with e (made afresh: libFLAC resets its settings at
// finish). "" or what failed.
std::string Encode(FLAC__StreamEncoder* e, FlacWriter::Chunk& c, int channels, int bits, int rate) {
  c.bytes.clear();
  c.min_frame = kNoFrame;
  c.max_frame = 0;
  c.error.clear();
  FLAC__stream_encoder_set_channels(e, static_cast<uint32_t>(channels));
  FLAC__stream_encoder_set_bits_per_sample(e, static_cast<uint32_t>(bits));
  FLAC__stream_encoder_set_sample_rate(e, static_cast<uint32_t>(rate));
  FLAC__stream_encoder_set_compression_level(e, kCompressionLevel);
  FLAC__stream_encoder_set_blocksize(e, FlacWriter::kBlock);
  if (FLAC__stream_encoder_set_do_md5) FLAC__stream_encoder_set_do_md5(e, false);
  const FLAC__StreamEncoderInitStatus init = FLAC__stream_encoder_init_stream(e, OnWrite, nullptr, nullptr, nullptr, &c);
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) return FLAC__StreamEncoderInitStatusString[init];
  bool encoded = true;
  if (!c.mono.empty()) {
    FLAC__int32 wide[FlacWriter::kBlock];
    const FLAC__int32* plane = wide;
    for (size_t at = 0; encoded && at < c.frames; at += FlacWriter::kBlock) {
      const size_t run = std::min(c.frames - at, FlacWriter::kBlock);
      for (size_t i = 0; i < run; ++i) wide[i] = c.mono[at + i];
      encoded = FLAC__stream_encoder_process(e, &plane, static_cast<uint32_t>(run));
    }
  } else {
    const FLAC__int32* planes[FLAC__MAX_CHANNELS];
    for (int ch = 0; ch < channels; ++ch) planes[ch] = c.samples[ch].data();
    encoded = FLAC__stream_encoder_process(e, planes, static_cast<uint32_t>(c.frames));
  }
  std::string error = encoded ? "" : FLAC__stream_encoder_get_resolved_state_string(e);
  if (!FLAC__stream_encoder_finish(e) && error.empty()) error = FLAC__stream_encoder_get_resolved_state_string(e);
  if (!c.error.empty()) return c.error;
  return error.empty() ? "" : "libFLAC: " + error;
}

}  // namespace

void FlacWriter::EncoderDeleter::operator()(void* e) const {
  FLAC__stream_encoder_delete(static_cast<FLAC__StreamEncoder*>(e));
}

FlacWriter::FlacWriter(Output output, int channels, int bits, int rate, size_t chunk_blocks)
    : output_(std::move(output)), channels_(channels), bits_(bits), rate_(rate),
      chunk_frames_(std::max<size_t>(chunk_blocks, 1) * kBlock) {
  if (channels < 1 || channels > static_cast<int>(FLAC__MAX_CHANNELS) || (bits != 16 && bits != 24) ||
      rate < 1 || rate > static_cast<int>(FLAC__MAX_SAMPLE_RATE)) {
    Fail("FLAC takes 1 to 8 channels of 16 or 24 bits at 1 Hz to 655,350 Hz");
    return;
  }
  std::vector<uint8_t> header = {'f', 'L', 'a', 'C', 0, 0, 0, kStreamInfoBytes};
  const std::vector<uint8_t> info = StreamInfo(nullptr);
  header.insert(header.end(), info.begin(), info.end());
  const size_t vendor = std::strlen(FLAC__VENDOR_STRING);
  header.push_back(0x80 | FLAC__METADATA_TYPE_VORBIS_COMMENT);
  PutBig(header, 4 + vendor + 4, 3);
  PutLittle(header, static_cast<uint32_t>(vendor));
  header.insert(header.end(), FLAC__VENDOR_STRING, FLAC__VENDOR_STRING + vendor);
  PutLittle(header, 0);
  Put(header.data(), header.size());
}

// The pool's work uses the encoders and the settings: it stops first.
FlacWriter::~FlacWriter() { pool_.reset(); }

void FlacWriter::SetThreads(unsigned n) {
  if (next_frame_ == 0) threads_ = UsableThreads(n);
}

void FlacWriter::Fail(const std::string& what) {
  if (Ok()) error_ = what.empty() ? "the write failed" : what;
}

bool FlacWriter::Put(const uint8_t* bytes, size_t n) {
  if (!Ok()) return false;
  if (!output_.append(bytes, n)) {
    Fail("");
  }
  return Ok();
}

bool FlacWriter::Write(const int16_t* mono, size_t n) {
  if (!Ok() || finished_ || channels_ != 1 || bits_ != 16) return false;
  if constexpr (std::endian::native == std::endian::little) {
    md5_.Update(reinterpret_cast<const uint8_t*>(mono), 2 * n);
  } else {
    uint8_t bytes[2 * 1024];
    for (size_t at = 0; at < n; at += 1024) {
      const size_t run = std::min<size_t>(n - at, 1024);
      for (size_t i = 0; i < run; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(mono[at + i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(mono[at + i]) >> 8);
      }
      md5_.Update(bytes, 2 * run);
    }
  }
  total_ += n;
  while (n && Ok()) {
    Chunk& c = Filling();
    const size_t take = std::min(n, chunk_frames_ - c.frames);
    std::memcpy(c.mono.data() + c.frames, mono, take * sizeof(int16_t));
    c.frames += take;
    mono += take;
    n -= take;
    if (c.frames == chunk_frames_) Submit();
  }
  return Ok();
}

bool FlacWriter::Write(const int32_t* const* channels, size_t n) {
  if (!Ok() || finished_) return false;
  const size_t width = static_cast<size_t>(bits_ / 8);
  constexpr size_t kRun = 512;
  uint8_t bytes[kRun * FLAC__MAX_CHANNELS * 3];
  for (size_t at = 0; at < n; at += kRun) {
    const size_t run = std::min(n - at, kRun);
    uint8_t* p = bytes;
    for (size_t i = 0; i < run; ++i)
      for (int ch = 0; ch < channels_; ++ch) {
        const uint32_t v = static_cast<uint32_t>(channels[ch][at + i]);
        for (size_t b = 0; b < width; ++b) *p++ = static_cast<uint8_t>(v >> (8 * b));
      }
    md5_.Update(bytes, static_cast<size_t>(p - bytes));
  }
  total_ += n;
  for (size_t at = 0; at < n && Ok();) {
    Chunk& c = Filling();
    const size_t take = std::min(n - at, chunk_frames_ - c.frames);
    for (int ch = 0; ch < channels_; ++ch)
      std::memcpy(c.samples[ch].data() + c.frames, channels[ch] + at, take * sizeof(int32_t));
    c.frames += take;
    at += take;
    if (c.frames == chunk_frames_) Submit();
  }
  return Ok();
}

FlacWriter::Chunk& FlacWriter::Filling() {
  if (!filling_) {
    if (!spare_.empty()) {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    } else {
      filling_ = std::make_unique<Chunk>();
      if (channels_ == 1 && bits_ == 16) filling_->mono.resize(chunk_frames_);
      else filling_->samples.assign(static_cast<size_t>(channels_), std::vector<int32_t>(chunk_frames_));
    }
    filling_->frames = 0;
  }
  return *filling_;
}

void FlacWriter::Submit() {
  Chunk& c = *filling_;
  c.first_frame = next_frame_;
  next_frame_ += (c.frames + kBlock - 1) / kBlock;
  if (next_frame_ > kMostFrames) {
    Fail("the sound is too long for a FLAC file");
    return;
  }
  if (!pool_) {
    encoders_.resize(threads_);
    pool_ = std::make_unique<OrderedPool<std::unique_ptr<Chunk>>>(
        threads_ > 1 ? threads_ : 0, [this](std::unique_ptr<Chunk>& chunk, unsigned worker) {
          std::unique_ptr<void, EncoderDeleter>& encoder = encoders_[worker];
          if (!encoder) encoder.reset(FLAC__stream_encoder_new());
          chunk->error = encoder ? Encode(static_cast<FLAC__StreamEncoder*>(encoder.get()), *chunk, channels_, bits_, rate_)
                                 : "out of memory";
        });
  }
  pool_->Submit(std::move(filling_), [this](std::unique_ptr<Chunk>& done) { return Emit(done); });
}

bool FlacWriter::Emit(std::unique_ptr<Chunk>& c) {
  if (!c->error.empty()) Fail(c->error);
  if (Put(c->bytes.data(), c->bytes.size())) {
    min_frame_ = std::min(min_frame_, c->min_frame);
    max_frame_ = std::max(max_frame_, c->max_frame);
  }
  spare_.push_back(std::move(c));
  return Ok();
}

std::vector<uint8_t> FlacWriter::StreamInfo(const uint8_t* md5) const {
  std::vector<uint8_t> info;
  PutBig(info, kBlock, 2);
  PutBig(info, kBlock, 2);
  PutBig(info, md5 ? min_frame_ : 0, 3);
  PutBig(info, max_frame_, 3);
  const uint64_t total = total_ < (uint64_t{1} << 36) ? total_ : 0;  // 0: not known
  PutBig(info,
         uint64_t{static_cast<uint32_t>(rate_)} << 44 | uint64_t{static_cast<uint32_t>(channels_ - 1)} << 41 |
             uint64_t{static_cast<uint32_t>(bits_ - 1)} << 36 | total,
         8);
  for (int i = 0; i < 16; ++i) info.push_back(md5 ? md5[i] : 0);
  return info;
}

bool FlacWriter::Finish() {
  if (finished_) return Ok();
  finished_ = true;
  if (Ok() && filling_ && filling_->frames) Submit();
  if (pool_) pool_->Finish([this](std::unique_ptr<Chunk>& done) { return Emit(done); });
  pool_.reset();
  if (!Ok()) return false;
  const std::array<uint8_t, 16> digest = md5_.Final();
  const std::vector<uint8_t> info = StreamInfo(digest.data());
  if (!output_.overwrite(kStreamInfoAt, info.data(), info.size())) {
    Fail("");
  }
  return Ok();
}

}  // namespace soundfile
