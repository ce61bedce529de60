/*
 * Tests the channel display and the keyboard lights by placing a made-up status block in
 * PlayerUnit.PlayerStatus and checking what is drawn or lit. ShowStatus turns the block into text
 * and colours over the screen template, and UpdateLights turns the flash flags into the BIOS lock
 * bits. The display leaves some cells alone on purpose, so the tests copy the template first and
 * then look for changes. Nothing here starts the player.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/channel_display.h"
#include "frontend/lights.h"
#include "frontend/screen_template.h"
#include "platform/bios.h"
#include "player/player.h"
#include "tests/frontend/session.h"

namespace {

// FFh means no instrument and no meter level, whereas 0 is a real instrument number.
PlayerStatusBlock IdleStatus() {
  PlayerStatusBlock s{};
  for (int i = 0; i < 9; ++i) s.ChannelInstrument[i] = s.MeterLevel[i] = 0xFF;
  return s;
}

void Show(const PlayerStatusBlock& s) {
  PlayerUnit.PlayerStatus = s;
  ShowStatus();
}

const std::string kSquares(28, '\xFE');

// A level n lights 2 * (n - 1) squares, so 0 and 1 light none and 15 lights all 28. The colour
// belongs to the position: the first 14 squares are blue, the next 10 light blue and the last 4
// white. Level 14 lights 26 squares, 14 + 10 + 2. FFh is shown as the number 0.
TEST(ChannelDisplay, LevelBarsAndTheirColours) {
  // One digit per square of the bar: 1 blue, 9 light blue, F white, 8 dark grey.
  struct Case {
    uint8_t level;
    const char* colours;
    const char* number;
  } cases[] = {
      {0xFF, "8888888888888888888888888888", " 0"},
      {0, "8888888888888888888888888888", " 0"},
      {1, "8888888888888888888888888888", " 1"},
      {2, "1188888888888888888888888888", " 2"},
      {8, "1111111111111188888888888888", " 8"},
      {9, "1111111111111199888888888888", " 9"},
      {13, "1111111111111199999999998888", "13"},
      {14, "111111111111119999999999FF88", "14"},
      {15, "111111111111119999999999FFFF", "15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.level));
    CopyTemplateToScreen();
    PlayerStatusBlock s = IdleStatus();
    for (int ch = 0; ch < 9; ++ch) s.MeterLevel[ch] = 0;
    // Channel index c is drawn on line c + 6.
    s.MeterLevel[4] = c.level;  // channel 5, line 10
    Show(s);
    EXPECT_EQ(ScreenText(45, 10, 28), kSquares);
    EXPECT_EQ(Colours(45, 10, 28), c.colours);
    EXPECT_EQ(ScreenText(76, 10, 2), c.number);
    EXPECT_EQ(Colours(76, 10, 2), "77");
    // The high four bits of the attribute hold the background.
    for (int x = 45; x < 73; ++x) ASSERT_EQ(ScreenAttr(x, 10) >> 4, 0) << "black background";
    EXPECT_EQ(Colours(45, 9, 28), std::string(28, '8')) << "channel 4 untouched by channel 5";
    EXPECT_EQ(ScreenText(73, 10, 3), " \xB3 ") << "nothing written past the bar";
  }
}

TEST(ChannelDisplay, MarkNoteAndInstrumentFollowTheFlash) {
  CopyTemplateToScreen();
  PlayerStatusBlock s = IdleStatus();
  s.ChannelInstrument[0] = 0;
  s.ChannelInstrument[8] = 127;
  s.LastNote[0] = 49;
  // This note must stay hidden, because the channel has no flash.
  s.LastNote[8] = 96;
  s.MeterFlash[0] = 0xFF;
  s.MeterLevel[0] = 15;
  Show(s);
  // Channel 1 (line 6) flashes: a light blue mark and its note.
  EXPECT_EQ(ScreenText(3, 6, 1), "\xFE");
  EXPECT_EQ(Colours(3, 6, 1), "9");
  EXPECT_EQ(ScreenText(19, 6, 2), " 0");
  EXPECT_EQ(Colours(19, 6, 2), "FF");
  EXPECT_EQ(ScreenText(30, 6, 3), " 49");
  EXPECT_EQ(Colours(30, 6, 3), "777");
  // Channel 9 (line 14) does not: a dark grey mark, no note.
  EXPECT_EQ(Colours(3, 14, 1), "8");
  EXPECT_EQ(ScreenText(19, 14, 4), "127\xB3") << "a number wider than its field is written whole";
  EXPECT_EQ(ScreenText(30, 14, 3), "   ");
  // Channel 2 has no instrument (FFh): the two cells keep the template.
  EXPECT_EQ(ScreenText(18, 7, 4), "#   ");

  // The template is not copied again, so whatever the second refresh leaves alone is still visible
  // from the first.
  s.MeterFlash[0] = 0;
  s.ChannelInstrument[0] = 0xFF;
  Show(s);
  EXPECT_EQ(ScreenText(30, 6, 3), "   ") << "the note goes with the flash";
  EXPECT_EQ(Colours(3, 6, 1), "8");
  EXPECT_EQ(ScreenText(19, 6, 2), " 0") << "FFh leaves the last instrument shown";
}

TEST(ChannelDisplay, PositionFieldsRightAlignedInTheirBrackets) {
  CopyTemplateToScreen();
  PlayerStatusBlock s = IdleStatus();
  s.OrderPosition = 5;
  s.PatternNumber = 127;
  s.Row = 63;
  Show(s);
  // The labels on screen differ from the field names: OrderPosition appears beside PaTTeRN,
  // PatternNumber beside TRaCK and Row beside PoSiTioN.
  EXPECT_EQ(ScreenText(3, 16, 13), "PaTTeRN [  5]");
  EXPECT_EQ(ScreenText(22, 16, 11), "TRaCK [127]");
  EXPECT_EQ(ScreenText(46, 16, 14), "PoSiTioN [ 63]");
  EXPECT_EQ(Colours(12, 16, 3) + Colours(29, 16, 3) + Colours(56, 16, 3), "777777777");
  s.OrderPosition = 255;
  // Three digits fill the field in columns 12 to 14 and must leave the bracket in column 15
  // standing.
  Show(s);
  EXPECT_EQ(ScreenText(12, 16, 4), "255]");
  EXPECT_EQ(platform::TextAttr(), 0x07) << "a refresh ends in light grey on black";
}

// The light follows from (channel - 1) % 3: 0 is Num, 1 is Caps and 2 is Scroll, so channels 1, 4
// and 7 share Num.
TEST(Lights, EachLightStandsForThreeChannels) {
  struct Case {
    int channel;  // 1..9, 0 = none flashing
    uint8_t lit;
  } cases[] = {
      {0, 0},           {1, kNumLock},  {2, kCapsLock}, {3, kScrollLock}, {4, kNumLock},
      {5, kCapsLock},   {6, kScrollLock}, {7, kNumLock}, {8, kCapsLock},  {9, kScrollLock},
  };
  platform::HeadlessConsole console;
  platform::SetConsoleBackend(&console);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    // Shift, Ctrl, Alt and Insert states (bits 0..3, 7) stay as they are.
    platform::WriteBiosByte(platform::kBiosKeyboardFlags, 0x8F | 0x70);
    PlayerUnit.PlayerStatus = IdleStatus();
    if (c.channel) PlayerUnit.PlayerStatus.MeterFlash[c.channel - 1] = 0xFF;
    UpdateLights();
    // The byte started as FFh with all three lock bits set, so the lights of channels that do not
    // flash have to be cleared, not just left unset.
    EXPECT_EQ(platform::ReadBiosByte(platform::kBiosKeyboardFlags), 0x8F | c.lit);
    ASSERT_FALSE(console.lights().empty());
    EXPECT_EQ(console.lights().back() & 0x70, c.lit) << "the lights show the flag byte";
  }
  // Channels 1, 5 and 9 fall into the three different groups, so all three lights come on
  // together.
  PlayerUnit.PlayerStatus.MeterFlash[0] = PlayerUnit.PlayerStatus.MeterFlash[4] = PlayerUnit.PlayerStatus.MeterFlash[8] = 0xFF;
  UpdateLights();
  EXPECT_EQ(platform::ReadBiosByte(platform::kBiosKeyboardFlags) & 0x70, 0x70);
  EXPECT_TRUE(FrontEnd.NumLight && FrontEnd.CapsLight && FrontEnd.ScrollLight);

  // 51h has Caps (40h), Scroll (10h) and bit 0 set. FixedLights sets Num (20h), clears the other
  // two locks and keeps bit 0, giving 21h.
  platform::WriteBiosByte(platform::kBiosKeyboardFlags, 0x51);
  FixedLights();
  EXPECT_EQ(platform::ReadBiosByte(platform::kBiosKeyboardFlags), 0x21) << "Num on, Caps and Scroll off";
  // The backend is a pointer to the local console, so it must be taken out before that object is
  // destroyed.
  platform::SetConsoleBackend(nullptr);
}

}  // namespace
