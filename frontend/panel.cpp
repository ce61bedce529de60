#include "frontend/panel.h"

#include <string>

#include "frontend/browser.h"
#include "frontend/screen_template.h"
#include "frontend/state.h"
#include "platform/console.h"
#include "platform/dos/dos.h"
#include "player/player.h"
#include "support/text.h"

std::string_view SystemNameFor(int kind) {
  switch (kind) {
    case 0: return "MS-DoS";
    case 1: return "oS/2 (MTaSK)";
    case 2: return "WiNDoWS (MTaSK)";
    case 3: return "DeSQVieW (MTaSK)";
    default: return "uNKNoWN!";
  }
}

void LoadAndShow(std::string_view name) {
  // The name may come from the grid or the command line, which may be the
  // very text passed in; keep a copy before ModuleName changes.
  std::string chosen(name);
  if (!LoadModule(chosen)) return;
  CopyTemplateToScreen();
  FrontEnd.ModuleChosen = false;
  FrontEnd.ModuleName = UpperCase(chosen);
  // The fields take the colour in force; a long name runs on over the labels
  // and the size, written after it, overwrites what lies from column 35. The
  // name's every character shows as a glyph: none moves the cursor.
  platform::GotoXY(59, 4);
  platform::Write(FrontEnd.SystemName);
  platform::GotoXY(10, 4);
  platform::WriteGlyphs(platform::dos::ScreenName(FrontEnd.ModuleName));
  platform::GotoXY(35, 4);
  platform::WriteInt(ModuleSize());
  platform::Write(" Bytes");
  DrawGrid();
  StartModule();
}
