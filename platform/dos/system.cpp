// What the program asks DOS about its surroundings: the version, the checks
// for a multitasker around it, the environment and the command line.
//
// This virtual PC is plain DOS 5.0 with no DESQview and no Windows: the
// DESQview check (a set-date call with an impossible date) is refused with
// AL = FFh as plain DOS refuses it, and the Windows check on INT 2Fh comes
// back with AX unchanged. Environment names are looked up upper-cased, as DOS
// keeps them. The command line is the one POSIX hands over: each argument is
// one parameter, blanks inside a quoted argument included.
#include <cstdlib>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/paths.h"

namespace platform::dos {
namespace {

constexpr uint16_t kVersion = 0x0005;  // major 5 in AL, minor 0 in AH
constexpr uint16_t kWindowsCheck = 0x160A;

std::vector<std::string> parameters;

}  // namespace

uint16_t DosVersion() { return kVersion; }
uint8_t DesqviewCheck() { return 0xFF; }
uint16_t WindowsCheck() { return kWindowsCheck; }

std::string GetEnv(std::string_view name) {
  std::string upper(name);
  for (char& ch : upper) ch = UpperAscii(ch);
  const char* value = std::getenv(upper.c_str());
  return value ? value : "";
}

void SetCommandLine(int argc, char** argv) {
  parameters.assign(argv, argv + argc);
}

int ParamCount() { return parameters.empty() ? 0 : static_cast<int>(parameters.size()) - 1; }

std::string ParamStr(int index) {
  if (index < 0 || index >= static_cast<int>(parameters.size())) return "";
  return parameters[index];
}

}  // namespace platform::dos
