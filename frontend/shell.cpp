#include "frontend/shell.h"

#include <cstring>

#include "frontend/lights.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "support/cursor.h"

namespace {

uint8_t SavedScreen[platform::kVideoBytes];
std::string SavedDirectory;

}  // namespace

std::string ShellProgram() {
  namespace dos = platform::dos;
  for (const char* name : {"COMSPEC", "SHELL"}) {
    std::string program = dos::GetEnv(name);
    if (!program.empty()) return program;
  }
  return "/bin/sh";
}

void RunShell() {
  namespace dos = platform::dos;
  std::memcpy(SavedScreen, platform::VideoMemory(), sizeof SavedScreen);
  platform::ClrScr();
  NormalCursor();
  platform::TextColor(15);
  platform::TextBackground(0);
  platform::Write(
      "KaLiX WoRX HSC PLaYER - DoS SHeLL - TYPE \"EXiT\" To RETuRN To THE PLaYER");
  platform::WriteLn();
  platform::WriteLn();
  platform::TextColor(7);
  SavedDirectory = dos::GetCurrentDirectory();
  FixedLights();
  // The interpreter's exit code and a failure to start it are ignored.
  dos::Exec(ShellProgram(), "");
  dos::SetCurrentDirectory(SavedDirectory);
  HiddenCursor();
  std::memcpy(platform::VideoMemory(), SavedScreen, sizeof SavedScreen);
}
