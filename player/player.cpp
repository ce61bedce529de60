#include "player/player.h"

#include "engine/engine.h"
#include "platform/dos/dos.h"
#include "platform/program_end.h"

PlayerUnitState PlayerUnit;

namespace {

namespace dos = platform::dos;

dos::File ModuleFile;

// An I/O error once the file is open is not a normal failure of the load: it
// ends the program with the run-time error report, its number the exit code.
void CheckIO() {
  if (int error = dos::IOResult(); error != 0) platform::RunError(error);
}

}  // namespace

bool LoadModule(std::string_view name) {
  // The empty name would open standard input.
  if (name.empty()) return false;
  dos::Reset(ModuleFile, name, 1);
  if (dos::IOResult() != 0) return false;

  int32_t size = dos::FileSize(ModuleFile);
  CheckIO();
  if (size < 0 || size > 0xFFFF || static_cast<size_t>(size) > dos::MaxAvail()) {
    dos::Close(ModuleFile);
    CheckIO();
    PlayerUnit.SongSize = 0;
    return false;
  }
  PlayerUnit.SongSize = static_cast<uint16_t>(size);
  PlayerUnit.ModulePointer = nullptr;
  if (PlayerUnit.SongSize != 0) {
    PlayerUnit.ModulePointer = static_cast<uint8_t*>(dos::GetMem(PlayerUnit.SongSize));
    if (PlayerUnit.ModulePointer == nullptr) {
      dos::Close(ModuleFile);
      CheckIO();
      PlayerUnit.SongSize = 0;
      return false;
    }
    dos::BlockRead(ModuleFile, PlayerUnit.ModulePointer, PlayerUnit.SongSize);
    CheckIO();
  }
  dos::Close(ModuleFile);
  CheckIO();
  return true;
}

int32_t ModuleSize() { return PlayerUnit.SongSize; }

void FreeModule() {
  if (PlayerUnit.SongSize == 0) return;
  dos::FreeMem(PlayerUnit.ModulePointer, PlayerUnit.SongSize);
  PlayerUnit.ModulePointer = nullptr;
  PlayerUnit.SongSize = 0;
}

void StartModule() {
  if (PlayerUnit.SongSize == 0) return;
  EngineStart(PlayerUnit.ModulePointer, PlayerUnit.SongSize, PlayerUnit.PolledModeSetting,
              PlayerUnit.ChainOldTimerSetting);
}

void StopModule() { EngineCall(EngineCommand::Stop); }

void ReadStatus() { EngineGetStatus(reinterpret_cast<uint8_t*>(&PlayerUnit.PlayerStatus)); }
