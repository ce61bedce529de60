// The timer interrupt on one thread and EngineCall on another, as the audio
// thread and the foreground run them. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/interrupts.h"
#include "platform/machines.h"
#include "platform/recording_sink.h"
#include "tests/common/module_builder.h"

namespace {

// The callback raises this count on the thread that runs the tick while the test thread reads it,
// so it must be atomic. Relaxed order is enough because no other data is published through it.
std::atomic<int> gCallbacks{0};
void CountCallback() { gCallbacks.fetch_add(1, std::memory_order_relaxed); }

TEST(EngineThreads, TicksOnOneThreadWhileStartStopAndStatusRunOnAnother) {
  ResetEngineState();
  platform::CountingSink sink;
  platform::SteppedMachine machine(&sink);
  ModuleBuilder m(2);
  m.Order({0, 1, 0x80});
  // Even rows go to pattern 0 and odd rows to pattern 1. Notes run from 1 to 72 (row 63, channel
  // 8: 1 + 71), below key off (7Fh) and without bit 7, so no cell selects an instrument and the
  // check on s[9 + c] below can hold.
  for (int row = 0; row < 64; ++row)
    for (int c = 0; c < 9; ++c) m.Cell(row % 2, row, c, uint8_t(1 + (row + c) % 96), row % 8 == 0 ? 0xF0 : 0x12);
  const std::vector<uint8_t>& image = m.Bytes();

  std::atomic<bool> done{false};
  std::thread interrupts([&] {
    while (!done.load(std::memory_order_acquire)) machine.ticks.Raise(1);
  });

  EngineArgs callback;
  callback.install = 1;
  callback.callback = CountCallback;
  uint8_t s[kStatusBlockSize];
  EngineCall(EngineCommand::SetTickCallback, callback);
  for (int round = 0; round < 400; ++round) {
    EngineStart(image.data(), image.size(), round % 3 == 2);
    // Go on until a few ticks have run while this start plays.
    const int callbacks_before = gCallbacks.load();
    for (long i = 0; gCallbacks.load() < callbacks_before + 3; ++i) {
      // The cap turns a stalled engine into a failure instead of an endless loop.
      ASSERT_LT(i, 100'000'000) << "no tick ran";
      EngineGetStatus(s);
      ASSERT_EQ(s[39], 0xFF);
      ASSERT_LT(s[38], 64);
      for (int c = 0; c < 9; ++c) ASSERT_EQ(s[9 + c], c);
      // In polled mode the interrupt just flags a tick and Poll runs it, callback included, so
      // without this call the count could not rise in such a round.
      EngineCall(EngineCommand::Poll);
      if (i == 10) EngineCall(EngineCommand::FadeOut);
    }
    EngineCall(EngineCommand::Stop);
    // The other thread is still raising ticks, so this also checks that no late tick writes to the
    // block after Stop.
    EngineGetStatus(s);
    ASSERT_EQ(s[39], 0);
    for (int c = 0; c < 9; ++c) ASSERT_EQ(s[9 + c], 0xFF);
  }
  done.store(true, std::memory_order_release);
  interrupts.join();
  EngineArgs remove;
  EngineCall(EngineCommand::SetTickCallback, remove);
  ResetEngineState();
}

TEST(EngineThreads, CardDetectionWhileTheTimerInterruptPlays) {
  ResetEngineState();
  platform::CountingSink sink;
  platform::SteppedMachine machine(&sink);
  machine.clock.SetStep(1000);  // every clock reading (a status read) takes 1 us
  ModuleBuilder m;
  for (int row = 0; row < 64; ++row) m.Cell(0, row, row % 9, uint8_t(1 + row), 0xF0);
  EngineStart(m.Bytes().data(), m.Bytes().size());

  std::atomic<bool> done{false};
  std::thread interrupts([&] {
    while (!done.load(std::memory_order_acquire)) machine.ticks.Raise(1);
  });
  for (int round = 0; round < 3; ++round) {
    EngineArgs detect;
    // Round 1 names port 220h, where detection has to fail with FFFFh; rounds 0 and 2 pass 0 and
    // get 388h.
    detect.port = round == 1 ? 0x220 : 0;
    EngineResult r = EngineCall(EngineCommand::DetectCard, detect);
    EXPECT_EQ(r.port, round == 1 ? 0xFFFF : 0x388);
    EXPECT_EQ(r.failed, round == 1);
  }
  done.store(true, std::memory_order_release);
  interrupts.join();
  // Detection must leave the song playing.
  uint8_t s[kStatusBlockSize];
  EngineGetStatus(s);
  EXPECT_EQ(s[39], 0xFF);
  EngineCall(EngineCommand::Stop);
  ResetEngineState();
}

}  // namespace
