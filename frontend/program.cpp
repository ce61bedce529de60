/*
 * Runs the player from start to exit code. StartUp prepares state and screen and may load a module
 * named on the command line; RunPlayer's inner loop then refreshes the display until a key arrives
 * and passes it to DispatchKey. ModuleChosen ends that inner loop, and QuitRequested decides
 * whether the outer loop loads another module or ends.
 */
#include "frontend/program.h"

#include "frontend/browser.h"
#include "frontend/channel_display.h"
#include "frontend/lights.h"
#include "frontend/panel.h"
#include "frontend/screen_template.h"
#include "frontend/shell.h"
#include "frontend/state.h"
#include "platform/console.h"
#include "platform/dos/dos.h"
#include "player/player.h"
#include "support/cursor.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/text.h"

namespace {

void StartUp() {
  platform::SetCheckBreak(false);
  platform::TextBackground(0);
  FrontEnd.BarColumn = 1;
  FrontEnd.BarRow = 1;
  FrontEnd.PageIndex = 0;
  DetectEnvironment();
  FrontEnd.FileList.clear();
  FrontEnd.SystemName = SystemNameFor(EnvironmentKind);
  HiddenCursor();
  CopyTemplateToScreen();
  ScanDirectory();
  FrontEnd.ModuleName = platform::dos::ParamStr(1);
  // Only a name without any dot, directory part included, gets the extension.
  if (FrontEnd.ModuleName.find('.') == std::string::npos) FrontEnd.ModuleName += ".HSC";
  if (FileExists(FrontEnd.ModuleName)) LoadAndShow(FrontEnd.ModuleName);
  FrontEnd.QuitRequested = false;
  // LoadAndShow draws the grid only after a successful load, so a start without a module needs
  // this call.
  DrawGrid();
}

void End() {
  platform::ClrScr();
  NormalCursor();
  platform::TextColor(7);
  for (std::string_view line : kCreditLines) {
    platform::Write(line);
    platform::WriteLn();
  }
  FixedLights();
}

}  // namespace

void DispatchKey() {
  NavigateGrid();
  if (UpperCase(FrontEnd.KeyName) == "D") RunShell();
  ChooseUnderBar();
  if (FrontEnd.KeyName == "\x1B") {
    FrontEnd.QuitRequested = true;
    // The inner loop tests ModuleChosen alone; without this, Esc would leave it reading keys.
    FrontEnd.ModuleChosen = true;
  }
}

int RunPlayer() {
  StartUp();
  while (!FrontEnd.QuitRequested) {
    while (!FrontEnd.ModuleChosen) {
      while (!platform::KeyPressed()) RefreshDisplay();
      FrontEnd.KeyName = ReadKeyName();
      DispatchKey();
      // The console presents at most about 60 times a second; a key's effect
      // goes out at once instead of at the next slot.
      platform::PresentNow();
    }
    StopModule();
    FreeModule();
    if (!FrontEnd.QuitRequested) LoadAndShow(FrontEnd.ModuleName);
    // A failed load leaves this true, which would skip the key loop and retry the same name at
    // once.
    FrontEnd.ModuleChosen = false;
  }
  End();
  return 0;
}
