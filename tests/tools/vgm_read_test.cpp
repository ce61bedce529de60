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
#include "tools/play_session.h"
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
          uint32_t loop_offset = 0, uint32_t total = 0) {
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
  put(0x18, total);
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
  EXPECT_EQ(v.warnings, std::vector<std::string>());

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
  ASSERT_TRUE(StartsLikeVgm(Gzip(file)));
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

// Waits of 1 to 16 samples in an order that deflate cannot shrink much.
Bytes Noise(size_t n) {
  Bytes b(n);
  uint32_t x = 1;
  for (uint8_t& c : b) c = static_cast<uint8_t>(0x70 | ((x = x * 1103515245 + 12345) >> 28));
  b.push_back(0x66);
  return b;
}

Bytes CutShort(Bytes b) {
  b.resize(b.size() / 2);
  return b;
}

TEST(VgmRead, RefusesWithOneLine) {
  const Bytes tone = {0x5A, 0x20, 0x01, 0x62, 0x66};
  {
    Bytes inside = Vgm(tone);
    inside[0x34] = 4;  // data from 38h
    VgmSong v;
    std::string error;
    EXPECT_FALSE(ReadVgm(inside, &v, &error));
    EXPECT_EQ(error, "the VGM file's data offset (38h) lies inside its header");
  }
  const struct {
    Bytes file;
    const char* says;
  } cases[] = {
      {Vgm(tone, 0x150), "VGM version 1.50: the YM3812 is in VGM files from 1.51 on"},
      {Vgm(tone, 0xFFFFFFFF), "not a VGM file (its version field FFFFFFFFh is no VGM version)"},
      {Vgm(tone, 0x1A0), "not a VGM file (its version field 000001A0h is no VGM version)"},
      {Vgm(tone, 0x151, 1), "this VGM's YM3812 runs at 1 Hz, more than an octave from the 3579545 Hz"},
      {Vgm(tone, 0x151, 1073741823), "runs at 1073741823 Hz, more than an octave"},
      {Vgm(tone, 0x151, 1789772), "runs at 1789772 Hz, more than an octave"},
      {Vgm(tone, 0x151, 0x80000000), "this VGM has no YM3812 (its clock field is 80000000h)"},
      {Vgm(tone, 0x151, 0, 3579545), "this VGM is for the YM3526, not the YM3812: refused"},
      {Vgm(tone, 0x151, 0, 0), "this VGM has no YM3812"},
      {Vgm({0x5B, 0x20, 0x01, 0x66}), "this VGM writes a YM3526 (at offset 80h): refused"},
      {Vgm({0x5C, 0x20, 0x01, 0x66}), "this VGM writes a Y8950"},
      {Vgm({0x5A, 0x20, 0x01, 0x01, 0x66}), "unknown VGM command 01h at offset 83h"},
      {Vgm({0x5A, 0x20}), "the VGM data stops inside a command at offset 80h"},
      {Vgm({0x67, 0x66, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x66}), "runs past the end of the file"},
      {Bytes(0x80, 0), "not a VGM file"},
      {Bytes{'V', 'g', 'm', ' ', 0x51, 0x01}, "not a VGM file (it is too short for a VGM header (6 bytes of 64))"},
      {Bytes{0x1F, 0x8B, 0x08, 0x00, 0x01}, "not a VGM file (it starts as a gzip stream does, but does not inflate"},
      {Gzip(Bytes(100, 7)), "not a VGM file (it is a gzip stream, but what it inflates to is no VGM file: it does "
                            "not start with 'Vgm ')"},
      {CutShort(Gzip(Vgm(Noise(30000)))), "the gzip stream is damaged or cut short"},
  };
  for (const auto& c : cases) {
    VgmSong v;
    std::string error;
    EXPECT_FALSE(ReadVgm(c.file, &v, &error)) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// What plays but is odd is read with one warning each: header fields changed
// in our own export one at a time, and writes to chips it does not play.
TEST(VgmRead, WarnsOfWhatPlaysButIsOdd) {
  ScratchDir dir;
  dir.Write("song.hsc", Song());
  ASSERT_EQ(RunTool(RunVgm, {"vgm", dir / "song.hsc", "-o", dir / "song.vgm"}).code, 0);
  const Bytes base = dir.Read("song.vgm");
  auto put = [](Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  auto get = [&base](size_t at) {
    return uint32_t{base[at]} | base[at + 1] << 8 | base[at + 2] << 16 | uint32_t{base[at + 3]} << 24;
  };
  const uint32_t gd3 = 0x14 + get(0x14);
  const struct {
    Bytes file;
    std::string says;  // "": no warning
  } cases[] = {
      {base, ""},
      {put(base, 0x50, 3580000), ""},  // 0.013 % off: the same crystal
      {put(base, 0x50, 3579545 | 0x40000000),
       "this VGM is for two YM3812s (bit 30 of the clock field); the second chip's 0 writes are not played"},
      {put(base, 0x50, 3579545 | 0x80000000), "bit 31 of the YM3812's clock field is set, which means nothing for it"},
      {put(base, 0x50, 4000000),
       "this VGM's YM3812 runs at 4000000 Hz; played at 3579545 Hz it sounds 1.9 semitones lower"},
      {put(base, 0x50, 3000000), "played at 3579545 Hz it sounds 3.1 semitones higher"},
      {put(base, 0x08, 0x180), "VGM version 1.80 is newer than 1.72, the latest this reader knows; read as 1.72"},
      {put(base, 0x04, 0), "the header's end-of-file offset gives 4 bytes, the file holds"},
      {Bytes(base.begin(), base.begin() + gd3), "the file holds " + std::to_string(gd3) + ": it may be cut short"},
      {put(base, 0x18, get(0x18) + 1),
       "the header gives " + std::to_string(get(0x18) + 1) + " samples, the waits add up to "},
      {put(base, 0x20, get(0x20) + 1), "the header gives a loop of " + std::to_string(get(0x20) + 1) + " samples"},
      {put(base, 0x1C, gd3 - 0x1C), "points past the data: played without a loop"},
      {put(Vgm({0x5A, 0x20, 0x01, 0x61, 0x00, 0x10, 0x5A, 0x20, 0x01, 0x62, 0x66}, 0x151, 3579545, 0, 0x80 + 4,
               4096 + 735),
           0x20, 735),
       "the loop offset (84h) points inside a command; the loop starts at the next"},
      {Vgm({0x5A, 0x20, 0x01, 0xAA, 0x20, 0x01, 0x62, 0x66}, 0x151, 3579545, 0, 0, 735),
       "this VGM writes a second YM3812; the second chip's 1 writes are not played"},
      {Vgm({0x5A, 0x20, 0x01, 0x50, 0x9F, 0xB4, 0x00, 0x01, 0x62, 0x66}, 0x151, 3579545, 0, 0, 735),
       "the writes to other chips (2) are not played"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    VgmSong v;
    std::string error;
    ASSERT_TRUE(ReadVgm(c.file, &v, &error)) << error;
    if (c.says.empty()) {
      EXPECT_EQ(v.warnings, std::vector<std::string>());
      continue;
    }
    ASSERT_EQ(v.warnings.size(), 1u) << testing::PrintToString(v.warnings);
    EXPECT_NE(v.warnings[0].find(c.says), std::string::npos) << v.warnings[0];
  }
}

// A file is a VGM file by its header (or a gzip stream that inflates to
// one); a module whose first bytes happen to be "Vgm " or 1F 8B (instrument
// 0's carrier with KSR and multiple 15, its modulator with tremolo and
// multiple 11) is a module to every command, and info says which it took.
TEST(VgmRead, AVgmFileIsToldByItsHeaderAndAModuleByTheRest) {
  ScratchDir dir;
  dir.Write("song.hsc", Song());
  ASSERT_EQ(RunTool(RunVgm, {"vgm", dir / "song.hsc", "-o", dir / "song.vgm"}).code, 0);
  dir.Write("song.vgz", Gzip(dir.Read("song.vgm")));
  const struct {
    const char* name;
    Bytes first;
    const char* why;
  } modules[] = {
      {"gzip.hsc", {0x1F, 0x8B, 0x08, 0x00}, "it starts as a gzip stream does, but does not inflate"},
      // Instrument 0's bytes 8-11 are read as the version.
      {"magic.hsc", {'V', 'g', 'm', ' '}, "its version field 30010006h is no VGM version"},
  };
  for (const auto& m : modules) {
    SCOPED_TRACE(m.name);
    Bytes module = Song();
    std::copy(m.first.begin(), m.first.end(), module.begin());
    dir.Write(m.name, module);
    const std::string path = dir / m.name;
    const RunResult text = RunTool(RunInfo, {"info", path});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out.rfind(path + ": " + std::to_string(module.size()) + " bytes, an HSC module\nnot a VGM file: " +
                                 m.why, 0), 0u) << text.out;
    const RunResult json = RunTool(RunInfo, {"info", path, "--json"});
    EXPECT_NE(json.out.find("\"format\":\"hsc\",\"not_vgm\":\"" + std::string(m.why)), std::string::npos) << json.out;
    const RunResult render = RunTool(RunRender, {"render", path, "-o", dir / "out.wav", "--seconds", "1"});
    EXPECT_EQ(render.code, 0) << render.err;
    for (std::vector<std::string> args : {std::vector<std::string>{"vgm", path, "-o", dir / "out.vgm"},
                                          {"decompose", path, "-o", dir / "out.txt"}, {"regdump", path}})
      EXPECT_EQ(RunTool(args[0] == "vgm" ? RunVgm : args[0] == "decompose" ? RunDecompose : RunRegdump, args).code, 0)
          << args[0];
  }
  // The files that are VGM files: info reads them so, the module commands
  // refuse them in one line.
  for (const char* name : {"song.vgm", "song.vgz"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    EXPECT_NE(RunTool(RunInfo, {"info", path, "--json"}).out.find("\"format\":\"vgm\""), std::string::npos);
    const struct {
      int (*run)(int, char**);
      std::vector<std::string> args;
    } refused[] = {{RunVgm, {"vgm", path, "-o", dir / "out.vgm"}},
                   {RunDecompose, {"decompose", path}},
                   {RunRegdump, {"regdump", path}}};
    for (const auto& r : refused) {
      const RunResult got = RunTool(r.run, r.args);
      EXPECT_EQ(got.code, 1) << r.args[0];
      EXPECT_EQ(got.out, "") << r.args[0];
      EXPECT_EQ(got.err, "hsctool " + r.args[0] + ": '" + path + "' is a VGM file, not an HSC module\n");
    }
  }
}

// A VGM song is played whole for as long as a module's loop is looked for
// (two hours); a longer one is refused in one line, --seconds renders a
// part, info tells its length with a warning and play skips it.
TEST(VgmRead, AVgmLongerThanTheScanLimitIsRefusedButInPart) {
  ScratchDir dir;
  const auto waits = [](double seconds) {
    Bytes data;
    for (uint64_t left = static_cast<uint64_t>(seconds * 44100); left > 0;) {
      const uint64_t n = std::min<uint64_t>(left, 65535);
      data.insert(data.end(), {0x61, uint8_t(n), uint8_t(n >> 8)});
      left -= n;
    }
    data.push_back(0x66);
    return Vgm(data, 0x151, 3579545, 0, 0, static_cast<uint32_t>(seconds * 44100));
  };
  dir.Write("long.vgz", Gzip(waits(7201)));
  dir.Write("fits.vgm", waits(7200));
  const std::string path = dir / "long.vgz";
  const RunResult render = RunTool(RunRender, {"render", path, "-o", dir / "out.wav"});
  EXPECT_EQ(render.code, 1);
  EXPECT_EQ(render.err, "hsctool render: '" + path + "' lasts 7201.00 s, longer than the two hours the tools play of a "
                        "VGM file; --seconds renders part of it\n");
  EXPECT_EQ(RunTool(RunRender, {"render", path, "-o", dir / "out.wav", "--seconds", "1"}).code, 0);
  const RunResult info = RunTool(RunInfo, {"info", path});
  EXPECT_EQ(info.code, 0);
  EXPECT_NE(info.out.find("length: 7201.00 s, no loop\nwarning: it lasts longer than the two hours"), std::string::npos)
      << info.out;
  EXPECT_NE(RunTool(RunInfo, {"info", dir / "fits.vgm"}).out.find("no warnings"), std::string::npos);
  PlaySession session({path}, PlaySettings());
  EXPECT_FALSE(session.Begin());
  EXPECT_EQ(session.TakeMessages(),
            std::vector<std::string>{"'" + path + "' lasts 7201.00 s, longer than the two hours the tools play of a "
                                     "VGM file; skipped"});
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
