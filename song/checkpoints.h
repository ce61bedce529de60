// Where a seekable song keeps copies of its machine, by sample position:
// every 10 s of the song for its first hour (360 of them), and past the hour
// at most 360 more, 10 s apart at first; whenever those past the hour would
// pass 360, every other one goes and their spacing doubles (20 s, 40 s, ...).
// So at most 720 are kept however long the song plays (a module's are about
// 18 KB each, 13 MB in all: bench/README.md), and a seek replays at most one
// spacing: 10 s in the first hour, 320 s at 24 hours, 2,560 s after a week.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

#include "opl2/opl2.h"

template <typename T>
class Checkpoints {
 public:
  static constexpr uint64_t kEvery = 497159;  // 10 s at the native rate, rounded
  static constexpr size_t kFirstHour = 360;   // kEvery apart
  static constexpr size_t kMostLater = 360;   // past the hour
  static constexpr size_t kMost = kFirstHour + kMostLater;

  // Whether one belongs at `sample`, and the next place after `sample` one
  // belongs at.
  bool Due(uint64_t sample) const { return sample % Spacing(sample) == 0; }
  uint64_t NextDue(uint64_t sample) const {
    const uint64_t next = (sample / kEvery + 1) * kEvery;
    if (next < kHour) return next;
    const uint64_t from = std::max(sample + 1, kHour);
    return (from + later_every_ - 1) / later_every_ * later_every_;
  }
  bool Has(uint64_t sample) const { return saved_.count(sample) != 0; }

  // Keeps `value` for `sample`, where one is due.
  void Add(uint64_t sample, T value) {
    if (!Due(sample) || !saved_.emplace(sample, std::move(value)).second) return;
    if (sample >= kHour && ++later_ > kMostLater) Thin(later_every_ * 2);
  }

  // The latest at or before `sample` (null: none), and where it is.
  const T* AtOrBefore(uint64_t sample, uint64_t* at) const {
    const auto after = saved_.upper_bound(sample);
    if (after == saved_.begin()) return nullptr;
    *at = std::prev(after)->first;
    return &std::prev(after)->second;
  }
  const T* Latest(uint64_t* at) const { return AtOrBefore(UINT64_MAX, at); }

  // Drops those after `sample`.
  void EraseAfter(uint64_t sample) {
    saved_.erase(saved_.upper_bound(sample), saved_.end());
    Count();
  }
  // Takes in those of another song's list that this one lacks.
  void Merge(Checkpoints&& other) {
    later_every_ = std::max(later_every_, other.later_every_);
    saved_.merge(other.saved_);
    Thin(later_every_);
  }
  size_t Size() const { return saved_.size(); }

 private:
  static constexpr uint64_t kHour = kFirstHour * kEvery;
  static_assert(kEvery == static_cast<uint64_t>(10 * opl2::kNativeRate + 0.5));

  uint64_t Spacing(uint64_t sample) const { return sample < kHour ? kEvery : later_every_; }
  // The ones past the hour at the new spacing only, doubled until they fit.
  void Thin(uint64_t every) {
    for (later_every_ = every;; later_every_ *= 2) {
      for (auto it = saved_.lower_bound(kHour); it != saved_.end();)
        it = it->first % later_every_ ? saved_.erase(it) : std::next(it);
      Count();
      if (later_ <= kMostLater) return;
    }
  }
  void Count() {
    later_ = static_cast<size_t>(std::distance(saved_.lower_bound(kHour), saved_.end()));
  }

  std::map<uint64_t, T> saved_;
  uint64_t later_every_ = kEvery;
  size_t later_ = 0;
};
