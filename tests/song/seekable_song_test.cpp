// A module's seekable song against the song player as render plays it (the
// chip behind the card, in one thread): the same samples straight through,
// after any seek, in songs side by side in threads, and its length.
#include "song/seekable_song.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/output_stage.h"
#include "song/module_player.h"
#include "song/song_player.h"
#include "song/song_scan.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

Bytes ReadModule(const std::string& name) {
  std::ifstream in(std::string(HSC_SOURCE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

const std::vector<std::string> kModules = {"demos/drive.hsc", "demos/horizon.hsc", "demos/prism.hsc",
                                           "demos/rubber.hsc", "tests/e2e/fixtures/alpha.hsc",
                                           "tests/e2e/fixtures/beta.hsc"};

// What render writes: the song player with the chip behind the card, then
// the stage.
Samples Rendered(const Bytes& module, const SongPlan& plan, const platform::OutputSettings& output,
                 bool linear = false) {
  SongPlayer player(module, plan);
  player.SetLinearOutput(linear);
  platform::OutputStage stage(output);
  Samples all, block(4096);
  while (!player.Ended()) {
    const size_t n = player.Play(block.data(), block.size());
    stage.Process(block.data(), n);
    all.insert(all.end(), block.begin(), block.begin() + n);
  }
  return all;
}

// A module's seekable song through a stage of its own.
struct Playing {
  Playing(const Bytes& module, const SongPlan& plan, const platform::OutputSettings& output, bool linear = false)
      : stage(output),
        song(std::make_unique<ModulePlayer>(std::make_shared<const Bytes>(module), plan, linear), &stage) {}
  platform::OutputStage stage;
  SeekableSong song;
};

// Pieces of changing sizes, as an output pulls them, until the song ends.
Samples PlayAll(SeekableSong& song) {
  Samples all;
  for (size_t piece = 1; !song.Ended(); piece = piece * 13 % 9001 + 1) {
    Samples got(piece);
    got.resize(song.Play(got.data(), piece));
    all.insert(all.end(), got.begin(), got.end());
  }
  return all;
}

SongPlan Loops(const Bytes& module, uint64_t loops, double fade) {
  return PlanLoops(ScanSong(module.data(), module.size()), loops, fade);
}

platform::OutputSettings Coupled(bool on) {
  platform::OutputSettings s;
  s.ac_coupling = on;
  return s;
}

TEST(SeekableSong, PlaysWhatTheSongPlayerPlays) {
  struct Case {
    const char* what;
    std::string module;
    bool loops;  // else an exact length
    bool coupled, linear;
  };
  const Case cases[] = {
      {"loops, tail, raw", "demos/drive.hsc", true, false, false},
      {"loops, tail, coupled", "demos/prism.hsc", true, true, false},
      {"loops, tail, linear", "tests/e2e/fixtures/alpha.hsc", true, false, true},
      {"exact length", "demos/rubber.hsc", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes module = ReadModule(c.module);
    const SongPlan plan = c.loops ? Loops(module, 1, 3) : PlanSamples(777777);
    const Samples expected = Rendered(module, plan, Coupled(c.coupled), c.linear);
    Playing p(module, plan, Coupled(c.coupled), c.linear);
    SeekableSong& song = p.song;
    EXPECT_EQ(PlayAll(song), expected);
    EXPECT_EQ(song.Position(), expected.size());
    EXPECT_EQ(song.Length(), expected.size());
  }
}

// Forward and back, from checkpoints or the start, into the tail and past
// the end: what follows a seek is what the song has there.
TEST(SeekableSong, ASeekLandsOnTheExactSample) {
  const Bytes module = ReadModule("demos/horizon.hsc");
  const SongPlan plan = Loops(module, 1, 2);
  const Samples expected = Rendered(module, plan, Coupled(true));
  const uint64_t end = expected.size();
  Playing p(module, plan, Coupled(true));
  SeekableSong& song = p.song;
  const uint64_t targets[] = {1234567, 3, 1000000, 1234567 + 497159, end - 30000, 0, end - 5, 2 * 497159 + 1, end};
  for (const uint64_t target : targets) {
    SCOPED_TRACE(target);
    ASSERT_LE(target, end);
    EXPECT_TRUE(song.SeekTo(target));
    EXPECT_EQ(song.Position(), target);
    Samples got(25000);
    got.resize(song.Play(got.data(), got.size()));
    const Samples want(expected.begin() + target, expected.begin() + std::min<uint64_t>(end, target + 25000));
    EXPECT_EQ(got, want);
  }
  EXPECT_TRUE(song.SeekTo(end + 100000)) << "past the end: at the end";
  EXPECT_TRUE(song.Ended());
  EXPECT_EQ(song.Position(), end);
}

// A seek in steps gets where one seek gets, step by step.
TEST(SeekableSong, ASeekInStepsGoesOnWhereItStopped) {
  const Bytes module = ReadModule("demos/drive.hsc");
  const SongPlan plan = PlanForever();
  Playing a_song(module, plan, Coupled(true)), b_song(module, plan, Coupled(true));
  SeekableSong &whole = a_song.song, &steps = b_song.song;
  const uint64_t target = 5000000;
  ASSERT_TRUE(whole.SeekTo(target));
  int calls = 1;
  for (uint64_t last = 0; !steps.SeekTo(target, 1 << 20); ++calls) {
    EXPECT_GT(steps.Position(), last);
    last = steps.Position();
  }
  EXPECT_EQ(calls, 5);
  Samples a(10000), b(10000);
  whole.Play(a.data(), a.size());
  steps.Play(b.data(), b.size());
  EXPECT_EQ(a, b);
}

// The length, found by a twin that plays to the end, is where the song
// ends; the twin's checkpoints are the song's, so a seek near the end
// afterwards replays only from the last of them.
TEST(SeekableSong, TheLengthIsWhereTheSongEnds) {
  const Bytes module = ReadModule("demos/prism.hsc");
  const SongPlan plan = Loops(module, 2, 3);
  Playing p(module, plan, Coupled(false));
  SeekableSong& probe = p.song;
  const uint64_t length = probe.Length();
  EXPECT_GT(length, plan.music_samples);
  EXPECT_LE(length, plan.music_samples + plan.longest_tail);
  EXPECT_EQ(probe.Position(), 0u);
  EXPECT_EQ(probe.CheckpointCount(), plan.music_samples / Checkpoints<int>::kEvery + 1);
  const Samples expected = Rendered(module, plan, Coupled(false));
  EXPECT_EQ(length, expected.size());
  EXPECT_EQ(PlayAll(probe), expected);
}

// A new plan while the song plays: before the fade the song goes on into
// the new one; in the fade (the engine has begun it) it is played again to
// where it was, without the fade. Either way what follows is what the new
// plan has there from the start.
TEST(SeekableSong, ANewPlanGoesOnAsThatPlanFromTheStart) {
  const Bytes module = ReadModule("tests/e2e/fixtures/beta.hsc");
  const SongScan scan = ScanSong(module.data(), module.size());
  const SongPlan one = PlanLoops(scan, 1, 3), three = PlanLoops(scan, 3, 3);
  const Samples expected = Rendered(module, three, Coupled(true));
  for (const uint64_t at : {one.music_samples / 2, one.music_samples - 1000}) {
    SCOPED_TRACE(at);
    Playing p(module, one, Coupled(true));
    SeekableSong& song = p.song;
    Samples first(at);
    song.Play(first.data(), at);
    Replan(song, three);
    EXPECT_EQ(song.Position(), at);
    EXPECT_EQ(PlayAll(song), Samples(expected.begin() + at, expected.end()));
  }
}

// Songs in threads of their own, several at once, each different: every one
// gives the samples it gives alone.
TEST(SeekableSong, SongsInThreadsEachGiveTheirOwn) {
  std::vector<Bytes> modules;
  std::vector<SongPlan> plans;
  std::vector<Samples> alone;
  for (const std::string& name : kModules) {
    modules.push_back(ReadModule(name));
    plans.push_back(PlanSamples(400000 + 1000 * modules.size()));
    alone.push_back(Rendered(modules.back(), plans.back(), Coupled(true)));
  }
  std::vector<Samples> together(modules.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < modules.size(); ++i)
    threads.emplace_back([&, i] {
      Playing p(modules[i], plans[i], Coupled(true));
      SeekableSong& song = p.song;
      together[i] = PlayAll(song);
      // Back and on again, while the others play.
      song.SeekTo(123456);
      Samples again(50000);
      song.Play(again.data(), again.size());
      EXPECT_TRUE(std::equal(again.begin(), again.end(), alone[i].begin() + 123456)) << kModules[i];
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < modules.size(); ++i) EXPECT_EQ(together[i], alone[i]) << kModules[i];
}

}  // namespace
