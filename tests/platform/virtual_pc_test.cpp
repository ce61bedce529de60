/*
 * Checks that building a VirtualPc sets up the whole machine and that destroying it frees the
 * ports. The vector and the CRT port word are changed beforehand, so the checks inside the block
 * prove that the constructor resets them.
 */
#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/recording_sink.h"

namespace {

void Marker() {}

TEST(VirtualPc, WiresCardVgaBiosDataAndVectorsAndUnplugsAtTheEnd) {
  platform::FakeClock clock;
  platform::RecordingSink sink;
  platform::SetInterruptVector(0x1C, Marker);
  platform::WriteBiosWord(platform::kBiosCrtPort, 0x3B4);
  {
    platform::VirtualPc pc(clock, &sink);
    EXPECT_NE(platform::GetInterruptVector(0x1C), &Marker);
    EXPECT_EQ(platform::ReadBiosWord(platform::kBiosCrtPort), 0x3D4);
    EXPECT_EQ(platform::PortIn(0x388), 0x06);
    EXPECT_EQ(platform::PortIn(0x3DA), 0x00);  // line 0 of a frame
    platform::PortOut(0x388, 0xBD);
    platform::PortOut(0x389, 0x20);
    EXPECT_EQ(sink.writes, (std::vector<platform::RegisterWrite>{{0xBD, 0x20}}));
    EXPECT_EQ(pc.Card().ShadowRegister(0xBD), 0x20);
  }
  // The block above has ended, so pc's destructor has run and both ports are empty again.
  EXPECT_EQ(platform::PortIn(0x388), 0xFF);
  EXPECT_EQ(platform::PortIn(0x3DA), 0xFF);
}

}  // namespace
