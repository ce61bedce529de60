// hscplay: the interactive player. Wires the virtual PC (the OPL2 core behind
// the AdLib card, the machine clock pulled by the audio output, the terminal
// as the console) and runs the player program on it.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "frontend/program.h"
#include "platform/audio/output.h"
#include "platform/console.h"
#include "platform/dos/dos.h"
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
    "AC-coupled as a card's is (a 22.6 Hz high-pass) unless HSC_RAW=1.\n";

std::unique_ptr<platform::audio::PlaybackOutput> output;
std::string audio_notice;  // why the music is not heard, or empty

// After the terminal is restored: the audio notice again, below the credit
// lines, where it is read last; then the audio stops.
void AtExit() {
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
  // Opening the audio may say something on standard error (no device, the
  // disk driver): with the terminal handed back meanwhile, that lands on the
  // normal screen, readable after the player ends, and the player's screen is
  // then drawn afresh instead of over it.
  terminal->Suspend();
  output = platform::audio::OpenPlaybackOutput(heard, &audio_notice);
  terminal->Resume();
  platform::terminal::ShowNotice(audio_notice);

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
