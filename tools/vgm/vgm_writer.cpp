/*
 * Runs the real engine tick by tick and turns the register writes it records into a stream of VGM
 * commands, with a header in front and a title tag behind. Play does this twice: first into a
 * Stream with no sink, to learn the data size and loop offset, then into the caller's sink.
 * Measured keeps the first run's result, so Bytes and Write share it. Both runs must give equal
 * sizes, because the header is sent before the second begins.
 */
#include "tools/vgm/vgm_writer.h"

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "opl2/opl2.h"
#include "platform/machine_clock.h"
#include "platform/machines.h"
#include "platform/recording_sink.h"
#include "tools/vgm/vgm_file.h"

namespace {

constexpr size_t kHeaderBytes = 0x80;
constexpr size_t kBlockBytes = 1 << 16;

// The 44.1 kHz sample at which tick k is raised.
uint64_t TickSample(uint64_t tick) { return VgmSampleOfPeriod(platform::MachineClock::TickPosition(tick)); }

// Overwrites four bytes in place, so out must already reach at + 4; Append32 grows the vector
// instead.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void Append32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// UTF-8 to UTF-16LE with a closing 0; bytes that are not UTF-8 become U+FFFD.
void AppendUtf16(std::vector<uint8_t>& out, const std::string& text) {
  auto unit = [&out](uint32_t u) {
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    // The lead byte's top bits give the number of continuation bytes: 0xE2 >> 4 is 14, so two
    // follow. A stray continuation byte such as 0x80 matches no case and gives -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool good = extra >= 0;
    for (int k = 1; good && k <= extra; ++k) {
      if (i + k >= text.size() || (static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) good = false;
      else cp = cp << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    }
    // Surrogate values and those above 0x10FFFF count as bad too. Only one byte is skipped, so the
    // next is tried as a new start.
    if (!good || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      unit(0xFFFD);
      ++i;
      continue;
    }
    i += 1 + extra;
    if (cp >= 0x10000) {
      // A surrogate pair: 0x1F3B5 less 0x10000 is 0xF3B5, which gives 0xD83C and 0xDFB5.
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  unit(0);
}

// The fields are told apart by position alone, so an empty one still adds its closing 0. The size
// field counts the strings, not the 12 bytes before them.
std::vector<uint8_t> Gd3(const std::string& title) {
  const std::string fields[11] = {title, "", "", "", "PC (AdLib, YM3812)", "", "", "", "", "hscplay",
                                  "converted from an HSC module"};
  std::vector<uint8_t> body;
  for (const std::string& f : fields) AppendUtf16(body, f);
  std::vector<uint8_t> out = {'G', 'd', '3', ' '};
  Append32(out, 0x100);
  Append32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

// The command stream, sent on a block at a time (or, with no sink, only
// counted).
struct VgmWriter::Stream {
  const std::function<bool(const uint8_t*, size_t)>* write = nullptr;
  std::vector<uint8_t> block;
  uint64_t sent = 0;
  bool ok = true;

  void Byte(uint8_t b) {
    block.push_back(b);
    if (block.size() >= kBlockBytes) Flush();
  }
  // Writes nothing for 0. A wait of 70000 becomes 61h FFh FFh (65535), then 61h 71h 11h (4465).
  // The count is unsigned, so callers must pass a later position minus an earlier one.
  void Wait(uint64_t samples) {
    while (samples > 0) {
      if (samples <= 16) return Byte(static_cast<uint8_t>(0x70 + samples - 1));
      if (samples == 735 || samples == 882) return Byte(samples == 735 ? 0x62 : 0x63);
      const uint64_t n = samples > 65535 ? 65535 : samples;
      Byte(0x61);
      Byte(static_cast<uint8_t>(n));
      Byte(static_cast<uint8_t>(n >> 8));
      samples -= n;
    }
  }
  void Flush() {
    // After a failed write the sink isn't called again, though the bytes still count in sent.
    if (write && ok) ok = (*write)(block.data(), block.size());
    sent += block.size();
    block.clear();
  }
  uint64_t Size() const { return sent + block.size(); }
};

VgmWriter::VgmWriter(const std::vector<uint8_t>& module, const SongScan& scan, uint64_t passes,
                     const std::string& title)
    : module_(module), end_tick_(scan.ticks_scanned + 1), loops_(scan.loops), gd3_(Gd3(title)) {
  // passes must be at least 1. With a loop from tick 100 to 500 and 3 passes, loop_tick_ is 100 +
  // 400 * 2 = 900 and end_tick_ is 1300.
  if (scan.loops) {
    const uint64_t length = scan.loop_end_tick - scan.loop_start_tick;
    loop_tick_ = scan.loop_start_tick + length * (passes - 1);
    end_tick_ = loop_tick_ + length;
  }
}

uint64_t VgmWriter::Samples() const { return TickSample(end_tick_); }

uint64_t VgmWriter::Bytes() { return kHeaderBytes + Measured().bytes + gd3_.size(); }

const VgmWriter::Measure& VgmWriter::Measured() {
  if (!measured_) {
    Stream counter;
    measure_ = Play(counter);
    measured_ = true;
  }
  return measure_;
}

// Plays the module from Start through tick end_tick_ - 1 into `out`, its
// writes and waits, then the end mark.
VgmWriter::Measure VgmWriter::Play(Stream& out) const {
  Measure size;
  // The engine's state outlives a run, so each run resets it to start alike.
  ResetEngineState();
  platform::RecordingSink sink;
  platform::SteppedMachine machine(&sink);
  EngineStart(module_.data(), module_.size());
  uint64_t at = 0;        // 44.1 kHz sample of the data written so far
  uint64_t bus_free = 0;  // the chip's first period in which the bus is free again
  for (uint64_t tick = 0; tick < end_tick_ && out.ok; ++tick) {
    if (tick > 0) {
      // Tick 0 keeps the writes EngineStart made; from then on the sink holds one tick's writes at
      // a time.
      sink.Clear();
      machine.ticks.Raise(1);
    }
    const uint64_t raised = tick ? platform::MachineClock::TickPosition(tick) : 0;
    // The wait is split here so that the loop offset falls exactly on the tick, ahead of its
    // writes. Without a loop loop_tick_ is 0, hence the test of loops_.
    if (tick == loop_tick_ && loops_) {
      const uint64_t when = TickSample(tick);
      out.Wait(when - at);
      at = when;
      size.loop_at = out.Size();
    }
    for (const platform::RegisterWrite& w : sink.writes) {
      const uint64_t when = VgmSampleOfPeriod(opl2::BusPeriod(raised, &bus_free));
      out.Wait(when - at);
      at = when;
      out.Byte(0x5A);
      out.Byte(w.reg);
      out.Byte(w.value);
    }
  }
  // Pads to the end tick, so the data lasts as long as the header's total says.
  out.Wait(TickSample(end_tick_) - at);
  out.Byte(0x66);
  out.Flush();
  EngineCall(EngineCommand::Stop);
  size.bytes = out.Size();
  return size;
}

bool VgmWriter::Write(const std::function<bool(const uint8_t*, size_t)>& write, std::string* error) {
  const Measure measured = Measured();
  const uint64_t gd3_at = kHeaderBytes + measured.bytes;
  const uint64_t total = Samples();
  std::vector<uint8_t> header(kHeaderBytes, 0);
  header[0] = 'V', header[1] = 'g', header[2] = 'm', header[3] = ' ';
  // Each offset counts from its own field, so the field's position is taken off.
  Put32(header, 0x04, static_cast<uint32_t>(Bytes() - 0x04));
  Put32(header, 0x08, 0x151);
  Put32(header, 0x14, static_cast<uint32_t>(gd3_at - 0x14));
  Put32(header, 0x18, static_cast<uint32_t>(total));
  if (loops_) {
    Put32(header, 0x1C, static_cast<uint32_t>(kHeaderBytes + measured.loop_at - 0x1C));
    Put32(header, 0x20, static_cast<uint32_t>(total - TickSample(loop_tick_)));
  }
  Put32(header, 0x34, static_cast<uint32_t>(kHeaderBytes - 0x34));
  Put32(header, 0x50, opl2::kMasterClock);
  if (!write(header.data(), header.size())) return false;
  Stream stream;
  stream.write = &write;
  const Measure written = Play(stream);
  if (!stream.ok) return false;
  // The header already sent holds the measured sizes, so a differing run can only be reported, not
  // corrected.
  if (written.bytes != measured.bytes || written.loop_at != measured.loop_at) {
    *error = "the second run of the song differed from the first";
    return false;
  }
  return write(gd3_.data(), gd3_.size());
}
