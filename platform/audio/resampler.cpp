#include "platform/audio/resampler.h"

#include <soxr.h>

namespace platform::audio {

Resampler::Resampler(double input_rate, double output_rate, bool low_delay) {
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, low_delay ? SOXR_MINIMUM_PHASE : SOXR_LINEAR_PHASE);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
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

size_t Resampler::Drain(int16_t* out, size_t capacity) {
  size_t odone = 0;
  if (!soxr_) return 0;
  soxr_error_t e = soxr_process(soxr_, nullptr, 0, nullptr, out, capacity, &odone);
  if (e && error_.empty()) error_ = std::string("resampler: ") + e;
  return odone;
}

}  // namespace platform::audio
