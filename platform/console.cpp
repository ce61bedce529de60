// Console writes into video memory and keyboard reads over the backend.
//
// Writes behave like a direct-video console unit with the window set to the
// whole 80x25 screen:
//   - a character lands at the cursor in the text attribute, and the cursor
//     moves on; past column 80 it goes to column 1 of the next line, and past
//     line 25 the screen scrolls up one line, the new bottom line blank in the
//     text attribute (so writing the last cell of line 25 scrolls at once);
//   - four control characters act instead of showing: 07h (bell: nothing to
//     ring here), 08h (back one column, not past column 1), 0Ah (line feed:
//     next line, scrolling at the bottom) and 0Dh (carriage return: column 1);
//     WriteGlyphs stores them as glyphs like every other byte, the way a
//     program writing video memory directly shows them;
//   - the text attribute is foreground in bits 0-3, background in bits 4-6 and
//     blink in bit 7; TextColor keeps the background, TextBackground keeps the
//     foreground and blink.
//
// With the break check on, Ctrl-C read as a key ends the program (exit code
// 255, the exit handlers run through the C library's exit), as Ctrl-Break
// does on a console unit that checks for it.
//
// Keys come from the backend as the PC delivers them (0 then the scan code for
// an extended key); KeyPressed looks one byte ahead and keeps it for ReadKey.
//
// Pacing: video memory is presented to the backend from KeyPressed at most
// once per kPresentInterval (about 60 frames a second), and KeyPressed waits
// for a key until the next frame is due. A polling key loop thus runs about
// once per frame and leaves the processor idle in between, while a key still
// ends the wait at once. After a key has been read the next KeyPressed
// presents straight away, so what the key did is on the screen without
// waiting for the frame time. ReadKey presents before it waits.
//
// Once the backend has everything (video memory, cursor and the lock bits
// of the keyboard flags as they were presented) and the loop has been round
// once since it last had a key (the previous KeyPressed found none, so what
// the program did about the key, or before its first poll, has been through
// the loop's own refresh), only a key or an interrupt can change what a key
// loop writes next: with a backend that wakes on interrupts KeyPressed then
// waits for either instead of for the frame time, so a polling loop runs
// once per timer tick, not 60 times a second.
#include "platform/console.h"

#include "platform/bios.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr auto kPresentInterval = std::chrono::milliseconds(16);

// A cell as the BIOS clears it: a blank in light grey on black.
constexpr uint8_t kBootAttribute = 0x07;

struct VideoRam {
  alignas(16) uint8_t bytes[kVideoBytes];
  constexpr VideoRam() : bytes{} {
    for (int i = 0; i < kVideoBytes; i += 2) {
      bytes[i] = ' ';
      bytes[i + 1] = kBootAttribute;
    }
  }
};

struct ConsoleState {
  ConsoleBackend* backend = nullptr;
  int column = 0;  // 0-based
  int line = 0;
  uint8_t attr = kBootAttribute;
  bool check_break = true;
  bool cursor_visible = true;
  int lookahead = -1;  // a byte read by KeyPressed and not yet by ReadKey
  bool key_read = false;  // a key was read since the last present
  bool polled_empty = false;  // the last KeyPressed found no key
  std::chrono::steady_clock::time_point last_present{};
  // What the last present showed.
  uint8_t presented[kVideoBytes] = {};
  int presented_column = -1, presented_line = -1;
  bool presented_cursor = false;
  uint8_t presented_flags = 0;
};

constinit VideoRam video;
ConsoleState console;

uint8_t* Cell(int column, int line) { return video.bytes + (line * kScreenColumns + column) * 2; }

void ScrollUp() {
  std::memmove(video.bytes, video.bytes + kScreenColumns * 2, (kScreenLines - 1) * kScreenColumns * 2);
  uint8_t* last = Cell(0, kScreenLines - 1);
  for (int c = 0; c < kScreenColumns; ++c) {
    last[c * 2] = ' ';
    last[c * 2 + 1] = console.attr;
  }
}

void LineFeed() {
  if (++console.line == kScreenLines) {
    console.line = kScreenLines - 1;
    ScrollUp();
  }
}

void PutGlyph(uint8_t ch) {
  uint8_t* cell = Cell(console.column, console.line);
  cell[0] = ch;
  cell[1] = console.attr;
  if (++console.column == kScreenColumns) {
    console.column = 0;
    LineFeed();
  }
}

void PutChar(uint8_t ch) {
  switch (ch) {
    case 0x07:
      return;
    case 0x08:
      if (console.column > 0) --console.column;
      return;
    case 0x0A:
      LineFeed();
      return;
    case 0x0D:
      console.column = 0;
      return;
    default:
      PutGlyph(ch);
      return;
  }
}

void PutBlanks(int count) {
  for (int i = 0; i < count; ++i) PutChar(' ');
}

constexpr uint8_t kLockBits = 0x70;

void Present() {
  console.last_present = std::chrono::steady_clock::now();
  console.key_read = false;
  std::memcpy(console.presented, video.bytes, kVideoBytes);
  console.presented_column = console.column;
  console.presented_line = console.line;
  console.presented_cursor = console.cursor_visible;
  console.presented_flags = ReadBiosByte(kBiosKeyboardFlags) & kLockBits;
  if (console.backend)
    console.backend->Present(video.bytes, console.column + 1, console.line + 1, console.cursor_visible);
}

bool AllPresented() {
  return !console.key_read && console.column == console.presented_column &&
         console.line == console.presented_line && console.cursor_visible == console.presented_cursor &&
         (ReadBiosByte(kBiosKeyboardFlags) & kLockBits) == console.presented_flags &&
         std::memcmp(video.bytes, console.presented, kVideoBytes) == 0;
}

// Presents when a frame is due (or a key was read); returns the time in ms
// until the next frame is due.
int PresentWhenDue() {
  auto since = std::chrono::steady_clock::now() - console.last_present;
  if (console.key_read || since >= kPresentInterval) {
    Present();
    since = std::chrono::steady_clock::duration::zero();
  }
  // Rounded up: a wait that ends short of the frame time would only wake
  // the loop once more for nothing.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(kPresentInterval - since).count();
  return left < 1 ? 1 : static_cast<int>(left);
}

}  // namespace

uint8_t* VideoMemory() { return video.bytes; }

void SetConsoleBackend(ConsoleBackend* backend) {
  console.backend = backend;
  console.lookahead = -1;
  console.last_present = {};
  console.presented_column = -1;  // the new backend has been shown nothing
  console.polled_empty = false;
}

ConsoleBackend* GetConsoleBackend() { return console.backend; }

void ConsoleInit() { console.attr = Cell(console.column, console.line)[1] & 0x7F; }

void GotoXY(int column, int line) {
  if (column < 1 || column > kScreenColumns || line < 1 || line > kScreenLines) return;
  console.column = column - 1;
  console.line = line - 1;
}

int WhereX() { return console.column + 1; }
int WhereY() { return console.line + 1; }

void TextColor(uint8_t colour) { console.attr = (console.attr & 0x70) | (colour & 0x8F); }
void TextBackground(uint8_t colour) { console.attr = (console.attr & 0x8F) | ((colour & 0x07) << 4); }
uint8_t TextAttr() { return console.attr; }
void SetTextAttr(uint8_t attr) { console.attr = attr; }

void ClrScr() {
  for (int i = 0; i < kVideoBytes; i += 2) {
    video.bytes[i] = ' ';
    video.bytes[i + 1] = console.attr;
  }
  console.column = 0;
  console.line = 0;
}

void Write(std::string_view text, int width) {
  if (width > static_cast<int>(text.size())) PutBlanks(width - static_cast<int>(text.size()));
  for (char ch : text) PutChar(static_cast<uint8_t>(ch));
}

void WriteGlyphs(std::string_view text, int width) {
  if (width > static_cast<int>(text.size())) PutBlanks(width - static_cast<int>(text.size()));
  for (char ch : text) PutGlyph(static_cast<uint8_t>(ch));
}

void WriteInt(int32_t value, int width) {
  char digits[12];
  int n = 0;
  // Widened so that the most negative value has a magnitude.
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  if (width > n) PutBlanks(width - n);
  while (n > 0) PutChar(static_cast<uint8_t>(digits[--n]));
}

void WriteLn() {
  PutChar(0x0D);
  PutChar(0x0A);
}

bool KeyPressed() {
  if (console.lookahead >= 0) return true;
  int wait_ms = PresentWhenDue();
  if (!console.backend) return false;
  if (console.polled_empty && console.backend->WakesOnInterrupt() && AllPresented())
    console.lookahead = console.backend->ReadByteUntilInterrupt(kIdleWaitMs);
  else
    console.lookahead = console.backend->ReadByte(wait_ms);
  console.polled_empty = console.lookahead < 0;
  return console.lookahead >= 0;
}

bool KeyWaiting() {
  if (console.lookahead >= 0) return true;
  if (!console.backend) return false;
  console.lookahead = console.backend->ReadByte(0);
  return console.lookahead >= 0;
}

uint8_t ReadKey() {
  int key = console.lookahead;
  console.lookahead = -1;
  if (key < 0 && console.backend) key = console.backend->ReadByte(0);
  if (key < 0) {
    Present();
    // With no backend no key can ever come: answer as an empty keyboard
    // buffer would if it were read (a zero byte) rather than hang.
    key = console.backend ? console.backend->ReadByte(-1) : 0;
    if (key < 0) key = 0;
  }
  console.key_read = true;
  if (key == 0x03 && console.check_break) {
    Write("^C");
    WriteLn();
    Present();
    std::exit(255);
  }
  return static_cast<uint8_t>(key);
}

void SetCheckBreak(bool on) { console.check_break = on; }

void SetCursorVisible(bool visible) { console.cursor_visible = visible; }
bool CursorVisible() { return console.cursor_visible; }

void PresentNow() { Present(); }

}  // namespace platform
