#include "platform/console.h"
#include "platform/dos/dos.h"
#include "player/banner.h"
#include "player/player.h"

void PlayerUnitStartup() {
  // The last parameter is number ParamCount; with none that is parameter 0,
  // the program itself, which is never "/#".
  if (platform::dos::ParamStr(platform::dos::ParamCount()) != "/#") return;
  platform::Write("- ");
  platform::Write(UnitBanner);
  platform::WriteLn();
}
