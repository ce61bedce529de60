// A register write as a player makes it, for a render that synthesises
// elsewhere: the chip sample at which it is made (the chip has rendered that
// many when it comes) and the sample period the bus delivers it in.
#pragma once
#include <array>
#include <cstdint>

struct TimedWrite {
  uint64_t at;
  uint64_t period;
  uint8_t reg, value;
};

// Sees the card's writes as a song player makes them while its chip still
// takes them (SongPlayer::TapWrites): where the player stands as each run of
// Play begins, each write, and the card's whole register set whenever the
// machine is put somewhere the writes did not lead (made, restored).
class WriteTap {
 public:
  virtual ~WriteTap() = default;
  virtual void Running(uint64_t position) = 0;
  virtual void Write(const TimedWrite& write) = 0;
  virtual void Moved(const std::array<uint8_t, 256>& registers) = 0;
};
