// Plays a VGM song (tools/vgm/vgm_file.h) on the OPL2 core, as render plays a
// module: its writes in the chip's periods (tools/vgm/vgm_file.h has the
// timing), the intro and then `passes` times the loop, or an exact number of
// samples; then (but after an exact number) the ending of song/release_tail.h:
// every channel keyed off, then the release tail.
// The loop's passes are read from the song as they come, so a long render
// of a short loop takes no more memory than the song.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "opl2/opl2.h"
#include "song/release_tail.h"
#include "song/timed_write.h"
#include "tools/vgm/vgm_file.h"

struct VgmPlan {
  static constexpr uint64_t kForever = UINT64_MAX;
  uint64_t passes = 1;         // times through the loop (a song without one plays once), or kForever
  uint64_t exact_samples = 0;  // when not 0: this many of the chip's samples, cut, no tail
  uint64_t longest_tail = 0;   // of the chip's samples
};

// The chip's samples a song's music lasts by a plan (UINT64_MAX for ever),
// and the pass of its loop at the chip's sample `at`: 0 before the loop
// point (or in a song without one), then 1, 2...
uint64_t VgmMusicSamples(const VgmSong& song, const VgmPlan& plan);
uint64_t VgmPassAt(const VgmSong& song, uint64_t at);

class VgmPlayer {
 public:
  // The song must outlive the player.
  VgmPlayer(const VgmSong& song, const VgmPlan& plan);

  // Up to n samples into out (null: rendered and dropped); fewer only at the
  // end. Returns how many.
  size_t Play(int16_t* out, size_t n);
  bool Ended() const { return ended_; }
  bool InTail() const { return in_tail_; }
  void SetLinearOutput(bool linear) { chip_.SetLinearOutput(linear); }
  // The units heard (opl2::Chip::SetSumMask), kept through Restore.
  void SetHeard(uint16_t units) { chip_.SetSumMask(units); }
  // The chip's samples played, the tail's included.
  uint64_t Position() const { return chip_.SamplesRendered(); }

  // The chip's samples the music lasts before the tail (writes the bus
  // pushes past it are played too); UINT64_MAX for ever.
  uint64_t MusicSamples() const { return music_; }
  // A plan of more or fewer passes from here on; only before the tail, and
  // its end must still lie ahead.
  void SetPlan(const VgmPlan& plan);

  // The whole player at one sample of the music (not of the tail), and back
  // (or on) to it, under the same song and a plan whose end lies after it.
  struct Checkpoint {
    opl2::Chip chip;
    uint64_t pass = 0, index = 0, next_period = 0, bus_free = 0;
    bool have_next = false;
    uint8_t shadow[256] = {};
  };
  std::unique_ptr<Checkpoint> Save() const;
  void Restore(const Checkpoint& c);

  // From now on the writes go to *writes instead of the chip, each with the
  // sample it is made at and the period it lands in; Play only keeps time
  // then (out must be null) and ends where the tail would begin, after the
  // key-offs. Call again to collect into another list.
  void RecordWrites(std::vector<TimedWrite>* writes) { record_ = writes; }
  // The writes go to `tap` too as the chip takes them (null: no more); a new
  // tap is told the registers at once, and again after a restore.
  void TapWrites(WriteTap* tap);

 private:
  void Deliver(uint64_t at, uint64_t period, uint8_t reg, uint8_t value);
  // The next write's period, or false when none is left.
  bool Next(uint64_t* period);
  size_t PlayTail(int16_t* out, size_t n);

  const VgmSong& song_;
  VgmPlan plan_;
  uint64_t passes_ = 1, loop_length_ = 0;
  uint64_t pass_ = 0;   // 0: the whole song; then the loop's passes
  size_t index_ = 0;    // the next write of the pass
  bool have_next_ = false;
  uint64_t next_period_ = 0, bus_free_ = 0;
  uint64_t music_ = 0;
  opl2::Chip chip_;
  uint8_t shadow_[256] = {};
  WriteTap* tap_ = nullptr;
  void TellMoved();
  bool in_tail_ = false, ended_ = false;
  std::vector<TimedWrite>* record_ = nullptr;
  uint64_t recorded_at_ = 0;    // the samples kept in time while recording
  uint64_t key_off_free_ = 0;   // the bus as the chip times the key-offs
  ReleaseTail tail_;
};
