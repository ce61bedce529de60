// Songs in parallel threads, as a host decoding several tracks at once (or
// preloading the next one) has them: every song gives exactly the samples
// `hsctool render --raw` writes of it alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "hsc/hsc.h"
#include "tests/common/module_builder.h"
#include "tests/hsc/render.h"

namespace {

// Two modules of the test's own beside the repository's six: two voices
// whose notes move through an intro and a loop, and short notes on channel 7.
std::vector<uint8_t> Voices() {
  ModuleBuilder m(2);
  m.Instrument(2, {0x31, 0x22, 0x05, 0x10, 0xE5, 0xF2, 0x17, 0x24, 0x02, 0, 1, 0x00});
  m.Instrument(3, {0x02, 0x01, 0x18, 0x00, 0xB4, 0xF6, 0x43, 0x15, 0x06, 2, 0, 0x10});
  m.Order({1, 0, 0x81});
  for (int row = 0; row < 64; row += 6) {
    m.Cell(0, row, 2, static_cast<uint8_t>(60 - row / 3), 0x00);
    m.Cell(1, row + 3, 3, static_cast<uint8_t>(25 + row / 5), 0x00);
  }
  return m.Bytes();
}

std::vector<uint8_t> Drums() {
  ModuleBuilder m(1);
  m.Instrument(6, {0x00, 0x01, 0x0B, 0x00, 0xA8, 0xD6, 0x4C, 0x4F, 0x00, 0, 0, 0x00});
  m.Order({0, 0x80});
  for (int row = 0; row < 64; row += 4) m.Cell(0, row, 6, static_cast<uint8_t>(40 + row % 12), 0x00);
  return m.Bytes();
}

struct Track {
  std::string path;
  std::vector<int16_t> rendered;
  std::vector<int16_t> read;
};

std::vector<Track> Tracks(const ScratchDir& dir, size_t count) {
  dir.Write("voices.hsc", Voices());
  dir.Write("drums.hsc", Drums());
  const std::vector<std::string> all = {SourcePath("demos/drive.hsc"), SourcePath("tests/e2e/fixtures/alpha.hsc"),
                                        SourcePath("demos/horizon.hsc"), SourcePath("demos/prism.hsc"),
                                        SourcePath("demos/rubber.hsc"), SourcePath("tests/e2e/fixtures/beta.hsc"),
                                        dir / "voices.hsc", dir / "drums.hsc"};
  std::vector<Track> tracks;
  for (size_t i = 0; i < count; ++i) tracks.push_back({all[i], Rendered(all[i], {"--raw"}), {}});
  return tracks;
}

// Each thread opens its song, reads it whole in pieces of its own size, and
// in the middle goes back and on again by seeks.
void Decode(Track& t, size_t piece) {
  int error = -1;
  hsc_song* song = hsc_open_file(t.path.c_str(), &error, nullptr, 0);
  ASSERT_NE(song, nullptr) << t.path << ": " << error;
  ASSERT_EQ(hsc_set_raw(song, 1), HSC_OK);
  std::vector<int16_t> block(piece);
  for (size_t n; (n = hsc_read_s16(song, block.data(), block.size())) > 0;) {
    t.read.insert(t.read.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(n));
    if (t.read.size() > 600000 && t.read.size() - n <= 600000) {
      ASSERT_EQ(hsc_seek(song, 100000), HSC_OK);
      ASSERT_EQ(hsc_read_s16(song, block.data(), block.size()), block.size());
      EXPECT_TRUE(std::equal(block.begin(), block.end(), t.rendered.begin() + 100000)) << t.path;
      ASSERT_EQ(hsc_seek(song, static_cast<int64_t>(t.read.size())), HSC_OK);
    }
  }
  EXPECT_EQ(hsc_position(song), static_cast<int64_t>(t.read.size()));
  EXPECT_STREQ(hsc_error_message(song), "");
  hsc_close(song);
}

TEST(HscThreads, SongsInParallelThreadsEachGiveTheirOwnSamples) {
  for (const size_t count : {2, 8}) {
    SCOPED_TRACE(count);
    ScratchDir dir;
    std::vector<Track> tracks = Tracks(dir, count);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < tracks.size(); ++i) threads.emplace_back(Decode, std::ref(tracks[i]), 1000 + 997 * i);
    for (std::thread& t : threads) t.join();
    for (const Track& t : tracks) {
      ASSERT_FALSE(t.rendered.empty()) << t.path;
      EXPECT_EQ(t.read.size(), t.rendered.size()) << t.path;
      EXPECT_TRUE(t.read == t.rendered) << t.path << ": not the samples render writes";
    }
  }
}

}  // namespace
