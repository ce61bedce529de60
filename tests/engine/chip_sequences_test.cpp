// The chip's register sequences: reset, start, stop, and the port accesses of
// one register write.
#include <vector>

#include "platform/ports.h"
#include "tests/engine/engine_fixture.h"

namespace {

// Checks the engine's chip traffic as exact lists of register writes, so order and count matter as
// much as values. The helpers build the expected lists (reset, three initialising writes, twelve
// writes per instrument), and the tests join them and compare them with what the recording sink
// caught behind the card. Offsets into the sink follow from those sizes: a reset is 3 + 192 = 195
// writes, so a start from idle reaches its first instrument at 198. One test goes below registers
// and logs the port accesses themselves.
Writes ResetSequence() {
  Writes w = {{0x01, 0x40}, {0x04, 0x00}, {0x08, 0x00}};
  for (int r = 0x20; r <= 0xDF; ++r) w.push_back({uint8_t(r), 0x00});
  return w;
}

const Writes kInit = {{0x01, 0x20}, {0x08, 0x40}, {0xBD, 0x00}};

// Instrument k: bytes 10k+0 .. 10k+11 (byte 11 = fine tune in the high nibble).
std::array<uint8_t, 12> Record(int k) {
  std::array<uint8_t, 12> r{};
  for (int j = 0; j < 12; ++j) r[j] = uint8_t(0x10 * k + j);
  return r;
}

// Key off (B0h) comes first and the two levels (40h) last, so the list is not in record order.
// Byte 11, the fine tune, reaches no register.
Writes LoadOf(int c, const std::array<uint8_t, 12>& r) {
  static constexpr uint8_t kCar[9] = {0x03, 0x04, 0x05, 0x0B, 0x0C, 0x0D, 0x13, 0x14, 0x15};
  static constexpr uint8_t kMod[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  const uint8_t car = kCar[c], mod = kMod[c];
  return {{uint8_t(0xB0 + c), 0x00}, {uint8_t(0xC0 + c), r[8]}, {uint8_t(0x20 + car), r[0]},
          {uint8_t(0x20 + mod), r[1]}, {uint8_t(0x60 + car), r[4]}, {uint8_t(0x60 + mod), r[5]},
          {uint8_t(0x80 + car), r[6]}, {uint8_t(0x80 + mod), r[7]}, {uint8_t(0xE0 + car), r[9]},
          {uint8_t(0xE0 + mod), r[10]}, {uint8_t(0x40 + car), r[2]}, {uint8_t(0x40 + mod), r[3]}};
}

ModuleBuilder NineInstruments() {
  ModuleBuilder m;
  for (int k = 0; k < 9; ++k) m.Instrument(k, Record(k));
  return m;
}

using ChipSequences = EngineTest;

TEST_F(ChipSequences, ResetChipWritesOnlyTheFixedSequence) {
  {
    // ResetChip is called directly here, so the test takes the interrupt lock itself.
    platform::InterruptLock lock;
    ResetChip();
  }
  EXPECT_EQ(sink.writes, ResetSequence());
  EXPECT_EQ(sink.writes.size(), 195u);
  for (const RegisterWrite& w : sink.writes) EXPECT_FALSE(w.reg >= 0xE0 && w.reg <= 0xF5);
}

TEST_F(ChipSequences, StartFromIdleResetsInitialisesAndLoadsInstrumentsZeroToEight) {
  Start(NineInstruments().Bytes());
  Writes expected = Concat({ResetSequence(), kInit});
  for (int k = 0; k < 9; ++k) {
    Writes load = LoadOf(k, Record(k));
    expected.insert(expected.end(), load.begin(), load.end());
  }
  EXPECT_EQ(sink.writes, expected);
  // Channel 4 written out: instrument 4's record is 40h..4Bh; carrier 0Ch, modulator 09h.
  Writes ch4(sink.writes.begin() + 198 + 4 * 12, sink.writes.begin() + 198 + 5 * 12);
  EXPECT_EQ(ch4, (Writes{{0xB4, 0x00}, {0xC4, 0x48}, {0x2C, 0x40}, {0x29, 0x41}, {0x6C, 0x44}, {0x69, 0x45},
                         {0x8C, 0x46}, {0x89, 0x47}, {0xEC, 0x49}, {0xE9, 0x4A}, {0x4C, 0x42}, {0x49, 0x43}}));
}

// Two resets are expected back to back, one from the implied stop and one from the start, so the
// initialising writes begin at 2 * 195 = 390.
TEST_F(ChipSequences, StartWhilePlayingRunsTheStopSequenceFirst) {
  StartQuiet(NineInstruments().Bytes());
  ticks.Raise(3);
  sink.Clear();
  Start(NineInstruments().Bytes());
  Writes reset = ResetSequence();
  // Guards the iterator arithmetic below, which reaches write 393.
  ASSERT_GE(sink.writes.size(), 2 * reset.size() + 3);
  EXPECT_EQ(Writes(sink.writes.begin(), sink.writes.begin() + 195), reset);
  EXPECT_EQ(Writes(sink.writes.begin() + 195, sink.writes.begin() + 390), reset);
  EXPECT_EQ(Writes(sink.writes.begin() + 390, sink.writes.begin() + 393), kInit);
  EXPECT_EQ(GetStatus()[36], 0);  // from order position 0 again
}

TEST_F(ChipSequences, StopResetsTheChipOnceAndASecondStopDoesNothing) {
  StartQuiet(NineInstruments().Bytes());
  EngineCall(EngineCommand::Stop);
  EXPECT_EQ(sink.writes, ResetSequence());
  sink.Clear();
  EngineCall(EngineCommand::Stop);
  EXPECT_TRUE(sink.writes.empty());
  EXPECT_TRUE(Tick(5).empty());  // the handler is gone
}

// Logs the order of port accesses at the card's two ports.
struct PortLog : platform::PortDevice {
  uint8_t In(uint16_t port) override {
    // Lower case is a read and upper case a write; A is the port at 388h and D the one above it.
    log.push_back(port == 0x388 ? 'a' : 'd');
    return 0xFF;
  }
  void Out(uint16_t port, uint8_t value) override {
    log.push_back(port == 0x388 ? 'A' : 'D');
    values.push_back(value);
  }
  std::string log;
  std::vector<uint8_t> values;
};

TEST_F(ChipSequences, OplWriteIsNumberSixStatusReadsValueThirtyFiveDataReads) {
  PortLog log;
  platform::AttachPorts(0x388, 2, &log);
  {
    platform::InterruptLock lock;
    OplWrite(0xB3, 0x2A);
  }
  // The reads only pass time: the chip needs a short pause after a register number and a longer
  // one after a value.
  EXPECT_EQ(log.log, "A" + std::string(6, 'a') + "D" + std::string(35, 'd'));
  EXPECT_EQ(log.values, (std::vector<uint8_t>{0xB3, 0x2A}));
  // The log is a local object, so it must leave the bus before it goes out of scope.
  platform::DetachPorts(&log);
}

TEST_F(ChipSequences, CommandCodesAboveSevenDoNothing) {
  StartQuiet(NineInstruments().Bytes());
  Status before = GetStatus();
  // 8 is the first code past the last command; the other two have the top bit set.
  for (uint8_t code : {8, 0x80, 0xFF}) {
    EngineResult r = EngineCall(code);
    EXPECT_EQ(r.port, 0);
    EXPECT_FALSE(r.failed);
  }
  EXPECT_TRUE(sink.writes.empty());
  EXPECT_EQ(GetStatus(), before);
}

}  // namespace
