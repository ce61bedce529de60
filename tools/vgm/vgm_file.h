// VGM files for the YM3812, read (render, info) and the timing both ways.
//
// A VGM file counts time in samples of 44,100 Hz; the chip's sample period is
// 72 / 3,579,545 s, so one VGM sample is 3,579,545 / 3,175,200 = 1.127 of
// the chip's periods. A write at VGM sample t is made in the chip's period
// floor(t x 3,579,545 / 3,175,200), and later where needed to stay two
// periods after the one before, as a bus delivers them. The other way, a
// period P goes to the first VGM sample that maps to P or later, so that a
// reader puts the write no earlier than P and at most one period later.
//
// Layout read (little-endian; offsets count from their own field): 00h
// "Vgm ", 04h end-of-file offset, 08h version (1.51 and later), 18h total
// samples, 1Ch loop offset (0: no loop), 20h loop samples, 34h data offset
// (0 before 1.50: data at 40h), 50h YM3812 clock, 54h YM3526 clock, 58h
// Y8950 clock. Commands: 5Ah rr dd a YM3812 write (AAh rr dd the second
// chip's, ignored), 61h nnnn wait n samples, 62h 735, 63h 882, 7nh n + 1,
// 66h end, 67h 66h tt ssssssss a data block (skipped), 80h-8Fh a PCM write
// with a wait of n, 5Bh/5Ch a YM3526/Y8950 write (refused), and the other
// chips' commands skipped by their lengths. A gzip file (.vgz) is inflated
// first.
//
// A file is a VGM file when it starts with "Vgm " and a version field of the
// format's (1.00 to 1.99, in binary-coded decimal), or is a gzip stream whose
// inflated start is one; anything else the tools take as a module, whose
// first bytes are an instrument's and may be anything. Of a VGM file, what
// cannot be a YM3812's is refused: a version before 1.51 (the first with the
// YM3812's clock field), no YM3812 clock, a clock more than an octave from
// the card's 3,579,545 Hz (the core runs at that clock only, so such a file
// would play in another key, its envelopes at another speed; the YM3812 is
// made for clocks near 3.58 MHz, the 3.6 MHz of its manual's tables and the
// 3.0-4.0 MHz of arcade boards lie well inside), writes to a YM3526 or
// Y8950. What plays but is odd gets a warning: a clock more than 0.1 % from
// the card's (2 cents of pitch), bit 31 of the clock field (which the format
// gives the YM3812 no meaning for), the dual-chip bit 30 or writes to a second
// YM3812 (not played), other chips' writes (not played), a version newer than
// 1.72, an end-of-file offset past the file, a header's sample counts that
// differ from the waits, a loop offset that points into no command.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "song/song_scan.h"

constexpr uint64_t kVgmRate = 44100;

// The chip's sample period in which a write at VGM sample t is made (before
// the bus's spacing).
inline uint64_t PeriodOfVgmSample(uint64_t t) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * opl2::kMasterClock / (72 * kVgmRate));
}
// The first VGM sample whose period is `period` or later.
inline uint64_t VgmSampleOfPeriod(uint64_t period) {
  const unsigned __int128 scaled = static_cast<unsigned __int128>(period) * (72 * kVgmRate);
  return static_cast<uint64_t>((scaled + opl2::kMasterClock - 1) / opl2::kMasterClock);
}

// Whether the bytes start as a VGM file or a gzip stream does (the first
// step of telling a file; FindVgm decides).
bool StartsLikeVgm(const std::vector<uint8_t>& bytes);

struct VgmWrite {
  uint64_t sample;  // VGM samples from the start
  uint8_t reg, value;
};

struct VgmSong {
  uint32_t version = 0;
  uint32_t clock = 0;          // the YM3812's, in Hz
  uint64_t total_samples = 0;  // the waits' sum
  bool loops = false;
  uint64_t loop_sample = 0;    // where the loop starts (VGM samples)
  size_t loop_write = 0;       // the first write at or after it
  std::vector<VgmWrite> writes;
  std::vector<std::string> warnings;  // what is odd but plays, one line each
};

// The largest file taken, and what a gzip stream may inflate to.
constexpr size_t kLargestVgm = size_t{64} << 20;
constexpr size_t kLargestInflatedVgm = size_t{256} << 20;
// The longest VGM song the tools play whole: the scan limit of a module
// (song/song_scan.h), in VGM samples.
constexpr uint64_t kLongestVgm = static_cast<uint64_t>(kScanTicks / kTicksPerSecond * kVgmRate);

// A VGM file as found: its bytes, inflated when it was gzip'd, and why the
// gzip stream did not inflate whole (empty when it did, or was none).
struct VgmImage {
  std::vector<uint8_t> bytes;
  std::string damage;
};

// Whether `file` is a VGM file (above): true with its image; false with why
// not in *why, empty when it does not even start as one (StartsLikeVgm).
bool FindVgm(const std::vector<uint8_t>& file, VgmImage* image, std::string* why);
// Reads a VGM file found so; false with one line in *error.
bool ReadVgm(const VgmImage& image, VgmSong* song, std::string* error);
// Both: a VGM (or gzip'd VGM) file's bytes.
bool ReadVgm(const std::vector<uint8_t>& file, VgmSong* song, std::string* error);
