// Reading VGM files (tools/vgm/vgm_file.h): what our own export holds, gzip'd or
// not, the files refused with one line, and the timing between the VGM's
// 44.1 kHz samples and the chip's periods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/machines.h"
#include "platform/recording_sink.h"
#include "song/song_scan.h"
#include "tests/common/gzip.h"
#include "tests/common/module_builder.h"
#include "tests/tools/tool_fixture.h"
#include "tools/commands.h"
#include "tools/vgm/vgm_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Song() {
  ModuleBuilder m(2);
  m.Instrument(0, {0x01, 0x02, 0x10, 0x08, 0xF2, 0xF3, 0x44, 0x55, 0x06, 0, 1, 0x30});
  m.Order({0, 1, 0x81});
  for (int r = 0; r < 64; r += 4) m.Cell(0, r, 0, static_cast<uint8_t>(40 + r / 4), 0x00);
  m.Cell(1, 0, 1, 49, 0x00).Cell(1, 32, 2, 61, 0x00);
  return m.Bytes();
}

// A VGM 1.51 image: the header fields given, then `data` from 80h.
Bytes Vgm(const Bytes& data, uint32_t version = 0x151, uint32_t ym3812 = 3579545, uint32_t ym3526 = 0,
          uint32_t loop_offset = 0) {
  Bytes b(0x80 + data.size(), 0);
  std::copy(data.begin(), data.end(), b.begin() + 0x80);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'V', b[1] = 'g', b[2] = 'm', b[3] = ' ';
  put(0x08, version);
  put(0x34, 0x80 - 0x34);
  put(0x50, ym3812);
  put(0x54, ym3526);
  if (loop_offset) put(0x1C, loop_offset - 0x1C);
  put(0x04, static_cast<uint32_t>(b.size() - 4));
  return b;
}

// Our export holds the engine's writes, the loop at the loop tick, and reads
// the same from a .vgz.
TEST(VgmRead, OurExportGzipOrNot) {
  ScratchDir dir;
  const Bytes song = Song();
  dir.Write("song.hsc", song);
  ASSERT_EQ(RunTool(RunVgm, {"vgm", dir / "song.hsc", "-o", dir / "song.vgm", "--loops", "2"}).code, 0);
  const Bytes file = dir.Read("song.vgm");
  VgmSong v;
  std::string error;
  ASSERT_TRUE(ReadVgm(file, &v, &error)) << error;
  EXPECT_EQ(v.version, 0x151u);
  EXPECT_EQ(v.clock, 3579545u);
  EXPECT_TRUE(v.loops);

  ResetEngineState();
  platform::RecordingSink sink;
  platform::SteppedMachine machine(&sink);
  EngineStart(song.data(), song.size());
  const SongScan scan = ScanSong(song.data(), song.size(), 1 << 20);
  const uint64_t pass = scan.loop_end_tick - scan.loop_start_tick;
  size_t loop_write = 0;
  for (uint64_t t = 1; t < scan.loop_start_tick + 2 * pass; ++t) {
    if (t == scan.loop_start_tick + pass) loop_write = sink.writes.size();
    machine.ticks.Raise(1);
  }
  const std::vector<platform::RegisterWrite> writes = sink.writes;
  EngineCall(EngineCommand::Stop);
  ResetEngineState();
  ASSERT_EQ(v.writes.size(), writes.size());
  for (size_t i = 0; i < v.writes.size(); ++i)
    ASSERT_TRUE(v.writes[i].reg == writes[i].reg && v.writes[i].value == writes[i].value) << "write " << i;
  EXPECT_EQ(v.loop_write, loop_write);

  VgmSong z;
  ASSERT_TRUE(LooksLikeVgm(Gzip(file)));
  ASSERT_TRUE(ReadVgm(Gzip(file), &z, &error)) << error;
  EXPECT_EQ(z.writes.size(), v.writes.size());
  EXPECT_EQ(z.total_samples, v.total_samples);
  EXPECT_EQ(z.loop_sample, v.loop_sample);
}

// info describes a VGM file: version, clock, writes, length and loop, and
// the same as JSON.
TEST(VgmRead, InfoDescribesAVgm) {
  ScratchDir dir;
  dir.Write("song.hsc", Song());
  ASSERT_EQ(RunTool(RunVgm, {"vgm", dir / "song.hsc", "-o", dir / "song.vgm"}).code, 0);
  dir.Write("song.vgz", Gzip(dir.Read("song.vgm")));
  VgmSong v;
  std::string error;
  ASSERT_TRUE(ReadVgm(dir.Read("song.vgm"), &v, &error)) << error;
  char length[96];
  std::snprintf(length, sizeof length, "length: %.2f s, loop from %.2f s, %.2f s long\n", v.total_samples / 44100.0,
                v.loop_sample / 44100.0, (v.total_samples - v.loop_sample) / 44100.0);
  for (const char* name : {"song.vgm", "song.vgz"}) {
    const RunResult text = RunTool(RunInfo, {"info", dir / name});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("VGM 1.51 for the YM3812 at 3579545 Hz\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("writes: " + std::to_string(v.writes.size()) + "\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(length), std::string::npos) << text.out;
    const RunResult json = RunTool(RunInfo, {"info", dir / name, "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_NE(json.out.find("\"format\":\"vgm\",\"version\":\"1.51\",\"clock\":3579545,\"writes\":" +
                            std::to_string(v.writes.size())),
              std::string::npos)
        << json.out;
  }
}

TEST(VgmRead, WaitsWritesOtherChipsAndTheLoop) {
  // A write, 61h 1000, a second chip's write (ignored), 62h, an SN76489
  // write (skipped), a data block, 7Fh (16), the loop, a write, 63h, end.
  const Bytes data = {0x5A, 0x20, 0x01, 0x61, 0xE8, 0x03, 0xAA, 0x20, 0x02, 0x62, 0x50, 0x9F,
                      0x67, 0x66, 0x00, 0x03, 0x00, 0x00, 0x00, 1, 2, 3, 0x7F, 0x5A, 0xB0, 0x31, 0x63, 0x66};
  VgmSong v;
  std::string error;
  ASSERT_TRUE(ReadVgm(Vgm(data, 0x151, 3579545, 0, 0x80 + 23), &v, &error)) << error;
  ASSERT_EQ(v.writes.size(), 2u);
  EXPECT_EQ(v.writes[0].sample, 0u);
  EXPECT_EQ(v.writes[1].sample, 1000u + 735 + 16);
  EXPECT_EQ(v.writes[1].reg, 0xB0);
  EXPECT_EQ(v.total_samples, 1000u + 735 + 16 + 882);
  EXPECT_TRUE(v.loops);
  EXPECT_EQ(v.loop_sample, 1000u + 735 + 16);
  EXPECT_EQ(v.loop_write, 1u);
}

TEST(VgmRead, RefusesWithOneLine) {
  const Bytes tone = {0x5A, 0x20, 0x01, 0x62, 0x66};
  const struct {
    Bytes file;
    const char* says;
  } cases[] = {
      {Vgm(tone, 0x150), "VGM version 150h: the YM3812 is in VGM files from 1.51 on"},
      {Vgm(tone, 0x151, 0, 3579545), "this VGM is for the YM3526, not the YM3812: refused"},
      {Vgm(tone, 0x151, 0, 0), "this VGM has no YM3812"},
      {Vgm({0x5B, 0x20, 0x01, 0x66}), "this VGM writes a YM3526 (at offset 80h): refused"},
      {Vgm({0x5C, 0x20, 0x01, 0x66}), "this VGM writes a Y8950"},
      {Vgm({0x5A, 0x20, 0x01, 0x01, 0x66}), "unknown VGM command 01h at offset 83h"},
      {Vgm({0x5A, 0x20}), "the VGM data stops inside a command at offset 80h"},
      {Vgm({0x67, 0x66, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x66}), "runs past the end of the file"},
      {Bytes(0x80, 0), "not a VGM file"},
      {Bytes{'V', 'g', 'm', ' ', 0x51, 0x01}, "too short for a VGM file (6 bytes, the header is 64)"},
      {Bytes{0x1F, 0x8B, 0x08, 0x00, 0x01}, "the gzip stream is damaged or cut short"},
  };
  for (const auto& c : cases) {
    VgmSong v;
    std::string error;
    EXPECT_FALSE(ReadVgm(c.file, &v, &error)) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// A write at VGM sample t is made in the chip's period floor(t x 3,579,545 /
// 3,175,200); a period maps to the first VGM sample that comes back to it or
// later, and comes back at most one period late.
TEST(VgmRead, SamplesAndPeriods) {
  for (uint64_t p = 0; p < 400000; ++p) {
    const uint64_t t = VgmSampleOfPeriod(p);
    ASSERT_GE(PeriodOfVgmSample(t), p) << p;
    ASSERT_LE(PeriodOfVgmSample(t), p + 1) << p;
    if (t > 0) {
      ASSERT_LT(PeriodOfVgmSample(t - 1), p) << p;
    }
  }
  EXPECT_EQ(PeriodOfVgmSample(44100), 49715u);  // one second: 49,715.9 periods
  EXPECT_EQ(PeriodOfVgmSample(uint64_t{44100} * 3600 * 24), uint64_t{3579545} * 3600 * 24 / 72);
}

}  // namespace
