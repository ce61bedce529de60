/*
 * Lists the ports a board could be on, without opening any of them. FindDevices scans the device
 * folder by name prefix, looks up the USB adapter of each serial port in sysfs and asks the kernel
 * about access; the strings it builds are in the form that ParseDevice takes. A folder or file
 * that cannot be read gives an empty list or text, not an error.
 */
#include "platform/hardware/discovery.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace platform::hardware {
namespace {

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The name must be longer than the prefix, so a bare "ttyUSB" is left out. The order is by
// character: ttyUSB10 comes before ttyUSB2.
std::vector<std::string> Names(const std::string& folder, const std::vector<std::string>& prefixes) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      for (const std::string& p : prefixes)
        if (name.size() > p.size() && name.compare(0, p.size(), p) == 0) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The USB device above a tty in sysfs: the first folder up its device link
// that has idVendor.
std::string UsbOf(const std::string& sys, const std::string& tty) {
  char real[PATH_MAX];
  if (!realpath((sys + "/class/tty/" + tty + "/device").c_str(), real)) return "";
  // realpath gives an absolute path, and each step cuts its last part, so the walk ends at the
  // latest when the path is no longer than sys.
  for (std::string at = real; at.size() > sys.size(); at = at.substr(0, at.rfind('/'))) {
    const std::string vendor = FirstLine(at + "/idVendor");
    if (vendor.empty()) continue;
    std::string text = vendor + ":" + FirstLine(at + "/idProduct");
    for (const char* field : {"/manufacturer", "/product"})
      if (const std::string s = FirstLine(at + field); !s.empty()) text += " " + s;
    return text;
  }
  return "";
}

bool RawIoAllowed() {
#if defined(__x86_64__) || defined(__i386__)
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 7, "CapEff:") != 0) continue;
    // CapEff is a hexadecimal mask with one bit for each capability; 0000000000020000 has bit 17
    // set and gives true.
    const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
    constexpr int kCapSysRawio = 17;
    return caps >> kCapSysRawio & 1;
  }
#endif
  return false;
}

}  // namespace

Found FindDevices(const std::string& dev, const std::string& sys) {
  Found found;
  for (const std::string& name : Names(dev, {"ttyUSB", "ttyACM"})) {
    FoundPort p;
    p.path = dev + "/" + name;
    p.usb = UsbOf(sys, name);
    // access checks with the real user id, not the effective one.
    p.usable = access(p.path.c_str(), R_OK | W_OK) == 0;
    // CDC-ACM is what the RetroWave speaks; the Arduino boards sit behind
    // USB serial adapters, or CDC-ACM on the newer ones.
    if (name.compare(0, 6, "ttyACM") == 0) p.devices.push_back("retrowave:" + p.path);
    p.devices.push_back("opl2board:" + p.path);
    p.devices.push_back("nukeykt:" + p.path);
    found.serial.push_back(p);
  }
  for (const std::string& name : Names(dev, {"parport"})) {
    FoundPort p;
    p.path = dev + "/" + name;
    p.usable = access(p.path.c_str(), R_OK | W_OK) == 0;
    p.devices = {"opl2lpt:" + p.path, "opl3lpt:" + p.path};
    found.parallel.push_back(p);
  }
  found.port_io = RawIoAllowed();
  return found;
}

}  // namespace platform::hardware
