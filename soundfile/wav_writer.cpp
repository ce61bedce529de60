/*
 * Writes PCM samples behind a header that is built twice by the same function: first from the
 * promised frame count, then at the end from the frames really appended, where the output can
 * overwrite. The choice between RIFF and RF64 is made once, before the first byte, because it
 * fixes the header's length and so where the samples start. The first failure is kept and stops
 * further writing.
 */
#include "soundfile/wav_writer.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace soundfile {

// WAV as written here. RIFF: "RIFF" size "WAVE", "fmt " 16 (PCM 1, channels,
// rate, bytes a second, bytes a frame, bits a sample), "data" size, the
// samples: 44 bytes before the data, every size 32 bits. RF64 (EBU Tech
// 3306) for data past that: "RF64" FFFFFFFFh "WAVE", then "ds64" 28 with the
// 64-bit RIFF size, data size and frame count and an empty table, the same
// "fmt ", and "data" FFFFFFFFh: 80 bytes.
namespace {

constexpr uint64_t kRiffHeader = 44;
constexpr uint64_t kRf64Header = 80;
constexpr uint64_t kMostRiffSize = 0xFFFFFFFFull;

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  // Low byte first: 44100 (AC44h) in 2 bytes becomes 44h ACh. Bits above the given width are
  // dropped.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Put(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

std::vector<uint8_t> Header(uint64_t frames, int channels, int bits, int rate, bool rf64) {
  const uint64_t frame_bytes = static_cast<uint64_t>(channels * bits / 8);
  const uint64_t data = frame_bytes * frames;
  std::vector<uint8_t> h;
  h.reserve(kRf64Header);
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
  Put(h, static_cast<uint64_t>(channels), 2);
  Put(h, static_cast<uint64_t>(rate), 4);
  Put(h, static_cast<uint64_t>(rate) * frame_bytes, 4);
  Put(h, frame_bytes, 2);
  Put(h, static_cast<uint64_t>(bits), 2);
  Put(h, "data");
  Put(h, rf64 ? 0xFFFFFFFFu : data, 4);
  return h;
}

}  // namespace

bool WavWriter::NeedsRf64(uint64_t frames, uint64_t frame_bytes) {
  // The RIFF size leaves out its own first 8 bytes, so 36 header bytes count with the data. With
  // 2-byte frames, 2,147,483,629 frames give 4,294,967,294 and still fit; one more gives
  // 4,294,967,296 and needs RF64.
  return kRiffHeader - 8 + frame_bytes * frames > kMostRiffSize;
}

WavWriter::WavWriter(ByteOutput output, int channels, int bits, int rate, uint64_t frames)
    : output_(std::move(output)), channels_(channels), bits_(bits), rate_(rate), promised_(frames),
      rf64_(NeedsRf64(frames, static_cast<uint64_t>(channels * bits / 8))) {
  const std::vector<uint8_t> header = Header(frames, channels_, bits_, rate_, rf64_);
  // Passed as 0 frames, so that frames_ counts samples only. A failure here shows through Ok().
  Put(header.data(), header.size(), 0);
}

void WavWriter::Fail(const std::string& what) {
  if (Ok()) error_ = what.empty() ? "the write failed" : what;
}

bool WavWriter::Put(const uint8_t* bytes, size_t n, size_t frames) {
  if (!Ok()) return false;
  if (!output_.append(bytes, n)) {
    Fail("");
    return false;
  }
  frames_ += frames;
  return true;
}

bool WavWriter::Write(const int16_t* mono, size_t n) {
  constexpr size_t kRun = 4096;
  uint8_t bytes[2 * kRun];
  for (size_t at = 0; at < n;) {
    const size_t run = std::min(n - at, kRun);
    for (size_t i = 0; i < run; ++i) {
      // Going through unsigned keeps the two's complement bits: -2 is stored as FEh FFh.
      const uint16_t v = static_cast<uint16_t>(mono[at + i]);
      bytes[2 * i] = static_cast<uint8_t>(v);
      bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    if (!Put(bytes, 2 * run, run)) return false;
    at += run;
  }
  return Ok();
}

bool WavWriter::Write(const int32_t* const* channels, size_t n) {
  const size_t width = static_cast<size_t>(bits_ / 8), frame = width * static_cast<size_t>(channels_);
  constexpr size_t kRun = 2048;
  std::vector<uint8_t> bytes(frame * std::min(n, kRun));
  for (size_t at = 0; at < n;) {
    const size_t run = std::min(n - at, kRun);
    uint8_t* p = bytes.data();
    for (size_t i = 0; i < run; ++i)
      for (int ch = 0; ch < channels_; ++ch) {
        // Only the low `width` bytes are kept, so a value must fit in bits_: at 24 bits, -2
        // becomes FEh FFh FFh and its top byte is lost without harm.
        const uint32_t v = static_cast<uint32_t>(channels[ch][at + i]);
        for (size_t b = 0; b < width; ++b) *p++ = static_cast<uint8_t>(v >> (8 * b));
      }
    if (!Put(bytes.data(), frame * run, run)) return false;
    at += run;
  }
  return Ok();
}

bool WavWriter::Finish() {
  if (!Ok()) return false;
  // The header is already out and cannot be changed, so a length other than the promised one can
  // only be reported.
  if (!output_.overwrite) {
    if (frames_ != promised_)
      Fail("the sound came out " + std::to_string(frames_) + " frames long, not the " + std::to_string(promised_) +
           " its header gave");
    return Ok();
  }
  // More frames came than promised: the 44 bytes in front of the samples have no room for the 80
  // of an RF64 header.
  if (!rf64_ && NeedsRf64(frames_, static_cast<uint64_t>(channels_ * bits_ / 8))) {
    Fail("the sound is too long for a WAV file (its data passes 4 GiB)");
    return false;
  }
  // Built with the same rf64_ as the first header, so it covers exactly those bytes and no sample.
  // A file begun as RF64 stays RF64 even if it turns out short.
  const std::vector<uint8_t> header = Header(frames_, channels_, bits_, rate_, rf64_);
  if (!output_.overwrite(0, header.data(), header.size())) Fail("");
  return Ok();
}

}  // namespace soundfile
