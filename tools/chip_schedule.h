// Register schedules for `hsctool chip`, in the format of the chip's
// reference recordings: a first line "# nsamples N" (the length in samples),
// then one write a line, "S RR VV" (S decimal, RR and VV hex): the write is
// made in sample period S, between the chip's outputs of samples S - 1 and
// S. Other lines starting with '#' and blank lines are ignored; S never
// decreases and is at most N.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "opl2/opl2.h"

struct ScheduleWrite {
  uint64_t sample;
  uint8_t reg, value;
};

struct Schedule {
  uint64_t samples = 0;
  std::vector<ScheduleWrite> writes;
};

// The longest schedule taken: about 12 hours.
constexpr uint64_t kLongestSchedule = uint64_t{1} << 31;

// Parses a schedule; on failure *error names the line and what is wrong.
bool ParseSchedule(const std::string& text, Schedule* schedule, std::string* error);

// Plays the schedule on the chip from its reset, handing `take` the decoded
// DAC words and the sums in pieces; stops early when take returns false.
void PlaySchedule(const Schedule& schedule, opl2::Chip& chip,
                  const std::function<bool(const int32_t* dac, const int32_t* sum, size_t n)>& take);
