// An offline render into one file per unit of the chip's sum (opl2/opl2.h:
// channels 0-8, in rhythm mode the five drums), from one run of the player
// and one chip that gives every unit's own sums in one pass
// (Chip::RenderUnitSums), each file as long as the whole render, with the
// whole mix beside them when asked. The writes come from the player running
// ahead in write-recording mode, as for the threaded render
// (song/threaded_render.h), whose release tail this one ends by the same
// rule on the whole mix, so the files are as long as render's.
//
// The output stage: each stem goes through a stage of its own, as the mix
// does (the AC coupling unless raw, the volume). The coupling is a linear
// filter, so the stems coupled are what is heard of each unit and add up to
// the mix heard, but for each sample's rounding. In the DAC's output each
// stem is its unit alone through the DAC (which is not linear: they do not
// add up). In linear output they add up exactly: stage k takes the clamped
// sum of units 0 to k, and stem k is the difference of stages k and k-1, so
// the last stage's output is the mix's and each stem lies within a rounding
// of its unit alone through a stage. A unit that never sounds gives 0.
//
// The synthesis and the stages run in the caller's thread; with more
// threads the files (their rate conversion and encoding) are shared out
// among them, each file always written by the same one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "opl2/opl2.h"
#include "platform/output_stage.h"
#include "song/threaded_render.h"
#include "soundfile/sound_writer.h"

struct StemPlan {
  unsigned threads = 1;  // writing threads (1: all in the caller's)
  bool linear = false;
  bool tail = false;     // a release tail follows the music
  uint64_t longest_tail = 0;
  platform::OutputSettings settings;
};

struct StemOutcome {
  uint64_t samples = 0;  // in each file
  uint16_t sounded = 0;  // the units whose sums were ever other than 0
  uint64_t clipped = 0;  // of the mix, by its stage
};

// Renders what `source` plays: stems[u] (any may be null) gets unit u's
// stem, `mix` (null: none) the whole. `progress` is told the samples done
// after each block. A file that fails stops the render.
StemOutcome RenderStems(const WriteSource& source, const StemPlan& plan,
                        soundfile::SoundWriter* const (&stems)[opl2::kUnitCount], soundfile::SoundWriter* mix,
                        const RenderProgress& progress);
