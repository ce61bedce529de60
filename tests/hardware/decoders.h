// The board's side of each serial protocol, for the tests: bytes in, the
// register writes (and reset commands) they carry out, fed a piece at a
// time as a port delivers them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/hardware/device.h"
#include "platform/hardware/protocols.h"

namespace hwtest {

using platform::hardware::ChipWrite;
using platform::hardware::DeviceKind;

// A reset command (the OPL2 Audio Board's FFh A5h, the RetroWave's reset
// line pulse) is reported as this write.
constexpr ChipWrite kResetCommand{0xFF, 0xFF, 0xFF};

class Decoder {
 public:
  explicit Decoder(DeviceKind kind) : kind_(kind) {}
  void Feed(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) Byte(bytes[i]);
  }
  std::vector<ChipWrite> writes;
  size_t errors = 0;  // bytes that fit no message
  // RetroWave: the SPI transactions that were not register writes (set-up).
  std::vector<std::vector<uint8_t>> other_transactions;

 private:
  void Byte(uint8_t b) {
    switch (kind_) {
      case DeviceKind::kOpl2Board:
        held_.push_back(b);
        if (held_.size() == 2) {
          writes.push_back(held_[0] == 0xFF && held_[1] == 0xA5 ? kResetCommand : ChipWrite{0, held_[0], held_[1]});
          held_.clear();
        }
        break;
      case DeviceKind::kThreeByte:
        if (b & 0x80) {
          if (!held_.empty()) ++errors;
          held_.assign(1, b);
        } else if (held_.empty()) {
          ++errors;
        } else {
          held_.push_back(b);
          if (held_.size() == 3) {
            writes.push_back({static_cast<uint8_t>(held_[0] >> 2 & 1),
                              static_cast<uint8_t>((held_[0] & 3) << 6 | held_[1] >> 1),
                              static_cast<uint8_t>((held_[1] & 1) << 7 | held_[2])});
            held_.clear();
          }
        }
        break;
      default:
        Frame(b);
        break;
    }
  }

  void Frame(uint8_t b) {
    if (b == 0x00) {
      if (in_frame_) ++errors;
      in_frame_ = true;
      held_.clear();
      return;
    }
    if (!in_frame_ || (b != 0x02 && !(b & 1))) {
      ++errors;
      return;
    }
    if (b != 0x02) {
      held_.push_back(b);
      return;
    }
    in_frame_ = false;
    // Unpack 7 bits a byte, then whole bytes of the transaction.
    std::vector<uint8_t> spi;
    unsigned acc = 0, bits = 0;
    for (uint8_t h : held_) {
      acc = acc << 7 | h >> 1;
      bits += 7;
      if (bits >= 8) {
        bits -= 8;
        spi.push_back(static_cast<uint8_t>(acc >> bits));
      }
    }
    Transaction(spi);
  }

  // 42h 12h then control/data pairs on GPIOA/GPIOB: a write is E1h|bank reg,
  // E3h|bank value, FBh value.
  void Transaction(const std::vector<uint8_t>& spi) {
    if (spi.size() == 3 && spi[0] == 0x42 && spi[1] == 0x12 && spi[2] == 0xFE) {
      reset_low_ = true;
      return;
    }
    if (spi.size() == 3 && spi[0] == 0x42 && spi[1] == 0x12 && spi[2] == 0xFF && reset_low_) {
      reset_low_ = false;
      writes.push_back(kResetCommand);
      return;
    }
    if (spi.size() == 8 && spi[0] == 0x42 && spi[1] == 0x12 && (spi[2] & ~4) == 0xE1 && (spi[4] & ~4) == 0xE3 &&
        (spi[2] & 4) == (spi[4] & 4) && spi[6] == 0xFB && spi[5] == spi[7]) {
      writes.push_back({static_cast<uint8_t>(spi[2] >> 2 & 1), spi[3], spi[5]});
      return;
    }
    other_transactions.push_back(spi);
  }

  DeviceKind kind_;
  std::vector<uint8_t> held_;
  bool in_frame_ = false, reset_low_ = false;
};

}  // namespace hwtest
