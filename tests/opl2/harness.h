// A chip with register helpers for the tests. The usual set-up sounds one
// operator: channel 0's carrier (offset 03h). Writes go through the chip's
// bus, two sample periods apart, as the card makes them; a write reaches the
// slots a sample or two after its period. The modulator stays silent with
// AR 0 from reset, but for a -1 on its negative half-waves that shifts the
// carrier's phase by one step (the chip's own leak); QuietModulator gives it
// the half-sine, whose silent half is +0, for tests that need a pure carrier.
#pragma once
#include <cstdint>
#include <vector>

#include "opl2/opl2.h"
#include "tests/opl2/signal.h"

namespace opl2test {

constexpr double kRate = opl2::kNativeRate;
constexpr uint8_t kModulatorOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

inline size_t SamplesFor(double seconds) { return static_cast<size_t>(seconds * kRate); }

// Register values of one operator.
struct Op {
  uint8_t r20 = 0x21;  // EG-TYP 1, MULT 1
  uint8_t r40 = 0x00;
  uint8_t r60 = 0xF0;  // AR 15, DR 0
  uint8_t r80 = 0x00;
  uint8_t ws = 0;
};

inline uint8_t Flags(bool am, bool vib, bool eg_type, bool ksr, int mult) {
  return static_cast<uint8_t>((am << 7) | (vib << 6) | (eg_type << 5) | (ksr << 4) | mult);
}

class Opl {
 public:
  void Write(uint8_t reg, uint8_t value) {
    chip_.WriteRegister(reg, value);
    opl2::BusPeriod(chip_.SamplesRendered(), &bus_free_);
  }
  // Renders (and drops) samples until every write made so far has reached
  // every slot.
  void Settle() {
    int16_t drop[64];
    while (chip_.SamplesRendered() < bus_free_ + 1) {
      const uint64_t left = bus_free_ + 1 - chip_.SamplesRendered();
      chip_.Render(drop, left < 64 ? static_cast<size_t>(left) : 64);
    }
  }
  void QuietModulator(int ch) {
    Write(0x01, 0x20);
    Write(static_cast<uint8_t>(0xE0 + kModulatorOffset[ch]), 1);
    Write(0x01, 0x00);  // the half-sine stays chosen
  }

  void SetOp(uint8_t offset, const Op& op) {
    Write(0x20 + offset, op.r20);
    Write(0x40 + offset, op.r40);
    Write(0x60 + offset, op.r60);
    Write(0x80 + offset, op.r80);
    Write(0xE0 + offset, op.ws);
  }
  void SetCarrier(int ch, const Op& op) { SetOp(kModulatorOffset[ch] + 3, op); }
  void SetModulator(int ch, const Op& op) { SetOp(kModulatorOffset[ch], op); }

  void Connection(int ch, int feedback, bool additive) {
    Write(0xC0 + ch, static_cast<uint8_t>((feedback << 1) | additive));
  }

  void Frequency(int ch, int fnum, int block, bool key) {
    Write(0xA0 + ch, static_cast<uint8_t>(fnum & 0xFF));
    Write(0xB0 + ch, static_cast<uint8_t>((key ? 0x20 : 0) | (block << 2) | (fnum >> 8)));
  }
  void KeyOn(int ch, int fnum, int block) { Frequency(ch, fnum, block, true); }
  void KeyOff(int ch, int fnum, int block) { Frequency(ch, fnum, block, false); }
  // Sets the frequency, lets every write land, then keys channel 0-5 on
  // (B0h alone) so that the next sample rendered is the one in which its
  // carrier sees the key-on: it still outputs the old phase and level, and
  // sample n after it the phase n increments on.
  void StartNote(int ch, int fnum, int block) {
    Write(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(fnum & 0xFF));
    Settle();
    Write(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x20 | (block << 2) | (fnum >> 8)));
    Render(1);
  }

  // The decoded DAC word, or with `linear` the sum clamped to 16 bits.
  Samples Render(size_t n, bool linear = false) {
    Samples out(n);
    chip_.SetLinearOutput(linear);
    chip_.Render(out.data(), n);
    return out;
  }
  // Renders n samples and appends them to `to`.
  void RenderInto(Samples& to, size_t n, bool linear = false) {
    const size_t at = to.size();
    to.resize(at + n);
    chip_.SetLinearOutput(linear);
    chip_.Render(to.data() + at, n);
  }

  opl2::Chip& chip() { return chip_; }

 private:
  opl2::Chip chip_;
  uint64_t bus_free_ = 0;
};

// One carrier tone on channel 0 with a quiet modulator, started as
// StartNote does and rendered for n samples (DAC words, or the clamped sum).
inline Samples Tone(const Op& carrier, int fnum, int block, size_t n, bool linear = false) {
  Opl opl;
  opl.QuietModulator(0);
  opl.SetCarrier(0, carrier);
  opl.StartNote(0, fnum, block);
  return opl.Render(n, linear);
}

}  // namespace opl2test
