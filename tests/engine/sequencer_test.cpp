// The sequencer: row timing, speed, pattern breaks, the order list's jumps and
// the effects.
#include <cstring>

#include "tests/engine/engine_fixture.h"

namespace {

// Drives small built modules tick by tick and checks where the sequencer stands and what each row
// did to the chip. A position is read from the status block: order and row already point at the
// row to be read next, while pattern is still that of the last row read, so after the last row of
// pattern 0 it shows the new order position with pattern 0. At the start speed of 2, row n is read
// on tick 2n + 1, and the tick counts in the tests follow from that. A row's changes are flushed
// in the tick that reads it.
struct Position {
  uint8_t order, pattern, row;
  bool operator==(const Position&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Position& p) {
  return o << "{order " << int(p.order) << ", pattern " << int(p.pattern) << ", row " << int(p.row) << "}";
}

class Sequencer : public EngineTest {
 protected:
  Position At() {
    Status s = GetStatus();
    return {s[36], s[37], s[38]};
  }
  // The row read on each of the next n ticks (-1: none).
  std::vector<int> RowsRead(int n) {
    std::vector<int> rows;
    for (int i = 0; i < n; ++i) {
      // The row shown before the tick is the one the tick would read. The position is compared
      // too, because a break on row 0 leaves the row number at 0 and moves only the position.
      uint8_t before = GetStatus()[38];
      uint8_t position = GetStatus()[36];
      ticks.Raise(1);
      Status s = GetStatus();
      rows.push_back(s[38] != before || s[36] != position ? before : -1);
    }
    return rows;
  }
};

TEST_F(Sequencer, RowsAtTheStartSpeed) {
  StartQuiet(ModuleBuilder().Bytes());
  EXPECT_EQ(RowsRead(6), (std::vector<int>{0, -1, 1, -1, 2, -1}));
}

// Effect Fx sets x + 1 ticks a row: F0h reads a row on every tick, F3h on every fourth. The new
// speed already holds for the row that sets it.
TEST_F(Sequencer, SetSpeed) {
  struct Case {
    uint8_t effect;
    std::vector<int> rows;  // rows read on ticks 2.. after row 0 set the speed
  } cases[] = {
      {0xF0, {1, 2, 3, 4}},
      {0xF3, {-1, -1, -1, 1, -1, -1, -1, 2}},
      {0xF1, {-1, 1, -1, 2}},
  };
  for (const Case& c : cases) {
    ModuleBuilder m;
    m.Cell(0, 0, 4, 0, c.effect);
    StartQuiet(m.Bytes());
    ticks.Raise(1);
    EXPECT_EQ(RowsRead(int(c.rows.size())), c.rows) << std::hex << int(c.effect);
  }
  ModuleBuilder slowest;
  slowest.Cell(0, 0, 0, 0, 0xFF);
  StartQuiet(slowest.Bytes());
  ticks.Raise(1);
  // Row 0 was read on tick 1, so at speed 16 row 1 is due on tick 17: after 16 ticks the row is
  // still 1, and one more makes it 2.
  ticks.Raise(15);
  EXPECT_EQ(At().row, 1);
  ticks.Raise(1);
  EXPECT_EQ(At().row, 2);
  {
    platform::InterruptLock lock;
    EXPECT_EQ(Engine.Speed, 16);
  }
}

TEST_F(Sequencer, TheHighestChannelSettingTheSpeedWins) {
  ModuleBuilder m;
  m.Cell(0, 0, 2, 0, 0xF5).Cell(0, 0, 7, 0, 0xF0).Cell(0, 0, 8, 0x00, 0xF2);
  StartQuiet(m.Bytes());
  ticks.Raise(1);
  platform::InterruptLock lock;
  EXPECT_EQ(Engine.Speed, 3);
  // The counter is reloaded after all channels are read, so it holds channel 8's F2h (3 ticks),
  // not an earlier channel's value.
  EXPECT_EQ(Engine.TickCounter, 3);
}

// A break ends the pattern after its own row, and several in one row, or one on row 63, still
// advance the order by one position only.
TEST_F(Sequencer, PatternBreaks) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> breaks;  // (row, channel)
    int rows_played;                          // rows of pattern 0 before position 1
  } cases[] = {
      {"no break", {}, 64},
      {"break on row 63", {{63, 0}}, 64},
      {"break on row 10", {{10, 5}}, 11},
      {"break in three channels of row 10", {{10, 0}, {10, 4}, {10, 8}}, 11},
      {"break on row 0", {{0, 8}}, 1},
  };
  for (const Case& c : cases) {
    ModuleBuilder m(2);
    m.Order({0, 1, 0x80});
    for (auto [row, channel] : c.breaks) m.Cell(0, row, channel, 0, 0x01);
    m.Cell(0, 10, 6, 13, 0x00);  // the rest of a break row still plays
    StartQuiet(m.Bytes());
    // Stops on the tick that reads the last row: for 11 rows that is tick 21, which reads row 10.
    ticks.Raise(2 * c.rows_played - 1);
    EXPECT_EQ(At(), (Position{1, 0, 0})) << c.what;
    if (c.rows_played >= 11) {
      EXPECT_EQ(GetStatus()[6], 13) << c.what;
    }
    ticks.Raise(2);
    EXPECT_EQ(At(), (Position{1, 1, 1})) << c.what;
  }
}

TEST_F(Sequencer, KeyOffAndBreakInOneCell) {
  ModuleBuilder m(2);
  m.Order({0, 1, 0x80});
  m.Cell(0, 0, 6, 25, 0x00);
  m.Cell(0, 1, 6, 0x7F, 0x01);
  StartQuiet(m.Bytes());
  ticks.Raise(2);
  // Releasing clears only the key-on bit, 20h of the high byte (29h becomes 09h), so the pitch
  // stays while the note dies away.
  EXPECT_EQ(Tick(), (Writes{{0xA6, 0x6B}, {0xB6, 0x09}}));  // 296Bh released: 096Bh
  EXPECT_EQ(At(), (Position{1, 0, 0}));
}

// An entry with the top bit set jumps to the position in its low seven bits, but targets above 48
// go to 0: B0h gives 48, B1h would give 49 and gives 0. The jump is resolved in the tick that ends
// the previous pattern and costs no row.
TEST_F(Sequencer, OrderListJumps) {
  struct Case {
    uint8_t entry;
    uint8_t target;
  } cases[] = {{0x80, 0}, {0x82, 2}, {0xAF, 47}, {0xB0, 48}, {0xB1, 0}, {0xB2, 0}, {0xFF, 0}};
  for (const Case& c : cases) {
    ModuleBuilder m(3);
    // Position p holds pattern p % 3, so the pattern played afterwards shows where the jump
    // landed: 47 gives pattern 2.
    for (int p = 0; p < 51; ++p) m.OrderAt(p, uint8_t(p % 3));
    m.OrderAt(1, c.entry);
    m.Cell(0, 0, 0, 0, 0x01);  // pattern 0 lasts one row
    StartQuiet(m.Bytes());
    ticks.Raise(1);
    EXPECT_EQ(At(), (Position{c.target, 0, 0})) << std::hex << int(c.entry);
    ticks.Raise(2);
    EXPECT_EQ(GetStatus()[37], c.target % 3) << std::hex << int(c.entry);
  }
}

TEST_F(Sequencer, BreakAtPosition4IntoAJumpAtPosition5) {
  ModuleBuilder m(3);
  m.Order({0, 0, 0, 0, 1, 0x82});
  m.OrderAt(2, 2);
  for (int p = 0; p < 3; ++p) m.Cell(p, 0, 0, 0, 0x01);  // every pattern is one row
  StartQuiet(m.Bytes());
  ticks.Raise(2 * 4);  // positions 0..3
  EXPECT_EQ(At(), (Position{4, 0, 0}));
  ticks.Raise(1);  // position 4: pattern 1, break; position 5 jumps to 2
  // Position 5 never shows: the break steps onto the jump and follows it within the same tick,
  // while the pattern is still 1.
  EXPECT_EQ(At(), (Position{2, 1, 0}));
  ticks.Raise(2);
  EXPECT_EQ(At(), (Position{3, 2, 0}));
}

TEST_F(Sequencer, TheEndOfAPatternAtPosition3) {
  ModuleBuilder m(8);
  m.Order({0, 0, 0, 7, 0});
  for (int p : {0, 7}) m.Cell(p, 0, 0, 0, 0x01);
  StartQuiet(m.Bytes());
  ticks.Raise(2 * 3 + 1);
  EXPECT_EQ(At(), (Position{4, 7, 0}));
}

// 1x slides up and 2x down by x + 1, on the low byte alone with no carry or borrow: F8h + 10h
// wraps to 08h, so 31F8h becomes 3108h, not 3208h.
TEST_F(Sequencer, Slides) {
  struct Case {
    uint16_t freq;
    uint8_t effect;
    uint16_t after;
  } cases[] = {
      {0x31F8, 0x1F, 0x3108}, {0x3100, 0x20, 0x31FF}, {0x2100, 0x10, 0x2101},
      {0x2155, 0x2F, 0x2145}, {0x0000, 0x11, 0x0002},
  };
  for (const Case& c : cases) {
    ModuleBuilder m;
    m.Cell(0, 1, 7, 0, c.effect);
    StartQuiet(m.Bytes());
    ticks.Raise(2);
    {
      platform::InterruptLock lock;
      // Planted between rows, since row 1 is read on the next tick; its cell has note 0, which
      // leaves this frequency in place for the slide.
      Engine.ChannelFreq[7] = c.freq;
    }
    EXPECT_EQ(Tick(), (Writes{{0xA7, uint8_t(c.after)}, {0xB7, uint8_t(c.after >> 8)}})) << std::hex << c.freq;
    platform::InterruptLock lock;
    EXPECT_EQ(Engine.ChannelFreq[7], c.after) << std::hex << c.freq;
  }
}

TEST_F(Sequencer, ASlideInTheNoteCellShiftsTheNewNote) {
  ModuleBuilder m;
  m.Cell(0, 0, 0, 49, 0x13);
  StartQuiet(m.Bytes());
  Writes w = Tick();
  ASSERT_GE(w.size(), 4u);
  // The first flush ends with channel 0, and its frequency pair comes before its two levels. Note
  // 49 alone is 316Bh; 13h adds 4.
  EXPECT_EQ(Writes(w.end() - 4, w.end() - 2), (Writes{{0xA0, 0x6F}, {0xB0, 0x31}}));
}

// The level is four times the low nibble (5 gives 14h, Fh gives 3Ch) and replaces the whole byte,
// so the carrier's key-scale bits C0h are lost. Ax sets the carrier and Bx the modulator; Cx sets
// the carrier, and the modulator too only if bit 0 of the connection byte is set, which is why 0Eh
// leaves it at 2Ah.
TEST_F(Sequencer, LevelEffects) {
  struct Case {
    uint8_t effect, connection;
    uint8_t carrier, modulator;
    Writes flush;
  } cases[] = {
      {0xA5, 0x00, 0x14, 0x2A, {{0x43, 0x14}}},
      {0xB5, 0x00, 0xC0, 0x14, {{0x40, 0x14}}},
      {0xB5, 0x01, 0xC0, 0x14, {{0x40, 0x14}}},
      {0xC5, 0x01, 0x14, 0x14, {{0x43, 0x14}, {0x40, 0x14}}},
      {0xC5, 0x0E, 0x14, 0x2A, {{0x43, 0x14}}},
      {0xAF, 0x00, 0x3C, 0x2A, {{0x43, 0x3C}}},
      {0xC0, 0x01, 0x00, 0x00, {{0x43, 0x00}, {0x40, 0x00}}},
  };
  for (const Case& c : cases) {
    ModuleBuilder m;
    m.Instrument(0, {0, 0, 0xC0, 0x2A, 0, 0, 0, 0, c.connection, 0, 0, 0});
    m.Cell(0, 1, 0, 0, c.effect);
    StartQuiet(m.Bytes());
    ticks.Raise(2);
    EXPECT_EQ(Tick(), c.flush) << std::hex << int(c.effect) << " " << int(c.connection);
    platform::InterruptLock lock;
    EXPECT_EQ(Engine.CarrierLevel[0], c.carrier) << std::hex << int(c.effect);
    EXPECT_EQ(Engine.ModulatorLevel[0], c.modulator) << std::hex << int(c.effect);
  }
}

TEST_F(Sequencer, EffectBytesWithoutAMeaningChangeNothing) {
  for (uint8_t effect : {0x02, 0x0F, 0x35, 0x9F, 0xD3, 0xEE}) {
    ModuleBuilder m;
    m.Cell(0, 0, 0, 49, 0x00);
    m.Cell(0, 1, 0, 0, effect);
    StartQuiet(m.Bytes());
    ticks.Raise(2);
    EngineState before;
    {
      platform::InterruptLock lock;
      before = Engine;
    }
    EXPECT_TRUE(Tick().empty()) << std::hex << int(effect);
    platform::InterruptLock lock;
    EXPECT_EQ(0, std::memcmp(before.ChannelFreq, Engine.ChannelFreq, sizeof before.ChannelFreq));
    EXPECT_EQ(before.Speed, Engine.Speed);
    EXPECT_EQ(before.CarrierLevel[0], Engine.CarrierLevel[0]);
    EXPECT_EQ(before.ModulatorLevel[0], Engine.ModulatorLevel[0]);
    // Shows that the row with the effect was really read, so the empty flush above means
    // something.
    EXPECT_EQ(Engine.Status.Row, 2);
  }
}

}  // namespace
