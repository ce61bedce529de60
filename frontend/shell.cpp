/*
 * Hands the screen to a command interpreter and restores the player's view afterwards. RunShell
 * keeps the screen and directory in file-level variables, tries the ShellCandidates in order until
 * one starts, and restores both even if none does.
 */
#include "frontend/shell.h"

#include <cstring>

#include "frontend/lights.h"
#include "platform/console.h"
#include "platform/dos/dos.h"
#include "support/cursor.h"

namespace {

uint8_t SavedScreen[platform::kVideoBytes];
std::string SavedDirectory;

}  // namespace

std::vector<std::string> ShellCandidates() {
  namespace dos = platform::dos;
  std::vector<std::string> programs;
  for (const char* name : {"COMSPEC", "SHELL"}) {
    std::string program = dos::GetEnv(name);
    if (dos::IsFullPath(program)) programs.push_back(std::move(program));
  }
  // Added without a test, so the list is never empty.
  programs.push_back("/bin/sh");
  return programs;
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
  // RefreshDisplay does not run during Exec, so the lights get a fixed state instead of staying at
  // their last flash.
  FixedLights();
  // Exec refuses what cannot be run before it hands the terminal over; the
  // interpreter's own exit code is ignored.
  for (const std::string& program : ShellCandidates())
    if (dos::Exec(program, "") == 0) break;
  dos::SetCurrentDirectory(SavedDirectory);
  HiddenCursor();
  std::memcpy(platform::VideoMemory(), SavedScreen, sizeof SavedScreen);
}
