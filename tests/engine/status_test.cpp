// The StatusBlock before a start, after a start and after a stop.
#include <cstring>

#include "tests/engine/engine_fixture.h"

namespace {

Status Block(std::array<uint8_t, 9> notes, std::array<uint8_t, 9> instruments, std::array<uint8_t, 9> meters,
             std::array<uint8_t, 9> flashes, uint8_t position, uint8_t pattern, uint8_t row, uint8_t playing) {
  Status s{};
  for (int c = 0; c < 9; ++c) {
    s[c] = notes[c];
    s[9 + c] = instruments[c];
    s[18 + c] = meters[c];
    s[27 + c] = flashes[c];
  }
  s[36] = position;
  s[37] = pattern;
  s[38] = row;
  s[39] = playing;
  return s;
}

constexpr std::array<uint8_t, 9> kZero{};
constexpr std::array<uint8_t, 9> kIdle{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

using StatusBlockTest = EngineTest;

TEST_F(StatusBlockTest, BeforeAnyStart) {
  EXPECT_EQ(GetStatus(), Block(kZero, kIdle, kIdle, kZero, 0, 0, 0, 0));
}

TEST_F(StatusBlockTest, AfterStartAfterTicksAndAfterStop) {
  ModuleBuilder m(2);
  m.Instrument(2, {0, 0, 0x10, 0x08, 0, 0, 0, 0, 0, 0, 0, 0});  // attenuations 16 + 8: meter 13
  m.Order({1, 0});
  m.Cell(1, 0, 2, 49, 0x00);
  m.Cell(1, 1, 2, 0x7F, 0x01);  // key off, break: row 1 ends pattern 1
  Start(m.Bytes());
  EXPECT_EQ(GetStatus(), Block(kZero, {0, 1, 2, 3, 4, 5, 6, 7, 8}, kIdle, kZero, 0, 0, 0, 0xFF));

  ticks.Raise(1);  // row 0 of pattern 1
  EXPECT_EQ(GetStatus(), Block({0, 0, 49, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8},
                               {0xFF, 0xFF, 13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                               {0, 0, 0xFF, 0, 0, 0, 0, 0, 0}, 0, 1, 1, 0xFF));
  ticks.Raise(2);  // row 1: key off and break; the note stays the last note
  EXPECT_EQ(GetStatus(), Block({0, 0, 49, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8},
                               {0xFF, 0xFF, 11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kZero, 1, 1, 0, 0xFF));

  ModuleBuilder flashing;
  flashing.Cell(0, 0, 8, 1, 0x00);
  Start(flashing.Bytes());
  ticks.Raise(1);
  EngineCall(EngineCommand::Stop);
  // Stop: chip reset clears notes, instruments and meters; the flags and the
  // position of the last tick stay.
  EXPECT_EQ(GetStatus(), Block(kZero, kIdle, kIdle, {0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, 0, 0, 1, 0));
}

TEST_F(StatusBlockTest, GetStatusCopiesTheLastFortyBytesOfTheRecord) {
  StartQuiet(ModuleBuilder().Bytes());
  ticks.Raise(7);
  Status s = GetStatus();
  const uint8_t* record = reinterpret_cast<const uint8_t*>(&Engine);
  EXPECT_EQ(0, std::memcmp(s.data(), record + sizeof(EngineState) - kStatusBlockSize, kStatusBlockSize));
  EXPECT_EQ(s[38], 4);
}

}  // namespace
