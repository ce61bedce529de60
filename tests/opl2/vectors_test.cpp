// The chip's reference recordings, played on our core: both channels (the
// DAC word and the sum) equal in every sample, on every fast path and on the
// plain one, and the sums of chips computing groups of channels add up to
// the chip's. The recordings are in the repository (tests/data/): one that
// is missing or unreadable is a failure, never a skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "tests/opl2/paths.h"
#include "tests/opl2/vectors.h"

namespace opl2test {
namespace {

// "n of m samples equal", and where the first difference is.
std::string Compare(const Vector& v, const char* channel, const std::vector<int32_t>& chip,
                    const std::vector<int32_t>& ours, size_t* equal) {
  *equal = 0;
  size_t first = chip.size();
  for (size_t i = 0; i < chip.size(); ++i) {
    if (chip[i] == ours[i])
      ++*equal;
    else if (first == chip.size())
      first = i;
  }
  std::ostringstream text;
  text << v.name << " " << channel << ": " << *equal << " of " << chip.size() << " samples equal";
  if (first < chip.size())
    text << "; first difference at sample " << first << " (part '" << v.PartAt(first) << "'): chip " << chip[first]
         << ", ours " << ours[first];
  return text.str();
}

using opl2::Chip;
using opl2::CorePath;

// Each vector on each path this processor runs.
class Opl2Vectors : public testing::TestWithParam<std::tuple<const char*, CorePath>> {
 protected:
  void SetUp() override {
    const auto [name, p] = GetParam();
    path = p;
    if (!Chip::PathAvailable(path)) GTEST_SKIP() << "this processor cannot run the " << PathName(path) << " path";
    v = LoadVector(name);
    ASSERT_TRUE(v.error.empty()) << v.error;
  }
  CorePath path{};
  Vector v;
};

TEST_P(Opl2Vectors, EverySampleOfBothChannelsAsTheChip) {

  Chip chip;
  chip.SetPath(path);
  std::vector<int32_t> dac, sum;
  Play(v.schedule, chip, &dac, &sum);
  ASSERT_EQ(dac.size(), v.dac.size());
  size_t equal;
  const std::string dac_report = Compare(v, "channel 1 (DAC word)", v.dac, dac, &equal);
  EXPECT_EQ(equal, v.dac.size()) << dac_report;
  const std::string sum_report = Compare(v, "channel 2 (sum)", v.sum, sum, &equal);
  EXPECT_EQ(equal, v.sum.size()) << sum_report;
  RecordProperty("dac", dac_report);
  RecordProperty("sum", sum_report);
}

// Three chips computing channels 0-2, 3-5 and 6-8 add up to the chip's sum.
TEST_P(Opl2Vectors, ChannelGroupsAddUpToTheChip) {

  std::vector<int32_t> added(v.sum.size(), 0), dac, sum;
  for (uint16_t mask : {0x007, 0x038, 0x1C0}) {
    Chip chip;
    chip.SetPath(path);
    chip.SetChannelMask(mask);
    Play(v.schedule, chip, &dac, &sum);
    for (size_t i = 0; i < added.size(); ++i) added[i] += sum[i];
  }
  size_t equal;
  const std::string report = Compare(v, "channel 2 (sum) of three groups", v.sum, added, &equal);
  EXPECT_EQ(equal, v.sum.size()) << report;
}

// The units of the sum add up to the chip's sum, as on the plain path, and
// a chip that leaves some out for a while and takes them back gives the
// others' sum, then the whole chip's again.
TEST_P(Opl2Vectors, UnitsAddUpToTheChip) {
  std::vector<TimedWrite> writes;
  for (const Schedule::Write& w : v.schedule.writes) writes.push_back({w.sample, true, w.reg, w.value});
  const uint64_t length = v.schedule.samples;
  const std::vector<uint16_t> masks = {opl2::kEveryUnit ^ 0x001, opl2::kEveryUnit ^ (1 << opl2::kHiHatUnit),
                                       opl2::kEveryUnit & ~0x03F, opl2::kEveryUnit};
  EXPECT_EQ(FirstUnitDifference(writes, length, {4096, 333}, path, masks), length) << v.name;
  std::vector<int32_t> parts[opl2::kUnitCount], added(length, 0);
  int32_t* to[opl2::kUnitCount];
  for (int u = 0; u < opl2::kUnitCount; ++u) {
    parts[u].resize(length);
    to[u] = parts[u].data();
  }
  Chip chip;
  chip.SetPath(path);
  PlayWith(v.schedule, chip, [&](uint64_t done, size_t n) {
    int32_t* at[opl2::kUnitCount];
    for (int u = 0; u < opl2::kUnitCount; ++u) at[u] = to[u] + done;
    chip.RenderUnitSums(at, opl2::kEveryUnit, n);
  });
  for (int u = 0; u < opl2::kUnitCount; ++u)
    for (size_t i = 0; i < added.size(); ++i) added[i] += parts[u][i];
  size_t equal;
  const std::string report = Compare(v, "channel 2 (sum) of the units", v.sum, added, &equal);
  EXPECT_EQ(equal, v.sum.size()) << report;
}

// The folder holds every recording named above, each readable, and no other:
// a recording added or lost is seen here, not skipped.
TEST(Opl2VectorFolder, HoldsExactlyTheNamedRecordings) {
  std::set<std::string> named(std::begin(kVectorNames), std::end(kVectorNames));
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(VectorFolder()))
    if (entry.path().extension() == ".sched") found.insert(entry.path().stem().string());
  EXPECT_EQ(found, named) << "in " << VectorFolder();
  for (const std::string& name : named) {
    const Vector v = LoadVector(name);
    EXPECT_TRUE(v.error.empty()) << v.error;
    EXPECT_GT(v.dac.size(), 0u) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, Opl2Vectors,
                         testing::Combine(testing::ValuesIn(kVectorNames),
                                          testing::Values(CorePath::Portable, CorePath::Avx2, CorePath::Plain)),
                         [](const testing::TestParamInfo<Opl2Vectors::ParamType>& info) {
                           const CorePath path = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param)) +
                                  (path == CorePath::Plain ? "Plain" : path == CorePath::Avx2 ? "Avx2" : "Portable");
                         });

}  // namespace
}  // namespace opl2test
