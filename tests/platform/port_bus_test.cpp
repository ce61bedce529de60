/*
 * Drives the emulated port space, the interrupt vectors and the BIOS data area through their
 * public calls. Small fake devices on the stack record or number the accesses that reach them, so
 * a test can tell an answer from the device, a fixed answer and an empty port apart. Ports,
 * vectors, the wake callback and the BIOS bytes are global and outlive a test, so a device must be
 * detached before it goes out of scope, and a replaced vector or wake is put back at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/bios.h"
#include "platform/interrupts.h"
#include "platform/ports.h"

namespace {

using platform::PortIn;
using platform::PortOut;

// Its answer depends on the port, so a read shows which port number arrived: 301h gives 5Bh and
// 302h gives 58h. A port whose low byte is A5h would give FFh and look empty, so don't test with
// one.
struct LoggingDevice : platform::PortDevice {
  uint8_t In(uint16_t port) override { return static_cast<uint8_t>(port & 0xFF) ^ 0x5A; }
  void Out(uint16_t port, uint8_t value) override { outs.push_back({port, value}); }
  std::vector<std::pair<uint16_t, uint8_t>> outs;
};

TEST(PortBus, EmptyPortsReadFFAndSwallowWrites) {
  for (uint16_t port : {0x000, 0x220, 0x388, 0x3DA, 0xFFFF}) {
    PortOut(port, 0x12);
    EXPECT_EQ(PortIn(port), 0xFF) << std::hex << port;
  }
}

TEST(PortBus, DeviceSeesOnlyItsRangeUntilDetached) {
  LoggingDevice a, b;
  platform::AttachPorts(0x300, 4, &a);
  platform::AttachPorts(0x302, 1, &b);  // takes 302h over from a
  PortOut(0x2FF, 1);
  PortOut(0x300, 2);
  PortOut(0x302, 3);
  PortOut(0x303, 4);
  PortOut(0x304, 5);
  EXPECT_EQ(a.outs, (std::vector<std::pair<uint16_t, uint8_t>>{{0x300, 2}, {0x303, 4}}));
  EXPECT_EQ(b.outs, (std::vector<std::pair<uint16_t, uint8_t>>{{0x302, 3}}));
  EXPECT_EQ(PortIn(0x301), 0x01 ^ 0x5A);
  // Detaching goes by device, not by the range first claimed: 301h falls empty, while 302h, taken
  // over by b, still answers 58h.
  platform::DetachPorts(&a);
  EXPECT_EQ(PortIn(0x301), 0xFF);
  EXPECT_EQ(PortIn(0x302), 0x02 ^ 0x5A);
  platform::DetachPorts(&b);
  EXPECT_EQ(PortIn(0x302), 0xFF);
}

TEST(PortBus, RangeAtTheTopOfTheSpaceStopsAtFFFF) {
  LoggingDevice a;
  // Two ports from FFFFh would reach 10000h, which is 0000h in 16 bits. The claim must not wrap:
  // FFFFh answers A5h and port 0 stays empty.
  platform::AttachPorts(0xFFFF, 2, &a);
  EXPECT_EQ(PortIn(0xFFFF), 0xFF ^ 0x5A);
  EXPECT_EQ(PortIn(0x0000), 0xFF);
  platform::DetachPorts(&a);
}

struct CountingReads : platform::PortDevice {
  // The count goes up before it is returned, so the value read is the number of that read,
  // starting at 1.
  uint8_t In(uint16_t) override { return static_cast<uint8_t>(++reads); }
  void Out(uint16_t, uint8_t) override {}
  int reads = 0;
};

TEST(PortBus, FixedReadsAnswerWithoutTheDeviceAndDiscardingReadsCountAsReads) {
  CountingReads d;
  platform::AttachPorts(0x280, 2, &d);
  platform::SetFixedRead(0x280, 0x06);
  platform::SetFixedRead(0x2FF, 0x12);  // not the device's port: ignored
  EXPECT_EQ(PortIn(0x280), 0x06);
  platform::PortInDiscard(0x280, 35);
  EXPECT_EQ(d.reads, 0);
  EXPECT_EQ(PortIn(0x2FF), 0xFF);

  // Port 281h has no fixed answer, so the 35 discarded reads reach the device and the next one
  // returns 36.
  platform::PortInDiscard(0x281, 35);
  EXPECT_EQ(d.reads, 35);
  EXPECT_EQ(PortIn(0x281), 36);
  platform::ClearFixedRead(0x280);
  EXPECT_EQ(PortIn(0x280), 37);
  // Set again just before the detach, so that the new claim below would read 00h if the fixed
  // answer outlived its device. It reads 38 instead, which also shows that the fixed and the empty
  // read in between were not counted.
  platform::SetFixedRead(0x280, 0x00);
  EXPECT_EQ(PortIn(0x280), 0x00);
  platform::DetachPorts(&d);
  EXPECT_EQ(PortIn(0x280), 0xFF);
  platform::AttachPorts(0x280, 1, &d);  // a new claim asks the device again
  EXPECT_EQ(PortIn(0x280), 38);
  platform::DetachPorts(&d);
}

int gCalls = 0;
void CountingHandler() { ++gCalls; }

TEST(Interrupts, UserTimerVectorDefaultsToTheBiosHandlerAndCanBeReplaced) {
  platform::ResetInterruptVectors();
  platform::InterruptHandler bios = platform::GetInterruptVector(0x1C);
  ASSERT_NE(bios, nullptr);
  bios();  // the BIOS's own hook returns at once

  gCalls = 0;
  platform::SetInterruptVector(0x1C, CountingHandler);
  EXPECT_EQ(platform::GetInterruptVector(0x1C), &CountingHandler);
  // Vector 1Bh still holds the same default handler, so replacing 1Ch touched that one entry.
  // Raising 1Bh below therefore leaves the count at 4.
  EXPECT_EQ(platform::GetInterruptVector(0x1B), bios);
  platform::ManualTickSource ticks;
  ticks.Raise(3);
  ticks.Raise();
  EXPECT_EQ(gCalls, 4);
  platform::RaiseInterrupt(0x1B);
  EXPECT_EQ(gCalls, 4);

  platform::ResetInterruptVectors();
  EXPECT_EQ(platform::GetInterruptVector(0x1C), bios);
  ticks.Raise(2);
  EXPECT_EQ(gCalls, 4);
}

TEST(Interrupts, LockIsRecursiveSoAHandlerMayTakeItAgain) {
  platform::InterruptLock outer;
  platform::InterruptLock inner;
  // The handler runs on this thread with the lock already held twice, so it takes it a third time.
  // With a lock that is not recursive the test would hang here rather than fail.
  platform::SetInterruptVector(0x60, [] { platform::InterruptLock again; ++gCalls; });
  gCalls = 0;
  platform::RaiseInterrupt(0x60);
  EXPECT_EQ(gCalls, 1);
  platform::ResetInterruptVectors();
}

// While a wake hold lasts on the raising thread, the interrupts' wakes wait
// and come as one when the last (outer) hold ends; without one, each
// interrupt wakes at once. The handlers run at once either way.
int gWakes = 0;
void CountWake() { ++gWakes; }

TEST(Interrupts, AWakeHoldDefersTheWakesToItsEnd) {
  platform::SetInterruptVector(0x1C, CountingHandler);
  platform::SetInterruptWake(CountWake);
  platform::ManualTickSource ticks;
  gCalls = gWakes = 0;
  ticks.Raise(2);
  EXPECT_EQ(gWakes, 2);
  // The wake count is zeroed but gCalls is not, which is why 5 calls (2 + 3) are expected inside
  // the hold.
  gWakes = 0;
  {
    platform::InterruptWakeHold outer;
    {
      platform::InterruptWakeHold inner;
      ticks.Raise(3);
    }
    EXPECT_EQ(gCalls, 5);
    EXPECT_EQ(gWakes, 0);
  }
  EXPECT_EQ(gWakes, 1);
  {
    platform::InterruptWakeHold quiet;  // no interrupt: no wake at its end
  }
  EXPECT_EQ(gWakes, 1);
  // The callback is global like the vectors; left in place, it would go on counting for interrupts
  // raised by later tests.
  platform::SetInterruptWake(nullptr);
  platform::ResetInterruptVectors();
}

TEST(BiosData, BootValuesAndWordAccess) {
  platform::ResetBiosDataArea();
  EXPECT_EQ(platform::ReadBiosWord(platform::kBiosCrtPort), 0x3D4);
  EXPECT_EQ(platform::ReadBiosByte(platform::kBiosCrtPort), 0xD4);
  EXPECT_EQ(platform::ReadBiosByte(0x49), 3);  // text mode 3
  EXPECT_EQ(platform::ReadBiosByte(platform::kBiosKeyboardFlags), 0);

  platform::WriteBiosWord(0x50, 0x1234);
  EXPECT_EQ(platform::ReadBiosByte(0x50), 0x34);
  EXPECT_EQ(platform::ReadBiosByte(0x51), 0x12);
  platform::WriteBiosWord(0xFF, 0xABCD);  // the high byte falls outside the area
  EXPECT_EQ(platform::ReadBiosWord(0xFF), 0x00CD);
  platform::WriteBiosByte(0x100, 0x77);
  EXPECT_EQ(platform::ReadBiosByte(0x100), 0);
  // The high byte ABh written at FFh must not wrap round to offset 0 either.
  EXPECT_EQ(platform::ReadBiosByte(0x00), 0);
  platform::ResetBiosDataArea();
  EXPECT_EQ(platform::ReadBiosWord(0x50), 0);
}

}  // namespace
