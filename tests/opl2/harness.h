// A chip with register helpers for the tests. The usual set-up sounds one
// operator: channel 0's carrier (offset 03h), while its modulator (00h) stays
// silent with AR 0 from reset.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/opl2/opl2.h"
#include "tests/opl2/signal.h"

namespace opl2test {

constexpr double kRate = platform::opl2::kNativeRate;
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
  void Write(uint8_t reg, uint8_t value) { chip_.WriteRegister(reg, value); }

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

  Samples Render(size_t n) {
    Samples out(n);
    chip_.Render(out.data(), n);
    return out;
  }
  // Renders n samples and appends them to `to`.
  void RenderInto(Samples& to, size_t n) {
    const size_t at = to.size();
    to.resize(at + n);
    chip_.Render(to.data() + at, n);
  }

  platform::opl2::Chip& chip() { return chip_; }

 private:
  platform::opl2::Chip chip_;
};

// One carrier tone on channel 0, keyed and rendered for n samples.
inline Samples Tone(const Op& carrier, int fnum, int block, size_t n) {
  Opl opl;
  opl.SetCarrier(0, carrier);
  opl.KeyOn(0, fnum, block);
  return opl.Render(n);
}

}  // namespace opl2test
