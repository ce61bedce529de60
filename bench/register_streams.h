// Register streams for the core's benchmarks, as a render feeds its chips:
// each write with the sample it is made at and the bus period it lands in
// (song/timed_write.h). A demo's stream is what its song player makes (the
// engine on the virtual PC, recording instead of sounding); the percussive
// stream is made here: rhythm mode with every drum busy, six melodic voices
// of short notes, decays at DR 6-10 and releases at RR 7-15.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "platform/machine_clock.h"
#include "song/song_player.h"
#include "song/timed_write.h"

namespace bench {

struct RegisterStream {
  std::vector<TimedWrite> writes;  // in the order made
  uint64_t samples = 0;
};

// The first `seconds` of demos/NAME.hsc; no writes when it cannot be read.
inline RegisterStream DemoStream(const std::string& name, double seconds) {
  RegisterStream s;
  std::ifstream in(std::string(HSC_SOURCE_DIR) + "/demos/" + name + ".hsc", std::ios::binary);
  const std::vector<uint8_t> module{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (module.empty()) return s;
  s.samples = static_cast<uint64_t>(seconds * opl2::kNativeRate);
  SongPlayer player(module, PlanSamples(s.samples), &s.writes);
  while (!player.Ended()) player.Play(nullptr, 4096);
  return s;
}

// Ticks at the BIOS's 18.2 Hz: on each third a drum pattern's step and a
// note on one of channels 0-5 in turn (keyed off a tick later), with
// instruments that decay fast and release fast.
inline RegisterStream PercussiveStream(double seconds) {
  constexpr uint8_t kModulator[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  RegisterStream s;
  s.samples = static_cast<uint64_t>(seconds * opl2::kNativeRate);
  uint64_t at = 0, bus = 0;
  auto write = [&](uint8_t reg, uint8_t value) { s.writes.push_back({at, opl2::BusPeriod(at, &bus), reg, value}); };
  write(0x01, 0x20);
  for (int c = 0; c < 9; ++c) {
    const uint8_t m = kModulator[c], k = m + 3;
    write(0x20 + m, static_cast<uint8_t>((c & 1) << 4 | (c % 3 + 1)));  // EG-TYP 0, KSR on odd channels
    write(0x20 + k, static_cast<uint8_t>(0x01 | (c == 2 ? 0x80 : 0)));  // one carrier with tremolo
    write(0x40 + m, static_cast<uint8_t>(0x40 | (12 + c)));
    write(0x40 + k, static_cast<uint8_t>(c % 4));
    write(0x60 + m, static_cast<uint8_t>(0xF0 | (6 + c % 5)));  // AR 15, DR 6-10
    write(0x60 + k, static_cast<uint8_t>(0xE0 | (10 - c % 5)));  // AR 14, DR 10-6
    write(0x80 + m, static_cast<uint8_t>(0x40 | (7 + c % 9)));   // SL 4, RR 7-15
    write(0x80 + k, static_cast<uint8_t>(0x20 | (15 - c % 9)));  // SL 2, RR 15-7
    write(0xE0 + m, static_cast<uint8_t>(c % 3));
    write(0xC0 + c, static_cast<uint8_t>(((c % 7) << 1) | (c == 4 ? 1 : 0)));
  }
  write(0xA6, 0x80), write(0xB6, 0x09);  // the drums' pitches
  write(0xA7, 0x50), write(0xB7, 0x0A);
  write(0xA8, 0x30), write(0xB8, 0x05);
  // BD SD TOM TC HH bits of BDh, sixteen steps.
  constexpr uint8_t kPattern[16] = {0x11, 0x01, 0x09, 0x01, 0x13, 0x05, 0x09, 0x01,
                                    0x11, 0x03, 0x09, 0x05, 0x11, 0x01, 0x0B, 0x07};
  for (uint64_t tick = 0;; ++tick) {
    at = platform::MachineClock::TickPosition(tick);
    if (at >= s.samples) break;
    if (tick % 3 != 0) {
      if (tick % 3 == 1) write(static_cast<uint8_t>(0xB0 + (tick / 3) % 6), 0x11);  // the last note off
      continue;
    }
    const uint64_t step = tick / 3;
    write(0xBD, 0xE0);  // the drums keyed off, then on again
    write(0xBD, static_cast<uint8_t>(0xE0 | kPattern[step % 16]));
    const int c = static_cast<int>(step % 6);
    const int fnum = 0x158 + 37 * static_cast<int>(step % 11);
    write(static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(fnum & 0xFF));
    write(static_cast<uint8_t>(0xB0 + c), static_cast<uint8_t>(0x20 | (3 + c % 3) << 2 | fnum >> 8));
  }
  return s;
}

// Replays a stream on a chip, chunk by chunk, from the chip's reset again
// at its end.
class StreamPlayer {
 public:
  explicit StreamPlayer(const RegisterStream& stream) : stream_(stream) {}
  opl2::Chip& chip() { return chip_; }

  void Render(int16_t* out, size_t n) {
    while (n > 0) {
      if (at_ == stream_.samples) {
        chip_.Reset();
        at_ = 0;
        next_ = 0;
      }
      for (; next_ < stream_.writes.size() && stream_.writes[next_].at <= at_; ++next_)
        chip_.WriteRegisterAt(stream_.writes[next_].period, stream_.writes[next_].reg, stream_.writes[next_].value);
      uint64_t until = std::min<uint64_t>(stream_.samples, at_ + n);
      if (next_ < stream_.writes.size()) until = std::min(until, stream_.writes[next_].at);
      const size_t len = static_cast<size_t>(until - at_);
      chip_.Render(out, len);
      out += len;
      n -= len;
      at_ = until;
    }
  }

 private:
  const RegisterStream& stream_;
  opl2::Chip chip_;
  uint64_t at_ = 0;
  size_t next_ = 0;
};

}  // namespace bench
