// The output stage after the chip, shared by every output: the AC coupling of
// a real card's output (a first-order high-pass) and a digital volume in dB,
// saturating at the 16-bit range (each saturated sample counts as clipped).
// Integer arithmetic only, so that the same samples in give the same samples
// out on every machine. With AC coupling off and 0 dB it passes the chip's
// own samples through unchanged.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

constexpr double kLowestVolumeDb = -60, kHighestVolumeDb = 24;

struct OutputSettings {
  double volume_db = 0;     // rounded to tenths, kept within the range above
  bool ac_coupling = true;  // false: the chip's samples as they are (--raw)
};

// hscplay's settings: HSC_VOLUME (dB) and HSC_RAW=1 (no AC coupling; 0 or
// empty: with it). False with one line in *error when HSC_VOLUME is no number
// within the range or HSC_RAW is anything else.
bool OutputSettingsFromEnvironment(OutputSettings* settings, std::string* error);

class OutputStage {
 public:
  explicit OutputStage(const OutputSettings& settings = {});

  // In place. Only one thread at a time; SetVolume may come from another.
  void Process(int16_t* samples, size_t n);
  // Puts the coupling capacitor back at rest (no charge).
  void Reset();
  // The filter's memory, to go back to a point of the signal.
  struct Memory {
    int32_t last_in = 0;
    int64_t last_out = 0;
  };
  Memory Save() const { return {last_in_, last_out_}; }
  void Restore(const Memory& m) {
    last_in_ = m.last_in;
    last_out_ = m.last_out;
  }

  void SetVolume(double db);  // rounded to tenths and kept within the range
  double VolumeDb() const { return volume_tenths_.load(std::memory_order_relaxed) / 10.0; }
  bool AcCoupling() const { return ac_coupling_; }
  uint64_t Clipped() const { return clipped_.load(std::memory_order_relaxed); }

  // The high-pass's -3 dB corner, and the gain a volume stands for (1.0 at
  // 0 dB) in the 8.24 fixed point the stage multiplies by.
  static double CornerHz();
  static int64_t GainQ24(double db);

 private:
  bool ac_coupling_;
  std::atomic<int32_t> volume_tenths_{0};
  std::atomic<int64_t> gain_{int64_t{1} << 24};
  std::atomic<uint64_t> clipped_{0};
  int32_t last_in_ = 0;   // x[n-1]
  int64_t last_out_ = 0;  // y[n-1], with kStateBits fractional bits
};

}  // namespace platform
