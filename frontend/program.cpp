#include "frontend/program.h"

#include "frontend/browser.h"
#include "frontend/channel_display.h"
#include "frontend/lights.h"
#include "frontend/panel.h"
#include "frontend/screen_template.h"
#include "frontend/shell.h"
#include "frontend/state.h"
#include "platform/console.h"
#include "platform/dos.h"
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
  BarColumn = 1;
  BarRow = 1;
  PageIndex = 0;
  DetectEnvironment();
  for (std::string& name : FileList) name.clear();
  SystemName = "uNKNoWN!";
  SystemName = SystemNameFor(EnvironmentKind);
  HiddenCursor();
  CopyTemplateToScreen();
  ScanDirectory();
  ModuleName = platform::dos::ParamStr(1);
  // Only a name without any dot, directory part included, gets the extension.
  if (ModuleName.find('.') == std::string::npos) ModuleName += ".HSC";
  if (FileExists(ModuleName)) LoadAndShow(ModuleName);
  QuitRequested = false;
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
  if (UpperCase(KeyName) == "D") RunShell();
  ChooseUnderBar();
  if (KeyName == "\x1B") {
    QuitRequested = true;
    ModuleChosen = true;
  }
}

int RunPlayer() {
  StartUp();
  while (!QuitRequested) {
    while (!ModuleChosen) {
      while (!platform::KeyPressed()) RefreshDisplay();
      KeyName = ReadKeyName();
      DispatchKey();
      // The console presents at most about 60 times a second; a key's effect
      // goes out at once instead of at the next slot.
      platform::PresentNow();
    }
    StopModule();
    FreeModule();
    if (!QuitRequested) LoadAndShow(ModuleName);
    ModuleChosen = false;
  }
  End();
  return 0;
}
