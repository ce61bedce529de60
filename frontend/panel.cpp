#include "frontend/panel.h"

#include <string>

#include "frontend/browser.h"
#include "frontend/screen_template.h"
#include "frontend/state.h"
#include "platform/console.h"
#include "player/player.h"
#include "support/text.h"

namespace {

// Line 4 from the name (column 10) to the blank before the MoDE label: the
// name, the LeNGTH label and the size.
constexpr int kSongFieldsFirst = 10;
constexpr int kSongFieldsLast = 51;

}  // namespace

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
  if (!LoadModule(chosen)) {
    // The old module has been stopped and freed: the panel names no song.
    CopyTemplateCells(4, kSongFieldsFirst, kSongFieldsLast);
    return;
  }
  CopyTemplateToScreen();
  FrontEnd.ModuleChosen = false;
  FrontEnd.ModuleName = UpperCase(chosen);
  // The fields take the colour in force. The name shows in a field of the
  // grid's 12 columns, cut as the grid cuts it, so that the size and the
  // labels stay clear; each of its characters is a glyph, none moves the
  // cursor.
  platform::GotoXY(59, 4);
  platform::Write(FrontEnd.SystemName);
  platform::GotoXY(10, 4);
  platform::WriteGlyphs(CellText(FrontEnd.ModuleName));
  platform::GotoXY(35, 4);
  platform::WriteInt(ModuleSize());
  platform::Write(" Bytes");
  DrawGrid();
  StartModule();
}
