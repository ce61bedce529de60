// Our own emulation of the Yamaha YM3812 (OPL2), in the chip's own number
// domain, so that output is the same bit for bit on every machine. It stands
// behind the AdLib card as its OPL sink; the card keeps the status register
// and the timers. Register writes act at once, between samples; CSM speech
// mode (08h bit 7) is not emulated.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/opl_sink.h"

namespace platform::opl2 {

constexpr uint32_t kMasterClock = 3579545;
constexpr double kNativeRate = kMasterClock / 72.0;  // 49,715.9 Hz

class Chip : public OplSink {
 public:
  Chip();
  ~Chip() override;
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  void Reset();  // every register 0, every operator silent in release
  // Takes the other chip's whole state, as if it had played what that one has.
  void CopyFrom(const Chip& other);
  void WriteRegister(uint8_t reg, uint8_t value) override;
  // Renders n samples, 16-bit mono at the native rate.
  void Render(int16_t* out, size_t n);

 private:
  struct State;
  State* state_;
};

}  // namespace platform::opl2
