#include "frontend/browser.h"

#include "frontend/state.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace {

constexpr int kCellWidth = 12;

// Cell (c, r) starts at screen column 13c - 11 on line r + 17.
void GotoCell(int column, int row) { platform::GotoXY(13 * column - 11, row + 17); }

void WriteCell(int column, int row) {
  platform::WriteGlyphs(CellText(GridNames[column][row]), kCellWidth);
}

void MoveBar(int column, int row) {
  DrawCell(BarColumn, BarRow);
  BarColumn = column;
  BarRow = row;
  DrawBar(BarColumn, BarRow);
  KeyName.clear();
}

void Scroll(int step) {
  PageIndex += step;
  FillGrid(PageIndex);
  DrawGrid();
  KeyName.clear();
}

}  // namespace

void ScanDirectory() {
  // Attribute 3Fh: read-only, hidden, system, volume label, directory and
  // archive entries all match.
  platform::dos::SearchRec rec;
  int stored = 0;
  int error = platform::dos::FindFirst("*.HSC", 0x3F, rec);
  while (error == 0 && stored < kFileListEntries) {
    FileList[++stored] = rec.name;
    error = platform::dos::FindNext(rec);
  }
  FillGrid(0);
}

void FillGrid(int page) {
  int k = 6 * page;
  for (int c = 1; c <= 6; ++c)
    for (int r = 1; r <= 6; ++r) GridNames[c][r] = FileList[++k];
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
  DrawBar(BarColumn, BarRow);
}

void NavigateGrid() {
  if (KeyName == "RIGHT" && BarColumn < 6) MoveBar(BarColumn + 1, BarRow);
  if (KeyName == "RIGHT" && BarColumn == 6 && PageIndex < kMaxPageIndex) Scroll(+1);
  if (KeyName == "LEFT" && BarColumn == 1 && PageIndex > 0) Scroll(-1);
  if (KeyName == "LEFT" && BarColumn > 1) MoveBar(BarColumn - 1, BarRow);
  if (KeyName == "DOWN" && BarRow < 6) MoveBar(BarColumn, BarRow + 1);
  if (KeyName == "DOWN" && BarRow == 6 && BarColumn != 6) MoveBar(BarColumn + 1, 1);
  if (KeyName == "DOWN" && BarRow == 6 && BarColumn == 6 && PageIndex < kMaxPageIndex) {
    BarRow = 1;
    Scroll(+1);
  }
  if (KeyName == "UP" && BarRow > 1) MoveBar(BarColumn, BarRow - 1);
  if (KeyName == "UP" && BarRow == 1 && BarColumn != 1) MoveBar(BarColumn - 1, 6);
  if (KeyName == "UP" && BarRow == 1 && BarColumn == 1 && PageIndex > 0) {
    BarRow = 6;
    Scroll(-1);
  }
}

void ChooseUnderBar() {
  if (KeyName == "\r" && !GridNames[BarColumn][BarRow].empty()) {
    ModuleChosen = true;
    ModuleName = GridNames[BarColumn][BarRow];
  }
}
