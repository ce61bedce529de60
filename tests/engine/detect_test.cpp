// Card detection over the port list, with the card at 388h, only at 228h, at
// a given port, and nowhere; and with devices that answer wrongly.
#include <map>

#include "platform/ports.h"
#include "tests/engine/engine_fixture.h"

namespace {

// Sits on a port where no card is and notes that it was written; reads as a
// fixed byte (FFh: nothing on the bus).
struct Probe : platform::PortDevice {
  explicit Probe(uint8_t v = 0xFF) : value(v) {}
  uint8_t In(uint16_t) override { return value; }
  void Out(uint16_t, uint8_t) override { written = true; }
  uint8_t value;
  bool written = false;
};

constexpr uint16_t kList[] = {0x388, 0x218, 0x228, 0x238, 0x248, 0x258, 0x268, 0x288, 0x338};

class Detect : public EngineTest {
 protected:
  Detect() { clock.SetStep(1000); }  // a status read takes 1 us: the retrace pauses pass
  ~Detect() override {
    for (auto& [port, probe] : probes) platform::DetachPorts(&probe);
  }
  // The card at `card` (0: none) and probes on every other port of the list.
  void Place(uint16_t card) {
    if (card)
      pc.Card().Plug(card);
    else
      pc.Card().Unplug();
    for (uint16_t p : kList)
      if (p != card) platform::AttachPorts(p, 2, &probes[p]);
  }
  std::vector<uint16_t> Tested() {
    std::vector<uint16_t> t;
    for (auto& [port, probe] : probes)
      if (probe.written) t.push_back(port);
    return t;
  }
  static EngineResult DetectAt(uint16_t port) {
    EngineArgs a;
    a.port = port;
    return EngineCall(EngineCommand::DetectCard, a);
  }
  static uint16_t OplPort() {
    platform::InterruptLock lock;
    return Engine.OplPort;
  }
  std::map<uint16_t, Probe> probes;
};

TEST_F(Detect, CardAt388IsFoundFirst) {
  Place(0x388);
  EngineResult r = DetectAt(0);
  EXPECT_EQ(r.port, 0x388);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(OplPort(), 0x388);
  EXPECT_TRUE(Tested().empty());
  EXPECT_EQ(sink.writes, (Writes{{0x04, 0x60}, {0x04, 0x80}, {0x02, 0xFF}, {0x04, 0x21}, {0x04, 0x60}, {0x04, 0x80}}));
}

TEST_F(Detect, CardOnlyAt228IsFoundAfter388And218AndTakesTheLaterWrites) {
  Place(0x228);
  EngineResult r = DetectAt(0);
  EXPECT_EQ(r.port, 0x228);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(OplPort(), 0x228);
  EXPECT_EQ(Tested(), (std::vector<uint16_t>{0x218, 0x388}));
  sink.Clear();
  StartQuiet(ModuleBuilder().Bytes());
  ticks.Raise(1);
  EXPECT_EQ(sink.writes.size(), 9u * 4);  // the first flush reached the card at 228h
  probes[0x388].written = false;
  ticks.Raise(2);
  EXPECT_FALSE(probes[0x388].written);
}

TEST_F(Detect, NoCardAnywhere) {
  Place(0);
  EngineResult r = DetectAt(0);
  EXPECT_EQ(r.port, 0xFFFF);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(OplPort(), 0x338);
  EXPECT_EQ(Tested().size(), std::size(kList));
}

TEST_F(Detect, AGivenPortIsTestedAlone) {
  Place(0x220);
  EngineResult r = DetectAt(0x220);
  EXPECT_EQ(r.port, 0x220);
  EXPECT_FALSE(r.failed);
  EXPECT_TRUE(Tested().empty());

  r = DetectAt(0x230);
  EXPECT_EQ(r.port, 0xFFFF);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(OplPort(), 0x230);
  EXPECT_TRUE(Tested().empty());
}

TEST_F(Detect, DevicesThatDoNotBehaveLikeTheChipFail) {
  Place(0);
  // C0h before the timer starts, 00h that never changes, 06h (an OPL2 whose
  // timer never fires), and an open bus.
  for (uint8_t status : {0xC0, 0x00, 0x06, 0xFF}) {
    Probe odd(status);
    platform::AttachPorts(0x240, 2, &odd);
    EngineResult r = DetectAt(0x240);
    EXPECT_TRUE(r.failed) << std::hex << int(status);
    EXPECT_EQ(r.port, 0xFFFF);
    EXPECT_TRUE(odd.written);
    platform::DetachPorts(&odd);
  }
}

TEST_F(Detect, StillEndsWithADisplayThatNeverRetraces) {
  Place(0x388);
  pc.Vga().SetFrozen(true);
  EngineResult r = DetectAt(0x388);
  // The waits give up after their bound of status reads, each 1 us here:
  // time enough for the timer's 80 us.
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.port, 0x388);
}

}  // namespace
