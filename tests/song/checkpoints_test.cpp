// Where a seekable song keeps its checkpoints as it plays on and on.
#include "song/checkpoints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

using List = Checkpoints<uint64_t>;
constexpr uint64_t kEvery = List::kEvery;
constexpr uint64_t kHour = 360 * kEvery;

// Plays a song from `from` to `to` as the seekable song does: a checkpoint
// at every place one is due.
void PlayOn(List& list, uint64_t from, uint64_t to) {
  for (uint64_t at = from; at < to; at = list.NextDue(at))
    if (list.Due(at)) list.Add(at, at);
}

// Played for a long time, the list stays bounded, and a seek anywhere finds
// a checkpoint at most one spacing back: 10 s in the first hour, then the
// spacing the list has come to.
TEST(Checkpoints, ThinOutAsTheSongGoesOnInsteadOfStopping) {
  struct Case {
    double hours;
    uint64_t later_spacing;  // in 10 s
  };
  for (const Case c : {Case{0.5, 1}, Case{2, 1}, Case{11.5, 16}, Case{24, 32}, Case{168, 256}}) {
    SCOPED_TRACE(c.hours);
    List list;
    const uint64_t end = static_cast<uint64_t>(c.hours * kHour);
    PlayOn(list, 0, end);
    EXPECT_LE(list.Size(), List::kMost);
    for (uint64_t t = 0; t < end; t += end / 997 + 1) {
      uint64_t at = UINT64_MAX;
      const uint64_t* saved = list.AtOrBefore(t, &at);
      ASSERT_NE(saved, nullptr) << t;
      EXPECT_EQ(*saved, at);
      EXPECT_LE(t - at, t < kHour ? kEvery : c.later_spacing * kEvery) << t;
    }
    uint64_t last = 0;
    ASSERT_NE(list.Latest(&last), nullptr);
    EXPECT_GE(last + c.later_spacing * kEvery, end) << "the latest is within a spacing of the end";
  }
}

// A second run over the same stretch (a replay after a seek back) adds
// nothing; a list merged in adds what this one lacks and keeps the bound.
TEST(Checkpoints, ReplaysAndMergesKeepOneList) {
  List list;
  PlayOn(list, 0, 30 * kHour);
  const size_t size = list.Size();
  PlayOn(list, 0, 30 * kHour);
  EXPECT_EQ(list.Size(), size);

  List later;
  PlayOn(later, 0, 40 * kHour);
  List merged;
  PlayOn(merged, 0, 2 * kHour);
  merged.Merge(std::move(later));
  EXPECT_LE(merged.Size(), List::kMost);
  uint64_t at = 0;
  ASSERT_NE(merged.AtOrBefore(39 * kHour, &at), nullptr);
  EXPECT_LE(39 * kHour - at, 64 * kEvery);

  merged.EraseAfter(kHour / 2);
  ASSERT_NE(merged.Latest(&at), nullptr);
  EXPECT_EQ(at, kHour / 2 / kEvery * kEvery);
  EXPECT_EQ(merged.Size(), kHour / 2 / kEvery + 1);
}

}  // namespace
