// An offline render in threads, sample for sample the single-thread one.
//
// The chip's nine channels are independent of each other apart from its
// global registers (01h, 08h, BDh's depths), its timers and LFOs, and the
// rhythm section, which takes channels 6-8 together. So the channels are
// split into groups (6-8 always in one), and each group is synthesised by a
// chip of its own in a thread of its own that computes only those channels
// (Chip::SetChannelMask) from every write. The groups' 18-bit sums add up to
// the whole chip's; the DAC word (or the clamped sum) is taken once from
// that.
//
// The writes come from the player running ahead in write-recording mode
// (song/timed_write.h), block by block; one more thread takes the blocks in
// order, mixes them, ends the release tail by the players' rule (blocks of
// 4096 samples from the tail's start, until a block ends after a tenth of a
// second at or below 2, or the longest tail has passed), and passes the
// samples through the output stage into the file, whose rate conversion
// runs beside its encoder (soundfile::SoundWriter::EncodeInThread). A
// bounded number of blocks exists at a time, so memory does not grow with
// the song. The synthesis threads follow the file's rule for a thread count
// (soundfile/worker_threads.h: no more than the machine runs at once), and
// are at most seven.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "opl2/opl2.h"
#include "platform/output_stage.h"
#include "song/timed_write.h"
#include "soundfile/sound_writer.h"

// The channel groups n synthesis threads take (bit c for channel c): at most
// seven, since channels 6-8 stay together.
std::vector<uint16_t> ChannelGroups(int threads);

struct ParallelPlan {
  int threads = 2;          // synthesis threads
  bool linear = false;      // the clamped sum instead of the DAC word
  uint16_t heard = opl2::kEveryUnit;  // the units summed (opl2::Chip::SetSumMask)
  bool tail = false;        // a release tail follows the music
  uint64_t longest_tail = 0;
  platform::OutputSettings settings;
};

// Advances the music by up to n samples, appending the writes made, and
// returns how many it advanced; 0 once the music is over (by then the tail's
// key-offs are appended too).
using WriteSource = std::function<size_t(size_t n, std::vector<TimedWrite>* writes)>;

// Told how many samples have gone to the file so far, after each block, in
// the thread that writes them.
using RenderProgress = std::function<void(uint64_t samples)>;

// Renders what `source` plays into `file` (none: only counted), telling
// `progress` (if any) how far it is. Returns the samples there were;
// *clipped gets those the stage saturated.
uint64_t RenderInThreads(const WriteSource& source, const ParallelPlan& plan, soundfile::SoundWriter* file,
                         const RenderProgress& progress, uint64_t* clipped);
