// Voice programming: note arithmetic, the flush, fine tune, instrument changes
// and ScaleLevel.
#include "tests/engine/engine_fixture.h"

namespace {

using Voice = EngineTest;

// With n = note - 1, the octave is n / 12 and the semitone n % 12. The expected word is the
// semitone's frequency number plus 400h per octave plus the key-on bit 2000h. Note 49 gives n =
// 48, octave 4, semitone 0: 216Bh + 4 * 400h = 316Bh. Notes above 96 are not clamped, so their
// octave carries into the higher bits.
TEST_F(Voice, NoteArithmetic) {
  struct Case {
    uint8_t note;
    uint16_t freq;
  } cases[] = {
      {1, 0x216B},   // octave 0, semitone 0
      {12, 0x22AE},  // octave 0, semitone 11
      {13, 0x256B},  // octave 1
      {49, 0x316B},  // octave 4
      {96, 0x3EAE},  // octave 7, semitone 11
      {0x61, 0x416B},  // octave 8 runs into the key-on bit and above
      {0x81, 0x4A41},  // 128 = octave 10, semitone 8
      {0xFF, 0x7598},  // 254 = octave 21, semitone 2
  };
  StartQuiet(ModuleBuilder().Bytes());
  // StartNote and the Engine fields are used directly here, outside EngineCall, so the test holds
  // the interrupt lock itself.
  platform::InterruptLock lock;
  for (const Case& c : cases) {
    StartNote(3, c.note);
    EXPECT_EQ(Engine.ChannelFreq[3], c.freq) << int(c.note);
    EXPECT_EQ(Engine.FreqDirty[3], 1);
    EXPECT_EQ(Engine.Status.LastNote[3], c.note);
    EXPECT_EQ(Engine.NoteTriggered[3], 1);
  }
}

TEST_F(Voice, NoteStartsWithAKeyOffAndTheFlushKeysItOn) {
  ModuleBuilder m;
  m.Cell(0, 0, 0, 1, 0x00);
  m.Cell(0, 1, 0, 49, 0x00);
  m.Cell(0, 2, 0, 0x7F, 0x00);
  StartQuiet(m.Bytes());
  Writes first = Tick();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), (RegisterWrite{0xB0, 0x00}));
  // Channel 0 is flushed last: A0h, B0h, then its two levels (all zero here).
  EXPECT_EQ(Writes(first.end() - 4, first.end()), FlushOf(0, 0x6B, 0x21, 0x00, 0x00));
  // At speed 2 the rows fall on ticks 1, 3 and 5; this call and the next bare one step over the
  // ticks between them.
  Tick();
  EXPECT_EQ(Tick(), (Writes{{0xB0, 0x00}, {0xA0, 0x6B}, {0xB0, 0x31}}));  // note 49
  Tick();
  // Key off clears bit 2000h of 316Bh and keeps the pitch. Unlike a new note, it has no B0h = 0
  // write in front.
  EXPECT_EQ(Tick(), (Writes{{0xA0, 0x6B}, {0xB0, 0x11}}));  // key off: 116Bh
  EXPECT_TRUE(Tick(4).empty());                              // empty cells change nothing
}

TEST_F(Voice, FineTuneIsAddedToTheLowByteOnEveryFlushWithoutCarry) {
  ModuleBuilder m;
  m.Instrument(2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5A});  // fine tune 5; low nibble ignored
  StartQuiet(m.Bytes());
  ticks.Raise(1);
  {
    platform::InterruptLock lock;
    EXPECT_EQ(Engine.FineTune[2], 5);
    // The low byte FEh is chosen to overflow: FEh + 5 = 103h, of which 03h is written, while the
    // high byte stays 21h.
    Engine.ChannelFreq[2] = 0x21FE;
  }
  EXPECT_EQ(Tick(), (Writes{{0xA2, 0x03}, {0xB2, 0x21}}));
  EXPECT_EQ(Tick(), (Writes{{0xA2, 0x03}, {0xB2, 0x21}}));  // again, though nothing changed
  platform::InterruptLock lock;
  // The sum goes to the chip and is not stored back; otherwise the pitch would climb by 5 on each
  // flush.
  EXPECT_EQ(Engine.ChannelFreq[2], 0x21FE);
}

// Changing the instrument first keys the channel off and then loads the new registers. Whether the
// old note sounds again depends on the flush: a nonzero fine tune makes it rewrite the frequency,
// here 6Bh + 3 = 6Eh with 31h, whose key-on bit restarts the note. With fine tune 0 just the
// levels follow.
TEST_F(Voice, InstrumentChangeOnASoundingChannel) {
  struct Case {
    const char* what;
    uint8_t fine_tune_byte;
    Writes flush;
  } cases[] = {
      {"fine tune 0: the channel stays silent", 0x00, {{0x43, 0x00}, {0x40, 0x00}}},
      {"fine tune 3: the old note restarts at once",
       0x30,
       {{0xA0, 0x6E}, {0xB0, 0x31}, {0x43, 0x00}, {0x40, 0x00}}},
  };
  for (const Case& c : cases) {
    ModuleBuilder m;
    m.Instrument(20, {0x11, 0x12, 0, 0, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, c.fine_tune_byte});
    m.Cell(0, 0, 0, 49, 0x00);
    m.Cell(0, 1, 0, 0x80, 0x94);  // instrument 20 (bit 7 ignored)
    StartQuiet(m.Bytes());
    // These are the tick of row 0 and the one between rows, so the Tick below runs row 1.
    ticks.Raise(2);
    Writes expected = {{0xB0, 0x00}, {0xC0, 0x18}, {0x23, 0x11}, {0x20, 0x12}, {0x63, 0x14}, {0x60, 0x15},
                       {0x83, 0x16}, {0x80, 0x17}, {0xE3, 0x19}, {0xE0, 0x1A}, {0x43, 0x00}, {0x40, 0x00}};
    // The two levels appear twice: once from loading the instrument and once from the flush in the
    // same tick.
    expected.insert(expected.end(), c.flush.begin(), c.flush.end());
    EXPECT_EQ(Tick(), expected) << c.what;
    EXPECT_EQ(GetStatus()[9], 20) << c.what;
    EXPECT_EQ(GetStatus()[0], 49) << c.what;  // the last note stays
  }
}

TEST_F(Voice, SelectingTheInstrumentAlreadyThereWritesNothingAndKeepsAnEffectLevel) {
  ModuleBuilder m;
  m.Cell(0, 0, 1, 0x00, 0xA5);  // SetCarrierLevel 14h
  // Start gives channel c instrument c, so channel 1 already has instrument 1. Loading it again
  // would overwrite the level that the effect set on row 0.
  m.Cell(0, 1, 1, 0x80, 0x01);  // instrument 1 again
  StartQuiet(m.Bytes());
  ticks.Raise(2);
  EXPECT_TRUE(Tick().empty());
  platform::InterruptLock lock;
  EXPECT_EQ(Engine.CarrierLevel[1], 0x14);
}

// The low six bits are an attenuation a, and the expected result is 63 - (63 - a) * (63 - fade) /
// 63, rounded down inside. Level 14h at fade 16: 43 * 47 / 63 = 32, so 63 - 32 = 31 = 1Fh. Fade 63
// gives full attenuation at any level. The top two bits change even at fade 0: 01 and 11 swap, 00
// and 10 stay.
TEST_F(Voice, ScaleLevelTable) {
  const uint8_t levels[] = {0x00, 0x14, 0x3C, 0x45, 0x85, 0xC5};
  const uint8_t fades[] = {0, 16, 32, 63};
  const uint8_t expected[6][4] = {{0x00, 0x10, 0x20, 0x3F}, {0x14, 0x1F, 0x2A, 0x3F}, {0x3C, 0x3D, 0x3E, 0x3F},
                                  {0xC5, 0xD4, 0xE3, 0xFF}, {0x85, 0x94, 0xA3, 0xBF}, {0x45, 0x54, 0x63, 0x7F}};
  platform::InterruptLock lock;
  for (int f = 0; f < 4; ++f) {
    Engine.FadeLevel = fades[f];
    for (int l = 0; l < 6; ++l)
      EXPECT_EQ(ScaleLevel(levels[l]), expected[l][f]) << "level " << int(levels[l]) << " fade " << int(fades[f]);
  }
  const uint8_t attenuation_32[] = {32, 40, 48, 56, 63};
  const uint8_t at_fade[] = {0, 16, 32, 48, 62};
  for (int i = 0; i < 5; ++i) {
    Engine.FadeLevel = at_fade[i];
    EXPECT_EQ(ScaleLevel(32), attenuation_32[i]);
  }
  // Engine is a global, so the last fade value is not left in it.
  Engine.FadeLevel = 0;
}

TEST_F(Voice, KeyScaleBitsReachTheChipInvertedAfterTheFirstFlush) {
  ModuleBuilder m;
  // Byte 2 of the instrument is the level sent to register 43h on channel 0; its top bits 01
  // arrive as 11, turning 45h into C5h.
  m.Instrument(0, {0, 0, 0x45, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  StartQuiet(m.Bytes());
  Writes w = Tick();
  ASSERT_GE(w.size(), 4u);
  EXPECT_EQ(Writes(w.end() - 4, w.end()), FlushOf(0, 0x00, 0x00, 0xC5, 0x00));
  EXPECT_EQ(pc.Card().ShadowRegister(0x43), 0xC5);
}

TEST_F(Voice, FlushOrderIsChannelEightDownToZero) {
  ModuleBuilder m;
  // Channel k starts with instrument k, and both levels differ from channel to channel, so a
  // swapped channel or a swapped pair of levels would show in the comparison.
  for (int k = 0; k < 9; ++k) m.Instrument(k, {0, 0, uint8_t(k), uint8_t(0x20 + k), 0, 0, 0, 0, 0, 0, 0, 0});
  StartQuiet(m.Bytes());
  Writes expected;
  for (int c = 8; c >= 0; --c) {
    Writes f = FlushOf(c, 0x00, 0x00, uint8_t(c), uint8_t(0x20 + c));
    expected.insert(expected.end(), f.begin(), f.end());
  }
  EXPECT_EQ(Tick(), expected);
}

}  // namespace
