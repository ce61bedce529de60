// The page as the console: video memory goes to the page whenever the console
// presents it (the page draws it on its canvas), and the page's keys come in
// as the byte sequences a terminal sends for them, through the terminal's own
// key decoder, so that every key reaches the program as the same PC code it
// gets in a terminal. Each call of hsc_web_key carries one whole key press, so
// a lone Esc is settled at once instead of after an escape time.
//
// Waiting: ReadByte with a timeout and no key queued parks the foreground
// program (web_wait_key unwinds its stack); the worklet resumes it when a key
// has come or the deadline has passed, between two audio quanta. A zero
// timeout never parks.
#include <emscripten.h>

#include <cstring>
#include <deque>

#include "platform/key_decoder.h"
#include "platform/web/web.h"

extern "C" {
// Provided by web/library.js.
void web_present(const uint8_t* video, int column, int line, int cursor_visible);
void web_lights(int flags);
int web_wait_key(int timeout_ms);  // returns when resumed; -1 = wait without end
}

namespace platform::web {
namespace {

KeyDecoder decoder;
std::deque<uint8_t> keys;

class WebConsole : public ConsoleBackend {
 public:
  void Present(const uint8_t* video, int column, int line, bool cursor_visible) override {
    web_present(video, column, line, cursor_visible ? 1 : 0);
  }

  int ReadByte(int timeout_ms) override {
    if (keys.empty() && timeout_ms != 0) web_wait_key(timeout_ms < 0 ? -1 : timeout_ms);
    if (keys.empty()) return -1;
    uint8_t b = keys.front();
    keys.pop_front();
    return b;
  }

  void ShowLights(uint8_t flags) override { web_lights(flags); }
};

}  // namespace

ConsoleBackend* OpenConsole() {
  static WebConsole console;
  SetConsoleBackend(&console);
  return &console;
}

}  // namespace platform::web

using platform::web::decoder;
using platform::web::keys;

// One key press as a terminal sends it (a character's UTF-8 bytes, or an
// escape sequence). The PC key bytes it made are queued for the program and
// copied to made (up to room of them); returns their count.
extern "C" EMSCRIPTEN_KEEPALIVE int hsc_web_key(const uint8_t* bytes, int length, uint8_t* made, int room) {
  for (int i = 0; i < length; ++i) decoder.Feed(bytes[i]);
  decoder.Timeout();
  int count = 0;
  for (int b; (b = decoder.Next()) >= 0; ++count) {
    keys.push_back(static_cast<uint8_t>(b));
    if (count < room) made[count] = static_cast<uint8_t>(b);
  }
  return count;
}

// Whether the parked program has a key to wake up for.
extern "C" EMSCRIPTEN_KEEPALIVE int hsc_web_keys_waiting() { return static_cast<int>(keys.size()); }
