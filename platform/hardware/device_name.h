// Device strings: which chip the music goes to.
//
//   emulated                 our own core (the default)
//   opl2board:/dev/ttyUSB0   OPL2 Audio Board, 115,200 baud
//   nukeykt:/dev/ttyUSB0     a board of the three-byte protocol (OPL3 Duo), 115,200 baud
//   retrowave:/dev/ttyACM0   RetroWave OPL3 Express, 2,000,000 baud
//   opl2lpt:/dev/parport0    OPL2LPT on a parallel port (ppdev)
//   opl3lpt:/dev/parport0    OPL3LPT
//   ioport:388               an ISA card at that base port (hexadecimal)
//   both:DEVICE              the device and the emulation heard together
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/hardware/device.h"

namespace platform::hardware {

struct DeviceChoice {
  bool emulated = true;  // no device: the emulation only
  bool both = false;     // the device, and the emulation heard as well
  DeviceKind kind = DeviceKind::kOpl2Board;
  std::string path;   // the port's file
  uint16_t base = 0;  // ioport
  std::string text;   // as given
};

// False, with a one-line *error, for a string that names no device.
bool ParseDevice(std::string_view text, DeviceChoice* choice, std::string* error);
// Opens the device's link and sets the chip up (a reset), or gives null with
// the one line that says why.
std::unique_ptr<OplDevice> OpenDevice(const DeviceChoice& choice, std::string* error);
// The serial line's rate for a kind (0: not a serial board).
uint32_t BaudOf(DeviceKind kind);
// The list of device kinds, as a help text shows them.
extern const char kDeviceForms[];

}  // namespace platform::hardware
