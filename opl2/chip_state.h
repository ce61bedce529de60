// Private to the OPL2 core (opl2/opl2.h is its interface); not installed.
//
// The chip's state: the register fields as written, what each operator slot
// carries from sample to sample, the global counters, and the writes on
// their way in. Both sample paths (plain.cpp, fast_path.cpp) work on it.
#pragma once
#include <array>
#include <cstdint>

#include "opl2/opl2.h"

namespace opl2 {

enum EgState : uint8_t { kAttack, kDecay, kSustain, kRelease };

constexpr int kMaxAttenuation = 511;

struct Operator {
  // Register fields.
  uint8_t am = 0, vib = 0, eg_type = 0, ksr = 0, mult = 0;
  uint8_t ksl = 0, tl = 0, ar = 0, dr = 0, sl = 0, rr = 0, ws = 0;

  // Envelope: the 9-bit attenuation (0 loudest, 511 silent) and its phase;
  // `key_seen` is the key as the slot last saw it, so that it acts on edges.
  uint16_t level = kMaxAttenuation;
  uint8_t state = kRelease;
  uint8_t key_seen = 0;

  // Phase: a 19-bit counter whose top ten bits index the waveform.
  // `out_phase` is the value it had at the slot's latest output.
  uint32_t phase = 0;
  uint32_t out_phase = 0;

  // A modulator's latest two outputs (its carrier's feed, its feedback).
  int32_t out = 0, prev_out = 0;
};

// The LFO count both LFOs step with, and timer 1 (phase.h, timer.h). Sample
// n stands at count n + 2 + shift; the vibrato position and the tremolo
// position stand `vibrato_steps` and `tremolo_steps` ahead of where the count
// puts them (the test register moves them apart).
struct Lfo {
  uint32_t shift = 0;         // 0..1023 (whole vibrato steps go to vibrato_steps)
  uint8_t vibrato_steps = 0;  // 0..7
  uint8_t tremolo_steps = 0;  // 0..209
  uint8_t tremolo_due = 0;    // 01h bit 3 stood at the end of the sample before
};

// Timer 1 as the chip counts it for CSM (timer.h).
struct Timer {
  uint8_t preset = 0;    // 02h
  uint8_t count = 0;
  uint8_t running = 0;   // 04h bit 0, once the start has loaded the count
  uint8_t starting = 0;  // started in this sample: the count loads at its end
  uint8_t fast = 0;      // 01h bit 1, as the timer sees it
};

struct Channel {
  uint16_t fnum = 0;
  uint8_t block = 0;
  uint8_t key = 0;
  uint8_t feedback = 0;
  uint8_t additive = 0;
};

// A register write on its way to the slots: it reaches slot j of sample n
// when 18 n + j >= at.
struct PendingWrite {
  uint64_t at;
  uint8_t reg, value;
  uint8_t channel;  // the channel whose slots alone it changes, else kAllChannels
  uint8_t bits;     // the bits of the register it sets (the fields of one register may land apart)
};

constexpr uint8_t kAllChannels = 9;
constexpr uint16_t kEveryChannel = 0x1FF;

// Writes in flight at most: a bus delivers one every two samples, so this
// holds 2048 samples (41 ms) of them, half that of C0h and 01h writes, which
// land in two parts.
constexpr uint32_t kMostPending = 1024;

struct ChipState {
  std::array<Operator, 18> op{};  // channel c: op[2c] modulator, op[2c + 1] carrier
  std::array<Channel, 9> ch{};
  uint8_t wse = 0, nts = 0, csm = 0;
  uint8_t test = 0;  // 01h as written (bit 5 is `wse`)
  uint8_t dam = 0, dvb = 0, rhythm = 0, drums = 0;
  // The channels whose slots are computed (bit c for channel c; 6-8 all or
  // none, Chip::SetChannelMask); the others stand still and add nothing.
  uint16_t channels = kEveryChannel;
  // The units added to the sum (Chip::SetSumMask, a drum's bit already
  // cleared where its channel's is).
  uint16_t summed = kEveryUnit;

  uint64_t sample = 0;       // samples computed since reset
  uint32_t noise = 0;        // 23-bit noise shift register
  uint16_t cymbal_bits = 0;  // the cymbal's phase index as the hi-hat sees it
  uint8_t csm_key = 0;       // every slot sees its key on in this sample (CSM, timer.h)
  // Each unit's part of the next sample made in this one: channels 6-8's
  // carriers (melodic, or the bass drum, the snare and the cymbal).
  std::array<int32_t, kUnitCount> late{};
  Lfo lfo;
  Timer timer;

  // Writes queued and not yet landed, in the order they land, in a ring.
  // Each landed write asks for the plain path's slot-by-slot work up to a
  // sample: the whole chip's (`plain_until`) for a global register, one
  // channel's for the others (fast_path.cpp).
  std::array<PendingWrite, kMostPending> pending{};
  uint32_t pending_head = 0, pending_count = 0;
  uint64_t plain_until = 0;
  std::array<uint64_t, 9> channel_plain_until{};
  uint64_t bus_free = 0;  // the first period in which the bus may write again

  const PendingWrite& Pending(uint32_t i) const { return pending[(pending_head + i) % kMostPending]; }
  PendingWrite& Pending(uint32_t i) { return pending[(pending_head + i) % kMostPending]; }
};

}  // namespace opl2
