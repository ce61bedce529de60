// The key loop and the shell on the foreground while SDL's audio thread
// renders the chip and raises the timer ticks: run under ThreadSanitizer in
// CI, and in the plain suite they check that the music keeps going through
// module switches and the shell.
#include <sys/stat.h>

#include <fstream>

#include "frontend/program.h"
#include "frontend/state.h"
#include "tests/common/scoped_env.h"
#include "tests/frontend/session.h"
#include "tests/robustness/live_player.h"

namespace {

constexpr uint8_t kDown = 0x50, kUp = 0x48;

TEST_F(LivePlayer, ThreadKeyLoopSwitchesModulesWhileTheAudioThreadPlays) {
  Session run({"hscplay", "alpha"});
  ASSERT_TRUE(StartAudio());
  uint64_t mark = 0;
  run.Step([&] {
       ReadStatus();
       EXPECT_TRUE(PlayerUnit.PlayerStatus.Playing);
       EXPECT_EQ(FrontEnd.ModuleName, "ALPHA.HSC");
       mark = clock.TicksRaised();
     })
      .WaitUntil([&] { return TicksPassed(mark, 5); })
      .Extended(kDown)
      .Keys("\r")
      .Step([&] { mark = clock.TicksRaised(); })
      .WaitUntil([&] { return TicksPassed(mark, 5); })
      .Step([&] {
        EXPECT_EQ(FrontEnd.ModuleName, "BETA.HSC");
        ReadStatus();
        EXPECT_TRUE(PlayerUnit.PlayerStatus.Playing);
      });
  // Stop, free, load and start again and again while ticks keep coming.
  for (int i = 0; i < 25; ++i) run.Extended(i % 2 ? kDown : kUp).Keys("\r");
  run.Step([&] { mark = clock.TicksRaised(); })
      .WaitUntil([&] { return TicksPassed(mark, 3); })
      .Step([&] {
        EXPECT_EQ(FrontEnd.ModuleName, "ALPHA.HSC");
        ReadStatus();
        EXPECT_TRUE(PlayerUnit.PlayerStatus.Playing);
        for (int c = 0; c < 9; ++c) EXPECT_LT(PlayerUnit.PlayerStatus.ChannelInstrument[c], 128) << "channel " << c;
      })
      .Keys("\x1B");
  EXPECT_EQ(RunPlayer(), 0);
  ReadStatus();
  EXPECT_FALSE(PlayerUnit.PlayerStatus.Playing) << "Esc stops the music";
  EXPECT_EQ(PlayerUnit.SongSize, 0) << "and frees the module";
}

TEST_F(LivePlayer, ThreadShellRunsWhileTheMusicPlaysOn) {
  // The interpreter: a script that takes half a second.
  const std::string shell = (dir.Path() / "slowshell").string();
  std::ofstream(shell) << "#!/bin/sh\nsleep 0.5\n";
  chmod(shell.c_str(), 0755);
  ScopedEnv comspec("COMSPEC", shell.c_str());

  Session run({"hscplay", "alpha"});
  ASSERT_TRUE(StartAudio());
  uint64_t ticks_at_shell = 0;
  int rows_at_shell = 0;
  run.console.during_shell = [&] {
    ticks_at_shell = clock.TicksRaised();
    ReadStatus();
    rows_at_shell = RowsIn(PlayerUnit.PlayerStatus);
  };
  uint64_t mark = 0;
  run.Step([&] { mark = clock.TicksRaised(); })
      .WaitUntil([&] { return TicksPassed(mark, 3); })
      .Keys("d")
      .WaitUntil([&] { return run.console.resumes() > 0; })
      .Step([&] {
        EXPECT_EQ(run.console.suspends(), 1) << "the shell ran once";
        EXPECT_EQ(run.console.resumes(), 1);
        // Half a second is nine ticks; allow for a slow start of the clock.
        EXPECT_GE(clock.TicksRaised() - ticks_at_shell, 5u) << "the clock ran while the shell did";
        ReadStatus();
        EXPECT_TRUE(PlayerUnit.PlayerStatus.Playing);
        const int moved = (RowsIn(PlayerUnit.PlayerStatus) - rows_at_shell + 64) % 64;
        EXPECT_GE(moved, 4) << "the song went on (speed 1: a row a tick)";
        mark = clock.TicksRaised();
      })
      .WaitUntil([&] { return TicksPassed(mark, 2); })
      .Keys("\x1B");
  EXPECT_EQ(RunPlayer(), 0);
}

}  // namespace
