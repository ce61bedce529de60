#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "opl2/opl2.h"
#include "platform/machine_clock.h"
#include "platform/machines.h"
#include "platform/recording_sink.h"
#include "song/song_scan.h"
#include "tests/common/module_builder.h"
#include "tests/tools/tool_fixture.h"
#include "tools/commands.h"

namespace {

using Bytes = std::vector<uint8_t>;
using platform::RegisterWrite;

// What a small VGM reader makes of a file: header fields, every YM3812 write
// with the 44.1 kHz sample it falls on, the waits' sum, and the sample and
// write count at the loop offset.
struct Vgm {
  std::string ident;
  uint32_t eof_offset, version, gd3_offset, total_samples, loop_offset, loop_samples, data_offset, ym3812_clock;
  std::vector<RegisterWrite> writes;
  std::vector<uint64_t> write_samples;
  uint64_t wait_sum = 0;
  uint64_t samples_at_loop = 0;
  size_t writes_at_loop = 0;
  bool loop_on_a_command = false;
  bool ended = false;
  std::string bad;  // the first thing the reader did not understand
  std::vector<std::u16string> gd3;
};

uint32_t Le32(const Bytes& b, size_t at) {
  return at + 4 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24
                            : 0;
}

Vgm Read(const Bytes& b) {
  Vgm v;
  v.ident = std::string(b.begin(), b.begin() + 4);
  v.eof_offset = Le32(b, 0x04);
  v.version = Le32(b, 0x08);
  v.gd3_offset = Le32(b, 0x14);
  v.total_samples = Le32(b, 0x18);
  v.loop_offset = Le32(b, 0x1C);
  v.loop_samples = Le32(b, 0x20);
  v.data_offset = Le32(b, 0x34);
  v.ym3812_clock = Le32(b, 0x50);
  const size_t loop_at = v.loop_offset ? v.loop_offset + 0x1C : 0;
  size_t at = 0x34 + v.data_offset;
  while (at < b.size() && !v.ended && v.bad.empty()) {
    if (at == loop_at) {
      v.loop_on_a_command = true;
      v.samples_at_loop = v.wait_sum;
      v.writes_at_loop = v.writes.size();
    }
    const uint8_t op = b[at];
    if (op == 0x5A && at + 2 < b.size()) {
      v.writes.push_back({b[at + 1], b[at + 2]});
      v.write_samples.push_back(v.wait_sum);
      at += 3;
    } else if (op == 0x61 && at + 2 < b.size()) {
      v.wait_sum += b[at + 1] | b[at + 2] << 8;
      at += 3;
    } else if (op == 0x62 || op == 0x63) {
      v.wait_sum += op == 0x62 ? 735 : 882;
      ++at;
    } else if (op >= 0x70 && op <= 0x7F) {
      v.wait_sum += op - 0x70 + 1;
      ++at;
    } else if (op == 0x66) {
      v.ended = true;
    } else {
      v.bad = "command " + std::to_string(op) + " at " + std::to_string(at);
    }
  }
  size_t g = 0x14 + v.gd3_offset;
  if (g + 12 <= b.size() && std::string(b.begin() + g, b.begin() + g + 4) == "Gd3 ") {
    const size_t end = g + 12 + Le32(b, g + 8);
    std::u16string field;
    for (size_t i = g + 12; i + 1 < end && i + 1 < b.size(); i += 2) {
      const char16_t unit = static_cast<char16_t>(b[i] | b[i + 1] << 8);
      if (unit == 0) {
        v.gd3.push_back(field);
        field.clear();
      } else {
        field += unit;
      }
    }
  }
  return v;
}

// The chip's sample period a reader puts a write at VGM sample t in (44,100
// Hz against 3,579,545 / 72).
uint64_t PeriodOf(uint64_t t) { return t * 3579545 / (72 * 44100); }

// The first 44.1 kHz sample that a reader maps to the chip's period p or
// later: where a write the card delivers in period p goes.
uint64_t SampleOf(uint64_t p) {
  uint64_t t = p * 72 * 44100 / 3579545;
  while (PeriodOf(t) < p) ++t;
  return t;
}

// 44.1 kHz sample of tick k: where the machine clock raises it.
uint64_t TickSample(uint64_t k) { return SampleOf(platform::MachineClock::TickPosition(k)); }

// The engine's writes from Start through tick `ticks`, and the tick of each.
struct EngineRun {
  std::vector<RegisterWrite> writes;
  std::vector<uint64_t> ticks;
};

EngineRun RunEngine(const Bytes& module, uint64_t ticks) {
  ResetEngineState();
  platform::RecordingSink sink;
  platform::SteppedMachine machine(&sink);
  EngineStart(module.data(), module.size());
  EngineRun run;
  for (uint64_t t = 0; t <= ticks; ++t) {
    if (t > 0) machine.ticks.Raise(1);
    for (const RegisterWrite& w : sink.writes) {
      run.writes.push_back(w);
      run.ticks.push_back(t);
    }
    sink.Clear();
  }
  EngineCall(EngineCommand::Stop);
  ResetEngineState();
  return run;
}

// A song with an intro, a loop with a speed change and a break, notes, an
// instrument change, slides and level effects.
Bytes TestSong() {
  ModuleBuilder m(3);
  m.Instrument(0, {0x01, 0x02, 0x10, 0x08, 0xF2, 0xF3, 0x44, 0x55, 0x06, 0, 1, 0x30});
  m.Instrument(4, {0x21, 0x21, 0x00, 0x00, 0xF0, 0xF0, 0x0F, 0x0F, 0x01, 0, 0, 0x00});
  m.Order({0, 1, 2, 0x81});
  for (int r = 0; r < 64; r += 4) m.Cell(0, r, 0, static_cast<uint8_t>(40 + r / 4), 0x00);
  m.Cell(0, 8, 3, 0x80, 4).Cell(0, 9, 3, 30, 0x13).Cell(0, 12, 3, 0x7F, 0xA2);
  m.Cell(1, 0, 0, 49, 0xF3).Cell(1, 5, 1, 52, 0x21).Cell(1, 30, 8, 0, 0x01);
  m.Cell(2, 0, 2, 61, 0xC4).Cell(2, 2, 2, 0x7F, 0xF0).Cell(2, 40, 5, 25, 0x00);
  return m.Bytes();
}

TEST(Vgm, HeaderWaitsAndLoopMatchTheSong) {
  ScratchDir dir;
  const Bytes song = TestSong();
  dir.Write("My Song.hsc", song);
  const SongScan scan = ScanSong(song.data(), song.size(), 1 << 20);
  ASSERT_TRUE(scan.loops);
  const uint64_t pass = scan.loop_end_tick - scan.loop_start_tick;

  for (int loops : {1, 3}) {
    const std::string out = dir / ("song" + std::to_string(loops) + ".vgm");
    const RunResult r = RunTool(RunVgm, {"vgm", dir / "My Song.hsc", "-o", out, "--loops", std::to_string(loops)});
    ASSERT_EQ(r.code, 0) << r.err;
    const Bytes file = dir.Read("song" + std::to_string(loops) + ".vgm");
    const Vgm v = Read(file);
    const uint64_t loop_tick = scan.loop_start_tick + pass * (loops - 1);
    const uint64_t end_tick = loop_tick + pass;

    EXPECT_EQ(v.ident, "Vgm ");
    EXPECT_EQ(v.version, 0x151u);
    EXPECT_EQ(v.eof_offset, file.size() - 4);
    EXPECT_EQ(v.data_offset + 0x34, 0x80u);
    EXPECT_EQ(v.ym3812_clock, 3579545u);
    EXPECT_TRUE(v.bad.empty()) << v.bad;
    EXPECT_TRUE(v.ended);
    EXPECT_EQ(v.total_samples, TickSample(end_tick));
    EXPECT_EQ(v.wait_sum, v.total_samples);
    EXPECT_TRUE(v.loop_on_a_command);
    EXPECT_EQ(v.samples_at_loop, TickSample(loop_tick));
    EXPECT_EQ(v.loop_samples, TickSample(end_tick) - TickSample(loop_tick));
    ASSERT_GE(v.gd3.size(), 11u);
    EXPECT_EQ(v.gd3[0], u"My Song");
    EXPECT_EQ(v.gd3[9], u"hscplay");

    // The writes are the engine's, each where the card delivers it: write i
    // of the tick raised before the chip's sample T in period T + 2i.
    const EngineRun engine = RunEngine(song, end_tick - 1);
    ASSERT_EQ(v.writes, engine.writes);
    for (size_t i = 0, in_tick = 0; i < engine.ticks.size(); ++i) {
      in_tick = i > 0 && engine.ticks[i] == engine.ticks[i - 1] ? in_tick + 1 : 0;
      const uint64_t raised = engine.ticks[i] ? platform::MachineClock::TickPosition(engine.ticks[i]) : 0;
      ASSERT_EQ(v.write_samples[i], SampleOf(raised + 2 * in_tick)) << "write " << i;
    }
    size_t first_of_loop = 0;
    while (first_of_loop < engine.ticks.size() && engine.ticks[first_of_loop] < loop_tick) ++first_of_loop;
    EXPECT_EQ(v.writes_at_loop, first_of_loop);
  }
}

// A player that applies every write of a VGM sample at once (a batching
// renderer) still hears a note struck again: the engine keys the channel off
// and on in one tick, and the file has the two writes at different samples,
// as the card delivers them two periods apart. From a few samples after the
// key-on the note is a fresh one. The same writes bunched at their tick's
// sample, as a file timed by ticks would have them, strike nothing.
TEST(Vgm, ABatchingPlayerHearsANoteStruckAgain) {
  ScratchDir dir;
  ModuleBuilder m(1);
  // Carrier MULT 1 at full level, fast attack and release; modulator silent.
  m.Instrument(0, {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0, 0x0F, 0x0F, 0x00, 0, 0, 0x00});
  m.Order({0, 0x80}).Cell(0, 0, 0, 49, 0x00).Cell(0, 7, 0, 49, 0x00);
  dir.Write("again.hsc", m.Bytes());
  ASSERT_EQ(RunTool(RunVgm, {"vgm", dir / "again.hsc", "-o", dir / "again.vgm"}).code, 0);
  const Vgm v = Read(dir.Read("again.vgm"));
  ASSERT_TRUE(v.bad.empty()) << v.bad;

  // The second note's key-off and key-on: the last two B0h writes with the
  // key going off and on, in the tick of row 7.
  size_t off = 0, on = 0;
  for (size_t i = 1; i < v.writes.size(); ++i)
    if (v.writes[i].reg == 0xB0 && (v.writes[i].value & 0x20)) on = i;
  for (size_t i = 0; i < on; ++i)
    if (v.writes[i].reg == 0xB0 && !(v.writes[i].value & 0x20)) off = i;
  ASSERT_GT(off, 0u);
  ASSERT_LT(v.write_samples[off], v.write_samples[on]) << "key-off and key-on at one sample";
  ASSERT_LT(v.write_samples[on] - v.write_samples[off], 44100 / 18) << "in one tick";

  // Renders the writes, every write of one sample in one period; `skip`
  // leaves a write out, `bunch` moves the writes of [bunch, on] to the
  // sample of write `bunch`.
  auto batch = [&](size_t skip, size_t bunch) {
    opl2::Chip chip;
    const uint64_t length = PeriodOf(v.total_samples);
    std::vector<int32_t> sum(length);
    size_t next = 0;
    uint64_t done = 0;
    while (done < length) {
      uint64_t until = length;
      for (; next < v.writes.size(); ++next) {
        if (next == skip) continue;
        const uint64_t t = next >= bunch && next <= on ? v.write_samples[bunch] : v.write_samples[next];
        if (PeriodOf(t) > done) {
          until = PeriodOf(t);
          break;
        }
        chip.WriteRegisterAt(done, v.writes[next].reg, v.writes[next].value);
      }
      chip.RenderChip(nullptr, sum.data() + done, until - done);
      done = until;
    }
    return sum;
  };
  const uint64_t struck = PeriodOf(v.write_samples[on]);
  auto after = [&](const std::vector<int32_t>& x) {
    return std::vector<int32_t>(x.begin() + static_cast<ptrdiff_t>(struck + 6),
                                x.begin() + static_cast<ptrdiff_t>(struck + 1000));
  };
  size_t first_on = 0;
  while (!(v.writes[first_on].reg == 0xB0 && (v.writes[first_on].value & 0x20))) ++first_on;
  const std::vector<int32_t> fresh = after(batch(first_on, SIZE_MAX));  // the first note never keyed
  EXPECT_GT(*std::max_element(fresh.begin(), fresh.end()), 3000);
  EXPECT_EQ(after(batch(SIZE_MAX, SIZE_MAX)), fresh);
  EXPECT_NE(after(batch(SIZE_MAX, off)), fresh);
}

// A long wait (speed 16 rows, no writes for many ticks) is split into 61h
// waits that add up exactly.
TEST(Vgm, LongQuietStretchesAddUpExactly) {
  ScratchDir dir;
  ModuleBuilder m(1);
  m.Order({0, 0x80}).Cell(0, 0, 0, 49, 0xFF);
  dir.Write("slow.hsc", m.Bytes());
  const RunResult r = RunTool(RunVgm, {"vgm", dir / "slow.hsc", "-o", dir / "slow.vgm"});
  ASSERT_EQ(r.code, 0) << r.err;
  const Vgm v = Read(dir.Read("slow.vgm"));
  EXPECT_TRUE(v.bad.empty()) << v.bad;
  EXPECT_EQ(v.total_samples, TickSample(1 + 64 * 16));
  EXPECT_EQ(v.wait_sum, v.total_samples);
  EXPECT_EQ(v.samples_at_loop, TickSample(1));
}

// Every header field is 32 bits. An all-zero module loops every 32,768 ticks
// (30 minutes): 60 passes are 4,762,261,435 samples, which the total-samples
// field cannot count, so nothing is written.
TEST(Vgm, AFileWhoseSamplesPassThirtyTwoBitsIsRefused) {
  ScratchDir dir;
  dir.Write("zero.hsc", Bytes(kPatternBase, 0));
  RunResult r = RunTool(RunVgm, {"vgm", dir / "zero.hsc", "-o", dir / "zero.vgm", "--loops", "60"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "hsctool vgm: the song with 60 passes lasts " + std::to_string(TickSample(1 + 60 * 32768)) +
                " samples; a VGM file counts at most 4294967295 "
            "(27 hours)\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"zero.hsc"});

  r = RunTool(RunVgm, {"vgm", dir / "zero.hsc", "-o", dir / "zero.vgm", "--loops=2"});
  ASSERT_EQ(r.code, 0) << r.err;
  const Vgm v = Read(dir.Read("zero.vgm"));
  EXPECT_TRUE(v.bad.empty()) << v.bad;
  EXPECT_EQ(v.total_samples, TickSample(1 + 2 * 32768));
  EXPECT_EQ(v.wait_sum, v.total_samples);
}

// The file can go where no seek reaches (a pipe, -o /dev/stdout): its header
// comes first, whole; the summary goes to stderr, not into the data.
TEST(Vgm, ToAPipeTheFileIsWholeAndTheSummaryOnStderr) {
  ScratchDir dir;
  dir.Write("song.hsc", TestSong());
  ASSERT_EQ(RunTool(RunVgm, {"vgm", dir / "song.hsc", "-o", dir / "disk.vgm", "--loops", "2"}).code, 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ChildRun child(RunVgm, {"vgm", dir / "song.hsc", "-o", "/dev/stdout", "--loops", "2"}, dir / "err.txt", [&] {
    dup2(ends[1], 1);
    close(ends[0]);
  });
  close(ends[1]);
  std::string piped;
  char block[4096];
  for (ssize_t n; (n = read(ends[0], block, sizeof block)) > 0;) piped.append(block, static_cast<size_t>(n));
  close(ends[0]);
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const Bytes disk = dir.Read("disk.vgm");
  EXPECT_TRUE(Bytes(piped.begin(), piped.end()) == disk) << piped.size() << " bytes against " << disk.size();
  const Bytes err = dir.Read("err.txt");
  EXPECT_EQ(std::string(err.begin(), err.end()).rfind("/dev/stdout: ", 0), 0u);
}

TEST(Vgm, MistakesGiveOneLineAndLeaveNoFile) {
  ScratchDir dir;
  dir.Write("song.hsc", ModuleBuilder(1).Order({0, 0x80}).Bytes());
  dir.Write("big.hsc", Bytes(65536, 0));
  const std::vector<std::vector<std::string>> runs = {
      {"vgm"},
      {"vgm", dir / "song.hsc"},
      {"vgm", dir / "song.hsc", "-o", dir / "x.vgm", "--loops", "0"},
      {"vgm", dir / "song.hsc", "-o", dir / "x.vgm", "--loops", "two"},
      {"vgm", dir / "song.hsc", "-o", dir / "x.vgm", "--loops"},
      {"vgm", dir / "song.hsc", "-o", dir / "x.vgm", "--rate", "44100"},
      {"vgm", dir / "missing.hsc", "-o", dir / "x.vgm"},
      {"vgm", dir / "big.hsc", "-o", dir / "x.vgm"},
      {"vgm", dir / "song.hsc", "-o", dir / "no/folder/x.vgm"},
      {"vgm", dir / "song.hsc", "-o", "/dev/full"},
  };
  for (const auto& args : runs) {
    const RunResult r = RunTool(RunVgm, args);
    EXPECT_EQ(r.code, 1) << args.back();
    EXPECT_EQ(r.err.rfind("hsctool vgm: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"big.hsc", "song.hsc"}));
}

// A module of fewer bytes than its tables plays (bytes past the end read as
// 0), as in the player; so it converts.
TEST(Vgm, ShortModulesConvert) {
  ScratchDir dir;
  dir.Write("empty.hsc", Bytes{});
  dir.Write("cut.hsc", ModuleBuilder(1).Order({0, 0x80}).Resize(1540).Bytes());
  for (const char* name : {"empty.hsc", "cut.hsc"}) {
    const RunResult r = RunTool(RunVgm, {"vgm", dir / name, "-o", dir / "out.vgm"});
    ASSERT_EQ(r.code, 0) << name << r.err;
    EXPECT_TRUE(Read(dir.Read("out.vgm")).ended) << name;
  }
}

}  // namespace
