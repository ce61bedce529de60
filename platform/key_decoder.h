// Turns the bytes a terminal sends for key presses into the bytes the PC
// keyboard buffer delivers: an ordinary key as its code page 437 character,
// an extended key as 0 and then its scan code. Kept apart from the terminal so
// that it can be driven byte by byte.
//
// An Esc byte starts a sequence. When nothing follows within the escape time
// (kEscapeMs on the caller's clock; it calls Timeout, or Settle with the time
// since the last byte), it was the Esc key (27). Followed at
// once by a key, it is that key with Alt held: 0 and the PC's Alt scan code,
// which is never one of the cursor or paging keys and never reads as Esc.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

namespace platform {

class KeyDecoder {
 public:
  // How long an Esc waits for the rest of its sequence. A slow link (ssh over
  // a poor line) can split a cursor key's bytes by tens of milliseconds;
  // 100 ms is the usual terminal convention, and a lone Esc counts at most
  // that much late.
  static constexpr int kEscapeMs = 100;

  void Feed(uint8_t byte);
  // The escape time has passed with no byte: what waits is complete.
  void Timeout();
  // For a terminal's key wait, since_input_ms after the last byte came: the
  // wait (ms, -1 for none) cut to what is left of the escape time, and
  // Timeout once the escape time is over.
  int CapWait(int wait_ms, int since_input_ms) const;
  void Settle(int since_input_ms);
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
