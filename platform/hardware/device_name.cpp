/*
 * Turns the text given for a device into a DeviceChoice, and a DeviceChoice into a running chip.
 * ParseDevice only reads the text and opens nothing, so a wrong path or a missing permission shows
 * up later, in OpenDevice, which opens the link, wraps it in the device class for the kind and
 * starts it. Both report a failure as one line in *error.
 */
#include "platform/hardware/device_name.h"

#include <cstdlib>
#include <cstring>

namespace platform::hardware {
namespace {

struct Form {
  std::string_view prefix;
  DeviceKind kind;
};
constexpr Form kForms[] = {
    {"opl2board", DeviceKind::kOpl2Board}, {"nukeykt", DeviceKind::kThreeByte}, {"retrowave", DeviceKind::kRetroWave},
    {"opl2lpt", DeviceKind::kOpl2Lpt},     {"opl3lpt", DeviceKind::kOpl3Lpt},   {"ioport", DeviceKind::kIoPort},
};

// An Arduino restarts when its port opens and listens after its boot loader
// has waited for a new program (about 1.6 s).
constexpr uint64_t kArduinoBootNs = 2'000'000'000;

}  // namespace

const char kDeviceForms[] =
    "emulated, opl2board:TTY, nukeykt:TTY, retrowave:TTY, opl2lpt:PARPORT, opl3lpt:PARPORT, ioport:BASE, both:DEVICE";

// The result is built in a local and copied to *choice only on success, so a failed parse leaves
// the caller's value as it was. "both:ioport:388" sets both, loses its first five characters and
// goes on as "ioport:388", giving base 0x388.
bool ParseDevice(std::string_view text, DeviceChoice* choice, std::string* error) {
  DeviceChoice s;
  s.text = std::string(text);
  if (text.substr(0, 5) == "both:") {
    s.both = true;
    text.remove_prefix(5);
  }
  const std::string bad = "unknown device '" + std::string(text) + "' (devices: " + kDeviceForms + ")";
  // "both:emulated" does not match here and, having no colon left, ends as an unknown device.
  if (text == "emulated" && !s.both) {
    *choice = s;
    return true;
  }
  // The first colon splits the text, so a path may hold colons of its own.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    *error = bad;
    return false;
  }
  const std::string_view prefix = text.substr(0, colon), rest = text.substr(colon + 1);
  for (const Form& f : kForms) {
    if (f.prefix != prefix) continue;
    s.emulated = false;
    s.kind = f.kind;
    if (rest.empty()) {
      *error = "device '" + std::string(text) + "': no " + (f.kind == DeviceKind::kIoPort ? "port" : "file") + " named";
      return false;
    }
    if (f.kind == DeviceKind::kIoPort) {
      const std::string digits(rest);
      char* end = nullptr;
      const unsigned long base = std::strtoul(digits.c_str(), &end, 16);
      // strtoul by itself would take leading spaces, a sign or "0x"; the digit check refuses them.
      // FFFE is the top because the card also uses base + 1.
      if (digits.size() > 4 || *end || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
          base == 0 || base > 0xFFFE) {
        *error = "device '" + std::string(text) + "': the base port is a hexadecimal number from 1 to FFFE, e.g. 388";
        return false;
      }
      s.base = static_cast<uint16_t>(base);
    } else {
      s.path = std::string(rest);
    }
    *choice = s;
    return true;
  }
  *error = bad;
  return false;
}

uint32_t BaudOf(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::kOpl2Board:
    case DeviceKind::kThreeByte: return 115200;
    case DeviceKind::kRetroWave: return 2000000;
    default: return 0;
  }
}

// choice.emulated is not looked at here, and kind has a default, so the caller must not pass a
// choice that is emulation only.
std::unique_ptr<OplDevice> OpenDevice(const DeviceChoice& choice, std::string* error) {
  std::string why;
  std::unique_ptr<OplDevice> device;
  switch (choice.kind) {
    case DeviceKind::kOpl2Board:
    case DeviceKind::kThreeByte:
    case DeviceKind::kRetroWave:
      if (auto link = OpenSerial(choice.path, BaudOf(choice.kind), choice.kind == DeviceKind::kRetroWave, &why))
        device = SerialDevice(choice.kind, std::move(link), choice.kind == DeviceKind::kOpl2Board ? kArduinoBootNs : 0);
      break;
    case DeviceKind::kOpl2Lpt:
    case DeviceKind::kOpl3Lpt:
      if (auto port = OpenParallel(choice.path, &why)) device = ParallelDevice(choice.kind, std::move(port));
      break;
    case DeviceKind::kIoPort:
      if (auto io = OpenPortIo(choice.base, &why)) device = PortDevice(std::move(io), choice.base);
      break;
  }
  if (!device) {
    *error = choice.text + ": " + why;
    return nullptr;
  }
  if (!device->Start()) {
    *error = choice.text + ": the device takes no writes (" + std::strerror(device->Error()) + ")";
    return nullptr;
  }
  return device;
}

}  // namespace platform::hardware
