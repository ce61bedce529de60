/*
 * Turns register writes into the bytes of three board protocols, and builds the write lists that
 * quiet and zero a chip. The encoders keep no state and append to `out` without clearing it, so
 * one buffer can gather many writes. RetroWave transactions pass through Frame to RetroWaveFrame,
 * one frame per call. The silence and clear lists are plain writes that still need an encoder.
 */
#include "platform/hardware/protocols.h"

namespace platform::hardware {
namespace {

// The register offsets of the 18 operators: three groups of six, 8 apart.
constexpr uint8_t kOperators[18] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                    0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};

constexpr uint8_t kExpanderOpcode = 0x42;  // expander 21h, write
constexpr uint8_t kGpioA = 0x12;
// Port A: bit 0 the chip's reset (low active), bit 1 A0, bit 2 A1 (the OPL3's
// bank), bits 3 and 4 its chip select and write strobe (low active), bits
// 5-7 unused, high.
constexpr uint8_t kAddressPhase = 0xE1, kDataPhase = 0xE3, kBankBit = 0x04, kIdle = 0xFB;

void Frame(std::initializer_list<uint8_t> spi, std::vector<uint8_t>* out) {
  const std::vector<uint8_t> bytes(spi);
  RetroWaveFrame(bytes.data(), bytes.size(), out);
}

}  // namespace

// Appends nothing for the reset pair, so a write can yield no bytes at all.
void EncodeOpl2Board(uint8_t reg, uint8_t value, std::vector<uint8_t>* out) {
  if (reg == 0xFF && value == 0xA5) return;
  out->push_back(reg);
  out->push_back(value);
}

void Opl2BoardReset(std::vector<uint8_t>* out) {
  out->push_back(0xFF);
  out->push_back(0xA5);
}

void EncodeThreeByte(uint8_t bank, uint8_t reg, uint8_t value, std::vector<uint8_t>* out) {
  // Bank 1, register BDh, value A5h gives 86h, 7Bh, 25h.
  out->push_back(static_cast<uint8_t>(0x80 | (bank & 1) << 2 | reg >> 6));
  out->push_back(static_cast<uint8_t>((reg & 0x3F) << 1 | value >> 7));
  out->push_back(static_cast<uint8_t>(value & 0x7F));
}

void RetroWaveFrame(const uint8_t* spi, size_t n, std::vector<uint8_t>* out) {
  out->push_back(0x00);
  unsigned bits = 0, held = 0;  // bits not yet sent, first bit highest
  for (size_t i = 0; i < n; ++i) {
    // Sent bits drift off the top of `held`; only its low `bits` bits count, at most 6 + 8 = 14.
    held = held << 8 | spi[i];
    bits += 8;
    while (bits >= 7) {
      bits -= 7;
      out->push_back(static_cast<uint8_t>((held >> bits & 0x7F) << 1 | 1));
    }
  }
  // Pads the last group with zeros: the single byte 42h becomes 00h, 43h, 01h, 02h. Seven bytes
  // fill eight groups exactly and leave nothing here.
  if (bits) out->push_back(static_cast<uint8_t>((held << (7 - bits) & 0x7F) << 1 | 1));
  out->push_back(0x02);
}

void EncodeRetroWave(uint8_t bank, uint8_t reg, uint8_t value, std::vector<uint8_t>* out) {
  const uint8_t b = bank ? kBankBit : 0;
  // The closing idle raises select and strobe while port B still holds the value.
  Frame({kExpanderOpcode, kGpioA, static_cast<uint8_t>(kAddressPhase | b), reg, static_cast<uint8_t>(kDataPhase | b),
         value, kIdle, value},
        out);
}

void RetroWaveStart(std::vector<uint8_t>* out) {
  constexpr uint8_t kIocon = 0x0A, kIodirA = 0x00, kIodirB = 0x01, kGpioB = 0x13;
  // Opcodes run from 40h to 4Eh in steps of 2, five frames for each expander.
  for (uint8_t address = 0x20; address <= 0x27; ++address) {
    const uint8_t op = static_cast<uint8_t>(address << 1);
    Frame({op, kIocon, 0x28}, out);
    Frame({op, kIodirA, 0x00}, out);
    Frame({op, kIodirB, 0x00}, out);
    Frame({op, kGpioA, 0xFF}, out);
    Frame({op, kGpioB, 0xFF}, out);
  }
}

void RetroWaveReset(std::vector<uint8_t>* out) {
  Frame({kExpanderOpcode, kGpioA, 0xFE}, out);
  Frame({kExpanderOpcode, kGpioA, 0xFF}, out);
}

std::vector<ChipWrite> SilenceWrites() {
  std::vector<ChipWrite> w;
  // Release rates are set before the key-offs below, so the notes already fall at rate 15.
  for (uint8_t op : kOperators) {
    w.push_back({0, static_cast<uint8_t>(0x40 + op), 0x3F});  // total level: full attenuation
    w.push_back({0, static_cast<uint8_t>(0x80 + op), 0x0F});  // sustain 0 dB, release rate 15
  }
  for (uint8_t c = 0; c < 9; ++c) w.push_back({0, static_cast<uint8_t>(0xB0 + c), 0x00});
  w.push_back({0, 0xBD, 0x00});
  return w;
}

std::vector<ChipWrite> ClearWrites(bool opl3) {
  std::vector<ChipWrite> w;
  if (opl3) {
    w.push_back({1, 0x05, 0x00});  // OPL2 mode
    w.push_back({1, 0x04, 0x00});  // no four-operator channels
  }
  for (uint8_t reg : {0x01, 0x08, 0xBD}) w.push_back({0, reg, 0x00});
  // Level (40h) goes last: 0 there is full volume, so the attenuation holds while the other
  // operator registers change.
  for (uint8_t base : {0x20, 0x60, 0x80, 0xE0, 0x40})
    for (uint8_t op : kOperators) w.push_back({0, static_cast<uint8_t>(base + op), 0x00});
  for (uint8_t base : {0xA0, 0xB0, 0xC0})
    for (uint8_t c = 0; c < 9; ++c) w.push_back({0, static_cast<uint8_t>(base + c), 0x00});
  return w;
}

}  // namespace platform::hardware
