#include "frontend/state.h"

std::string ModuleName;
std::string KeyName;
std::string SystemName;
bool ModuleChosen = false;
bool QuitRequested = false;

std::array<std::string, kFileListEntries + 1> FileList;
std::string GridNames[7][7];
int PageIndex = 0;
int BarColumn = 0;
int BarRow = 0;

void ResetFrontEndState() {
  ModuleName.clear();
  KeyName.clear();
  SystemName.clear();
  ModuleChosen = false;
  QuitRequested = false;
  for (std::string& name : FileList) name.clear();
  for (auto& column : GridNames)
    for (std::string& name : column) name.clear();
  PageIndex = 0;
  BarColumn = 0;
  BarRow = 0;
}
