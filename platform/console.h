// The console of the virtual PC: 80x25 colour text in video memory at
// B800:0000 (4000 bytes: character in code page 437, then attribute, per cell,
// row by row) and the keyboard. Console writes land in video memory like a
// direct-video console unit; a backend (the terminal, or a headless one in
// tests) mirrors video memory and supplies the keys.
//
// Positions are 1-based: column 1..80, line 1..25.
#pragma once
#include <cstdint>
#include <string_view>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenLines = 25;
constexpr int kVideoBytes = kScreenColumns * kScreenLines * 2;

uint8_t* VideoMemory();  // 4000 bytes

// What shows video memory and reads keys. Keys arrive as the PC delivers them:
// an ordinary key as its character, an extended key as 0 then its scan code
// (on the next read); Ctrl-C as character 3.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Shows video memory with the cursor at (column, line) when visible.
  virtual void Present(const uint8_t* video, int column, int line, bool cursor_visible) = 0;
  // Waits up to timeout_ms for a key; returns its byte, or -1.
  virtual int ReadByte(int timeout_ms) = 0;
  // A backend that sees interrupts (WakesOnInterrupt) also offers a wait for
  // a key that ends, with -1, at an interrupt raised since the last such
  // wait or at the timeout; the console then waits with it while nothing is
  // left to show. Others are only ever asked for ReadByte.
  virtual bool WakesOnInterrupt() const { return false; }
  virtual int ReadByteUntilInterrupt(int timeout_ms) { return ReadByte(timeout_ms); }
  // Shows the keyboard lights (bit 4 Scroll, 5 Num, 6 Caps of the flag byte).
  virtual void ShowLights(uint8_t flags) { (void)flags; }
  // Hands the terminal to a child program and takes it back.
  virtual void Suspend() {}
  virtual void Resume() {}
};

void SetConsoleBackend(ConsoleBackend* backend);  // null: no backend
ConsoleBackend* GetConsoleBackend();

// The console layer's start-up: the text attribute is taken from the cell under
// the cursor, blink bit cleared.
void ConsoleInit();

void GotoXY(int column, int line);  // a position off the screen is ignored
int WhereX();
int WhereY();
void TextColor(uint8_t colour);       // 0..15
void TextBackground(uint8_t colour);  // 0..7
uint8_t TextAttr();
void SetTextAttr(uint8_t attr);
void ClrScr();  // blanks in the current colours, cursor to 1,1

// Write with an optional field width (leading blanks right-align); past
// column 80 output goes on at column 1 of the next line, and past line 25 the
// screen scrolls up. 07h, 08h, 0Ah and 0Dh act as bell (silent), backspace,
// line feed and carriage return instead of showing.
void Write(std::string_view text, int width = 0);
// Write for text that is not the program's own (file names): every byte,
// 07h, 08h, 0Ah and 0Dh included, lands in video memory as its glyph.
void WriteGlyphs(std::string_view text, int width = 0);
void WriteInt(int32_t value, int width = 0);
void WriteLn();

// Whether a key waits. Presents video memory when a frame is due (about 60 a
// second) or a key was read since, then waits for a key until the next frame
// is due (at most 16 ms; a key ends the wait at once). When everything is
// shown already, the previous call found no key either, and the backend
// wakes on interrupts, it waits instead for a key or the next interrupt (the
// timer's tick, 18.2 a second, when the music's state changes), at most
// kIdleWaitMs.
constexpr int kIdleWaitMs = 250;
bool KeyPressed();
uint8_t ReadKey();  // waits
// Whether a key waits, without waiting and without presenting (the BIOS
// keyboard check).
bool KeyWaiting();
// With the break check on (the default), reading Ctrl-C (character 3) ends the
// program with exit code 255 after writing "^C"; with it off, Ctrl-C is an
// ordinary key.
void SetCheckBreak(bool on);

// BIOS cursor visibility as the cursor shape leaves it.
void SetCursorVisible(bool visible);
bool CursorVisible();

// Presents video memory now (used before handing the terminal to a child).
void PresentNow();

}  // namespace platform
