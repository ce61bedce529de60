// The protocols' bytes for a few writes, worked out by hand from each
// protocol's description, and every write through each encoder and back
// through the board's side.
#include <gtest/gtest.h>

#include <vector>

#include "platform/hardware/protocols.h"
#include "tests/hardware/decoders.h"

namespace {

namespace hw = platform::hardware;
using hw::DeviceKind;
using Bytes = std::vector<uint8_t>;

TEST(Protocols, BytesOfOneWrite) {
  struct Case {
    const char* what;
    Bytes (*encode)();
    Bytes expected;
  };
  // Three-byte: 80h | bank << 2 | reg >> 6, then the register's low six bits above the value's top
  // bit, then its low seven. B0h, 32h gives 82h 60h 32h. RetroWave packs seven bits a byte,
  // shifted left with bit 0 set, between 00h and 02h: 42h begins with 0100001, sent as 43h. Eight
  // bytes are 64 bits, so ten packed bytes and twelve in all.
  const Case cases[] = {
      {"board pair", [] { Bytes b; hw::EncodeOpl2Board(0xB0, 0x32, &b); return b; }, {0xB0, 0x32}},
      {"board reset", [] { Bytes b; hw::Opl2BoardReset(&b); return b; }, {0xFF, 0xA5}},
      {"a write the board would take as its reset", [] { Bytes b; hw::EncodeOpl2Board(0xFF, 0xA5, &b); return b; }, {}},
      {"three-byte", [] { Bytes b; hw::EncodeThreeByte(0, 0xB0, 0x32, &b); return b; }, {0x82, 0x60, 0x32}},
      {"three-byte bank 1", [] { Bytes b; hw::EncodeThreeByte(1, 0x05, 0x01, &b); return b; }, {0x84, 0x0A, 0x01}},
      {"three-byte all ones", [] { Bytes b; hw::EncodeThreeByte(1, 0xFF, 0xFF, &b); return b; }, {0x87, 0x7F, 0x7F}},
      {"RetroWave write", [] { Bytes b; hw::EncodeRetroWave(0, 0xB0, 0x32, &b); return b; },
       {0x00, 0x43, 0x09, 0xB9, 0x37, 0x0F, 0x19, 0xCB, 0xF7, 0x33, 0x01, 0x02}},
      {"RetroWave reset", [] { Bytes b; hw::RetroWaveReset(&b); return b; },
       {0x00, 0x43, 0x09, 0xBF, 0xC1, 0x02, 0x00, 0x43, 0x09, 0xBF, 0xE1, 0x02}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.encode(), c.expected) << c.what;
}

TEST(Protocols, EveryWriteComesBack) {
  for (DeviceKind kind : {DeviceKind::kOpl2Board, DeviceKind::kThreeByte, DeviceKind::kRetroWave}) {
    hwtest::Decoder decoder(kind);
    std::vector<hw::ChipWrite> sent;
    // The board's encoder takes no bank, so it goes through 65,536 writes and the others through
    // 131,072.
    for (int bank = 0; bank < (kind == DeviceKind::kOpl2Board ? 1 : 2); ++bank)
      for (int reg = 0; reg < 256; ++reg)
        for (int value = 0; value < 256; ++value) {
          const hw::ChipWrite w{static_cast<uint8_t>(bank), static_cast<uint8_t>(reg), static_cast<uint8_t>(value)};
          Bytes b;
          if (kind == DeviceKind::kOpl2Board) hw::EncodeOpl2Board(w.reg, w.value, &b);
          if (kind == DeviceKind::kThreeByte) hw::EncodeThreeByte(w.bank, w.reg, w.value, &b);
          if (kind == DeviceKind::kRetroWave) hw::EncodeRetroWave(w.bank, w.reg, w.value, &b);
          // An encoder that leaves the buffer empty has refused the write, as the board's does for
          // FFh A5h, so it is not expected back.
          if (!b.empty()) sent.push_back(w);
          // One decoder takes the whole stream, so a byte too many or too few in one write would
          // also upset those after it.
          decoder.Feed(b.data(), b.size());
        }
    EXPECT_EQ(decoder.errors, 0u);
    EXPECT_EQ(decoder.writes, sent) << static_cast<int>(kind);
  }
}

// A receiver that joins the three-byte stream in the middle of a write
// finds the next one by its first byte.
TEST(Protocols, ThreeByteSyncsOnTheFirstByte) {
  Bytes b;
  hw::EncodeThreeByte(0, 0x20, 0x81, &b);
  hw::EncodeThreeByte(0, 0x40, 0x3F, &b);
  hwtest::Decoder decoder(DeviceKind::kThreeByte);
  // The writes are 80h 41h 01h and 81h 00h 3Fh. Without the 80h, the next two bytes have their top
  // bit clear and nothing to join, so the decoder drops them, and 81h starts a write.
  decoder.Feed(b.data() + 1, b.size() - 1);
  EXPECT_EQ(decoder.writes, (std::vector<hw::ChipWrite>{{0, 0x40, 0x3F}}));
}

TEST(Protocols, RetroWaveSetUpTouchesEveryExpander) {
  Bytes b;
  hw::RetroWaveStart(&b);
  hwtest::Decoder decoder(DeviceKind::kRetroWave);
  decoder.Feed(b.data(), b.size());
  ASSERT_EQ(decoder.errors, 0u);
  ASSERT_EQ(decoder.other_transactions.size(), 40u);
  for (int e = 0; e < 8; ++e) {
    // The address sits above the read/write bit, so the eight go from 40h to 4Eh in steps of two.
    // For 42h the last 12h, FFh is reported as set-up, not as a reset, because no FEh came before
    // it.
    const uint8_t op = static_cast<uint8_t>((0x20 + e) << 1);
    const std::vector<std::vector<uint8_t>> expected = {
        {op, 0x0A, 0x28}, {op, 0x00, 0x00}, {op, 0x01, 0x00}, {op, 0x12, 0xFF}, {op, 0x13, 0xFF}};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(decoder.other_transactions[e * 5 + i], expected[i]);
  }
}

// The silence leaves every operator at full attenuation and releasing at
// once, and every key off; the clear sets every register the chip has.
TEST(Protocols, SilenceThenClear) {
  std::array<int, 256> level{};
  // A register that is never written stays -1, which fails the attenuation and key checks. For one
  // written twice, the last value counts.
  level.fill(-1);
  for (const hw::ChipWrite& w : hw::SilenceWrites()) level[w.reg] = w.value;
  // Operator offsets come in three groups of six, with 6, 7, 14 and 15 unused.
  for (int op : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21}) {
    EXPECT_EQ(level[0x40 + op], 0x3F);
    EXPECT_EQ(level[0x80 + op] & 0x0F, 0x0F);
  }
  for (int c = 0; c < 9; ++c) EXPECT_EQ(level[0xB0 + c] & 0x20, 0);
  // The low five bits of BDh are the rhythm mode's drum keys, which the channels' key bits do not
  // cover.
  EXPECT_EQ(level[0xBD] & 0x1F, 0);
  const auto clear = hw::ClearWrites(true);
  EXPECT_EQ(clear[0], (hw::ChipWrite{1, 0x05, 0x00}));
  size_t bank0 = 0;
  for (const hw::ChipWrite& w : clear) bank0 += w.bank == 0 && w.value == 0;
  // Three single registers, five groups of 18 operators and three groups of nine channels: 3 + 90
  // + 27 = 120 writes of zero in bank 0.
  EXPECT_EQ(bank0, 3u + 5 * 18 + 3 * 9);
}

}  // namespace
