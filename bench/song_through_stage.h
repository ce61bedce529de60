// A whole song played block by block through the output stage, as a render
// plays it; for the benchmarks that time a song player (SongPlayer,
// ModulePlayer: anything with Ended() and Play(out, n)).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/output_stage.h"

namespace bench {

inline constexpr size_t kSongBlock = 4096;

// Returns the samples played.
template <class Player>
uint64_t PlayThroughStage(Player& player) {
  platform::OutputStage stage;
  std::vector<int16_t> block(kSongBlock);
  uint64_t samples = 0;
  while (!player.Ended()) {
    const size_t n = player.Play(block.data(), kSongBlock);
    stage.Process(block.data(), n);
    samples += n;
  }
  return samples;
}

}  // namespace bench
