// The front end's state, one record as the engine has: all empty, zero or
// false at start, and back to that with `FrontEnd = {}`.
#pragma once
#include <string>
#include <vector>

// The browser's view scrolls to page 40 whatever the number of names, and
// further while the list's last column is not yet in view.
constexpr int kMinLastPage = 40;

struct FrontEndState {
  std::string ModuleName;  // the module to load next; after a load, the one playing
  std::string KeyName;     // the key just read; a navigation action empties it
  std::string SystemName;  // the environment's name for the panel
  bool ModuleChosen = false;   // ends the key loop
  bool QuitRequested = false;  // set by Esc

  // The browser. FileList entries and GridNames hold whole file names (a
  // name longer than the grid's 12 columns still loads); DrawCell shows them
  // cut.
  std::vector<std::string> FileList;  // every module of the folder, in the search's order
  std::string GridNames[7][7];        // [column 1..6][row 1..6]
  int PageIndex = 0;                  // 0..LastPage()
  int BarColumn = 0;                  // 1..6
  int BarRow = 0;                     // 1..6

  // The keyboard lights as the light show last set them.
  bool NumLight = false;
  bool CapsLight = false;
  bool ScrollLight = false;
};

extern FrontEndState FrontEnd;
