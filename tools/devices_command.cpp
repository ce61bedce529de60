// hsctool devices: the ports a board may be on, and what each needs.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/hardware/discovery.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/printable.h"

namespace {

constexpr const char* kAbout =
    "Lists the serial ports (with the USB ids of the adapter behind each), the\n"
    "parallel ports, and whether port I/O is allowed, with the --device strings\n"
    "(HSC_OPL for hscplay) each may take. A port this user cannot open says so.\n";

// Prints each port on one line and the device strings it may take on the next. The access text is
// the advice shown for a port this user can't open.
void List(const char* title, const std::vector<platform::hardware::FoundPort>& ports, const char* access) {
  std::printf("%s:\n", title);
  // An empty list still gets a line, so the heading never stands alone.
  if (ports.empty()) std::printf("  none\n");
  for (const auto& p : ports) {
    std::string line = "  " + Printable(p.path);
    if (!p.usb.empty()) line += "  USB " + Printable(p.usb);
    if (!p.usable) line += std::string("  (no access: ") + access + ")";
    // The format ends with three spaces that begin the second line; each string adds one more, so
    // the first stands four columns in.
    std::printf("%s\n   ", line.c_str());
    for (const std::string& d : p.devices) std::printf(" %s", Printable(d).c_str());
    std::printf("\n");
  }
}

}  // namespace

int RunDevices(int argc, char** argv) {
  CommandLine cl("devices", "devices", kAbout);
  if (const int code = cl.Parse(argc, argv); code >= 0) return code;
  // The search runs once, and the three reports below are read from its result.
  const platform::hardware::Found found = platform::hardware::FindDevices();
  List("serial ports", found.serial, "join the dialout group, or a udev rule giving the port to you");
  List("parallel ports", found.parallel, "join the lp group; the ppdev module must be loaded");
  std::printf("port I/O: %s\n", found.port_io ? "allowed (ioport:388 for a card at 388h)"
                                              : "not allowed (ioport:BASE needs root or CAP_SYS_RAWIO, on x86)");
  std::printf("emulated: always (the default)\n");
  // The printf results above aren't checked, so one test at the end covers them all: a failed
  // flush or an error left on the stream.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return cl.Fail("cannot write to standard output");
  return 0;
}
