// hsctool chip: a register schedule to the chip's two channels, in the format
// of the chip's reference recordings; --compare against such a recording.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/opl2/vectors.h"
#include "tests/tools/tool_fixture.h"
#include "tools/commands.h"

namespace {

// The two channels of a 24-bit file, or empty.
std::vector<int32_t> Frames(const std::string& path) {
  std::vector<int32_t> dac, sum, both;
  std::string error;
  if (!opl2test::ReadChannels(path, &dac, &sum, &error)) return both;
  for (size_t i = 0; i < dac.size(); ++i) both.insert(both.end(), {dac[i], sum[i]});
  return both;
}

// Every reference stream comes out of hsctool chip as the chip recorded it,
// as FLAC and as WAV.
TEST(ChipTool, ReproducesEveryReferenceRecording) {
  ScratchDir dir;
  for (const char* name : opl2test::kVectorNames) {
    const std::string base = opl2test::VectorFolder() + "/" + name;
    const std::vector<int32_t> chip = Frames(base + ".flac");
    ASSERT_FALSE(chip.empty()) << name;
    for (const char* extension : {".flac", ".wav"}) {
      const std::string out = dir / (std::string(name) + extension);
      const RunResult r = RunTool(RunChip, {"chip", base + ".sched", "-o", out});
      ASSERT_EQ(r.code, 0) << name << extension << ": " << r.err;
      EXPECT_TRUE(Frames(out) == chip) << name << extension << " differs from the recording";
    }
    const RunResult same = RunTool(RunChip, {"chip", base + ".sched", "--compare", base + ".flac"});
    EXPECT_EQ(same.code, 0) << name << ": " << same.out;
  }
}

// A recording that differs: exit 1, both channels' counts, where the first
// difference is, and the samples around it side by side.
TEST(ChipTool, CompareShowsTheFirstDifference) {
  ScratchDir dir;
  dir.Write("tone.sched", "# nsamples 3000\n0 01 20\n2 23 21\n4 43 00\n6 63 F0\n8 83 0F\n10 A0 41\n12 B0 32\n");
  ASSERT_EQ(RunTool(RunChip, {"chip", dir / "tone.sched", "-o", dir / "tone.flac"}).code, 0);
  EXPECT_EQ(RunTool(RunChip, {"chip", dir / "tone.sched", "--compare", dir / "tone.flac"}).code, 0);

  // The same tone keyed on 1000 samples later: equal until then.
  dir.Write("late.sched", "# nsamples 3000\n0 01 20\n2 23 21\n4 43 00\n6 63 F0\n8 83 0F\n10 A0 41\n1012 B0 32\n");
  const RunResult r = RunTool(RunChip, {"chip", dir / "late.sched", "--compare", dir / "tone.flac"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("channel 1 (DAC word): "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("channel 2 (sum): "), std::string::npos) << r.out;
  // The tone keyed at period 12 is heard from sample 14 on: the recording
  // has it there, the late one not.
  EXPECT_NE(r.out.find("first difference at sample 14\n"), std::string::npos) << r.out;
  const size_t row = r.out.find("\n        14 ");
  ASSERT_NE(row, std::string::npos) << r.out;
  const std::string line = r.out.substr(row + 1, r.out.find('\n', row + 1) - row - 1);
  EXPECT_NE(line.find(" <"), std::string::npos) << line;
  EXPECT_NE(r.out.find("\n        13 "), std::string::npos) << "the samples before it";
}

TEST(ChipTool, RefusesBadInputWithOneLine) {
  ScratchDir dir;
  dir.Write("ok.sched", "# nsamples 10\n0 01 20\n");
  dir.Write("mono.wav", std::vector<uint8_t>{});
  const struct {
    const char* text;  // the schedule, or null for ok.sched
    std::vector<std::string> extra;
    const char* says;
  } cases[] = {
      {"0 01 20\n", {"-o", "x.flac"}, "line 1: a write before the '# nsamples N' line"},
      {"# nsamples 10\n0 01 2G\n", {"-o", "x.flac"}, "line 2: expected 'SAMPLE RR VV'"},
      {"# nsamples 10\n5 01 20\n4 01 20\n", {"-o", "x.flac"}, "line 3: write at sample 4 comes after one at sample 5"},
      {"# nsamples 10\n11 01 20\n", {"-o", "x.flac"}, "line 2: write at sample 11, after the end (10 samples)"},
      {"# nsamples 0\n", {"-o", "x.flac"}, "line 1: '# nsamples' needs a length"},
      {"# comment\n", {"-o", "x.flac"}, "no '# nsamples N' line"},
      {nullptr, {}, "nothing to do"},
      {nullptr, {"-o", "x.mp3"}, "x.mp3': name it .flac or .wav"},
      {nullptr, {"--compare", "mono.wav"}, "cannot read"},
  };
  for (const auto& c : cases) {
    if (c.text) dir.Write("bad.sched", c.text);
    std::vector<std::string> args = {"chip", dir / (c.text ? "bad.sched" : "ok.sched")};
    for (const std::string& a : c.extra) args.push_back(a[0] == '-' ? a : dir / a);
    const RunResult r = RunTool(RunChip, args);
    EXPECT_EQ(r.code, 1) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(dir.Exists("x.flac"));
  }
}

}  // namespace
