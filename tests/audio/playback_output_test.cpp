#include "platform/audio/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "opl2/opl2.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/machines.h"
#include "tests/audio/signal.h"
#include "tests/common/module_builder.h"
#include "tests/common/scoped_env.h"

namespace {

using platform::MachineClock;
using namespace std::chrono_literals;

// Waits (up to a few seconds) until the condition holds.
template <typename F>
bool Eventually(F condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(NullOutput, ThreadKeepsChipTimeWithTheClockItFollows) {
  platform::ResetInterruptVectors();
  platform::FakeClock time;
  MachineClock clock(nullptr);
  auto out = platform::audio::OpenNullOutput(clock, time);
  // Samples due after t ns: floor(t * 3,579,545 / 72e9).
  struct Step {
    uint64_t advance_ns, samples, ticks, underruns;
  };
  const Step steps[] = {
      {1'000'000'000, 49715, 18, 1},   // one second at once: overdue by far
      {2'000'000'000, 149147, 54, 2},  // three seconds in all
      {20'000'000, 150142, 54, 2},     // 20 ms later: on time
      {39'000'000, 152080, 55, 2},     // 39 ms more: just not overdue
  };
  for (const Step& s : steps) {
    time.Advance(s.advance_ns);
    EXPECT_TRUE(Eventually([&] { return clock.SamplesRun() == s.samples; })) << clock.SamplesRun();
    EXPECT_EQ(clock.TicksRaised(), s.ticks);
    EXPECT_EQ(out->Underruns(), s.underruns);
  }
  out->Stop();
  time.Advance(1'000'000'000);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(clock.SamplesRun(), 152080u) << "a stopped output runs nothing";
  out->Stop();  // a second Stop is harmless
}

// Reads the SDL disk driver's capture: raw 16-bit samples.
std::vector<int16_t> ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// A module holding note 49 (block 4, F-number 363: 275.37 Hz) on a
// sine-like instrument, looping for ever.
std::vector<uint8_t> OneNoteSong() {
  ModuleBuilder m(1);
  m.Instrument(0, {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0, 0x0F, 0x0F, 0x00, 0x00, 0x00, 0x00});
  m.Order({0, 0x80});
  m.Cell(0, 0, 0, 49, 0x00);
  return m.Bytes();
}

TEST(SdlOutput, ThreadDiskDriverCapturesAPlayingModuleAtItsPitch) {
  const std::string capture = ::testing::TempDir() + "/hsc_sdl_disk_" + std::to_string(getpid()) + ".raw";
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv file("SDL_DISKAUDIOFILE", capture.c_str());
  ScopedEnv delay("SDL_DISKAUDIODELAY", "0");  // as fast as the thread goes
  const std::vector<uint8_t> song = OneNoteSong();
  platform::LiveMachine machine;
  MachineClock& clock = machine.clock;
  EngineStart(song.data(), song.size());
  std::string why;
  auto out = platform::audio::OpenSdlOutput(clock, &why);
  ASSERT_TRUE(out) << why;
  EXPECT_NE(out->Describe().find("SDL disk 48000 Hz, 1 channel"), std::string::npos) << out->Describe();
  ASSERT_TRUE(Eventually([&] { return clock.TicksRaised() > 60; }));
  out->Stop();
  EngineCall(EngineCommand::Stop);
  const uint64_t ran = clock.SamplesRun();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(clock.SamplesRun(), ran) << "a stopped output runs nothing";

  std::vector<int16_t> s = ReadRaw(capture);
  std::remove(capture.c_str());
  // SDL's thread may write silence before the device is unpaused; the
  // clock's own output starts where the first tick starts the note.
  size_t onset = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; }) - s.begin();
  ASSERT_GT(s.size(), onset + 3u * 48000);
  const size_t settled = onset + 4800;  // past the attack and the filter's start
  EXPECT_GT(PeakOf(s, settled), 3500);
  // The pitch of the first three seconds of the note, which sounds for at
  // least the 60 ticks (3.3 s) waited for: the device writes a buffer of
  // silence as it stops, and a window reaching into it would count one more
  // crossing there (about 0.9 cents over 3.5 s).
  const size_t end = onset + 3u * 48000;
  EXPECT_NEAR(Cents(ZeroCrossingHz(s, settled, end, 48000), 363 * opl2::kNativeRate / 65536), 0.0, 0.5);
  // What went to the device from the first tick on is what the clock
  // rendered from then, less what the resampler and the last buffer hold.
  EXPECT_NEAR(static_cast<double>(s.size() - onset),
              (ran - MachineClock::TickPosition(1)) * 48000 / opl2::kNativeRate, 4096);
}

// The foreground keeps the interrupt lock for ten buffers' time: the
// callback waiting for it cannot deliver, and that is counted.
TEST(SdlOutput, ThreadAStalledCallbackCountsAsAnUnderrun) {
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv file("SDL_DISKAUDIOFILE", "/dev/null");
  ScopedEnv delay("SDL_DISKAUDIODELAY", nullptr);  // paced like a device
  platform::ResetInterruptVectors();
  opl2::Chip chip;
  MachineClock clock(&chip);
  std::string why;
  auto out = platform::audio::OpenSdlOutput(clock, &why);
  ASSERT_TRUE(out) << why;
  ASSERT_TRUE(Eventually([&] { return clock.SamplesRun() > 10000; }));
  const uint64_t before = out->Underruns();
  {
    platform::InterruptLock lock;
    std::this_thread::sleep_for(210ms);
  }
  EXPECT_TRUE(Eventually([&] { return out->Underruns() > before; }));
  out->Stop();
}

TEST(PlaybackOutput, ThreadFallsBackToTheNullOutputAndSaysSoOnce) {
  struct Case {
    const char* hsc_audio;
    const char* sdl_driver;
    const char* message;  // what stderr says
  };
  const Case cases[] = {
      {nullptr, "no-such-driver", "no audio device ("},
      {"null", "disk", "audio off (HSC_AUDIO=null); playing silently"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScopedEnv audio("HSC_AUDIO", c.hsc_audio);
    ScopedEnv driver("SDL_AUDIODRIVER", c.sdl_driver);
    ScopedEnv stats("HSC_AUDIO_STATS", "1");
    platform::ResetInterruptVectors();
    MachineClock clock(nullptr);
    ::testing::internal::CaptureStderr();
    auto out = platform::audio::OpenPlaybackOutput(clock);
    std::string opened = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(opened.find(c.message), std::string::npos) << opened;
    EXPECT_NE(opened.find("playing silently"), std::string::npos) << opened;
    EXPECT_EQ(opened.find('\n'), opened.size() - 1) << "one line: " << opened;
    EXPECT_EQ(out->Describe().rfind("null output", 0), 0u) << out->Describe();
    EXPECT_TRUE(Eventually([&] { return clock.TicksRaised() >= 2; })) << "the music keeps time";
    ::testing::internal::CaptureStderr();
    out->Stop();
    out->Stop();
    std::string stopped = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(stopped.find("audio: null output"), std::string::npos) << stopped;
    EXPECT_NE(stopped.find(" underruns\n"), std::string::npos) << stopped;
    EXPECT_EQ(stopped.find('\n'), stopped.size() - 1) << "printed once: " << stopped;
  }
}

}  // namespace
