// hsctool hwtest DEVICE: a short tone and a drum on a real chip, so that its
// owner can tell that the device works.
#include <cstdio>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "platform/hardware/device_name.h"
#include "platform/hardware/playback.h"
#include "platform/hardware/signal_reset.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace {

namespace hw = platform::hardware;

constexpr const char* kAbout =
    "Plays a 440 Hz tone for a second on channel 1, then three bass drum beats,\n"
    "on the device (see 'hsctool devices'), and resets the chip. Prints how late\n"
    "the writes reached it.\n";

struct Step {
  double seconds;  // when, from the start
  uint8_t reg, value;
};

// The tone: an organ-like voice (both operators at full level, sustained,
// the carrier alone heard) on channel 0 at A4: F-number 580 in block 4 is
// 580 * 49,716 / 2^(20 - 4) = 440.0 Hz. The drum: rhythm mode's bass drum
// (channel 6) at a low pitch, keyed three times.
constexpr Step kSteps[] = {
    {0.0, 0x01, 0x20}, {0.0, 0x20, 0x01}, {0.0, 0x23, 0x01}, {0.0, 0x40, 0x3F}, {0.0, 0x43, 0x00},
    {0.0, 0x60, 0xF0}, {0.0, 0x63, 0xF0}, {0.0, 0x80, 0x07}, {0.0, 0x83, 0x07}, {0.0, 0xC0, 0x01},
    {0.0, 0xA0, 0x44}, {0.0, 0xB0, 0x32}, {1.0, 0xB0, 0x12},
    {1.5, 0x30, 0x00}, {1.5, 0x33, 0x00}, {1.5, 0x50, 0x0B}, {1.5, 0x53, 0x00}, {1.5, 0x70, 0xF6},
    {1.5, 0x73, 0xF6}, {1.5, 0x90, 0x36}, {1.5, 0x93, 0x36}, {1.5, 0xC6, 0x08}, {1.5, 0xA6, 0x57},
    {1.5, 0xB6, 0x09}, {1.5, 0xBD, 0x20},
    {1.6, 0xBD, 0x30}, {1.9, 0xBD, 0x20}, {2.1, 0xBD, 0x30}, {2.4, 0xBD, 0x20}, {2.6, 0xBD, 0x30},
    {3.2, 0xBD, 0x20},
};

}  // namespace

int RunHwtest(int argc, char** argv) {
  CommandLine cl("hwtest", "hwtest DEVICE", kAbout);
  std::vector<std::string> files;
  cl.Files(&files, "device", 1, 1);
  if (const int code = cl.Parse(argc, argv); code >= 0) return code;
  hw::DeviceChoice choice;
  std::string error;
  if (!hw::ParseDevice(files[0], &choice, &error)) return cl.Fail(error);
  if (choice.emulated || choice.both)
    return cl.Fail("hwtest plays on a device: name one, such as opl2board:/dev/ttyUSB0");
  auto device = hw::OpenDevice(choice, &error);
  if (!device) return cl.Fail(error);

  hw::Playback::Options options;
  options.name = choice.text;
  hw::Playback playback(std::move(device), options);
  std::string lost;
  playback.OnLost([&lost](const std::string& line) { lost = line; });
  hw::ArmSignalReset(&playback);
  std::printf("%s: a 440 Hz tone for 1 s, then three bass drum beats\n", choice.text.c_str());
  std::fflush(stdout);
  playback.Start();
  for (const Step& s : kSteps) playback.Write(static_cast<uint64_t>(s.seconds * opl2::kNativeRate), s.reg, s.value);
  playback.Flush();
  const hw::LagFigures f = playback.Lag();
  playback.Stop();
  if (!lost.empty()) return cl.Fail(lost);
  std::printf("%llu writes, late by %.2f ms at the median, %.2f ms at most; the chip is reset\n",
              static_cast<unsigned long long>(f.writes), f.median_ms, f.max_ms);
  return 0;
}
