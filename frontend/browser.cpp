#include "frontend/browser.h"

#include <algorithm>
#include <utility>

#include "frontend/state.h"
#include "platform/console.h"
#include "platform/dos/dos.h"

namespace {

constexpr int kCellWidth = 12;

// Cell (c, r) starts at screen column 13c - 11 on line r + 17.
void GotoCell(int column, int row) { platform::GotoXY(13 * column - 11, row + 17); }

void WriteCell(int column, int row) {
  platform::WriteGlyphs(CellText(FrontEnd.GridNames[column][row]), kCellWidth);
}

void MoveBar(int column, int row) {
  DrawCell(FrontEnd.BarColumn, FrontEnd.BarRow);
  FrontEnd.BarColumn = column;
  FrontEnd.BarRow = row;
  DrawBar(FrontEnd.BarColumn, FrontEnd.BarRow);
  FrontEnd.KeyName.clear();
}

void Scroll(int step) {
  FrontEnd.PageIndex += step;
  FillGrid(FrontEnd.PageIndex);
  DrawGrid();
  FrontEnd.KeyName.clear();
}

}  // namespace

void ScanDirectory() {
  // Attribute 27h: read-only, hidden, system and archive files; a folder
  // whose name ends in .HSC is not listed.
  platform::dos::SearchRec rec;
  int error = platform::dos::FindFirst("*.HSC", 0x27, rec);
  while (error == 0) {
    FrontEnd.FileList.push_back(std::move(rec.name));
    error = platform::dos::FindNext(rec);
  }
  FillGrid(0);
}

int LastPage() {
  const int columns = static_cast<int>((FrontEnd.FileList.size() + 5) / 6);
  return std::max(kMinLastPage, columns - 6);
}

// Cell (c, r) of page p shows list entry 6p + 6(c - 1) + r, counted from 1.
void FillGrid(int page) {
  size_t k = 6 * static_cast<size_t>(page);
  for (int c = 1; c <= 6; ++c) {
    for (int r = 1; r <= 6; ++r, ++k)
      FrontEnd.GridNames[c][r] = k < FrontEnd.FileList.size() ? FrontEnd.FileList[k] : std::string();
  }
}

std::string CellText(std::string_view name) {
  std::string shown = platform::dos::ScreenName(name);
  if (shown.size() <= kCellWidth) return shown;
  shown.resize(kCellWidth - 1);
  shown += '~';
  return shown;
}

void DrawCell(int column, int row) {
  GotoCell(column, row);
  platform::TextColor(7);
  WriteCell(column, row);
}

void DrawBar(int column, int row) {
  GotoCell(column, row);
  platform::TextBackground(1);
  platform::TextColor(15);
  WriteCell(column, row);
  platform::TextBackground(0);
}

void DrawGrid() {
  for (int c = 1; c <= 6; ++c)
    for (int r = 1; r <= 6; ++r) DrawCell(c, r);
  DrawBar(FrontEnd.BarColumn, FrontEnd.BarRow);
}

// The tests run in order on the key name, and the first that acts empties it,
// so one key moves the bar once: a step inside the grid, down from row 6 to
// the top of the next column (up from row 1 to the foot of the previous),
// and a scroll of the view by one column at its edges while pages remain.
void NavigateGrid() {
  FrontEndState& f = FrontEnd;
  if (f.KeyName == "RIGHT" && f.BarColumn < 6) MoveBar(f.BarColumn + 1, f.BarRow);
  if (f.KeyName == "RIGHT" && f.BarColumn == 6 && f.PageIndex < LastPage()) Scroll(+1);
  if (f.KeyName == "LEFT" && f.BarColumn == 1 && f.PageIndex > 0) Scroll(-1);
  if (f.KeyName == "LEFT" && f.BarColumn > 1) MoveBar(f.BarColumn - 1, f.BarRow);
  if (f.KeyName == "DOWN" && f.BarRow < 6) MoveBar(f.BarColumn, f.BarRow + 1);
  if (f.KeyName == "DOWN" && f.BarRow == 6 && f.BarColumn != 6) MoveBar(f.BarColumn + 1, 1);
  if (f.KeyName == "DOWN" && f.BarRow == 6 && f.BarColumn == 6 && f.PageIndex < LastPage()) {
    f.BarRow = 1;
    Scroll(+1);
  }
  if (f.KeyName == "UP" && f.BarRow > 1) MoveBar(f.BarColumn, f.BarRow - 1);
  if (f.KeyName == "UP" && f.BarRow == 1 && f.BarColumn != 1) MoveBar(f.BarColumn - 1, 6);
  if (f.KeyName == "UP" && f.BarRow == 1 && f.BarColumn == 1 && f.PageIndex > 0) {
    f.BarRow = 6;
    Scroll(-1);
  }
}

void ChooseUnderBar() {
  if (FrontEnd.KeyName == "\r" && !FrontEnd.GridNames[FrontEnd.BarColumn][FrontEnd.BarRow].empty()) {
    FrontEnd.ModuleChosen = true;
    FrontEnd.ModuleName = FrontEnd.GridNames[FrontEnd.BarColumn][FrontEnd.BarRow];
  }
}
