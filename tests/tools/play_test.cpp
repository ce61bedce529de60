// hsctool play's session against a scripted clock: the test pulls the
// samples the audio output would pull and presses the keys in between, and
// compares what comes out with what hsctool render --raw writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <functional>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "platform/audio/output.h"
#include "platform/machine_clock.h"
#include "song/release_tail.h"
#include "song/release_tail.h"
#include "tests/audio/signal.h"
#include "tests/common/module_builder.h"
#include "tests/tools/tool_fixture.h"
#include "tools/commands.h"
#include "song/units.h"
#include "tools/play_session.h"
#include "tools/play_status.h"

namespace {

using platform::MachineClock;
constexpr double kRate = opl2::kNativeRate;

// An intro (pattern 0) and a loop (pattern 1, order position 1), each 128
// ticks at speed 2 (7.03 s), a note on channel 0 every 8 rows and a second
// voice in the loop, so that every stretch sounds different.
std::vector<uint8_t> IntroAndLoop() {
  ModuleBuilder m(2);
  m.Instrument(0, {0x21, 0x21, 0x00, 0x3F, 0xF4, 0xF0, 0x25, 0x0F, 0x00, 0x00, 0x00, 0x00});
  m.Instrument(1, {0x01, 0x02, 0x10, 0x08, 0xF4, 0xF3, 0x36, 0x25, 0x0C, 1, 2, 0x30});
  m.Order({0, 1, 0x81});
  for (int row = 0; row < 64; row += 8) {
    m.Cell(0, row, 0, static_cast<uint8_t>(30 + row / 4), 0x00);
    m.Cell(1, row, 0, static_cast<uint8_t>(50 - row / 4), 0x00);
    m.Cell(1, row + 4, 1, static_cast<uint8_t>(20 + row / 8), 0x00);
  }
  m.Cell(1, 0, 1, 0x80, 0x01);  // instrument 1 on channel 1
  return m.Bytes();
}
const uint64_t kLoopStart = 129, kLoopTicks = 128;

std::vector<int16_t> ReadWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::vector<int16_t> s(static_cast<size_t>(info.frames));
  sf_read_short(f, s.data(), info.frames);
  sf_close(f);
  return s;
}

class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("song.hsc", IntroAndLoop());
    song_ = dir_ / "song.hsc";
  }
  // What render --raw (or, coupled, render) writes for the song with these
  // options.
  std::vector<int16_t> Render(std::vector<std::string> options, bool coupled = false) {
    std::vector<std::string> args = {"render", song_, "-o", dir_ / "render.wav"};
    if (!coupled) args.push_back("--raw");
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = RunTool(RunRender, args);
    EXPECT_EQ(r.code, 0) << r.err;
    return ReadWav(dir_ / "render.wav");
  }
  static PlaySettings Raw(uint64_t loops = 2) {
    PlaySettings s;
    s.loops = loops;
    s.output.ac_coupling = false;
    return s;
  }
  static std::vector<int16_t> Pull(PlaySession& session, size_t n) {
    std::vector<int16_t> out(n);
    session.Pull(out.data(), n);
    return out;
  }
  static std::vector<int16_t> Slice(const std::vector<int16_t>& s, uint64_t from, size_t n) {
    return {s.begin() + static_cast<ptrdiff_t>(from), s.begin() + static_cast<ptrdiff_t>(from + n)};
  }
  ScratchDir dir_;
  std::string song_;
};

// Pulled in pieces of odd sizes until the song ends, the session gives what
// render --loops N writes, sample for sample, and ends where it ends.
TEST_F(PlayTest, LoopsAndFadeEndWhereRenderEnds) {
  struct Case {
    uint64_t loops;
    double fade;
    unsigned tempo;
  };
  for (const Case c : {Case{1, 3, 100}, Case{2, 3, 100}, Case{3, 0.5, 100}, Case{2, 3, 60}, Case{1, 1, 315}}) {
    SCOPED_TRACE(c.loops);
    SCOPED_TRACE(c.tempo);
    const std::vector<int16_t> rendered = Render(
        {"--loops", std::to_string(c.loops), "--fade", std::to_string(c.fade), "--tempo", std::to_string(c.tempo)});
    PlaySettings settings = Raw(c.loops);
    settings.fade = c.fade;
    settings.tempo = c.tempo;
    PlaySession session({song_}, settings);
    ASSERT_TRUE(session.Begin());
    // Until the music's end the tail counts as its shortest, the steps of a
    // tenth of a second; then as long as it plays.
    const uint64_t music = MachineClock::TickPosition(kLoopStart + c.loops * kLoopTicks + 64, c.tempo);
    EXPECT_EQ(session.Status().total, music + 2 * ReleaseTail::kStep);
    std::vector<int16_t> played;
    for (size_t piece = 1; played.size() < rendered.size() + 100000; piece = piece * 7 % 5003 + 1) {
      std::vector<int16_t> got = Pull(session, piece);
      played.insert(played.end(), got.begin(), got.end());
      if (!session.Update()) break;
    }
    EXPECT_FALSE(session.Update()) << "the list is done";
    ASSERT_GE(played.size(), rendered.size());
    EXPECT_EQ(Slice(played, 0, rendered.size()), rendered);
    // After the end only silence (the output keeps pulling until it stops).
    for (size_t i = rendered.size(); i < played.size(); ++i) ASSERT_EQ(played[i], 0) << i;
    const PlayStatus st = session.Status();
    EXPECT_EQ(st.total, rendered.size());
    EXPECT_EQ(st.position, rendered.size());
    EXPECT_EQ(st.tempo, c.tempo);
  }
}

// [ and ] play the whole song at another tempo from the same point of the
// music: the position scales by the two tempos, what follows is what
// render --tempo has there, and the length follows; also during the fade,
// and with the song's loop played for ever.
TEST_F(PlayTest, TempoKeysPlayTheSongAtTheNewTempoFromTheSamePoint) {
  for (const bool forever : {false, true}) {
    SCOPED_TRACE(forever ? "forever" : "two loops");
    // Rendered first: one machine at a time.
    std::map<unsigned, std::vector<int16_t>> rendered;
    for (const unsigned tempo : {100u, 105u, 110u})
      rendered[tempo] = Render({forever ? "--seconds" : "--loops", forever ? "40" : "2", "--tempo", std::to_string(tempo)});
    PlaySettings settings = Raw(2);
    settings.forever = forever;
    PlaySession session({song_}, settings);
    ASSERT_TRUE(session.Begin());
    struct Step {
      PlayKey key;
      unsigned tempo;
      uint64_t at;  // where it is played to first, at the tempo before
    };
    const Step steps[] = {{PlayKey::Faster, 105, 100000},
                          {PlayKey::Faster, 110, 300001},
                          {PlayKey::Slower, 105, 500000},
                          {PlayKey::Slower, 100, MachineClock::TickPosition(kLoopStart + 2 * kLoopTicks + 20, 105)}};
    unsigned tempo = 100;
    for (const Step& s : steps) {
      SCOPED_TRACE(s.tempo);
      const uint64_t before = session.Status().position;
      ASSERT_LE(before, s.at);
      Pull(session, static_cast<size_t>(s.at - before));
      session.Act(s.key);
      const uint64_t to = (s.at * tempo + s.tempo / 2) / s.tempo;
      tempo = s.tempo;
      const PlayStatus st = session.Status();
      EXPECT_EQ(st.tempo, tempo);
      EXPECT_EQ(st.position, to);
      EXPECT_EQ(st.total, forever ? UINT64_MAX
                                  : MachineClock::TickPosition(kLoopStart + 2 * kLoopTicks + 64, tempo) +
                                        2 * ReleaseTail::kStep);
      EXPECT_EQ(Pull(session, 3000), Slice(rendered[tempo], to, 3000));
    }
  }
  // At the ends of 25 to 400 the keys change nothing.
  for (const auto& [tempo, key] : {std::pair{400u, PlayKey::Faster}, std::pair{25u, PlayKey::Slower}}) {
    PlaySettings settings = Raw();
    settings.tempo = tempo;
    PlaySession session({song_}, settings);
    ASSERT_TRUE(session.Begin());
    Pull(session, 1000);
    session.Act(key);
    EXPECT_EQ(session.Status().tempo, tempo);
    EXPECT_EQ(session.Status().position, 1000u);
  }
}

// Pause stops the machine: pulls give silence and move neither the sample
// count nor the ticks; after it the music goes on from the same sample.
TEST_F(PlayTest, PauseAdvancesNothing) {
  const std::vector<int16_t> rendered = Render({});
  PlaySession session({song_}, Raw());
  ASSERT_TRUE(session.Begin());
  std::vector<int16_t> played = Pull(session, 100000);
  const PlayStatus before = session.Status();
  ASSERT_TRUE(session.Act(PlayKey::Pause));
  EXPECT_TRUE(session.Status().paused);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Pull(session, 4096), std::vector<int16_t>(4096, 0));
  std::vector<int16_t> none(1000);
  session.Pull(nullptr, 1000000);  // the null output pulls time only
  const PlayStatus during = session.Status();
  EXPECT_EQ(during.position, before.position);
  EXPECT_EQ(during.row, before.row);
  EXPECT_EQ(during.order, before.order);
  session.Act(PlayKey::Pause);
  std::vector<int16_t> after = Pull(session, 50000);
  played.insert(played.end(), after.begin(), after.end());
  EXPECT_EQ(played, Slice(rendered, 0, played.size()));
}

// A seek by time replays to the exact sample: what follows is what render
// has at that time, forward or back (from a checkpoint of the machine or
// from the start), by 5 or 60 seconds, paused or not, with the AC coupling
// or without.
TEST_F(PlayTest, ASeekLandsOnTheSampleRenderHasThere) {
  for (const bool coupled : {false, true}) {
  SCOPED_TRACE(coupled ? "coupled" : "raw");
  const std::vector<int16_t> rendered = Render({"--loops", "12"}, coupled);
  PlaySettings settings = Raw(12);
  settings.output.ac_coupling = coupled;
  PlaySession session({song_}, settings);
  ASSERT_TRUE(session.Begin());
  const int64_t five = std::llround(5 * kRate), sixty = std::llround(60 * kRate);
  struct Step {
    PlayKey key;
    int64_t moves;
  };
  const Step steps[] = {{PlayKey::Forward5, five},  {PlayKey::Forward60, sixty}, {PlayKey::Back5, -five},
                        {PlayKey::Back60, -sixty},  {PlayKey::Back60, -sixty},   {PlayKey::Forward5, five}};
  int64_t at = 12345;
  Pull(session, static_cast<size_t>(at));
  for (const Step& s : steps) {
    SCOPED_TRACE(static_cast<int>(s.key));
    session.Act(s.key);
    at = std::max<int64_t>(0, at + s.moves);
    EXPECT_EQ(session.Status().position, static_cast<uint64_t>(at));
    EXPECT_EQ(Pull(session, 3000), Slice(rendered, static_cast<uint64_t>(at), 3000));
    at += 3000;
  }
  // Paused, a seek moves the position and plays nothing until resumed.
  session.Act(PlayKey::Pause);
  session.Act(PlayKey::Forward5);
  at += five;
  EXPECT_EQ(Pull(session, 100), std::vector<int16_t>(100, 0));
  session.Act(PlayKey::Pause);
  EXPECT_EQ(Pull(session, 3000), Slice(rendered, static_cast<uint64_t>(at), 3000));
  // Far on, then back a little: from the checkpoint before, not the start.
  session.SeekTo(static_cast<uint64_t>(75 * kRate));
  session.Act(PlayKey::Back5);
  at = static_cast<int64_t>(static_cast<uint64_t>(75 * kRate)) - five;
  EXPECT_EQ(Pull(session, 3000), Slice(rendered, static_cast<uint64_t>(at), 3000));
  // Past the end the song is over; back from there (before the next Update
  // moves on) it plays again.
  session.SeekBy(3600);
  EXPECT_EQ(Pull(session, 100), std::vector<int16_t>(100, 0));
  session.SeekTo(1000);
  EXPECT_EQ(Pull(session, 3000), Slice(rendered, 1000, 3000));
  session.SeekBy(3600);
  EXPECT_FALSE(session.Update());
  }
}

// A start far into the song goes in steps: Begin and each Update take one
// (at most 84 s of the song replayed), the status tells where the seek
// goes, the output gets silence on the way, and the session may end at any
// step (q). Where it gets, the song sounds as render has it there.
TEST_F(PlayTest, AFarStartGoesInStepsThatShowAndStop) {
  PlaySettings far = Raw();
  far.forever = true;
  far.start = 86399;
  {
    PlaySession session({song_}, far);
    ASSERT_TRUE(session.Begin());
    uint64_t last = 0;
    for (int step = 0; step < 3; ++step) {
      const PlayStatus st = session.Status();
      EXPECT_TRUE(st.seeking);
      EXPECT_EQ(st.seek_target, static_cast<uint64_t>(std::llround(86399 * kRate)));
      EXPECT_GT(st.position, last);
      EXPECT_LE(st.position, last + (uint64_t{1} << 22));
      EXPECT_EQ(Pull(session, 1000), std::vector<int16_t>(1000, 0));
      last = st.position;
      EXPECT_TRUE(session.Update());
    }
  }
  const std::vector<int16_t> rendered = Render({"--seconds", "262"});
  far.start = 250;
  PlaySession session({song_}, far);
  ASSERT_TRUE(session.Begin());
  int steps = 1;
  for (; session.Seeking(); ++steps) session.Update();
  EXPECT_EQ(steps, 3);
  const uint64_t at = static_cast<uint64_t>(std::llround(250 * kRate));
  EXPECT_EQ(session.Status().position, at);
  EXPECT_FALSE(session.Status().seeking);
  EXPECT_EQ(Pull(session, 5000), Slice(rendered, at, 5000));
}

// , and . move by order position: to the tick that reads row 0 of the
// previous or next pattern, also in later passes of the loop.
TEST_F(PlayTest, OrderPositionKeysLandOnPatternStarts) {
  const std::vector<int16_t> rendered = Render({"--loops", "4"});
  PlaySession session({song_}, Raw(4));
  ASSERT_TRUE(session.Begin());
  Pull(session, 5000);  // in the intro (pattern 0, ticks 1 to 128)
  struct Step {
    PlayKey key;
    uint64_t tick;  // the pattern start it lands on
  };
  const Step steps[] = {{PlayKey::NextPosition, kLoopStart},
                        {PlayKey::NextPosition, kLoopStart + kLoopTicks},
                        {PlayKey::NextPosition, kLoopStart + 2 * kLoopTicks},
                        {PlayKey::PreviousPosition, kLoopStart + kLoopTicks},
                        {PlayKey::PreviousPosition, kLoopStart},
                        {PlayKey::PreviousPosition, 1},
                        {PlayKey::PreviousPosition, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.tick);
    session.Act(s.key);
    const uint64_t at = MachineClock::TickPosition(s.tick);
    EXPECT_EQ(session.Status().position, at);
    EXPECT_EQ(Pull(session, 2000), Slice(rendered, at, 2000));
    EXPECT_EQ(session.Status().order, s.tick == 1 ? 0 : 1);
  }
}

// l turns the fade off (the song then plays as a --seconds render, never
// fading) and on again at the end of the pass playing; also once the fade
// has begun in the engine.
TEST_F(PlayTest, ForeverTogglesTheFade) {
  const std::vector<int16_t> endless = Render({"--seconds", "60"});
  PlaySession session({song_}, Raw(1));
  ASSERT_TRUE(session.Begin());
  // Into the fade of the one planned pass (FadeOut before tick 257).
  const uint64_t fading = MachineClock::TickPosition(kLoopStart + kLoopTicks + 10);
  Pull(session, static_cast<size_t>(fading));
  ASSERT_TRUE(session.Status().fading);
  session.Act(PlayKey::Forever);
  PlayStatus st = session.Status();
  EXPECT_TRUE(st.forever);
  EXPECT_EQ(st.total, UINT64_MAX);
  EXPECT_EQ(st.position, fading);
  const uint64_t later = MachineClock::TickPosition(kLoopStart + 2 * kLoopTicks + 5);
  std::vector<int16_t> played = Pull(session, static_cast<size_t>(later - fading));
  EXPECT_EQ(played, Slice(endless, fading, played.size()));
  // Off again in the third pass: it fades after that pass.
  session.Act(PlayKey::Forever);
  st = session.Status();
  EXPECT_FALSE(st.forever);
  EXPECT_EQ(st.total, MachineClock::TickPosition(kLoopStart + 3 * kLoopTicks + 64) + 2 * ReleaseTail::kStep);
  EXPECT_EQ(st.passes, 3u);
  EXPECT_EQ(st.pass, 3u);
}

// n and p move through the list; a file that cannot be read is skipped with
// one line, and n on the last file ends the list.
TEST_F(PlayTest, NextAndPreviousFileSkipWhatCannotBeRead) {
  dir_.Write("b.hsc", IntroAndLoop());
  dir_.Write("huge.hsc", std::vector<uint8_t>(70000, 1));
  PlaySession session({dir_ / "missing.hsc", song_, dir_ / "huge.hsc", dir_ / "b.hsc"}, Raw());
  ASSERT_TRUE(session.Begin());
  std::vector<std::string> said = session.TakeMessages();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "cannot open '" + dir_ / "missing.hsc" + "': No such file or directory; skipped");
  EXPECT_EQ(session.Status().index, 2u);
  Pull(session, 40000);
  session.Act(PlayKey::NextFile);
  said = session.TakeMessages();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("too large for an HSC module"), std::string::npos) << said[0];
  PlayStatus st = session.Status();
  EXPECT_EQ(st.index, 4u);
  EXPECT_EQ(st.count, 4u);
  EXPECT_EQ(st.position, 0u) << "a new song starts at its beginning";
  Pull(session, 40000);
  session.Act(PlayKey::PreviousFile);
  EXPECT_EQ(session.Status().index, 2u);
  EXPECT_EQ(session.Status().position, 0u);
  session.Act(PlayKey::PreviousFile);  // nothing before it can be read: it starts again
  EXPECT_EQ(session.Status().index, 2u);
  EXPECT_EQ(session.Played(), 3u);
  session.Act(PlayKey::NextFile);
  session.Act(PlayKey::NextFile);
  EXPECT_FALSE(session.Update());

  PlaySession nothing({dir_ / "missing.hsc", dir_ / "huge.hsc"}, Raw());
  EXPECT_FALSE(nothing.Begin());
  EXPECT_EQ(nothing.TakeMessages().size(), 2u);
}

TEST_F(PlayTest, KeysAndVolume) {
  struct Case {
    int key;
    bool extended;
    PlayKey is;
  };
  const Case cases[] = {{' ', false, PlayKey::Pause},          {0x4B, true, PlayKey::Back5},
                        {0x4D, true, PlayKey::Forward5},       {0x50, true, PlayKey::Back60},
                        {0x48, true, PlayKey::Forward60},      {',', false, PlayKey::PreviousPosition},
                        {'.', false, PlayKey::NextPosition},   {'n', false, PlayKey::NextFile},
                        {'p', false, PlayKey::PreviousFile},   {'+', false, PlayKey::VolumeUp},
                        {'-', false, PlayKey::VolumeDown},     {'l', false, PlayKey::Forever},
                        {'h', false, PlayKey::Help},           {'?', false, PlayKey::Help},
                        {'[', false, PlayKey::Slower},         {']', false, PlayKey::Faster},
                        {'q', false, PlayKey::Quit},           {27, false, PlayKey::Quit},
                        {'1', false, PlayKey::Mute},           {'9', false, PlayKey::Mute},
                        {'0', false, PlayKey::UnmuteAll},      {'s', false, PlayKey::Solo},
                        {0x4B, false, PlayKey::None},          {'x', false, PlayKey::None},
                        {0x10, true, PlayKey::None}};  // Alt-Q
  for (const Case& c : cases) EXPECT_EQ(KeyFor(c.key, c.extended), c.is) << c.key;
  EXPECT_EQ(KeyChannel('1'), 1);
  EXPECT_EQ(KeyChannel('9'), 9);
  EXPECT_EQ(KeyChannel('0'), 0);

  // Volume after the chip: +1 dB scales the samples by 10^(1/20); a loud
  // setting clips and says so.
  const std::vector<int16_t> rendered = Render({});
  PlaySession session({song_}, Raw());
  ASSERT_TRUE(session.Begin());
  session.Act(PlayKey::VolumeUp);
  EXPECT_EQ(session.Status().volume_db, 1.0);
  const std::vector<int16_t> louder = Pull(session, 20000);
  for (size_t i = 0; i < louder.size(); i += 37)
    ASSERT_NEAR(louder[i], rendered[i] * std::pow(10, 1 / 20.0), 0.51) << i;
  EXPECT_FALSE(session.Status().clipping);
  for (int i = 0; i < 30; ++i) session.Act(PlayKey::VolumeUp);
  EXPECT_EQ(session.Status().volume_db, 24.0);
  EXPECT_FALSE(session.Act(PlayKey::Quit));

  PlaySettings loud = Raw();
  loud.output.volume_db = 24;
  PlaySession again({song_}, loud);
  ASSERT_TRUE(again.Begin());
  ASSERT_GT(PeakOf(Slice(rendered, 0, 20000)) * std::pow(10, 24 / 20.0), 32768);
  Pull(again, 20000);
  EXPECT_TRUE(again.Status().clipping);
}

// 1-9 toggle a channel's mute, s and a digit solo it (the same again: all
// heard), 0 hears all: from the next sample on the session gives what render
// --mute or --solo writes there, each change told with the units muted, and
// the next song keeps the mutes. Through the AC coupling too, a seek after a
// change lands on render's samples, though the song had kept its place
// under the mute before.
TEST_F(PlayTest, MuteAndSoloKeysPlayWhatRenderWrites) {
  const std::vector<std::string> lists[] = {{}, {"--mute", "1"}, {"--mute", "1,2"}, {"--solo", "2"}};
  std::map<std::vector<std::string>, std::vector<int16_t>> raw, coupled;
  for (const std::vector<std::string>& list : lists) {
    raw[list] = Render(list);
    coupled[list] = Render(list, true);
  }
  PlaySession session({song_, song_}, Raw());
  ASSERT_TRUE(session.Begin());
  const uint16_t solo2 = opl2::kEveryUnit & ~0x2u;
  struct Step {
    PlayKey key;
    int channel;
    std::vector<std::string> heard;
    uint16_t muted;
  };
  const Step steps[] = {{PlayKey::Mute, 1, {"--mute", "1"}, 0x1},    {PlayKey::Mute, 2, {"--mute", "1,2"}, 0x3},
                        {PlayKey::Solo, 0, {"--mute", "1,2"}, 0x3},  {PlayKey::Mute, 2, {"--solo", "2"}, solo2},
                        {PlayKey::Solo, 0, {"--solo", "2"}, solo2},  {PlayKey::Mute, 2, {}, 0},
                        {PlayKey::Mute, 1, {"--mute", "1"}, 0x1},    {PlayKey::UnmuteAll, 0, {}, 0},
                        {PlayKey::Mute, 1, {"--mute", "1"}, 0x1}};
  uint64_t at = 400000;  // in the loop, where both channels play
  Pull(session, at);
  session.TakeEvents();
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::PrintToString(s.heard));
    const uint16_t before = session.Muted();
    session.Act(s.key, s.channel);
    EXPECT_EQ(session.Status().muted, s.muted);
    EXPECT_EQ(session.Status().solo_next, s.key == PlayKey::Solo);
    const std::vector<PlayEvent> told = session.TakeEvents();
    if (s.muted != before) {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].kind, PlayEvent::Kind::Mute);
      EXPECT_EQ(told[0].muted, s.muted);
      EXPECT_EQ(told[0].sample, at);
    } else {
      EXPECT_TRUE(told.empty());
    }
    EXPECT_EQ(Pull(session, 3000), Slice(raw[s.heard], at, 3000));
    at += 3000;
  }
  session.Act(PlayKey::NextFile);
  EXPECT_EQ(session.Status().index, 2u);
  EXPECT_EQ(session.Status().muted, 0x1u);
  EXPECT_EQ(Pull(session, 3000), Slice(raw[{"--mute", "1"}], 0, 3000));

  PlaySettings settings;
  settings.loops = 2;
  PlaySession heard({song_}, settings);
  ASSERT_TRUE(heard.Begin());
  Pull(heard, 700000);  // past the place kept at 10 s
  heard.Act(PlayKey::Mute, 1);
  const uint64_t past = 497159 + 10;
  heard.SeekTo(past);
  EXPECT_EQ(Pull(heard, 3000), Slice(coupled[{"--mute", "1"}], past, 3000));

  // A VGM file's chip hears the same, a seek back to its start included.
  ASSERT_EQ(RunTool(RunVgm, {"vgm", song_, "-o", dir_ / "song.vgm"}).code, 0);
  song_ = dir_ / "song.vgm";
  const std::vector<int16_t> vgm = Render({"--mute", "2"});
  PlaySession vgm_session({song_}, Raw());
  ASSERT_TRUE(vgm_session.Begin());
  Pull(vgm_session, 400000);
  vgm_session.Act(PlayKey::Mute, 2);
  EXPECT_EQ(Pull(vgm_session, 3000), Slice(vgm, 400000, 3000));
  vgm_session.SeekTo(1000);
  EXPECT_EQ(Pull(vgm_session, 3000), Slice(vgm, 1000, 3000));
}

// A VGM file plays as render plays it: its loops and tail, sample for
// sample, seeks to the exact sample (from a checkpoint or its start), its
// loop for ever and back; the keys for order positions and tempo leave it.
TEST_F(PlayTest, AVgmFilePlaysAsRenderPlaysIt) {
  ASSERT_EQ(RunTool(RunVgm, {"vgm", song_, "-o", dir_ / "song.vgm"}).code, 0);
  song_ = dir_ / "song.vgm";
  const std::vector<int16_t> rendered = Render({"--loops", "2"});
  PlaySession session({song_}, Raw(2));
  ASSERT_TRUE(session.Begin());
  EXPECT_TRUE(session.Status().vgm);
  EXPECT_TRUE(session.Status().loops);
  std::vector<int16_t> played;
  for (size_t piece = 1; played.size() < rendered.size() + 20000; piece = piece * 7 % 5003 + 1) {
    std::vector<int16_t> got = Pull(session, piece);
    played.insert(played.end(), got.begin(), got.end());
    if (!session.Update()) break;
  }
  EXPECT_FALSE(session.Update());
  ASSERT_GE(played.size(), rendered.size());
  EXPECT_EQ(Slice(played, 0, rendered.size()), rendered);
  EXPECT_EQ(session.Status().total, rendered.size());

  const std::vector<int16_t> long_render = Render({"--loops", "12"});
  const std::vector<int16_t> endless = Render({"--seconds", "100"});
  PlaySession seeking({song_}, Raw(12));
  ASSERT_TRUE(seeking.Begin());
  const int64_t five = std::llround(5 * kRate), sixty = std::llround(60 * kRate);
  int64_t at = 12345;
  Pull(seeking, static_cast<size_t>(at));
  const struct {
    PlayKey key;
    int64_t moves;
  } steps[] = {{PlayKey::Forward60, sixty},    {PlayKey::Back5, -five},      {PlayKey::Back60, -sixty},
               {PlayKey::Forward5, five},      {PlayKey::NextPosition, 0},   {PlayKey::PreviousPosition, 0},
               {PlayKey::Faster, 0},           {PlayKey::Slower, 0}};
  for (const auto& s : steps) {
    SCOPED_TRACE(static_cast<int>(s.key));
    seeking.TakeEvents();
    seeking.Act(s.key);
    at = std::max<int64_t>(0, at + s.moves);
    EXPECT_EQ(seeking.Status().position, static_cast<uint64_t>(at));
    const std::vector<PlayEvent> told = seeking.TakeEvents();
    if (s.moves) {
      ASSERT_FALSE(told.empty());
      EXPECT_EQ(told.back().kind, PlayEvent::Kind::Seek);
      EXPECT_EQ(told.back().sample, static_cast<uint64_t>(at)) << "the event tells where the seek landed";
    }
    EXPECT_EQ(Pull(seeking, 3000), Slice(long_render, static_cast<uint64_t>(at), 3000));
    at += 3000;
  }
  // For ever, the loop goes on past the twelve passes (as a render of an
  // exact length plays it); off again, it ends after the pass playing.
  seeking.Act(PlayKey::Forever);
  EXPECT_EQ(seeking.Status().total, UINT64_MAX);
  seeking.SeekTo(static_cast<uint64_t>(95 * kRate));
  EXPECT_EQ(Pull(seeking, 3000), Slice(endless, static_cast<uint64_t>(95 * kRate), 3000));
  const uint64_t pass = seeking.Status().pass;
  ASSERT_GT(pass, 12u);
  seeking.Act(PlayKey::Forever);
  EXPECT_EQ(seeking.Status().passes, pass);
  EXPECT_EQ(Pull(seeking, 3000), Slice(endless, static_cast<uint64_t>(95 * kRate) + 3000, 3000));
}

// [CLIP] stays a second after the last clipped sample heard; a seek and a
// new file start without it, whatever the replay to the seek's target
// clipped unheard.
TEST_F(PlayTest, ClipMarkerClears) {
  dir_.Write("b.hsc", IntroAndLoop());
  PlaySettings loud = Raw();
  loud.output.volume_db = 24;
  const auto quiet = [](PlaySession& s) {
    for (int i = 0; i < 84; ++i) s.Act(PlayKey::VolumeDown);
  };
  struct Case {
    const char* what;
    std::function<void(PlaySession&)> act;
    bool clipping;
  };
  const Case cases[] = {
      {"half a second at -60 dB", [&](PlaySession& s) { quiet(s), Pull(s, static_cast<size_t>(0.5 * kRate)); }, true},
      {"a second at -60 dB", [&](PlaySession& s) { quiet(s), Pull(s, static_cast<size_t>(1.01 * kRate)); }, false},
      {"back 5 s", [](PlaySession& s) { s.Act(PlayKey::Back5); }, false},
      {"on 60 s", [](PlaySession& s) { s.Act(PlayKey::Forward60); }, false},
      {"the next file", [](PlaySession& s) { s.Act(PlayKey::NextFile); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaySession session({song_, dir_ / "b.hsc"}, loud);
    ASSERT_TRUE(session.Begin());
    Pull(session, 40000);
    ASSERT_TRUE(session.Status().clipping);
    c.act(session);
    EXPECT_EQ(session.Status().clipping, c.clipping);
  }
}

// Every event the session tells carries the exact sample where it
// happened: a loop pass where the tick that reads its first row is raised
// (however late the foreground looks), a seek where it lands, a pause where
// the machine stopped, the end at the song's last sample.
TEST_F(PlayTest, EventsTellTheExactSample) {
  using Kind = PlayEvent::Kind;
  const std::vector<int16_t> rendered = Render({"--loops", "3"});
  PlaySession session({song_}, Raw(3));
  ASSERT_TRUE(session.Begin());
  struct Told {
    Kind kind;
    uint64_t sample;
    uint64_t detail;  // the pass, or where a seek came from
  };
  std::vector<Told> told;
  const auto take = [&] {
    for (const PlayEvent& e : session.TakeEvents()) {
      EXPECT_EQ(e.file, song_);
      EXPECT_EQ(e.index, 1u);
      told.push_back({e.kind, e.sample, e.kind == Kind::Loop ? e.pass : e.from});
    }
  };
  take();
  // Past the start of passes 1 and 2 before the foreground looks.
  Pull(session, static_cast<size_t>(MachineClock::TickPosition(kLoopStart + kLoopTicks + 3)));
  session.Update();
  take();
  session.Act(PlayKey::Pause);
  Pull(session, 5000);
  session.Act(PlayKey::Pause);
  session.Act(PlayKey::Back5);
  const uint64_t paused_at = MachineClock::TickPosition(kLoopStart + kLoopTicks + 3);
  const uint64_t back = paused_at - static_cast<uint64_t>(std::llround(5 * kRate));
  session.Act(PlayKey::VolumeDown);
  take();
  // Back into pass 1: pass 2 begins again by playing, and pass 3 after it.
  while (session.Update()) Pull(session, 4096);
  take();
  const uint64_t pass2 = MachineClock::TickPosition(kLoopStart + kLoopTicks);
  const uint64_t pass3 = MachineClock::TickPosition(kLoopStart + 2 * kLoopTicks);
  const std::vector<Told> expected = {{Kind::Start, 0, 0},          {Kind::Loop, MachineClock::TickPosition(kLoopStart), 1},
                                      {Kind::Loop, pass2, 2},       {Kind::Pause, paused_at, 0},
                                      {Kind::Resume, paused_at, 0}, {Kind::Seek, back, paused_at},
                                      {Kind::Volume, back, 0},      {Kind::Loop, pass2, 2},
                                      {Kind::Loop, pass3, 3},       {Kind::End, rendered.size(), 0}};
  ASSERT_EQ(told.size(), expected.size());
  for (size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].kind, expected[i].kind) << i;
    EXPECT_EQ(told[i].sample, expected[i].sample) << i;
    EXPECT_EQ(told[i].detail, expected[i].detail) << i;
  }
}

// --end cuts each song there: the music, or its tail; a song shorter than
// it plays whole. With --repeat-list the list starts again after its last
// file (a file that cannot be read is skipped each time round).
TEST_F(PlayTest, EndCutsEachSongAndTheListRepeats) {
  const std::vector<int16_t> whole = Render({"--loops", "1"});
  const uint64_t music = MachineClock::TickPosition(kLoopStart + kLoopTicks + 64);
  ASSERT_GT(whole.size(), music + 2000);
  for (const uint64_t end : {uint64_t{123457}, music + 2000, uint64_t{whole.size() + 5000}}) {
    SCOPED_TRACE(end);
    PlaySettings settings = Raw(1);
    settings.end = static_cast<double>(end) / kRate;
    settings.repeat_list = true;
    PlaySession session({song_, dir_ / "missing.hsc"}, settings);
    ASSERT_TRUE(session.Begin());
    const size_t heard = std::min<size_t>(end, whole.size());
    std::vector<int16_t> played;
    std::vector<PlayEvent::Kind> kinds;
    for (int starts = 0; starts < 3;) {
      const std::vector<int16_t> got = Pull(session, 1000);
      played.insert(played.end(), got.begin(), got.end());
      ASSERT_TRUE(session.Update());
      for (const PlayEvent& e : session.TakeEvents()) {
        if (e.kind == PlayEvent::Kind::Loop) continue;
        kinds.push_back(e.kind);
        if (e.kind == PlayEvent::Kind::End) {
          EXPECT_EQ(e.sample, heard);
          EXPECT_EQ(e.total, heard);
        }
        if (e.kind == PlayEvent::Kind::Start) ++starts;
      }
    }
    using Kind = PlayEvent::Kind;
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Start, Kind::End, Kind::Error, Kind::Start, Kind::End, Kind::Error,
                                        Kind::Start}));
    EXPECT_EQ(Slice(played, 0, heard), Slice(whole, 0, heard));
    for (size_t i = heard; i < heard + 500; ++i) ASSERT_EQ(played[i], 0) << i;
  }
  // Without --repeat-list n on the last file ends the list; with it, n goes
  // round to the first.
  PlaySettings round = Raw();
  round.repeat_list = true;
  dir_.Write("b.hsc", IntroAndLoop());
  PlaySession session({song_, dir_ / "b.hsc"}, round);
  ASSERT_TRUE(session.Begin());
  session.Act(PlayKey::NextFile);
  session.Act(PlayKey::NextFile);
  EXPECT_TRUE(session.Update());
  EXPECT_EQ(session.Status().index, 1u);
}

// The command line: each mistake is one line and exit code 1, before any
// sound; a start past every song's end skips each with one line; a song
// is one line on a standard output that is no terminal.
TEST_F(PlayTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const int read_only = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const Case cases[] = {
      {{}, "no module named"},
      {{song_, "--loops", "0"}, "--loops needs a whole number from 1 to 1000"},
      {{song_, "--forever", "--loops", "2"}, "--forever never fades: it goes without --loops"},
      {{song_, "--start", "1:75"}, "--start needs a time such as 90, 1:30 or 1:30.5"},
      {{song_, "--start", "-5"}, "--start needs a time"},
      {{song_, "--start", "1:2:3:4"}, "--start needs a time"},
      {{song_, "--start", "25:00:00"}, "--start needs a time"},
      {{song_, "--volume", "30"}, "--volume needs a number of dB from -60 to 24"},
      {{dir_ / "none.hsc"}, "no file could be played"},
      {{dir_.Path().string() + "/"}, "no file could be played"},
      {{song_, "--end", "0"}, "--end needs a time above 0"},
      {{song_, "--start", "20", "--end", "10"}, "--end must come after --start"},
      {{song_, "--status", "xml"}, "--status takes json"},
      {{song_, "--status", "json", "--status-fd", "2"}, "--status json and --status-fd: give one"},
      {{song_, "--status-fd", "977"}, "--status-fd 977: no such open descriptor"},
      {{song_, "--status-fd", std::to_string(read_only)},
       "--status-fd " + std::to_string(read_only) + ": the descriptor is not open for writing"},
      {{song_, "-q", "-v"}, "-q and -v say opposite things"},
      {{song_, "--save-list", dir_ / "no/such/list.m3u"}, "cannot write '" + dir_ / "no/such/list.m3u" + "'"},
      {{song_, "--tempo", "20"}, "--tempo needs a whole number of percent from 25 to 400"},
      {{song_, "--mute", "10"}, "--mute: '10' is no unit"},
      {{song_, "--solo", "1", "--mute", "2"}, "--mute and --solo: give one"},
  };
  setenv("HSC_AUDIO", "null", 1);
  for (const Case& c : cases) {
    std::vector<std::string> args = {"play"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.args.size() == 1 && c.args[0].back() == '/') dir_.Write("song.hsc", std::vector<uint8_t>(70000, 0));
    const RunResult r = RunTool(RunPlay, args);
    EXPECT_EQ(r.code, 1) << c.says;
    EXPECT_NE(r.err.find("hsctool play: " + c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.out, "");
  }
  dir_.Write("song.hsc", IntroAndLoop());
  dir_.Write("B.HSC", IntroAndLoop());
  dir_.Write("c.hsc", IntroAndLoop());
  const std::string folder = dir_.Path().string() + "/";
  const RunResult past = RunTool(RunPlay, {"play", "--start", "1:00:00", dir_.Path().string(), "--loops", "3"});
  EXPECT_EQ(past.code, 1);
  EXPECT_EQ(past.out, "");
  EXPECT_EQ(past.err, "hsctool play: '" + folder + "B.HSC' ends at 0:31, before the start at 60:00; skipped\n"
                      "hsctool play: '" + folder + "c.hsc' ends at 0:31, before the start at 60:00; skipped\n"
                      "hsctool play: '" + folder + "song.hsc' ends at 0:31, before the start at 60:00; skipped\n"
                      "hsctool play: no file could be played\n");
  // The end of one pass, heard in real time by the null output.
  const RunResult end = RunTool(RunPlay, {"play", "--start", "17.5", song_, "--loops", "1"});
  EXPECT_EQ(end.code, 0) << end.err;
  EXPECT_EQ(end.out, "[1/1] " + song_ + "  0:17 (1 loop and fade)\n");

  // A list with a title, saved again in the order played; -q says nothing
  // on standard output, -v adds the song's details.
  dir_.Write("list.m3u", std::string("#EXTINF:31,The Song\nsong.hsc\nmissing.hsc\nc.hsc\n"));
  const std::string saved = dir_ / "saved.m3u";
  const RunResult quiet = RunTool(RunPlay, {"play", "-q", "--end", "0.2", dir_ / "list.m3u", "--save-list", saved});
  EXPECT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_NE(quiet.err.find("\nhsctool play: cannot open '" + folder + "missing.hsc': No such file or directory; skipped\n"),
            std::string::npos)
      << quiet.err;
  const std::vector<uint8_t> list = dir_.Read("saved.m3u");
  EXPECT_EQ(std::string(list.begin(), list.end()),
            "#EXTM3U\n#EXTINF:-1,The Song\n" + folder + "song.hsc\n" + folder + "missing.hsc\n" + folder + "c.hsc\n");
  const RunResult verbose = RunTool(RunPlay, {"play", "-v", "--end", "0.2", saved});
  EXPECT_EQ(verbose.code, 0) << verbose.err;
  const std::string details =
      "  3891 bytes, 2 patterns played at 2 order positions, loop at 0:07.1 (order 1), 0:07.0 a pass; "
      "instruments per channel 1 1 1 1 1 1 1 1 1\n";
  EXPECT_EQ(verbose.out, "[1/3] " + folder + "song.hsc  \"The Song\"  0:00 (2 loops and fade)\n  title \"The Song\"\n" +
                             details + "[3/3] " + folder + "c.hsc  0:00 (2 loops and fade)\n" + details);
  unsetenv("HSC_AUDIO");
}

// --status-fd: one JSON object a line for each event, with the exact
// samples: a song started at --start, a song played to its end (the
// samples render writes) and the next, cut by --end.
TEST_F(PlayTest, TheStatusStreamTellsEachEventOnALine) {
  const std::vector<int16_t> rendered = Render({"--loops", "1"});
  dir_.Write("b.hsc", IntroAndLoop());
  setenv("HSC_AUDIO", "null", 1);
  const std::string status = dir_ / "status";
  const int fd = open(status.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const uint64_t music = MachineClock::TickPosition(kLoopStart + kLoopTicks + 64);
  const double start = static_cast<double>(music - 20000) / kRate;
  const RunResult r = RunTool(RunPlay, {"play", song_, dir_ / "missing\xff.hsc", "--loops", "1", "--start",
                                        std::to_string(start), "--status-fd", std::to_string(fd), "-q"});
  close(fd);
  unsetenv("HSC_AUDIO");
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<uint8_t> bytes = dir_.Read("status");
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < bytes.size(); at = end + 1) {
    end = std::find(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.end(), '\n') - bytes.begin();
    lines.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(end));
  }
  const uint64_t from = static_cast<uint64_t>(std::llround(start * kRate));
  const std::string file = "\"file\":\"" + song_ + "\",\"index\":1,";
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("{\"event\":\"start\"," + file + "\"sample\":" + std::to_string(from) + ",", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find(",\"total\":" + std::to_string(music + ReleaseTail::Shortest(3 * 49716)) +
                          ",\"tempo\":100}"),
            std::string::npos)
      << lines[0];
  for (size_t i = 1; i + 2 < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind("{\"event\":\"position\"," + file, 0), 0u) << lines[i];
  EXPECT_EQ(lines[lines.size() - 2].rfind("{\"event\":\"end\"," + file + "\"sample\":" + std::to_string(rendered.size()), 0), 0u)
      << lines[lines.size() - 2];
  EXPECT_NE(lines[lines.size() - 2].find(",\"reason\":\"ended\"}"), std::string::npos);
  // A name that is not UTF-8 is still valid JSON.
  EXPECT_EQ(lines.back().rfind("{\"event\":\"error\",\"file\":\"" + dir_ / "missing\\ufffd.hsc\",\"index\":2,", 0),
            0u)
      << lines.back();
  for (const std::string& line : lines) {
    EXPECT_EQ(line.back(), '}');
    EXPECT_NE(line.find(",\"seconds\":"), std::string::npos);
    EXPECT_NE(line.find(",\"time\":"), std::string::npos);
  }

  // --status json: standard output carries the lines and nothing else.
  setenv("HSC_AUDIO", "null", 1);
  const RunResult json =
      RunTool(RunPlay, {"play", song_, "--end", "0.1", "--status", "json", "-v", "--mute", "2,BD,4"});
  unsetenv("HSC_AUDIO");
  EXPECT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"event\":\"start\",\"file\":", 0), 0u) << json.out;
  EXPECT_NE(json.out.find(",\"tempo\":100,\"muted\":[2,4,\"bd\"]}\n"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\n{\"event\":\"end\","), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("bytes, 2 patterns"), std::string::npos) << "-v's details on standard error";
  EXPECT_NE(json.err.find("bytes, 2 patterns"), std::string::npos) << json.err;
}

// A mute event tells the units muted: channels by number, then the drums
// silent on a channel heard (those of a channel muted are silent with it).
TEST(StatusJson, AMuteTellsTheUnitsMuted) {
  PlayEvent e;
  e.kind = PlayEvent::Kind::Mute;
  e.file = "a.hsc";
  e.index = 1;
  e.sample = 49716;
  e.muted = MutedForSolo(1u << opl2::kSnareUnit);
  EXPECT_EQ(StatusJson(e, "", 12.5),
            "{\"event\":\"mute\",\"file\":\"a.hsc\",\"index\":1,\"sample\":49716,\"seconds\":1.000,"
            "\"time\":12.500,\"muted\":[1,2,3,4,5,6,7,9,\"hh\"]}");
  e.muted = 0;
  EXPECT_NE(StatusJson(e, "", 0).find(",\"muted\":[]}"), std::string::npos);
}

// Devices by SDL's names (the disk driver has one): listed, chosen, and a
// name it does not have refused with one line before anything plays.
TEST_F(PlayTest, AudioDevicesByName) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  const RunResult list = RunTool(RunPlay, {"play", "--list-audio-devices"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out, "System audio output device\n");
  const RunResult missing = RunTool(RunPlay, {"play", song_, "--audio-device", "nosuch"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err,
            "hsctool play: no audio device 'nosuch'; the driver's devices: 'System audio output device'\n");
  setenv("HSC_AUDIO_DEVICE", "nosuch", 1);
  EXPECT_EQ(RunTool(RunPlay, {"play", song_, "--end", "0.1"}).code, 1) << "HSC_AUDIO_DEVICE is read too";
  const RunResult chosen = RunTool(RunPlay, {"play", song_, "--audio-device", "System audio output device",
                                             "--end", "0.1", "-q"});
  unsetenv("HSC_AUDIO_DEVICE");
  EXPECT_EQ(chosen.code, 0) << chosen.err;
  EXPECT_EQ(chosen.err, "") << "the device opened";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  const RunResult none = RunTool(RunPlay, {"play", "--list-audio-devices"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err.rfind("hsctool play: no audio devices to list: ", 0), 0u) << none.err;
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
}

// The real-time output pulls from its own thread while keys act from this
// one: the two take turns (ThreadSanitizer checks the sharing).
TEST_F(PlayTest, KeysActWhileTheOutputThreadPulls) {
  dir_.Write("b.hsc", IntroAndLoop());
  PlaySession session({song_, dir_ / "b.hsc"}, Raw());
  ASSERT_TRUE(session.Begin());
  auto output = platform::audio::OpenNullOutput(session);
  const PlayKey keys[] = {PlayKey::Forward60, PlayKey::Pause,          PlayKey::Back5,      PlayKey::Pause,
                          PlayKey::NextPosition, PlayKey::VolumeDown, PlayKey::Forever, PlayKey::PreviousPosition,
                          PlayKey::Forever,      PlayKey::NextFile,   PlayKey::Back60,  PlayKey::VolumeUp};
  for (int round = 0; round < 3; ++round)
    for (PlayKey key : keys) {
      session.Act(key);
      session.Status();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (key == PlayKey::NextFile) session.Act(PlayKey::PreviousFile);
      if (key == PlayKey::VolumeDown) session.Act(PlayKey::Mute, round + 1);
      if (key == PlayKey::VolumeUp) session.Act(PlayKey::Solo), session.Act(PlayKey::Mute, 2);
    }
  session.Act(PlayKey::UnmuteAll);
  const uint64_t before = session.Status().position;
  ASSERT_TRUE(WaitFor([&] { return session.Status().position > before + 2000; }, 10)) << "the output pulls";
  output->Stop();
  const PlayStatus st = session.Status();
  EXPECT_EQ(st.index, 1u);
  EXPECT_FALSE(st.paused);
  EXPECT_EQ(st.volume_db, 0.0);
  EXPECT_EQ(st.muted, 0u);
}

}  // namespace
