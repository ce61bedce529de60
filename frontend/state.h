// The front end's global state, all empty, zero or false at start.
#pragma once
#include <array>
#include <string>

extern std::string ModuleName;  // the module to load next; after a load, the one playing
extern std::string KeyName;     // the key just read; a navigation action empties it
extern std::string SystemName;  // the environment's name for the panel
extern bool ModuleChosen;       // ends the key loop
extern bool QuitRequested;      // set by Esc

// The browser. FileList entries and GridNames hold whole file names (a name
// longer than the grid's 12 columns still loads); DrawCell shows them cut.
constexpr int kFileListEntries = 288;
constexpr int kMaxPageIndex = 40;
extern std::array<std::string, kFileListEntries + 1> FileList;  // 1..288
extern std::string GridNames[7][7];                              // [column 1..6][row 1..6]
extern int PageIndex;                                            // 0..40
extern int BarColumn;                                            // 1..6
extern int BarRow;                                               // 1..6

// Back to the values the program starts with (for tests).
void ResetFrontEndState();
