#include "player/player.h"

#include "engine/engine.h"
#include "platform/dos/dos.h"

PlayerUnitState PlayerUnit;

namespace {

namespace dos = platform::dos;

dos::File ModuleFile;

}  // namespace

bool LoadModule(std::string_view name) {
  // The empty name would open standard input.
  if (name.empty()) return false;
  dos::Reset(ModuleFile, name, 1);
  if (dos::IOResult() != 0) return false;
  PlayerUnit.SongSize = 0;
  PlayerUnit.ModulePointer = nullptr;

  const int32_t size = dos::FileSize(ModuleFile);
  const bool fits = dos::IOResult() == 0 && size >= 0 && size <= 0xFFFF && static_cast<size_t>(size) <= dos::MaxAvail();
  auto* block = fits ? static_cast<uint8_t*>(dos::GetMem(static_cast<size_t>(size))) : nullptr;
  // The size is what the file held when asked: it may have shrunk since
  // (another program writing it), and a file in /sys gives a few bytes of
  // the page its size says. A read that ends early holds what was read; one
  // that fails refuses the file.
  int32_t got = 0;
  if (block != nullptr) dos::BlockRead(ModuleFile, block, size, &got);
  const bool read = block != nullptr && dos::IOResult() == 0;
  dos::Close(ModuleFile);
  if (dos::IOResult() != 0 || !read) {
    if (block != nullptr) dos::FreeMem(block, static_cast<size_t>(size));
    return false;
  }
  dos::ShrinkMem(block, static_cast<size_t>(size), static_cast<size_t>(got));
  PlayerUnit.SongSize = static_cast<uint16_t>(got);
  PlayerUnit.ModulePointer = got != 0 ? block : nullptr;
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
