#include <gtest/gtest.h>

#include <cmath>

#include "platform/clock.h"
#include "platform/ports.h"
#include "platform/vga.h"

namespace {

using platform::PortIn;
using platform::PortOut;

// 70 frames a second of 449 lines.
uint64_t AtLine(double line) { return static_cast<uint64_t>(std::ceil(line * 1e9 / 70 / 449)); }

TEST(Vga, StatusRegisterFollowsTheFrame) {
  platform::FakeClock clock;
  platform::VgaDisplay vga(clock);
  vga.Plug();
  struct Case {
    double line;
    uint8_t status;
  } cases[] = {
      {0.0, 0x00},           {0.5, 0x00},   {0.79, 0x00}, {0.81, 0x01},  // line 0: shown, then blanked
      {1.1, 0x00},           {399.5, 0x00}, {399.9, 0x01},               // last displayed line
      {400.1, 0x01},         {411.9, 0x01},                              // vertical blanking
      {412.0, 0x09},         {413.9, 0x09},                              // retrace pulse
      {414.1, 0x01},         {448.9, 0x01},                              // blanking to the end
      {449.0 + 0.5, 0x00},   {449.0 + 412.5, 0x09},                      // the next frame
      {449.0 * 70 + 412.5, 0x09},                                        // one second on
  };
  for (const Case& c : cases) {
    clock.Set(AtLine(c.line));
    EXPECT_EQ(PortIn(0x3DA), c.status) << "line " << c.line;
  }
  vga.SetFrozen(true);
  clock.Set(AtLine(412.5));
  EXPECT_EQ(PortIn(0x3DA), 0x00);
}

TEST(Vga, AttributeControllerKeepsPalette0) {
  platform::FakeClock clock;
  platform::VgaDisplay vga(clock);
  vga.Plug();
  PortIn(0x3DA);  // flip-flop to index
  PortOut(0x3C0, 0x00);
  PortOut(0x3C0, 0x01);
  PortOut(0x3C0, 0x20);
  EXPECT_EQ(vga.Palette0(), 0x01);

  PortIn(0x3DA);
  PortOut(0x3C0, 0x20);  // index 0 with the address source bit set: palette locked
  PortOut(0x3C0, 0x05);
  EXPECT_EQ(vga.Palette0(), 0x01);

  PortIn(0x3DA);
  PortOut(0x3C0, 0x01);  // palette register 1 is not kept
  PortOut(0x3C0, 0x07);
  EXPECT_EQ(vga.Palette0(), 0x01);

  PortOut(0x3C0, 0x00);  // no status read between: this is an index after the value above
  PortOut(0x3C0, 0x3F);
  EXPECT_EQ(vga.Palette0(), 0x3F);

  PortOut(0x3C0, 0x00);
  PortIn(0x3DA);         // the read drops the half-done pair
  PortOut(0x3C0, 0x20);  // index again
  PortOut(0x3C0, 0x11);
  EXPECT_EQ(vga.Palette0(), 0x3F);
  vga.Unplug();
  EXPECT_EQ(PortIn(0x3DA), 0xFF);
}

}  // namespace
