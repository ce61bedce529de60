// Where the card's writes meet the playback. ClockTap stands behind the
// AdLib card of a live machine whose clock is the playback's timeline (it
// is pulled from sample 0 as the playback starts): each write goes on to
// the emulated chip and to the device, timed as SongPlayer::RecordWrites
// times it, at the clock's sample and the period the bus delivers it in.
// CountedSource gives a source's samples a timeline of their own, for a
// source whose machine is made anew (a list of songs): the samples it has
// given out, and whether the calling thread is inside its Pull.
#pragma once
#include <cstddef>
#include <cstdint>

#include "opl2/opl2.h"
#include "platform/hardware/playback.h"
#include "platform/machine_clock.h"
#include "platform/opl_sink.h"
#include "platform/sample_source.h"

namespace platform::hardware {

class ClockTap : public OplSink {
 public:
  ClockTap(const MachineClock& clock, OplSink* chip, Playback* playback)
      : clock_(clock), chip_(chip), playback_(playback) {}
  void WriteRegister(uint8_t reg, uint8_t value) override {
    chip_->WriteRegister(reg, value);
    playback_->Write(opl2::BusPeriod(clock_.SamplesRun(), &bus_free_), reg, value);
  }

 private:
  const MachineClock& clock_;
  OplSink* chip_;
  Playback* playback_;
  uint64_t bus_free_ = 0;
};

class CountedSource : public SampleSource {
 public:
  explicit CountedSource(SampleSource& inner) : inner_(inner) {}
  void Pull(int16_t* out, size_t n) override;
  // Inside Pull on this thread: the timeline's sample the pull began at.
  bool InPull() const;
  uint64_t PullStart() const { return start_; }

 private:
  SampleSource& inner_;
  uint64_t start_ = 0;
};

}  // namespace platform::hardware
