// The player unit: loads a module file whole into one heap block and starts,
// stops and queries the replay engine on it. It is the engine's only caller.
//
// Order of use: LoadModule, StartModule, ... ReadStatus ..., StopModule,
// FreeModule, then the next LoadModule.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// The front end's copy of the engine's 40-byte status block; channels 0..8.
struct PlayerStatusBlock {
  uint8_t LastNote[9];           // note number of the last note started
  uint8_t ChannelInstrument[9];  // FFh = none since the last chip reset
  uint8_t MeterLevel[9];         // 0..15, FFh = idle
  uint8_t MeterFlash[9];         // non-zero for the tick a note started
  uint8_t OrderPosition;
  uint8_t PatternNumber;
  uint8_t Row;
  uint8_t Playing;
};
// A byte-for-byte copy of the engine's StatusBlock: the same fields at the
// same offsets.
static_assert(sizeof(PlayerStatusBlock) == 40);
static_assert(offsetof(PlayerStatusBlock, ChannelInstrument) == 9 && offsetof(PlayerStatusBlock, MeterLevel) == 18 &&
              offsetof(PlayerStatusBlock, MeterFlash) == 27 && offsetof(PlayerStatusBlock, OrderPosition) == 36 &&
              offsetof(PlayerStatusBlock, PatternNumber) == 37 && offsetof(PlayerStatusBlock, Row) == 38 &&
              offsetof(PlayerStatusBlock, Playing) == 39);

// The unit's state, one record as the engine has; `PlayerUnit = {}` is its
// state at start.
struct PlayerUnitState {
  PlayerStatusBlock PlayerStatus{};
  uint8_t PolledModeSetting = 0;     // 0: ticks run from the timer interrupt
  uint8_t ChainOldTimerSetting = 0;  // 0: the previous 1Ch handler is not called
  uint16_t SongSize = 0;             // 0 = no module held
  uint8_t* ModulePointer = nullptr;  // the module image while SongSize != 0
};

extern PlayerUnitState PlayerUnit;

// True when the file now lies in memory. Refuses the empty name, a file that
// cannot be opened or read and a file of 65,536 bytes or more (the size is 16
// bits). A file that ends before its size (it shrank meanwhile) holds what
// was read.
bool LoadModule(std::string_view name);
int32_t ModuleSize();
void FreeModule();   // does not stop the engine
void StartModule();  // nothing when no module is held
void StopModule();   // always; the engine ignores it when idle
void ReadStatus();   // fills PlayerUnit.PlayerStatus

// The unit's start-up: when the last command-line parameter is exactly "/#",
// writes "- " and UnitBanner on a line of its own.
void PlayerUnitStartup();
