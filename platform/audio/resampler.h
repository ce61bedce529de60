// Sample-rate conversion of 16-bit mono through libsoxr, from the chip's
// native rate to a device's or a file's rate. Undithered, so the same input
// always gives the same output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct soxr;

namespace platform::audio {

class Resampler {
 public:
  // low_delay picks the live output's filter: linear phase with a passband
  // to 85 % of the output's Nyquist frequency (18.7 kHz at 44.1 kHz) and
  // small transform blocks, so that it holds back about 1.5 ms; without it
  // the files' filter, flat to 91 % and unconcerned with delay.
  Resampler(double input_rate, double output_rate, bool low_delay = false);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  // Converts what fits of in[0..n); *used tells how much input was taken.
  // Returns the samples written to out.
  size_t Process(const int16_t* in, size_t n, size_t* used, int16_t* out, size_t capacity);
  // After the last input: the filter's tail, until it returns 0.
  size_t Drain(int16_t* out, size_t capacity);
  // Output samples that the input taken so far still owes (the filter's
  // delay and what it buffers), in output samples.
  double Delay() const;

 private:
  ::soxr* soxr_ = nullptr;
  std::string error_;
};

}  // namespace platform::audio
