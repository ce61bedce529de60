// The front end's state, one record as the engine has: all empty, zero or
// false at start, and back to that with `FrontEnd = {}`.
#pragma once
#include <array>
#include <string>

// The browser's limits: FileList holds up to 288 names (1..288), shown 36 a
// page on pages 0..40.
constexpr int kFileListEntries = 288;
constexpr int kMaxPageIndex = 40;

struct FrontEndState {
  std::string ModuleName;  // the module to load next; after a load, the one playing
  std::string KeyName;     // the key just read; a navigation action empties it
  std::string SystemName;  // the environment's name for the panel
  bool ModuleChosen = false;   // ends the key loop
  bool QuitRequested = false;  // set by Esc

  // The browser. FileList entries and GridNames hold whole file names (a
  // name longer than the grid's 12 columns still loads); DrawCell shows them
  // cut.
  std::array<std::string, kFileListEntries + 1> FileList;  // 1..288
  std::string GridNames[7][7];                              // [column 1..6][row 1..6]
  int PageIndex = 0;                                        // 0..40
  int BarColumn = 0;                                        // 1..6
  int BarRow = 0;                                           // 1..6

  // The keyboard lights as the light show last set them.
  bool NumLight = false;
  bool CapsLight = false;
  bool ScrollLight = false;
};

extern FrontEndState FrontEnd;
