#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "tests/common/headless_console.h"

namespace {

using platform::HeadlessConsole;

// Every test starts from a white-on-black cleared screen and a fresh backend.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetConsoleBackend(&backend);
    platform::SetCheckBreak(false);
    platform::SetTextAttr(0x07);
    platform::ClrScr();
  }
  void TearDown() override { platform::SetConsoleBackend(nullptr); }
  HeadlessConsole backend;
};

TEST_F(Console, WriteLandsInVideoMemoryInTheTextColours) {
  platform::GotoXY(10, 4);
  platform::TextColor(14);
  platform::TextBackground(1);
  platform::Write("Hi");
  platform::TextColor(0x8F);  // blink + white
  platform::Write("!");
  EXPECT_EQ(HeadlessConsole::Text(9, 4, 5), " Hi! ");
  EXPECT_EQ(HeadlessConsole::Attr(9, 4), 0x07);
  EXPECT_EQ(HeadlessConsole::Attr(10, 4), 0x1E);
  EXPECT_EQ(HeadlessConsole::Attr(11, 4), 0x1E);
  EXPECT_EQ(HeadlessConsole::Attr(12, 4), 0x9F);
  EXPECT_EQ(platform::WhereX(), 13);
  EXPECT_EQ(platform::WhereY(), 4);

  // The video memory layout: character then attribute, row by row.
  const uint8_t* video = platform::VideoMemory();
  EXPECT_EQ(video[(3 * 80 + 9) * 2], 'H');
  EXPECT_EQ(video[(3 * 80 + 9) * 2 + 1], 0x1E);
}

TEST_F(Console, ColourChangesKeepTheOtherHalfOfTheAttribute) {
  platform::SetTextAttr(0x4E);
  platform::TextColor(2);
  EXPECT_EQ(platform::TextAttr(), 0x42);
  platform::TextBackground(9);  // only 0..7 exist: the low three bits
  EXPECT_EQ(platform::TextAttr(), 0x12);
  platform::TextColor(0x8F);
  platform::TextBackground(3);
  EXPECT_EQ(platform::TextAttr(), 0xBF);
}

TEST_F(Console, InitTakesTheColourUnderTheCursorWithoutBlink) {
  platform::VideoMemory()[(4 * 80 + 6) * 2 + 1] = 0x9B;
  platform::GotoXY(7, 5);
  platform::ConsoleInit();
  EXPECT_EQ(platform::TextAttr(), 0x1B);
}

TEST_F(Console, WritePastColumn80WrapsAndPastLine25Scrolls) {
  platform::GotoXY(78, 3);
  platform::Write("abcde");
  EXPECT_EQ(HeadlessConsole::Text(78, 3, 3), "abc");
  EXPECT_EQ(HeadlessConsole::Text(1, 4, 3), "de ");
  EXPECT_EQ(platform::WhereX(), 3);
  EXPECT_EQ(platform::WhereY(), 4);

  platform::GotoXY(1, 1);
  platform::Write("top line");
  platform::GotoXY(1, 2);
  platform::Write("second");
  platform::GotoXY(79, 25);
  platform::TextBackground(4);
  platform::Write("xyz");
  // The screen moved up one line: line 1 is gone, the old line 2 is line 1,
  // the wrapped "z" starts the new bottom line, blank in the text colours.
  EXPECT_EQ(HeadlessConsole::Text(1, 1, 6), "second");
  EXPECT_EQ(HeadlessConsole::Text(79, 24, 2), "xy");
  EXPECT_EQ(HeadlessConsole::Text(1, 25, 2), "z ");
  EXPECT_EQ(HeadlessConsole::Attr(80, 25), 0x47);
  EXPECT_EQ(HeadlessConsole::Attr(1, 2), 0x07);  // the old line 3, never written in red
  EXPECT_EQ(platform::WhereY(), 25);
  EXPECT_EQ(platform::WhereX(), 2);
}

TEST_F(Console, WriteLnAndControlCharacters) {
  platform::GotoXY(5, 10);
  platform::Write("ab\bc\rd");
  EXPECT_EQ(HeadlessConsole::Text(1, 10, 7), "d   ac ");
  platform::WriteLn();
  EXPECT_EQ(platform::WhereX(), 1);
  EXPECT_EQ(platform::WhereY(), 11);
  platform::GotoXY(1, 25);
  platform::Write("last");
  platform::WriteLn();
  EXPECT_EQ(HeadlessConsole::Text(1, 24, 4), "last");
  EXPECT_EQ(platform::WhereY(), 25);
  // Bell shows nothing; backspace stops at column 1.
  platform::GotoXY(1, 12);
  platform::Write("\a\b\bq");
  EXPECT_EQ(HeadlessConsole::Text(1, 12, 2), "q ");
}

TEST_F(Console, WriteGlyphsShowsControlBytesAndNeverMovesTheCursorOtherwise) {
  platform::GotoXY(75, 25);
  platform::TextColor(14);
  platform::WriteGlyphs("\a\b\n\r\x1b", 7);
  // The last cell of line 25 wraps and scrolls as any written character does.
  EXPECT_EQ(HeadlessConsole::Text(75, 24, 6), "  \a\b\n\r");
  EXPECT_EQ(HeadlessConsole::Text(1, 25, 2), "\x1b ");
  EXPECT_EQ(HeadlessConsole::Attr(1, 25), 0x0E);
  EXPECT_EQ(platform::WhereX(), 2);
  EXPECT_EQ(platform::WhereY(), 25);
}

TEST_F(Console, FieldWidthRightAligns) {
  struct Case {
    const char* text;
    int32_t number;
    bool is_number;
    int width;
    std::string shown;
  } cases[] = {
      {"tune", 0, false, 12, "        tune"},
      {"tune", 0, false, 4, "tune"},
      {"tune", 0, false, 2, "tune"},  // never cut
      {"", 0, false, 3, "   "},
      {nullptr, 0, true, 3, "  0"},
      {nullptr, 255, true, 0, "255"},
      {nullptr, -42, true, 6, "   -42"},
      {nullptr, 2739, true, 2, "2739"},
      {nullptr, INT32_MIN, true, 0, "-2147483648"},
      {nullptr, INT32_MAX, true, 12, "  2147483647"},
  };
  for (const Case& c : cases) {
    platform::ClrScr();
    platform::GotoXY(3, 7);
    if (c.is_number)
      platform::WriteInt(c.number, c.width);
    else
      platform::Write(c.text, c.width);
    EXPECT_EQ(HeadlessConsole::Text(3, 7, static_cast<int>(c.shown.size())), c.shown) << c.shown;
    EXPECT_EQ(platform::WhereX(), 3 + static_cast<int>(c.shown.size())) << c.shown;
  }
}

TEST_F(Console, GotoXYOffTheScreenIsIgnored) {
  struct Case {
    int column, line;
    bool moves;
  } cases[] = {
      {1, 1, true}, {80, 25, true}, {0, 5, false}, {81, 5, false},
      {5, 0, false}, {5, 26, false}, {-1, -1, false},
  };
  for (const Case& c : cases) {
    platform::GotoXY(40, 12);
    platform::GotoXY(c.column, c.line);
    EXPECT_EQ(platform::WhereX(), c.moves ? c.column : 40) << c.column << "," << c.line;
    EXPECT_EQ(platform::WhereY(), c.moves ? c.line : 12) << c.column << "," << c.line;
  }
}

TEST_F(Console, ClrScrBlanksInTheCurrentColoursAndHomesTheCursor) {
  platform::Write("something");
  platform::GotoXY(30, 20);
  platform::TextColor(14);
  platform::TextBackground(1);
  platform::ClrScr();
  const uint8_t* video = platform::VideoMemory();
  for (int i = 0; i < platform::kVideoBytes; i += 2) {
    ASSERT_EQ(video[i], ' ') << i;
    ASSERT_EQ(video[i + 1], 0x1E) << i;
  }
  EXPECT_EQ(platform::WhereX(), 1);
  EXPECT_EQ(platform::WhereY(), 1);
}

TEST_F(Console, KeysArriveInOrderAndKeyPressedConsumesNothing) {
  EXPECT_FALSE(platform::KeyPressed());
  backend.PushKeys("d\r");
  backend.PushExtended(0x48);
  backend.PushKeys("\x1b\x03");
  EXPECT_TRUE(platform::KeyPressed());
  EXPECT_TRUE(platform::KeyPressed());
  EXPECT_TRUE(platform::KeyWaiting());
  const uint8_t expected[] = {'d', 13, 0, 0x48, 27, 3};
  for (uint8_t key : expected) EXPECT_EQ(platform::ReadKey(), key);
  EXPECT_FALSE(platform::KeyPressed());
  EXPECT_FALSE(platform::KeyWaiting());
}

TEST_F(Console, KeyPressedAndReadKeyShowTheScreen) {
  platform::GotoXY(5, 6);
  platform::Write("shown");
  platform::SetCursorVisible(false);
  EXPECT_FALSE(platform::KeyPressed());  // the first poll presents at once
  ASSERT_GE(backend.presents(), 1);
  EXPECT_EQ(backend.last_frame()[(5 * 80 + 4) * 2], 's');
  EXPECT_EQ(backend.cursor_column(), 10);
  EXPECT_EQ(backend.cursor_line(), 6);
  EXPECT_FALSE(backend.cursor_shown());

  // A read that has to wait shows the screen as it is first.
  platform::Write("!");
  int before = backend.presents();
  int idle_calls = 0;
  backend.on_idle = [&] {
    if (++idle_calls == 2) backend.PushKeys("x");
  };
  EXPECT_EQ(platform::ReadKey(), 'x');
  EXPECT_EQ(backend.presents(), before + 1);
  EXPECT_EQ(backend.last_frame()[(5 * 80 + 9) * 2], '!');

  // What a key did is shown by the next poll, without waiting for the frame.
  platform::PresentNow();
  backend.on_idle = nullptr;
  backend.PushKeys("y");
  ASSERT_TRUE(platform::KeyPressed());
  EXPECT_EQ(platform::ReadKey(), 'y');
  platform::GotoXY(1, 1);
  platform::Write("moved");
  int before_poll = backend.presents();
  EXPECT_FALSE(platform::KeyPressed());
  EXPECT_EQ(backend.presents(), before_poll + 1);
  EXPECT_EQ(backend.last_frame()[0], 'm');
}

TEST_F(Console, ReadKeyWithNothingScriptedFailsTheTestInsteadOfHanging) {
  EXPECT_THROW(platform::ReadKey(), std::runtime_error);
}

TEST_F(Console, CtrlCEndsTheProgramOnlyWithTheBreakCheckOn) {
  backend.PushKeys("\x03");
  EXPECT_EQ(platform::ReadKey(), 3);
  EXPECT_EXIT(
      {
        platform::SetCheckBreak(true);
        backend.PushKeys("\x03");
        platform::ReadKey();
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(Console, CursorShapeShowsOrHidesTheCursor) {
  struct Case {
    uint16_t cx;
    bool visible;
  } cases[] = {
      {0x0607, true},   // the underline of a colour text mode
      {0x1400, false},  // start line below the cell
      {0x000F, true},   // a full block
      {0x2607, false},  // the disable bit
      {0x0706, false},  // start after end
      {0x1010, false},  // line 16 lies outside the 16 lines of a cell
  };
  for (const Case& c : cases) {
    platform::BiosSetCursorShape(c.cx);
    EXPECT_EQ(platform::BiosCursorShape(), c.cx);
    EXPECT_EQ(platform::CursorVisible(), c.visible) << std::hex << c.cx;
    platform::PresentNow();
    EXPECT_EQ(backend.cursor_shown(), c.visible) << std::hex << c.cx;
  }
  platform::BiosSetCursorShape(0x0607);
}

TEST_F(Console, KeyboardCheckShowsTheLockBitsAndLeavesTheKey) {
  uint8_t saved = platform::ReadBiosByte(platform::kBiosKeyboardFlags);
  // Shift states (bits 0-3) and insert (bit 7) are not lights.
  platform::WriteBiosByte(platform::kBiosKeyboardFlags, 0x20 | 0x03 | 0x80);
  EXPECT_FALSE(platform::BiosKeyboardCheck());
  platform::WriteBiosByte(platform::kBiosKeyboardFlags, 0x50);
  backend.PushKeys("k");
  EXPECT_TRUE(platform::BiosKeyboardCheck());
  ASSERT_EQ(backend.lights().size(), 2u);
  EXPECT_EQ(backend.lights()[0], 0x20);
  EXPECT_EQ(backend.lights()[1], 0x50);
  EXPECT_EQ(platform::ReadKey(), 'k');
  platform::WriteBiosByte(platform::kBiosKeyboardFlags, saved);
}

// A backend that wakes on interrupts, noting which wait each read was.
class WakingConsole : public HeadlessConsole {
 public:
  bool WakesOnInterrupt() const override { return true; }
  int ReadByte(int timeout_ms) override {
    frame_waits.push_back(timeout_ms);
    const int b = HeadlessConsole::ReadByte(timeout_ms);
    if (b < 0 && timeout_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return b;
  }
  int ReadByteUntilInterrupt(int timeout_ms) override {
    interrupt_waits.push_back(timeout_ms);
    interrupt_wait_after_presents = presents();
    return HeadlessConsole::ReadByte(timeout_ms);
  }
  std::vector<int> frame_waits, interrupt_waits;
  int interrupt_wait_after_presents = -1;
};

// A key loop sleeps until the next interrupt only once everything it wrote
// is on the screen: a change that the frame time keeps back (cells, the
// cursor, the lock bits) makes it wait for the next frame instead. Whether a
// present is due depends on the time since the last one, so each step checks
// that the idle wait came only after the change had been presented.
TEST_F(Console, KeyLoopWaitsForAnInterruptOnlyWithEverythingShown) {
  WakingConsole waking;
  platform::SetConsoleBackend(&waking);
  const uint8_t saved = platform::ReadBiosByte(platform::kBiosKeyboardFlags);
  // The first poll presents at once, but what the program set up before it
  // (a module started) has not been through the loop's refresh yet: no idling.
  EXPECT_FALSE(platform::KeyPressed());
  EXPECT_EQ(waking.presents(), 1);
  EXPECT_TRUE(waking.interrupt_waits.empty());
  ASSERT_EQ(waking.frame_waits.size(), 1u);
  EXPECT_FALSE(platform::KeyPressed());  // round once with nothing new: idle
  ASSERT_EQ(waking.interrupt_waits.size(), 1u);
  EXPECT_EQ(waking.interrupt_waits.back(), platform::kIdleWaitMs);

  const std::function<void()> changes[] = {
      [] { platform::Write("x"); },
      [] { platform::GotoXY(10, 10); },
      [] { platform::SetCursorVisible(!platform::CursorVisible()); },
      [saved] { platform::WriteBiosByte(platform::kBiosKeyboardFlags, saved ^ 0x40); },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    const int presents_before = waking.presents();
    const size_t idle_before = waking.interrupt_waits.size();
    changes[i]();
    EXPECT_FALSE(platform::KeyPressed());
    if (waking.interrupt_waits.size() > idle_before) {
      EXPECT_GT(waking.interrupt_wait_after_presents, presents_before) << "idle with the change not shown";
    } else {
      ASSERT_FALSE(waking.frame_waits.empty());
      EXPECT_LE(waking.frame_waits.back(), 16);
      EXPECT_FALSE(platform::KeyPressed());  // the frame time has passed: shown, then idle
      EXPECT_GT(waking.presents(), presents_before);
      EXPECT_EQ(waking.interrupt_waits.size(), idle_before + 1);
    }
  }
  // A key ends the idle wait; the poll after it waits for the frame, since
  // what the key did has yet to go round the loop.
  waking.PushKeys("k");
  EXPECT_TRUE(platform::KeyPressed());
  EXPECT_EQ(platform::ReadKey(), 'k');
  const size_t idle_before_key = waking.interrupt_waits.size();
  EXPECT_FALSE(platform::KeyPressed());
  EXPECT_EQ(waking.interrupt_waits.size(), idle_before_key);
  EXPECT_FALSE(platform::KeyPressed());
  EXPECT_EQ(waking.interrupt_waits.size(), idle_before_key + 1);
  platform::WriteBiosByte(platform::kBiosKeyboardFlags, saved);
  platform::SetConsoleBackend(&backend);
}

}  // namespace
