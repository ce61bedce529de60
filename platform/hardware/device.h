// A real OPL chip on the far side of a link: the board's protocol over its
// link (platform/hardware/links.h), the waits the chip needs between writes,
// and its reset. Writes go to bank 0, the OPL2's registers (an OPL3 stays in
// its OPL2 mode).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hardware/links.h"
#include "platform/hardware/protocols.h"

namespace platform::hardware {

enum class DeviceKind { kOpl2Board, kThreeByte, kRetroWave, kOpl2Lpt, kOpl3Lpt, kIoPort };

class OplDevice {
 public:
  virtual ~OplDevice() = default;
  // The chip to its state after a reset (the board set up first).
  virtual bool Start() = 0;
  virtual bool Write(uint8_t reg, uint8_t value) = 0;
  // Every channel keyed off, the release waited for, then the chip reset.
  virtual bool Reset() = 0;
  // Reset, from a signal handler: async-signal-safe calls only, the bytes
  // prepared when the device was made.
  virtual void ResetFromSignal() = 0;
  // When the last write reaches the chip, on the monotonic clock: a serial
  // line sends its bytes at its rate after write() has taken them.
  uint64_t SentAt() const { return sent_at_; }
  virtual LinkState State() const = 0;
  virtual int Error() const = 0;

 protected:
  uint64_t sent_at_ = 0;
};

// The serial boards: the OPL2 Audio Board (raw pairs), the three-byte
// protocol, the RetroWave's framed SPI. `boot_ns`: how long the board needs
// after the port opens before it listens (an Arduino restarts then).
std::unique_ptr<OplDevice> SerialDevice(DeviceKind kind, std::unique_ptr<ByteLink> link, uint64_t boot_ns = 0);
// OPL2LPT and OPL3LPT on a parallel port.
std::unique_ptr<OplDevice> ParallelDevice(DeviceKind kind, std::unique_ptr<ParallelPort> port);
// An ISA card at base (388h for an AdLib).
std::unique_ptr<OplDevice> PortDevice(std::unique_ptr<PortIo> io, uint16_t base);

// The waits of an OPL2 after a write at its address port and at its data
// port (12 and 84 cycles of its 3.58 MHz clock, rounded up as the data sheet
// gives them), and of the OPL2 Audio Board after its reset command.
constexpr uint64_t kAddressWaitNs = 3'300, kDataWaitNs = 23'000, kBoardResetWaitNs = 2'000'000;

}  // namespace platform::hardware
