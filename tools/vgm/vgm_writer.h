// A module's register writes, as the real engine makes them, as a VGM 1.51
// file for the YM3812.
//
// Layout written (all numbers little-endian, offsets relative to the field
// that holds them): 00h "Vgm ", 04h end-of-file offset, 08h version 151h, 14h
// GD3 offset, 18h total samples, 1Ch loop offset, 20h loop samples, 34h data
// offset (4Ch: data at 80h), 50h YM3812 clock (the chip's master clock). The
// data is 5Ah reg value (a YM3812 write), 61h nnnn (wait n samples), 62h
// (735), 63h (882), 7nh (n+1), 66h (end), then the GD3 tag. Samples are at
// 44,100 Hz.
//
// Timing: each write at the time the card delivers it to the chip. Start's
// writes (the chip reset and the nine instrument loads) are made at the
// chip's sample 0, tick k's before the sample the machine clock raises it
// at; the bus takes one every two of the chip's sample periods, so write i
// of a tick lands in period T + 2i. A period goes to the first 44.1 kHz
// sample that a reader maps back to it or later (tools/vgm/vgm_file.h), so the
// writes of a tick stay one or two VGM samples apart and a player that
// applies a sample's writes at once still sees a key-off before the key-on
// after it. Each wait is the difference of two absolute positions, so
// rounding never adds up over a long song.
//
// Every size and offset in the header is 32 bits: the caller refuses a song
// whose Samples() pass kMostField or whose offsets do not fit. The command
// stream is written as the engine makes it; a first run of the engine that
// writes nothing measures it, so the header comes first, whole, and a pipe
// gets the same file as a disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "song/song_scan.h"

class VgmWriter {
 public:
  static constexpr uint64_t kMostField = 0xFFFFFFFF;  // what a header field counts

  // The song from Start to its loop point, then `passes` passes of the loop,
  // the file's loop point at the start of the last; a song the scan found no
  // loop in, as far as it was followed, with no loop point. `title` goes
  // into the GD3 tag.
  VgmWriter(const std::vector<uint8_t>& module, const SongScan& scan, uint64_t passes, const std::string& title);

  uint64_t Samples() const;  // 44.1 kHz samples the file lasts
  uint64_t Bytes();          // the file's size; the first call measures it
  bool OffsetsFit() { return Bytes() - 4 <= kMostField; }  // the end-of-file offset counts from 04h

  // Sends the whole file to `write`, which returns false once it has failed.
  // False when a write failed, or (with *error saying so) when the song did
  // not play as it did when measured.
  bool Write(const std::function<bool(const uint8_t* data, size_t n)>& write, std::string* error);

 private:
  struct Stream;
  struct Measure {
    uint64_t bytes = 0, loop_at = 0;  // the data's size and the loop point's offset in it
  };
  Measure Play(Stream& out) const;
  const Measure& Measured();

  std::vector<uint8_t> module_;
  uint64_t loop_tick_ = 0, end_tick_ = 0;  // the last tick in the file is end_tick_ - 1
  bool loops_ = false;
  std::vector<uint8_t> gd3_;
  bool measured_ = false;
  Measure measure_;
};
