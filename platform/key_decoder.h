// Turns the bytes a terminal sends for key presses into the bytes the PC
// keyboard buffer delivers: an ordinary key as its code page 437 character,
// an extended key as 0 and then its scan code. Kept apart from the terminal so
// that it can be driven byte by byte.
//
// An Esc byte starts a sequence. When nothing follows within the escape time
// (the caller's clock; it calls Timeout), it was the Esc key (27). Followed at
// once by a key, it is that key with Alt held: 0 and the PC's Alt scan code,
// which is never one of the cursor or paging keys and never reads as Esc.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

namespace platform {

class KeyDecoder {
 public:
  void Feed(uint8_t byte);
  // The escape time has passed with no byte: what waits is complete.
  void Timeout();
  // A sequence has begun and is not yet complete (Timeout will settle it).
  bool Pending() const { return state_ != State::kGround; }
  // The next PC key byte, or -1.
  int Next();
  void Reset();

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFunction, kUtf8 };
  void Emit(uint8_t byte) { out_.push_back(byte); }
  void EmitExtended(uint8_t scan) {
    Emit(0);
    Emit(scan);
  }
  void Ground(uint8_t byte);
  void EndCsi(uint8_t final_byte);

  State state_ = State::kGround;
  bool alt_ = false;
  std::string params_;
  char32_t utf8_ = 0;
  int utf8_left_ = 0;
  std::deque<uint8_t> out_;
};

}  // namespace platform
