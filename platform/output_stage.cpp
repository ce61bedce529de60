#include "platform/output_stage.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// AC coupling. The card's output amplifier drives the jack through an
// electrolytic coupling capacitor of 220 uF; with headphones of 32 ohm as the
// load, capacitor and load form a first-order high-pass with its -3 dB corner
// at 1 / (2 pi x 220 uF x 32 ohm) = 22.6 Hz. (The same capacitor gives
// 90.4 Hz into an 8 ohm speaker and 0.07 Hz into a 10 kohm line input.) It
// takes away the DC that the chip's unsigned waveforms (1-3) and the DAC's
// offset leave in the signal, and the slow drift of a fade.
//
// Digitally: the bilinear transform of that RC filter, prewarped so that the
// corner stays at 22.6 Hz at the chip's rate fs = 3,579,545 / 72 Hz:
//   K = tan(pi fc / fs), b0 = 1 / (1 + K), a1 = (1 - K) / (1 + K) = 2 b0 - 1,
//   y[n] = b0 (x[n] - x[n-1]) + a1 y[n-1].
// Unity gain at fs/2 and none at DC. The coefficients are written out in
// 2.30 fixed point (round(b0 x 2^30), and a1 from it exactly) so that no
// library's tan can change a sample.
constexpr double kCouplingFarads = 220e-6;
constexpr double kLoadOhms = 32;
constexpr int64_t kB0 = 1072210094;                       // b0 = 0.998573465...
constexpr int64_t kA1 = 2 * kB0 - (int64_t{1} << 30);     // a1 = 0.997146930...
constexpr int kCoefficientBits = 30;
// y carries this many bits below the sample's unit: b0 dx 2^12 stays under
// 2^60, a1 y (y within twice full scale) too, and y times a gain of at most
// 2^28 stays under 2^58, so int64 never overflows.
constexpr int kStateBits = 12;
constexpr int kGainBits = 24;

int32_t Tenths(double db) {
  const double clamped = std::clamp(db, kLowestVolumeDb, kHighestVolumeDb);
  return static_cast<int32_t>(std::lround(clamped * 10));
}

}  // namespace

bool OutputSettingsFromEnvironment(OutputSettings* settings, std::string* error) {
  const char* raw = std::getenv("HSC_RAW");
  if (raw && *raw && std::strcmp(raw, "0") != 0 && std::strcmp(raw, "1") != 0) {
    *error = "HSC_RAW needs 1 (the chip's own samples) or 0 (the AC coupling)";
    return false;
  }
  settings->ac_coupling = !(raw && !std::strcmp(raw, "1"));
  const char* volume = std::getenv("HSC_VOLUME");
  if (!volume || !*volume) return true;
  char* end = nullptr;
  errno = 0;
  const double db = std::strtod(volume, &end);
  if (errno || *end || !std::isfinite(db) || db < kLowestVolumeDb || db > kHighestVolumeDb) {
    *error = "HSC_VOLUME needs a number of dB from -60 to 24";
    return false;
  }
  settings->volume_db = db;
  return true;
}

OutputStage::OutputStage(const OutputSettings& settings) : ac_coupling_(settings.ac_coupling) {
  SetVolume(settings.volume_db);
}

double OutputStage::CornerHz() { return 1 / (2 * M_PI * kCouplingFarads * kLoadOhms); }

int64_t OutputStage::GainQ24(double db) {
  return std::llround(std::pow(10.0, Tenths(db) / 200.0) * (1 << kGainBits));
}

void OutputStage::SetVolume(double db) {
  const int32_t tenths = Tenths(db);
  volume_tenths_.store(tenths, std::memory_order_relaxed);
  gain_.store(GainQ24(tenths / 10.0), std::memory_order_relaxed);
}

void OutputStage::Reset() {
  last_in_ = 0;
  last_out_ = 0;
}

void OutputStage::Process(int16_t* samples, size_t n) {
  const int64_t gain = gain_.load(std::memory_order_relaxed);
  if (!ac_coupling_ && gain == int64_t{1} << kGainBits) return;  // the chip's own samples
  constexpr int kShift = kStateBits + kGainBits;
  constexpr int64_t kHalf = int64_t{1} << (kShift - 1);
  uint64_t clipped = 0;
  for (size_t i = 0; i < n; ++i) {
    const int32_t x = samples[i];
    int64_t y = int64_t{x} << kStateBits;
    if (ac_coupling_) {
      y = (kB0 * (int64_t{x - last_in_} << kStateBits) + kA1 * last_out_ + (int64_t{1} << (kCoefficientBits - 1))) >>
          kCoefficientBits;
      last_in_ = x;
      last_out_ = y;
    }
    const int64_t out = (y * gain + kHalf) >> kShift;
    if (out > 32767 || out < -32768) ++clipped;
    samples[i] = static_cast<int16_t>(std::clamp<int64_t>(out, -32768, 32767));
  }
  if (clipped) clipped_.fetch_add(clipped, std::memory_order_relaxed);
}

}  // namespace platform
