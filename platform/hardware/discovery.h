// What `hsctool devices` lists: the serial ports a board may be on (with the
// USB ids of the adapter behind each), the parallel ports, whether this
// process may use I/O ports, and the device strings each would take.
#pragma once
#include <string>
#include <vector>

namespace platform::hardware {

struct FoundPort {
  std::string path;
  std::string usb;  // "vvvv:pppp maker product", or empty
  bool usable = false;  // readable and writable by this process
  std::vector<std::string> devices;  // the device strings it may take
};

struct Found {
  std::vector<FoundPort> serial, parallel;
  bool port_io = false;  // CAP_SYS_RAWIO on an x86 machine
};

// Looks in `dev` (/dev) and `sys` (/sys) for the ports.
Found FindDevices(const std::string& dev = "/dev", const std::string& sys = "/sys");

}  // namespace platform::hardware
