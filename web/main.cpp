// hscplay in the browser: the same program as in the terminal, wired to the
// page's virtual PC (the OPL2 core behind the AdLib card, the machine clock
// pulled by the page's audio worklet, the canvas as the console, the demos
// and the dropped files in an in-memory folder). The worklet calls main with
// the command line, or hsc_web_play for a bare rendering of one module.
#include <emscripten.h>

#include <cstring>

#include "frontend/program.h"
#include "frontend/state.h"
#include "platform/console.h"
#include "platform/dos/dos.h"
#include "platform/program_end.h"
#include "platform/web/web.h"
#include "player/player.h"

int main(int argc, char** argv) {
  platform::dos::SetCommandLine(argc, argv);
  platform::web::OpenConsole();
  // What the program leaves on the screen at its end stays on the page, as
  // its last output stays on a DOS screen.
  platform::AddExitHandler([] { platform::PresentNow(); });
  platform::web::WebMachine();
  platform::ConsoleInit();
  PlayerUnitStartup();
  int code = RunPlayer();
  platform::Halt(code);
}

// The module file as the player unit loads and starts it, with nothing on
// the screen: what the worklet renders for a comparison with hsctool render.
// Returns 1 when it plays.
extern "C" EMSCRIPTEN_KEEPALIVE int hsc_web_play(const char* name) {
  platform::web::WebMachine();
  if (!LoadModule(name)) return 0;
  StartModule();
  return 1;
}

// The player unit's status: whether the engine plays.
extern "C" EMSCRIPTEN_KEEPALIVE int hsc_web_playing() {
  ReadStatus();
  return PlayerUnit.PlayerStatus.Playing;
}

// The module that plays, as the program named it (after a load, in upper
// case), copied to out with its end (up to room bytes); returns its length,
// or -1 when nothing plays.
extern "C" EMSCRIPTEN_KEEPALIVE int hsc_web_playing_name(char* out, int room) {
  ReadStatus();
  if (!PlayerUnit.PlayerStatus.Playing || room <= 0) return -1;
  const std::string& name = FrontEnd.ModuleName;
  const size_t n = name.size() < static_cast<size_t>(room) ? name.size() : static_cast<size_t>(room) - 1;
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}
