#include "player/player.h"

#include "engine/engine.h"
#include "platform/dos.h"

PlayerStatusBlock PlayerStatus{};
uint8_t PolledModeSetting = 0;
uint8_t ChainOldTimerSetting = 0;
uint16_t SongSize = 0;
uint8_t* ModulePointer = nullptr;

namespace {

namespace dos = platform::dos;

dos::File ModuleFile;

// An I/O error once the file is open is not a normal failure of the load: it
// ends the program with the run-time error report, its number the exit code.
void CheckIO() {
  if (int error = dos::IOResult(); error != 0) dos::RunError(error);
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
    SongSize = 0;
    return false;
  }
  SongSize = static_cast<uint16_t>(size);
  ModulePointer = nullptr;
  if (SongSize != 0) {
    ModulePointer = static_cast<uint8_t*>(dos::GetMem(SongSize));
    if (ModulePointer == nullptr) {
      dos::Close(ModuleFile);
      CheckIO();
      SongSize = 0;
      return false;
    }
    dos::BlockRead(ModuleFile, ModulePointer, SongSize);
    CheckIO();
  }
  dos::Close(ModuleFile);
  CheckIO();
  return true;
}

int32_t ModuleSize() { return SongSize; }

void FreeModule() {
  if (SongSize == 0) return;
  dos::FreeMem(ModulePointer, SongSize);
  ModulePointer = nullptr;
  SongSize = 0;
}

void StartModule() {
  if (SongSize == 0) return;
  EngineArgs args;
  args.module = ModulePointer;
  args.module_length = SongSize;
  args.polled_mode = PolledModeSetting;
  args.chain_old_timer = ChainOldTimerSetting;
  EngineCall(EngineCommand::Start, args);
}

void StopModule() { EngineCall(EngineCommand::Stop); }

void ReadStatus() {
  EngineArgs args;
  args.destination = reinterpret_cast<uint8_t*>(&PlayerStatus);
  EngineCall(EngineCommand::GetStatus, args);
}
