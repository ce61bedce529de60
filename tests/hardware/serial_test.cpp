// The serial boards through a pseudo-terminal: 100 s of every demo's writes,
// sent by the playback thread through each protocol while the port takes
// part of a write or none now and then (EAGAIN), come
// out on the board's side as the same writes in the same order, between the
// chip's reset at the start and the silence and reset at the end; and those
// writes, at the times the song made them, give our core render --raw's
// samples. A board unplugged mid-song gives one line and the pacing stops,
// so that the sound card can take the music on from the same sample.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "opl2/opl2.h"
#include "platform/hardware/device.h"
#include "platform/hardware/device_name.h"
#include "platform/hardware/playback.h"
#include "song/song_player.h"
#include "tests/hardware/pty_port.h"

namespace {

namespace hw = platform::hardware;
using hw::DeviceKind;
using hwtest::PtyPort;

// Time that passes only when slept: the writes go out as fast as the port
// takes them, in their order and with their times as the schedule says.
class InstantTimer : public hw::Timer {
 public:
  uint64_t Now() override { return now_.load(); }
  void SleepUntil(uint64_t ns) override {
    uint64_t n = now_.load();
    while (n < ns && !now_.compare_exchange_weak(n, ns)) {
    }
  }

 private:
  std::atomic<uint64_t> now_{1};
};

std::vector<uint8_t> Demo(const std::string& name) {
  std::ifstream in(std::filesystem::path(HSC_SOURCE_DIR) / "demos" / (name + ".hsc"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<hw::ChipWrite> ResetWrites(DeviceKind kind) {
  std::vector<hw::ChipWrite> w = hw::SilenceWrites();
  if (kind == DeviceKind::kThreeByte) {
    const auto clear = hw::ClearWrites(true);
    w.insert(w.end(), clear.begin(), clear.end());
  } else {
    w.push_back(hwtest::kResetCommand);
  }
  return w;
}

constexpr uint64_t kSongSamples = static_cast<uint64_t>(100 * opl2::kNativeRate);

// write(2) as a port with a small buffer answers it: every 7th call finds
// the buffer full (EAGAIN), every 5th takes only the first half.
long GrudgingWrite(int fd, const void* bytes, size_t n) {
  thread_local unsigned calls = 0;
  ++calls;
  if (calls % 7 == 0) {
    errno = EAGAIN;
    return -1;
  }
  return write(fd, bytes, calls % 5 == 0 && n > 1 ? n / 2 : n);
}

struct Song {
  std::vector<TimedWrite> writes;
  std::vector<int16_t> samples;  // what render --raw gives
};

// One protocol's run of one song through a port; the board's side after it.
void PlayThrough(DeviceKind kind, const Song& song, const std::string& what) {
  SCOPED_TRACE(what);
  PtyPort port(kind);
  std::string error;
  auto link = hw::OpenSerial(port.Path(), hw::BaudOf(kind), true, &error, GrudgingWrite);
  ASSERT_TRUE(link) << error;
  const hw::ByteLink* seen = link.get();
  auto device = hw::SerialDevice(kind, std::move(link));
  ASSERT_TRUE(device->Start());
  InstantTimer timer;
  hw::Playback::Options options;
  options.timer = &timer;
  hw::Playback playback(std::move(device), options);
  playback.Start();
  for (const TimedWrite& w : song.writes) playback.Write(w.period, w.reg, w.value);
  playback.Flush();
  EXPECT_GT(seen->Waits(), 0u);
  EXPECT_GT(seen->PartialWrites(), 0u);
  playback.Stop();
  port.Settle();

  const std::vector<hw::ChipWrite> reset = ResetWrites(kind);
  std::vector<hw::ChipWrite> expected = reset;
  for (const TimedWrite& w : song.writes) expected.push_back({0, w.reg, w.value});
  expected.insert(expected.end(), reset.begin(), reset.end());
  const std::vector<hw::ChipWrite> got = port.Writes();
  EXPECT_EQ(port.Errors(), 0u);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);

  // The board's writes, at the song's times, into our own core.
  opl2::Chip chip;
  std::vector<int16_t> samples(song.samples.size());
  uint64_t at = 0;
  for (size_t i = 0; i < song.writes.size(); ++i) {
    const TimedWrite& t = song.writes[i];
    if (t.at > at) {
      chip.Render(samples.data() + at, static_cast<size_t>(t.at - at));
      at = t.at;
    }
    chip.WriteRegisterAt(t.period, got[reset.size() + i].reg, got[reset.size() + i].value);
  }
  chip.Render(samples.data() + at, static_cast<size_t>(samples.size() - at));
  EXPECT_TRUE(samples == song.samples);
}

TEST(SerialBoardThreads, HundredSecondsOfEveryDemoThroughEveryProtocol) {
  std::vector<std::pair<std::string, Song>> songs;
  for (const char* demo : {"drive", "horizon", "prism", "rubber"}) {
    const std::vector<uint8_t> module = Demo(demo);
    ASSERT_FALSE(module.empty()) << demo;
    Song song;
    {
      SongPlayer p(module, PlanSamples(kSongSamples), &song.writes);
      while (!p.Ended()) p.Play(nullptr, 1 << 16);
    }
    song.samples.resize(kSongSamples);
    {
      SongPlayer p(module, PlanSamples(kSongSamples));
      ASSERT_EQ(p.Play(song.samples.data(), song.samples.size()), song.samples.size());
    }
    songs.emplace_back(demo, std::move(song));
  }
  // Each run has a port and a playback of its own: all at once.
  std::vector<std::thread> runs;
  for (const auto& named : songs)
    for (DeviceKind kind : {DeviceKind::kOpl2Board, DeviceKind::kThreeByte, DeviceKind::kRetroWave})
      runs.emplace_back([kind, &named] {
        PlayThrough(kind, named.second, named.first + " protocol " + std::to_string(static_cast<int>(kind)));
      });
  for (std::thread& t : runs) t.join();
}

// A source that writes a register every 1000 samples of its own, as a song
// does at its ticks, and counts what it has given out.
class Ticking : public platform::SampleSource {
 public:
  void Pull(int16_t*, size_t n) override {
    for (size_t i = 0; i < n; ++i, ++position)
      if (position % 1000 == 0 && playback) playback->Write(position, 0xA0, static_cast<uint8_t>(position / 1000));
  }
  std::atomic<uint64_t> position{0};
  hw::Playback* playback = nullptr;
};

TEST(SerialBoardThreads, UnpluggedMidSongTheMusicGoesOn) {
  PtyPort port(DeviceKind::kThreeByte);
  std::string error;
  auto link = hw::OpenSerial(port.Path(), 115200, true, &error);
  ASSERT_TRUE(link) << error;
  auto device = hw::SerialDevice(DeviceKind::kThreeByte, std::move(link));
  ASSERT_TRUE(device->Start());
  Ticking source;
  hw::Playback::Options options;
  options.pace = &source;
  options.name = "nukeykt:test";
  hw::Playback playback(std::move(device), options);
  source.playback = &playback;
  std::mutex m;
  std::condition_variable told;
  std::vector<std::string> lines;
  uint64_t taken_at = 0;
  playback.OnLost([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(m);
    lines.push_back(line);
    taken_at = source.position.load();  // the pacing has stopped: the sound card would start here
    told.notify_all();
  });
  playback.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t before = port.Writes().size();
  EXPECT_GT(before, 2u);
  port.Unplug();
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(5), [&] { return !lines.empty(); }));
  }
  EXPECT_TRUE(playback.Lost());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(source.position.load(), taken_at);  // nothing pulls it but its new output
  source.Pull(nullptr, 500);
  EXPECT_EQ(source.position.load(), taken_at + 500);
  playback.Stop();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "nukeykt:test: the device is gone (Input/output error); the music goes on through the emulation");
}

}  // namespace
