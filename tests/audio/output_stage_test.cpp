// The output stage: volume against 10^(dB/20), clipping, the AC coupling's
// -3 dB corner and its removal of DC from a chip note, and bit-exact results
// whatever the block size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "opl2/opl2.h"
#include "platform/output_stage.h"
#include "tests/audio/signal.h"

namespace {

using platform::OutputSettings;
using platform::OutputStage;
constexpr double kRate = opl2::kNativeRate;

std::vector<int16_t> Through(const OutputSettings& settings, std::vector<int16_t> samples, uint64_t* clipped = nullptr) {
  OutputStage stage(settings);
  stage.Process(samples.data(), samples.size());
  if (clipped) *clipped = stage.Clipped();
  return samples;
}

double Rms(const std::vector<int16_t>& s, size_t from) {
  double sum = 0;
  for (size_t i = from; i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(s.size() - from));
}

double Mean(const std::vector<int16_t>& s, size_t from, size_t to) {
  return std::accumulate(s.begin() + from, s.begin() + to, 0.0) / static_cast<double>(to - from);
}

TEST(OutputStage, VolumeScalesBy10ToTheDbOver20AndClipsAtFullScale) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::vector<int16_t> in(20000);
  for (int16_t& s : in) s = static_cast<int16_t>(any(random));
  for (double db : {-60.0, -20.0, -6.0, -1.0, -0.1, 0.0, 0.5, 1.0, 6.0, 24.0}) {
    SCOPED_TRACE(db);
    uint64_t clipped = 0;
    const std::vector<int16_t> out = Through({db, false}, in, &clipped);
    const double gain = std::pow(10.0, db / 20);
    uint64_t expect_clipped = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      const double ideal = in[i] * gain;
      if (ideal > 32767.5 || ideal < -32768.5) {
        ++expect_clipped;
        ASSERT_EQ(out[i], ideal > 0 ? 32767 : -32768) << i;
      } else {
        ASSERT_NEAR(out[i], ideal, 0.5 + std::abs(ideal) * 1e-5) << i;
      }
    }
    // Samples within a hair of full scale may round either way.
    EXPECT_NEAR(static_cast<double>(clipped), static_cast<double>(expect_clipped), 2.0);
    if (db <= 0) {
      EXPECT_EQ(clipped, 0u);
    }
  }
  // 0 dB without the coupling is the chip's own samples, bit for bit.
  EXPECT_EQ(Through({0, false}, in), in);
  // Out of range asks are kept within it.
  OutputStage stage;
  stage.SetVolume(99);
  EXPECT_EQ(stage.VolumeDb(), 24);
  stage.SetVolume(-1e9);
  EXPECT_EQ(stage.VolumeDb(), -60);
  stage.SetVolume(-3.04);
  EXPECT_EQ(stage.VolumeDb(), -3.0);
}

// A first-order high-pass: |H(f)| = 1 / sqrt(1 + (fc / f)^2), -3.01 dB at the
// corner (the prewarped bilinear transform keeps it exactly there).
TEST(OutputStage, AcCouplingIsAFirstOrderHighPassWithItsCornerAt22Hz) {
  const double fc = OutputStage::CornerHz();
  EXPECT_NEAR(fc, 1 / (2 * M_PI * 220e-6 * 32), 1e-9);
  for (double f : {fc / 4, fc / 2, fc, 2 * fc, 10 * fc, 1000.0, 10000.0}) {
    SCOPED_TRACE(f);
    const size_t n = static_cast<size_t>(kRate * 4);
    std::vector<int16_t> in = Sine(f, kRate, n, 20000);
    const std::vector<int16_t> out = Through({0, true}, in);
    // Many time constants (7 ms) in, over whole periods.
    const double period = kRate / f;
    const size_t settled = n - static_cast<size_t>(std::floor(n / 2 / period) * period);
    const double db = 20 * std::log10(Rms(out, settled) / Rms(in, settled));
    const double ideal = -10 * std::log10(1 + (fc / f) * (fc / f));
    EXPECT_NEAR(db, ideal, 0.05);
  }
}

// Waveform 1 (the positive half of the sine) leaves a DC offset of about a
// third of its peak in the chip's output; the coupling takes it away within
// a few time constants and keeps the wave.
TEST(OutputStage, AcCouplingRemovesTheDcOfAWaveform1Note) {
  opl2::Chip chip;
  chip.WriteRegister(0x01, 0x20);  // waveform select on
  chip.WriteRegister(0x23, 0x21);  // carrier: sustained, MULT 1
  chip.WriteRegister(0x43, 0x00);
  chip.WriteRegister(0x63, 0xF0);
  chip.WriteRegister(0x83, 0x00);
  chip.WriteRegister(0xE3, 0x01);  // half-sine
  chip.WriteRegister(0xA0, 0x6B);  // F-number 363, block 4, key on: 275 Hz
  chip.WriteRegister(0xB0, 0x31);
  std::vector<int16_t> raw(static_cast<size_t>(kRate));
  chip.Render(raw.data(), raw.size());
  const size_t from = raw.size() / 2;
  const double dc = Mean(raw, from, raw.size());
  ASSERT_GT(dc, 0.25 * PeakOf(raw, from)) << "waveform 1 has its DC";

  const std::vector<int16_t> coupled = Through({0, true}, raw);
  EXPECT_LT(std::abs(Mean(coupled, from, coupled.size())), 0.002 * dc);
  // What is left is the wave less its mean: the same swing, now about zero.
  EXPECT_NEAR(Rms(coupled, from), std::sqrt(std::pow(Rms(raw, from), 2) - dc * dc), 0.01 * Rms(raw, from));
}

TEST(OutputStage, BlocksOfAnySizeGiveTheSameSamples) {
  std::vector<int16_t> in = Sine(60, kRate, 50000, 30000);
  for (size_t i = 0; i < in.size(); i += 3) in[i] = static_cast<int16_t>(in[i] / 2 + 9000);  // DC and edges
  const OutputSettings settings{3.5, true};
  const std::vector<int16_t> whole = Through(settings, in);
  for (size_t block : {1, 64, 777, 4096}) {
    OutputStage stage(settings);
    std::vector<int16_t> pieces = in;
    for (size_t at = 0; at < pieces.size(); at += block)
      stage.Process(pieces.data() + at, std::min(block, pieces.size() - at));
    EXPECT_EQ(pieces, whole) << block;
  }
}

TEST(OutputStage, SettingsFromTheEnvironment) {
  struct Case {
    const char* volume;
    const char* raw;
    bool ok;
    double db;
    bool coupled;
  };
  const Case cases[] = {{nullptr, nullptr, true, 0, true}, {"-6.5", nullptr, true, -6.5, true},
                        {"3", "1", true, 3, false},        {nullptr, "0", true, 0, true},
                        {nullptr, "", true, 0, true},      {"loud", nullptr, false, 0, true},
                        {"30", nullptr, false, 0, true},   {"nan", nullptr, false, 0, true},
                        {"-6dB", nullptr, false, 0, true}, {nullptr, "2", false, 0, true},
                        {nullptr, "yes", false, 0, true},  {nullptr, "1 ", false, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.volume ? c.volume : "(none)") + " " + (c.raw ? c.raw : "(none)"));
    c.volume ? setenv("HSC_VOLUME", c.volume, 1) : unsetenv("HSC_VOLUME");
    c.raw ? setenv("HSC_RAW", c.raw, 1) : unsetenv("HSC_RAW");
    OutputSettings s;
    std::string error;
    EXPECT_EQ(platform::OutputSettingsFromEnvironment(&s, &error), c.ok);
    if (c.ok) {
      EXPECT_EQ(s.volume_db, c.db);
      EXPECT_EQ(s.ac_coupling, c.coupled);
    } else {
      const char* says = c.volume ? "HSC_VOLUME needs a number of dB" : "HSC_RAW needs 1 (the chip's own samples) or 0";
      EXPECT_NE(error.find(says), std::string::npos) << error;
    }
  }
  unsetenv("HSC_VOLUME");
  unsetenv("HSC_RAW");
}

}  // namespace
