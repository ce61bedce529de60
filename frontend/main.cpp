// hscplay: the interactive player. Wires the virtual PC (the OPL2 core behind
// the AdLib card, the machine clock pulled by the audio output, the terminal
// as the console) and runs the player program on it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "frontend/program.h"
#include "platform/audio/output.h"
#include "platform/console.h"
#include "platform/dos/dos.h"
#include "platform/hardware/device_name.h"
#include "platform/hardware/playback.h"
#include "platform/hardware/signal_reset.h"
#include "platform/hardware/taps.h"
#include "platform/machines.h"
#include "platform/output_stage.h"
#include "platform/program_end.h"
#include "platform/terminal/terminal.h"
#include "player/player.h"

namespace {

constexpr char kUsage[] =
    "Usage: hscplay [MODULE] [/#]\n"
    "Plays HSC modules (FM music for the OPL2 chip) on a full-screen terminal.\n"
    "\n"
    "  MODULE   the module to play at start; .HSC is added to a name without a dot\n"
    "  /#       as the last parameter: print the player unit's banner line on the\n"
    "           normal screen, where it stays above the credit lines of the end\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "The folder's *.hsc files fill the grid. Cursor keys move the light bar,\n"
    "Enter plays the module under it, D opens a shell while the music plays on\n"
    "(COMSPEC, else $SHELL, else /bin/sh; type exit to come back), Esc quits;\n"
    "other keys, Ctrl-C and Ctrl-Z among them, do nothing. A module that cannot\n"
    "be loaded (over 65,535 bytes, unreadable, gone) stops the music and leaves\n"
    "the panel without a song.\n"
    "Audio goes to the SDL device (SDL_AUDIODRIVER is honoured); HSC_AUDIO=null\n"
    "plays silently; HSC_AUDIO_STATS=1 reports audio underruns at the end.\n"
    "HSC_VOLUME=DB sets the volume (-60 to 24 dB, default 0); the output is\n"
    "AC-coupled as a card's is (a 22.6 Hz high-pass) unless HSC_RAW=1.\n"
    "HSC_OPL=DEVICE plays on a real chip instead: opl2board:TTY, nukeykt:TTY,\n"
    "retrowave:TTY, opl2lpt:PARPORT, opl3lpt:PARPORT, ioport:BASE, both:DEVICE\n"
    "(the chip and the emulation heard together); 'hsctool devices' lists them.\n";

std::unique_ptr<platform::audio::PlaybackOutput> output;
std::unique_ptr<platform::hardware::Playback> chip_device;  // HSC_OPL: the real chip
std::string device_name;
std::mutex notice_mutex;
std::string audio_notice;  // why the music is not heard, or empty

// After the terminal is restored: the real chip silenced and reset, the
// audio notice again, below the credit lines, where it is read last; then
// the audio stops.
void AtExit() {
  if (chip_device) {
    chip_device->Stop();
    if (const char* stats = std::getenv("HSC_AUDIO_STATS"); stats && std::string_view(stats) == "1")
      std::fprintf(stderr, "hscplay: device %s\n",
                   platform::hardware::DescribeLag(device_name, chip_device->Lag()).c_str());
  }
  std::lock_guard<std::mutex> lock(notice_mutex);
  if (!audio_notice.empty() && !platform::EndingWithRunError()) {
    std::printf("%s\n", audio_notice.c_str());
    std::fflush(stdout);
  }
  if (output) output->Stop();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    std::string_view arg = argv[1];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("hscplay " HSC_VERSION);
      return 0;
    }
  }
  platform::dos::SetCommandLine(argc, argv);
  platform::OutputSettings settings;
  std::string error;
  if (!platform::OutputSettingsFromEnvironment(&settings, &error)) {
    std::fprintf(stderr, "hscplay: %s\n", error.c_str());
    return 1;
  }
  std::string device;  // HSC_AUDIO_DEVICE, which OpenPlaybackOutput reads
  if (!platform::audio::ChooseAudioDevice("", &device, &error)) {
    std::fprintf(stderr, "hscplay: %s\n", error.c_str());
    return 1;
  }
  // The device is opened (and its chip reset) before the terminal is taken,
  // so that a mistake is one line on the shell's screen.
  platform::hardware::DeviceChoice chip_choice;
  std::unique_ptr<platform::hardware::OplDevice> chip;
  if (const char* opl = std::getenv("HSC_OPL"); opl && *opl) {
    if (!platform::hardware::ParseDevice(opl, &chip_choice, &error) ||
        (!chip_choice.emulated && !(chip = platform::hardware::OpenDevice(chip_choice, &error)))) {
      std::fprintf(stderr, "hscplay: HSC_OPL: %s\n", error.c_str());
      return 1;
    }
  }

  // The audio notice and the statistics line (HSC_AUDIO_STATS=1, printed
  // when the audio stops): registered first, this handler runs after the
  // terminal's restore, so both land on the normal screen.
  platform::AddExitHandler(AtExit);
  platform::ConsoleBackend* terminal = platform::terminal::Open(error);
  if (terminal == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  platform::LiveMachine machine;
  platform::OutputStage stage(settings);
  platform::StagedSource heard(machine.clock, stage);
  std::unique_ptr<platform::hardware::ClockTap> tap;
  if (chip) {
    // The card's writes go to the chip and to the emulation, which the
    // playback paces (and renders) unless it is heard too; if the device
    // fails, the sound card takes the music on from where it is.
    platform::hardware::Playback::Options options;
    options.pace = chip_choice.both ? nullptr : &heard;
    options.name = device_name = chip_choice.text;
    chip_device = std::make_unique<platform::hardware::Playback>(std::move(chip), options);
    const bool both = chip_choice.both;
    chip_device->OnLost([&heard, both, audio_device = device](const std::string& line) {
      const std::string notice = "hscplay: " + line;
      // Not OpenPlaybackOutput: its notices would land on the screen.
      if (!both) {
        const char* audio = std::getenv("HSC_AUDIO");
        std::string why;
        if (!audio || std::string_view(audio) != "null")
          output = platform::audio::OpenSdlOutput(heard, &why, audio_device);
        if (!output) output = platform::audio::OpenNullOutput(heard);
      }
      platform::terminal::ShowNotice(notice);
      std::lock_guard<std::mutex> lock(notice_mutex);
      audio_notice = notice;
    });
    tap = std::make_unique<platform::hardware::ClockTap>(machine.clock, &machine.bus, chip_device.get());
    machine.pc.Card().SetSink(tap.get());
    platform::hardware::ArmSignalReset(chip_device.get());
  }
  if (!chip_device || chip_choice.both) {
    // Opening the audio may say something on standard error (no device, the
    // disk driver): with the terminal handed back meanwhile, that lands on
    // the normal screen, readable after the player ends, and the player's
    // screen is then drawn afresh instead of over it.
    terminal->Suspend();
    output = platform::audio::OpenPlaybackOutput(heard, &audio_notice);
    terminal->Resume();
    platform::terminal::ShowNotice(audio_notice);
  }
  if (chip_device) chip_device->Start();

  platform::ConsoleInit();
  PlayerUnitStartup();
  // The unit's banner ("/#") would be painted over at once: it goes out on
  // the normal screen, where the credit lines follow it at the end.
  platform::terminal::WriteOutput();
  int code = RunPlayer();
  // The terminal's exit handler gives the terminal back and leaves the
  // credit lines on the normal screen.
  platform::Halt(code);
}
