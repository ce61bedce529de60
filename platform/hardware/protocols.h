// The host protocols of the OPL boards, as pure functions from register
// writes to the bytes the host sends, and the register writes that silence
// and clear a chip. Bank 1 is an OPL3's second register set (its 1xxh
// registers); an OPL2 has bank 0 only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::hardware {

struct ChipWrite {
  uint8_t bank, reg, value;
  bool operator==(const ChipWrite&) const = default;
};

// OPL2 Audio Board (serial passthrough, 115,200 baud): the register, then the
// value. Register FFh with value A5h is the board's reset command, after
// which it wants 2 ms; the chip has no register FFh, so that write is not
// passed on.
void EncodeOpl2Board(uint8_t reg, uint8_t value, std::vector<uint8_t>* out);
void Opl2BoardReset(std::vector<uint8_t>* out);

// The three-byte protocol (OPL3 Duo and others): only the first byte has bit
// 7 set, so a receiver finds the start of a write from any byte.
//   80h | bank << 2 | reg >> 6,  (reg & 3Fh) << 1 | value >> 7,  value & 7Fh
void EncodeThreeByte(uint8_t bank, uint8_t reg, uint8_t value, std::vector<uint8_t>* out);

// RetroWave OPL3 Express: each SPI transaction is one frame, 00h, the
// transaction's bytes as a bit stream cut into 7-bit groups (first bit
// first), each sent in bits 7-1 of a byte with bit 0 set, then 02h; the two
// framing bytes have bit 0 clear, so they never stand in the data. The board
// drives the chip through port expanders of the MCP23S17 kind (SPI opcode =
// address << 1, then the register, then data): the chip's data bus on port B
// and its control lines on port A of the expander at 21h (opcode 42h).
// With IOCON 28h (sequential addressing off, hardware addresses on) the
// expander's address pointer toggles between GPIOA (12h) and GPIOB (13h), so
// one transaction at 12h gives control, data, control, data...
void RetroWaveFrame(const uint8_t* spi, size_t n, std::vector<uint8_t>* out);
// A register write: control E1h (E5h for bank 1) with the register, E3h (E7h)
// with the value, FBh (idle) with the value; 12 bytes.
void EncodeRetroWave(uint8_t bank, uint8_t reg, uint8_t value, std::vector<uint8_t>* out);
// At start: IOCON 28h, then every pin an output (IODIRA, IODIRB 00h) and
// idle high (GPIOA, GPIOB FFh), on each expander 20h-27h.
void RetroWaveStart(std::vector<uint8_t>* out);
// The chip's reset line (port A bit 0) low, then high again: FEh, FFh.
void RetroWaveReset(std::vector<uint8_t>* out);

// Silence: every operator at full attenuation with the fastest release, every
// channel and rhythm instrument keyed off. Then, once the release is over
// (kReleaseNanoseconds), ClearWrites sets every register to 0, the chip as a
// reset leaves it (an OPL3 back in OPL2 mode first).
std::vector<ChipWrite> SilenceWrites();
std::vector<ChipWrite> ClearWrites(bool opl3);
// A release at rate 15 falls the whole 96 dB in under 3 ms; twice that, and
// some.
constexpr uint64_t kReleaseNanoseconds = 10'000'000;

}  // namespace platform::hardware
