// Any file plays: every length from 0 to 3,000 bytes, filled with random
// bytes, runs 2,000 ticks reading nothing outside the image (under
// AddressSanitizer a stray read is an error), and the status stays sane.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/module_layout.h"
#include "platform/machines.h"
#include "platform/recording_sink.h"

namespace {

constexpr int kTicks = 2000;
constexpr uint32_t kLastLength = 3000;
constexpr uint32_t kShard = 250;

// Plays an image of exactly `length` bytes (its own heap block, so that a
// read past it is caught) and checks the status after every tick.
void PlayImage(platform::SteppedMachine& machine, const uint8_t* bytes, uint32_t length) {
  std::unique_ptr<uint8_t[]> image(new uint8_t[length]);
  std::copy(bytes, bytes + length, image.get());
  EngineStart(image.get(), length);
  uint8_t s[kStatusBlockSize];
  for (int t = 0; t < kTicks; ++t) {
    if (t == kTicks / 2) EngineCall(EngineCommand::FadeOut);
    machine.ticks.Raise(1);
    EngineGetStatus(s);
    ASSERT_LT(s[38], 64) << "length " << length << " tick " << t;
    ASSERT_EQ(s[39], 0xFF);
    for (int c = 0; c < 9; ++c) {
      ASSERT_LT(s[9 + c], 128) << "length " << length;
      ASSERT_TRUE(s[18 + c] <= 15 || s[18 + c] == 0xFF) << "length " << length;
      ASSERT_TRUE(s[27 + c] == 0 || s[27 + c] == 0xFF) << "length " << length;
    }
  }
  EngineCall(EngineCommand::Stop);
}

class AnyBytes : public ::testing::TestWithParam<uint32_t> {
 protected:
  AnyBytes() { ResetEngineState(); }
  ~AnyBytes() override { ResetEngineState(); }
  platform::CountingSink sink;
  platform::SteppedMachine machine{&sink};
};

TEST_P(AnyBytes, RandomFilesOfEveryLengthPlay) {
  const uint32_t first = GetParam();
  for (uint32_t length = first; length < first + kShard && length <= kLastLength; ++length) {
    std::mt19937 random(length);
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    PlayImage(machine, bytes.data(), length);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, AnyBytes, ::testing::Range(0u, kLastLength + 1, kShard));

using AnyBytesLarge = AnyBytes;

TEST_F(AnyBytesLarge, HostileOrderListsAndTheLargestFile) {
  struct Case {
    const char* what;
    uint32_t length;
    uint8_t order_fill;  // every order entry
  } cases[] = {
      {"largest file, random order", 65535, 0},
      {"55 patterns, pattern 127 everywhere", kPatternBase + 55 * kPatternBytes, 0x7F},
      {"jump entries at position 0 and everywhere", 2739, 0xC5},
      {"one pattern, order list runs past 50 with no jump", 2739, 0x00},
      {"order list cut short", 1600, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(c.length);
    std::vector<uint8_t> bytes(c.length);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    if (c.order_fill)
      for (uint32_t p = kOrderBase; p < kPatternBase && p < c.length; ++p) bytes[p] = c.order_fill;
    PlayImage(machine, bytes.data(), c.length);
    if (HasFatalFailure()) return;
  }
}

TEST_F(AnyBytesLarge, MissingDataReadsAsZero) {
  // The file ends with the order list: every row read is an empty row of
  // pattern 0, and no note is written.
  std::vector<uint8_t> bytes(kPatternBase, 0);
  EngineStart(bytes.data(), bytes.size());
  uint64_t after_start = sink.count;
  machine.ticks.Raise(1);
  EXPECT_EQ(sink.count - after_start, 9u * 4);  // the first flush only
  machine.ticks.Raise(300);
  EXPECT_EQ(sink.count - after_start, 9u * 4);
  uint8_t s[kStatusBlockSize];
  EngineGetStatus(s);
  EXPECT_EQ(s[36], 2);  // 151 rows: two patterns and 23 rows
  EXPECT_EQ(s[38], 23);
  EngineCall(EngineCommand::Stop);
}

}  // namespace
