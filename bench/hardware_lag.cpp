// How late a real chip's writes arrive: 10 s of drive.hsc's writes through
// the playback thread to each device type, in real time, and the lag of
// each write (when it reached the chip, serial lines modelled at their
// rate, against its chip time) as counters in milliseconds. The serial
// boards sit on a pseudo-terminal drained at once; the parallel port and
// the ISA card behind doubles that take each line at once, so their figures
// are the protocol's own waits and the sender's. Run with
// --benchmark_counters_tabular=true. Before the benchmarks it prints the
// bytes (and lines) of one tick of the song for each protocol.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "opl2/opl2.h"
#include "platform/hardware/device.h"
#include "platform/hardware/device_name.h"
#include "platform/hardware/playback.h"
#include "platform/hardware/protocols.h"
#include "song/song_player.h"

namespace {

namespace hw = platform::hardware;
using hw::DeviceKind;

std::vector<TimedWrite> SongWrites(double seconds) {
  std::ifstream in(std::filesystem::path(HSC_SOURCE_DIR) / "demos" / "drive.hsc", std::ios::binary);
  const std::vector<uint8_t> module{std::istreambuf_iterator<char>(in), {}};
  std::vector<TimedWrite> writes;
  SongPlayer p(module, PlanSamples(static_cast<uint64_t>(seconds * opl2::kNativeRate)), &writes);
  while (!p.Ended()) p.Play(nullptr, 1 << 16);
  return writes;
}

// A pseudo-terminal whose master is read and dropped as fast as it comes.
struct Drain {
  Drain() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    path = ptsname(master);
    hold = open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t;
    tcgetattr(hold, &t);
    cfmakeraw(&t);
    tcsetattr(hold, TCSANOW, &t);
    reader = std::thread([this] {
      char b[4096];
      while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && read(master, b, sizeof b) <= 0) break;
      }
    });
  }
  ~Drain() {
    stop = true;
    reader.join();
    close(hold);
    close(master);
  }
  int master, hold;
  std::string path;
  std::atomic<bool> stop{false};
  std::thread reader;
};

struct NoPort : hw::ParallelPort {
  bool Data(uint8_t) override { return true; }
  bool Control(uint8_t) override { return true; }
};
struct NoIo : hw::PortIo {
  void Out(uint16_t, uint8_t) override {}
  uint8_t In(uint16_t) override { return 0xFF; }
};

// `music`: without the engine's start (306 writes in one tick, which a
// serial line takes tens of milliseconds to send).
void Lag(benchmark::State& state, DeviceKind kind, bool music) {
  static const std::vector<TimedWrite> all = SongWrites(10);
  std::vector<TimedWrite> writes;
  for (const TimedWrite& w : all)
    if (!music || w.at != all.front().at) writes.push_back(w);
  for (auto _ : state) {
    std::unique_ptr<Drain> drain;
    std::unique_ptr<hw::OplDevice> device;
    std::string error;
    if (hw::BaudOf(kind)) {
      drain = std::make_unique<Drain>();
      device = hw::SerialDevice(kind, hw::OpenSerial(drain->path, hw::BaudOf(kind), false, &error));
    } else if (kind == DeviceKind::kIoPort) {
      device = hw::PortDevice(std::make_unique<NoIo>(), 0x388);
    } else {
      device = hw::ParallelDevice(kind, std::make_unique<NoPort>());
    }
    device->Start();
    hw::Playback playback(std::move(device), {});
    playback.Start();
    for (const TimedWrite& w : writes) playback.Write(w.period, w.reg, w.value);
    playback.Flush();
    const hw::LagFigures f = playback.Lag();
    playback.Stop();
    state.counters["writes"] = static_cast<double>(f.writes);
    state.counters["median_ms"] = f.median_ms;
    state.counters["p99_ms"] = f.p99_ms;
    state.counters["max_ms"] = f.max_ms;
  }
}

// The writes of the song's busiest tick after its start (the engine's
// start writes 306 registers at once).
std::vector<TimedWrite> OneTick(const std::vector<TimedWrite>& all) {
  std::vector<TimedWrite> best, now;
  for (const TimedWrite& w : all) {
    if (w.at == all.front().at) continue;
    if (!now.empty() && w.at != now.front().at) {
      if (now.size() > best.size()) best = now;
      now.clear();
    }
    now.push_back(w);
  }
  return best;
}

void PrintTraces() {
  const std::vector<TimedWrite> tick = OneTick(SongWrites(10));
  if (tick.empty()) return;
  std::printf("One tick of drive.hsc (at sample %llu, %zu writes):\n", static_cast<unsigned long long>(tick[0].at),
              tick.size());
  const auto hex = [](const std::vector<uint8_t>& b) {
    std::string s;
    for (uint8_t x : b) {
      char t[4];
      std::snprintf(t, sizeof t, "%02X ", x);
      s += t;
    }
    return s;
  };
  std::vector<uint8_t> board, three, retro;
  for (const TimedWrite& w : tick) {
    hw::EncodeOpl2Board(w.reg, w.value, &board);
    hw::EncodeThreeByte(0, w.reg, w.value, &three);
    hw::EncodeRetroWave(0, w.reg, w.value, &retro);
  }
  std::printf("opl2board (%zu bytes): %s\n", board.size(), hex(board).c_str());
  std::printf("nukeykt (%zu bytes): %s\n", three.size(), hex(three).c_str());
  std::printf("retrowave (%zu bytes): %s\n", retro.size(), hex(retro).c_str());
  std::printf("opl2lpt, each write: D=reg C=0D C=09 C=0D, 3.3 us, D=value C=0C C=08 C=0C, 23 us:\n ");
  for (const TimedWrite& w : tick) std::printf(" %02X=%02X", w.reg, w.value);
  std::printf("\nioport:388, each write: out 388h reg, 3.3 us, out 389h value, 23 us (the same pairs)\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  PrintTraces();
  constexpr std::pair<const char*, DeviceKind> kKinds[] = {
      {"opl2board", DeviceKind::kOpl2Board}, {"nukeykt", DeviceKind::kThreeByte}, {"retrowave", DeviceKind::kRetroWave},
      {"opl2lpt", DeviceKind::kOpl2Lpt},     {"opl3lpt", DeviceKind::kOpl3Lpt},   {"ioport", DeviceKind::kIoPort}};
  for (const auto& [name, kind] : kKinds)
    for (bool music : {false, true})
      benchmark::RegisterBenchmark((std::string("Lag/") + name + (music ? "_music" : "")).c_str(), Lag, kind, music)
          ->Iterations(1)
          ->Unit(benchmark::kSecond)
          ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
