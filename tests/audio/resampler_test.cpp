#include "platform/audio/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "opl2/opl2.h"
#include "tests/audio/signal.h"

namespace {

using platform::audio::Resampler;
using opl2::kNativeRate;

// Everything the resampler gives for in, fed in runs of `run` samples.
std::vector<int16_t> Convert(Resampler& r, const std::vector<int16_t>& in, size_t run = 512) {
  std::vector<int16_t> out;
  int16_t buffer[4096];
  for (size_t at = 0; at < in.size();) {
    size_t used = 0;
    const size_t n = r.Process(in.data() + at, std::min(run, in.size() - at), &used, buffer, std::size(buffer));
    out.insert(out.end(), buffer, buffer + n);
    at += used;
  }
  return out;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The live filter at the two usual device rates: flat to 18 kHz and beyond,
// at the tone's own pitch, and a tone above the device's Nyquist frequency
// (which would fold back into the band) taken out.
TEST(Resampler, LiveFilterKeepsTheBandAndStopsWhatWouldFoldBack) {
  struct Case {
    double out_rate, hz, lowest_db, highest_db;
  };
  const Case cases[] = {
      {48000, 1000, -0.05, 0.05},  {48000, 18000, -0.05, 0.05}, {48000, 20000, -0.1, 0.05},
      {48000, 24500, -200, -80},   {44100, 1000, -0.05, 0.05},  {44100, 18000, -0.1, 0.05},
      {44100, 23500, -200, -80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz to " << c.out_rate << " Hz");
    Resampler r(kNativeRate, c.out_rate, true);
    ASSERT_TRUE(r.Ok()) << r.Error();
    const std::vector<int16_t> in = Sine(c.hz, kNativeRate, static_cast<size_t>(kNativeRate));
    const std::vector<int16_t> out = Convert(r, in);
    ASSERT_GT(out.size(), c.out_rate * 0.9);
    const size_t from = static_cast<size_t>(c.out_rate * 0.1), to = static_cast<size_t>(c.out_rate * 0.9);
    const double db = 20 * std::log10(Rms(out, from, to) / Rms(in, 0, in.size()) + 1e-12);
    EXPECT_GE(db, c.lowest_db);
    EXPECT_LE(db, c.highest_db);
    if (c.hz < c.out_rate / 2) {
      EXPECT_NEAR(Cents(ZeroCrossingHz(out, from, to, c.out_rate), c.hz), 0, 0.01);
    }
  }
}

// What the live filter holds back adds to the output's latency: an impulse
// fed in short runs comes out where it belongs on the output's time line
// (linear phase: no shift), and the input it waits for beyond the impulse
// before handing it out stays near a millisecond.
TEST(Resampler, LiveFilterHoldsBackAboutAMillisecond) {
  for (double out_rate : {48000.0, 44100.0}) {
    SCOPED_TRACE(out_rate);
    Resampler r(kNativeRate, out_rate, true);
    ASSERT_TRUE(r.Ok()) << r.Error();
    const size_t impulse = 30000;
    std::vector<int16_t> in(40000, 0);
    in[impulse] = 30000;
    std::vector<int16_t> out;
    int16_t buffer[256];
    size_t taken = 0, taken_at_peak = 0;
    int peak = 0;
    size_t peak_at = 0;
    while (taken < in.size()) {
      size_t used = 0;
      const size_t n = r.Process(in.data() + taken, std::min<size_t>(16, in.size() - taken), &used, buffer,
                                 std::size(buffer));
      taken += used;
      for (size_t i = 0; i < n; ++i) {
        if (std::abs(buffer[i]) > peak) {
          peak = std::abs(buffer[i]);
          peak_at = out.size();
          taken_at_peak = taken;
        }
        out.push_back(buffer[i]);
      }
    }
    EXPECT_GT(peak, 20000);
    EXPECT_NEAR(static_cast<double>(peak_at), impulse * out_rate / kNativeRate, 1.0);
    const double waited_ms = 1000.0 * static_cast<double>(taken_at_peak - impulse) / kNativeRate;
    EXPECT_LT(waited_ms, 2.5);
    EXPECT_GT(waited_ms, 0.1) << "a linear-phase filter needs some input past the impulse";
    EXPECT_LT(r.Delay() / out_rate * 1000, 2.5);
  }
}

}  // namespace
