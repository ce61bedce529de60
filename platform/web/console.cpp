// The page as the console. Each present posts only what changed since the
// page was last sent the screen: the cells that differ and the cursor, or
// nothing at all; the lights are posted when they change. While the page is
// hidden nothing is posted, and what changed meanwhile goes as one batch
// (the lights as they are then) when it shows again.
//
// The page's keys come in as the byte sequences a terminal sends for them,
// through the terminal's own key decoder, so that every key reaches the
// program as the same PC code it gets in a terminal. Each call of
// hsc_web_key carries one whole key press, so a lone Esc is settled at once
// instead of after an escape time.
//
// Waiting: ReadByte with a timeout and no key queued parks the foreground
// program (web_wait_key unwinds its stack); the worklet resumes it when a key
// has come or the deadline has passed, between two audio quanta. A zero
// timeout never parks. With everything shown, the console waits instead for
// a key or the next interrupt (the timer's tick, when the music's state
// moves on), as the terminal does: the worklet then also resumes the program
// after a quantum in which an interrupt was raised.
#include <emscripten.h>

#include <cstring>
#include <deque>

#include "platform/interrupts.h"
#include "platform/key_decoder.h"
#include "platform/web/web.h"

extern "C" {
// Provided by web/library.js. web_present posts `count` changed cells, each
// as four bytes (cell index low and high byte, character, attribute).
void web_present(const uint8_t* cells, int count, int column, int line, int cursor_visible);
void web_lights(int flags);
// Returns when resumed; timeout -1 = wait without end; until_interrupt: an
// interrupt ends the wait too.
int web_wait_key(int timeout_ms, int until_interrupt);
}

namespace platform::web {
namespace {

constexpr int kCells = kScreenColumns * kScreenLines;

KeyDecoder decoder;
std::deque<uint8_t> keys;
// Set by every interrupt, cleared by the wait that it ends.
bool interrupted = false;

void OnInterrupt() { interrupted = true; }

class WebConsole : public ConsoleBackend {
 public:
  WebConsole() { std::memset(posted_, 0xFF, sizeof posted_); }

  void Present(const uint8_t* video, int column, int line, bool cursor_visible) override {
    video_ = video;
    column_ = column;
    line_ = line;
    cursor_visible_ = cursor_visible;
    if (visible_) PostChanges();
  }

  int ReadByte(int timeout_ms) override { return Wait(timeout_ms, false); }

  bool WakesOnInterrupt() const override { return true; }
  int ReadByteUntilInterrupt(int timeout_ms) override {
    if (interrupted) {
      interrupted = false;
      return keys.empty() ? -1 : Next();
    }
    return Wait(timeout_ms, true);
  }

  void ShowLights(uint8_t flags) override {
    lights_ = flags;
    if (visible_) PostLights();
  }

  void SetVisible(bool visible) {
    visible_ = visible;
    if (!visible_) return;
    if (video_) PostChanges();
    PostLights();
  }

 private:
  int Next() {
    uint8_t b = keys.front();
    keys.pop_front();
    return b;
  }

  int Wait(int timeout_ms, bool until_interrupt) {
    if (keys.empty() && timeout_ms != 0) {
      web_wait_key(timeout_ms < 0 ? -1 : timeout_ms, until_interrupt ? 1 : 0);
      if (until_interrupt) interrupted = false;
    }
    return keys.empty() ? -1 : Next();
  }

  void PostLights() {
    if (lights_ < 0 || lights_ == posted_lights_) return;
    posted_lights_ = lights_;
    web_lights(lights_);
  }

  void PostChanges() {
    int count = 0;
    for (int i = 0; i < kCells; ++i) {
      const uint8_t ch = video_[2 * i], attr = video_[2 * i + 1];
      if (posted_[2 * i] == ch && posted_[2 * i + 1] == attr) continue;
      posted_[2 * i] = ch;
      posted_[2 * i + 1] = attr;
      uint8_t* cell = changed_ + 4 * count++;
      cell[0] = static_cast<uint8_t>(i & 0xFF);
      cell[1] = static_cast<uint8_t>(i >> 8);
      cell[2] = ch;
      cell[3] = attr;
    }
    const bool cursor_moved =
        column_ != posted_column_ || line_ != posted_line_ || cursor_visible_ != posted_cursor_visible_;
    if (count == 0 && !cursor_moved) return;
    posted_column_ = column_;
    posted_line_ = line_;
    posted_cursor_visible_ = cursor_visible_;
    web_present(changed_, count, column_, line_, cursor_visible_ ? 1 : 0);
  }

  // What the page was last sent: every cell (0xFF 0xFF, no cell's value at
  // the start, where everything is to be sent) and the cursor.
  uint8_t posted_[kVideoBytes];
  int posted_column_ = -1, posted_line_ = -1;
  bool posted_cursor_visible_ = false;
  uint8_t changed_[4 * kCells];
  // The last present's video memory and cursor.
  const uint8_t* video_ = nullptr;
  int column_ = 1, line_ = 1;
  bool cursor_visible_ = false;
  bool visible_ = true;
  int lights_ = -1, posted_lights_ = -1;  // none set, none sent yet
};

WebConsole& Console() {
  static WebConsole console;
  return console;
}

}  // namespace

ConsoleBackend* OpenConsole() {
  SetConsoleBackend(&Console());
  SetInterruptWake(&OnInterrupt);
  return &Console();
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

// Whether the parked program is to be woken: a key has come, or, in a wait
// that an interrupt ends, an interrupt has been raised.
extern "C" EMSCRIPTEN_KEEPALIVE int hsc_web_wake_due(int until_interrupt) {
  return !keys.empty() || (until_interrupt && platform::web::interrupted);
}

// The page shows (1) or hides (0) the screen: while hidden nothing is posted.
extern "C" EMSCRIPTEN_KEEPALIVE void hsc_web_visible(int visible) { platform::web::Console().SetVisible(visible != 0); }
