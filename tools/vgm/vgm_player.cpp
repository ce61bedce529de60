/*
 * Plays a VgmSong by running the chip from one due write to the next. Next turns the write at
 * index_, in the pass it belongs to, into a chip period; Play makes the writes that are due and
 * renders up to the following one. The end is either a cut at an exact length or key-offs and a
 * release tail. With record_ set, the same path lists the writes and only counts the time, leaving
 * the chip alone. shadow_ follows the song's writes, for the key-offs and for a tap.
 */
#include "tools/vgm/vgm_player.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>

#include "platform/opl_sink.h"


namespace {

// Times through the loop that a plan plays of a song.
uint64_t Passes(const VgmSong& song, const VgmPlan& plan) {
  if (!song.loops) return 1;
  if (!plan.exact_samples) return std::max<uint64_t>(plan.passes, 1);
  // As many passes as fill the length.
  const uint64_t loop = song.total_samples - song.loop_sample, wanted = VgmSampleOfPeriod(plan.exact_samples);
  // Rounds up: with 1,000 samples in all, a loop from 400 and 2,000 wanted, (1,000 + 599) / 600 +
  // 1 = 3 passes, which last 2,200.
  return wanted > song.total_samples ? (wanted - song.total_samples + loop - 1) / loop + 1 : 1;
}

}  // namespace

uint64_t VgmMusicSamples(const VgmSong& song, const VgmPlan& plan) {
  if (plan.exact_samples) return plan.exact_samples;
  const uint64_t passes = Passes(song, plan);
  if (passes == VgmPlan::kForever) return UINT64_MAX;
  return PeriodOfVgmSample(song.total_samples + (passes - 1) * (song.total_samples - song.loop_sample));
}

uint64_t VgmPassAt(const VgmSong& song, uint64_t at) {
  const uint64_t t = VgmSampleOfPeriod(at);
  if (!song.loops || t < song.loop_sample) return 0;
  return (t - song.loop_sample) / (song.total_samples - song.loop_sample) + 1;
}

VgmPlayer::VgmPlayer(const VgmSong& song, const VgmPlan& plan) : song_(song) {
  // Next needs the passes and loop length that SetPlan works out, hence the order.
  SetPlan(plan);
  have_next_ = Next(&next_period_);
}

void VgmPlayer::SetPlan(const VgmPlan& plan) {
  plan_ = plan;
  passes_ = Passes(song_, plan);
  loop_length_ = song_.loops ? song_.total_samples - song_.loop_sample : 0;
  music_ = VgmMusicSamples(song_, plan);
  // The pass that had been the last may now be followed by more.
  if (!have_next_ && index_ == song_.writes.size()) have_next_ = Next(&next_period_);
}

std::unique_ptr<VgmPlayer::Checkpoint> VgmPlayer::Save() const {
  auto c = std::make_unique<Checkpoint>();
  c->chip.CopyFrom(chip_);
  c->pass = pass_;
  c->index = index_;
  c->next_period = next_period_;
  c->bus_free = bus_free_;
  c->have_next = have_next_;
  std::copy(std::begin(shadow_), std::end(shadow_), c->shadow);
  return c;
}

void VgmPlayer::Restore(const Checkpoint& c) {
  // The mask in use now outlives the copy, so going back does not bring back the checkpoint's own.
  const uint16_t heard = chip_.SumMask();
  chip_.CopyFrom(c.chip);
  chip_.SetSumMask(heard);
  pass_ = c.pass;
  index_ = c.index;
  next_period_ = c.next_period;
  bus_free_ = c.bus_free;
  have_next_ = c.have_next;
  std::copy(std::begin(c.shadow), std::end(c.shadow), shadow_);
  TellMoved();
  in_tail_ = ended_ = false;
  key_off_free_ = 0;
  tail_ = ReleaseTail(plan_.longest_tail);
  // The checkpoint may come from a plan with fewer passes; applying the current one again lets the
  // song go on past that end.
  SetPlan(plan_);
}

bool VgmPlayer::Next(uint64_t* period) {
  if (index_ == song_.writes.size()) {
    // The last test catches a loop without writes, where going back would leave index_ past the
    // last write.
    if (pass_ + 1 >= passes_ || song_.loop_write == song_.writes.size()) return false;
    ++pass_;
    index_ = song_.loop_write;
  }
  // In a loop of 600 samples, a write at 500 falls at 500 + 2 x 600 = 1,700 when pass_ is 2. The
  // call below also updates bus_free_, so Next must run just once for each write.
  const uint64_t t = song_.writes[index_].sample + pass_ * loop_length_;
  *period = opl2::BusPeriod(PeriodOfVgmSample(t), &bus_free_);
  return true;
}

void VgmPlayer::Deliver(uint64_t at, uint64_t period, uint8_t reg, uint8_t value) {
  if (record_) record_->push_back({at, period, reg, value});
  else chip_.WriteRegisterAt(period, reg, value);
  if (tap_) tap_->Write({at, period, reg, value});
}

void VgmPlayer::TapWrites(WriteTap* tap) {
  if (tap == tap_) return;
  tap_ = tap;
  TellMoved();
}

void VgmPlayer::TellMoved() {
  if (!tap_) return;
  std::array<uint8_t, 256> registers;
  std::copy(std::begin(shadow_), std::end(shadow_), registers.begin());
  tap_->Moved(registers);
}

size_t VgmPlayer::Play(int16_t* out, size_t n) {
  if (tap_) tap_->Running(Position());
  size_t made = 0;
  while (made < n && !ended_) {
    if (in_tail_) {
      made += PlayTail(out ? out + made : nullptr, n - made);
      continue;
    }
    const uint64_t at = record_ ? recorded_at_ : chip_.SamplesRendered();
    // An exact length cuts off right at music_; otherwise writes that the bus spacing pushed past
    // music_ are still made first.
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
    // Happens when the last write was made at or past music_: one more period brings the loop
    // round to its end test.
    if (until <= at) until = at + 1;
    const size_t run = static_cast<size_t>(std::min<uint64_t>(n - made, until - at));
    if (record_) {
      recorded_at_ += run;
    } else if (out) {
      chip_.Render(out + made, run);
    } else {
      // Without a buffer the chip must still run, so that its state is right for what is played
      // next; the sound is thrown away.
      for (size_t done = 0; done < run;) {
        int16_t scratch[1024];
        const size_t piece = std::min(run - done, sizeof scratch / sizeof scratch[0]);
        chip_.Render(scratch, piece);
        done += piece;
      }
    }
    made += run;
  }
  return made;
}

size_t VgmPlayer::PlayTail(int16_t* out, size_t n) {
  const size_t take = tail_.Play(out, n, [this](int16_t* step, size_t length) { chip_.Render(step, length); });
  ended_ = tail_.Ended();
  return take;
}
