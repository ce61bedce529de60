#include "platform/audio/resampler.h"

#include <soxr.h>

namespace platform::audio {

namespace {

// The live filter. The chip's rate is 3.6 % above 48 kHz and 12.7 % above
// 44.1 kHz, so little lies between the output's band and its Nyquist
// frequency. A passband ending at 0.85 of the output's Nyquist (18.7 kHz at
// 44.1 kHz, 20.4 kHz at 48 kHz) gives the filter a wider transition band
// than the files' 0.913, so fewer taps: with linear phase (no phase
// distortion, three times cheaper than minimum phase in libsoxr) and
// transform blocks of 2^9 instead of 2^10 samples, what the filter holds
// back stays near 1.5 ms. The stop band still begins at the Nyquist
// frequency, so nothing above it folds back into the band. (libsoxr's 16-bit
// recipe costs a fifth less but holds back up to 4 ms.)
constexpr double kLivePassbandEnd = 0.85;
constexpr unsigned kLiveLog2DftSize = 9;

}  // namespace

Resampler::Resampler(double input_rate, double output_rate, bool low_delay) {
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_LINEAR_PHASE);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  if (low_delay) {
    quality.passband_end = kLivePassbandEnd;
    runtime.log2_min_dft_size = kLiveLog2DftSize;
    runtime.log2_large_dft_size = kLiveLog2DftSize;
  }
  soxr_error_t e = nullptr;
  soxr_ = soxr_create(input_rate, output_rate, 1, &e, &io, &quality, &runtime);
  if (e || !soxr_) error_ = std::string("resampler: ") + (e ? e : "cannot create");
}

Resampler::~Resampler() { soxr_delete(soxr_); }

size_t Resampler::Process(const int16_t* in, size_t n, size_t* used, int16_t* out, size_t capacity) {
  size_t idone = 0, odone = 0;
  *used = 0;
  if (!soxr_) return 0;
  // A null input means end of input to soxr; an empty run is not that.
  static const int16_t kNothing = 0;
  soxr_error_t e = soxr_process(soxr_, n ? in : &kNothing, n, &idone, out, capacity, &odone);
  if (e && error_.empty()) error_ = std::string("resampler: ") + e;
  *used = idone;
  return odone;
}

double Resampler::Delay() const { return soxr_ ? soxr_delay(soxr_) : 0; }

size_t Resampler::Drain(int16_t* out, size_t capacity) {
  size_t odone = 0;
  if (!soxr_) return 0;
  soxr_error_t e = soxr_process(soxr_, nullptr, 0, nullptr, out, capacity, &odone);
  if (e && error_.empty()) error_ = std::string("resampler: ") + e;
  return odone;
}

}  // namespace platform::audio
