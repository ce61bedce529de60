#include "frontend/channel_display.h"

#include "frontend/lights.h"
#include "platform/console.h"
#include "player/player.h"

namespace {

constexpr uint8_t kBlue = 1, kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9, kWhite = 15;
constexpr char kSquare[] = "\xFE";
constexpr char kTwoSquares[] = "\xFE\xFE";
// 28 squares, the width of LevelBar's 14 two-column cells, so either bar fully covers the other.
constexpr char kIdleBar[] =
    "\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE"
    "\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE";

// Cells 1..7 blue, 8..12 light blue, 13..14 white; a level L lights the
// cells below L, every cell from L on is dark grey.
uint8_t CellColour(int j, uint8_t level) {
  uint8_t colour = kDarkGrey;
  if (j < 13) colour = kLightBlue;
  if (j < 8) colour = kBlue;
  if (j > 12) colour = kWhite;
  // Must come last, since it overrides the colours above: level 15 lights all 14 cells, levels 1
  // and 0 none.
  if (j >= level) colour = kDarkGrey;
  return colour;
}

}  // namespace

void LevelBar(int line, uint8_t level) {
  platform::GotoXY(45, line);
  for (int j = 1; j <= 14; ++j) {
    platform::TextColor(CellColour(j, level));
    platform::Write(kTwoSquares);
  }
}

void RefreshDisplay() {
  ReadStatus();
  ShowStatus();
}

void ShowStatus() {
  const PlayerStatusBlock& s = PlayerUnit.PlayerStatus;
  platform::TextColor(kLightGrey);
  platform::GotoXY(12, 16);
  platform::WriteInt(s.OrderPosition, 3);
  platform::GotoXY(29, 16);
  platform::WriteInt(s.PatternNumber, 3);
  platform::GotoXY(56, 16);
  platform::WriteInt(s.Row, 3);
  UpdateLights();
  for (int c = 1; c <= 9; ++c) {
    const int y = c + 5, i = c - 1;
    platform::GotoXY(3, y);
    platform::TextColor(s.MeterFlash[i] != 0 ? kLightBlue : kDarkGrey);
    platform::Write(kSquare);
    platform::TextColor(kWhite);
    // With FFh no instrument is loaded, and the field keeps what it last showed.
    if (s.ChannelInstrument[i] != 0xFF) {
      platform::GotoXY(19, y);
      platform::WriteInt(s.ChannelInstrument[i], 2);
    }
    platform::TextColor(kLightGrey);
    platform::GotoXY(30, y);
    if (s.MeterFlash[i] != 0) {
      platform::WriteInt(s.LastNote[i], 3);
    } else {
      // Blanks the number once the flash ends, because LastNote keeps its value.
      platform::Write("   ");
    }
    // FFh has to be caught here: as a level it would light the whole bar.
    if (s.MeterLevel[i] == 0xFF) {
      platform::TextColor(kDarkGrey);
      platform::GotoXY(45, y);
      platform::Write(kIdleBar);
      platform::TextColor(kLightGrey);
      platform::GotoXY(76, y);
      platform::Write(" 0");
    } else {
      LevelBar(y, s.MeterLevel[i]);
      platform::TextColor(kLightGrey);
      platform::GotoXY(76, y);
      platform::WriteInt(s.MeterLevel[i], 2);
    }
  }
}
