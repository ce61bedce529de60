// The whole player as hscplay wires it, against the headless console: the
// OPL2 core behind the AdLib card, the machine clock pulled by SDL's audio
// thread on the "dummy" driver (real time, real rendering, no sound), and the
// program's key loop on the test's thread. Two modules in a scratch folder.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/engine_state.h"
#include "platform/audio/output.h"
#include "platform/interrupts.h"
#include "platform/machines.h"
#include "player/player.h"
#include "tests/common/module_builder.h"
#include "tests/common/scoped_env.h"
#include "tests/common/scratch_dir.h"

// Speed 1, all nine channels busy every row, a fine tune on every channel.
inline std::vector<uint8_t> BusyModule(int patterns) {
  ModuleBuilder m(patterns);
  for (int i = 0; i < 9; ++i)
    m.Instrument(i, {0x21, 0x31, 0x10, 0x08, 0xF4, 0xF5, 0x54, 0x55, 0x0B, 0x00, 0x01,
                     static_cast<uint8_t>((i + 1) << 4)});
  for (int p = 0; p < patterns; ++p) m.OrderAt(p, static_cast<uint8_t>(p));
  m.OrderAt(patterns, 0x80);
  for (int p = 0; p < patterns; ++p)
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 9; ++c)
        m.Cell(p, r, c, static_cast<uint8_t>(13 + (r * 5 + c * 7 + p) % 72), (r + c) % 4 ? 0x11 : 0x00);
  m.Cell(0, 0, 0, 13, 0xF0);
  return m.Bytes();
}

class LivePlayer : public ::testing::Test {
 protected:
  LivePlayer() {
    ResetEngineState();
    dir.Write("alpha.hsc", BusyModule(1));
    dir.Write("beta.hsc", BusyModule(2));
  }
  ~LivePlayer() override {
    if (output) output->Stop();
    ResetEngineState();
  }
  // Starts the audio thread; false (with a failure) when no device opens.
  bool StartAudio() {
    std::string why;
    output = platform::audio::OpenSdlOutput(clock, &why);
    if (!output) ADD_FAILURE() << "SDL's dummy audio driver did not open: " << why;
    return output != nullptr;
  }
  // True once the clock has raised n more ticks than at `since`; sleeps a
  // little while it has not, so a wait costs little CPU.
  bool TicksPassed(uint64_t since, uint64_t n) const {
    if (clock.TicksRaised() >= since + n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  }
  // Rows the engine has read, as order position and row (for a song of at
  // most four patterns between two readings).
  static int RowsIn(const PlayerStatusBlock& s) { return s.OrderPosition * 64 + s.Row; }

  ScopedEnv driver{"SDL_AUDIODRIVER", "dummy"};
  ScratchDir dir{ScratchDir::kCurrent};
  platform::LiveMachine machine;
  platform::MachineClock& clock = machine.clock;
  std::unique_ptr<platform::audio::PlaybackOutput> output;
};
