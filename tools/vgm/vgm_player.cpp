#include "tools/vgm/vgm_player.h"

#include <algorithm>
#include <cstdlib>

#include "platform/opl_sink.h"


VgmPlayer::VgmPlayer(const VgmSong& song, const VgmPlan& plan) : song_(song), plan_(plan) {
  if (song.loops) {
    loop_length_ = song.total_samples - song.loop_sample;
    passes_ = std::max<uint64_t>(plan.passes, 1);
    if (plan.exact_samples) {  // as many passes as fill the length
      const uint64_t wanted = VgmSampleOfPeriod(plan.exact_samples);
      passes_ = wanted > song.total_samples ? (wanted - song.total_samples + loop_length_ - 1) / loop_length_ + 1 : 1;
    }
  }
  music_ = plan.exact_samples ? plan.exact_samples
                              : PeriodOfVgmSample(song.total_samples + (passes_ - 1) * loop_length_);
  have_next_ = Next(&next_period_);
}

bool VgmPlayer::Next(uint64_t* period) {
  if (index_ == song_.writes.size()) {
    if (pass_ + 1 >= passes_ || song_.loop_write == song_.writes.size()) return false;
    ++pass_;
    index_ = song_.loop_write;
  }
  const uint64_t t = song_.writes[index_].sample + pass_ * loop_length_;
  *period = opl2::BusPeriod(PeriodOfVgmSample(t), &bus_free_);
  return true;
}

void VgmPlayer::Deliver(uint64_t at, uint64_t period, uint8_t reg, uint8_t value) {
  if (record_) record_->push_back({at, period, reg, value});
  else chip_.WriteRegisterAt(period, reg, value);
}

size_t VgmPlayer::Play(int16_t* out, size_t n) {
  size_t made = 0;
  while (made < n && !ended_) {
    if (in_tail_) {
      made += PlayTail(out + made, n - made);
      continue;
    }
    const uint64_t at = record_ ? recorded_at_ : chip_.SamplesRendered();
    if (plan_.exact_samples ? at >= music_ : at >= music_ && !have_next_) {
      if (plan_.exact_samples) {
        ended_ = true;
        break;
      }
      // The key-offs as the card's bus would send them, from this sample
      // on, two periods apart.
      KeyOffEveryChannel([this](uint8_t reg) { return shadow_[reg]; },
                         [this, at](uint8_t reg, uint8_t value) {
                           Deliver(at, opl2::BusPeriod(at, &key_off_free_), reg, value);
                         });
      if (record_) {
        ended_ = true;
        break;
      }
      in_tail_ = true;
      tail_ = ReleaseTail(plan_.longest_tail);
      continue;
    }
    while (have_next_ && next_period_ <= at) {
      const VgmWrite& w = song_.writes[index_];
      Deliver(at, next_period_, w.reg, w.value);
      shadow_[w.reg] = w.value;
      ++index_;
      have_next_ = Next(&next_period_);
    }
    uint64_t until = plan_.exact_samples || !have_next_ ? music_ : std::max(music_, next_period_);
    if (have_next_) until = std::min(until, next_period_);
    if (until <= at) until = at + 1;
    const size_t run = static_cast<size_t>(std::min<uint64_t>(n - made, until - at));
    if (record_) recorded_at_ += run;
    else chip_.Render(out + made, run);
    made += run;
  }
  return made;
}

size_t VgmPlayer::PlayTail(int16_t* out, size_t n) {
  const size_t take = tail_.Play(out, n, [this](int16_t* step, size_t length) { chip_.Render(step, length); });
  ended_ = tail_.Ended();
  return take;
}
