// The module browser: the "*.HSC" names of the current directory in a 6x6
// grid (lines 18..23), laid out down the columns, with a light bar that the
// cursor keys move and Enter chooses under.
#pragma once
#include <string>
#include <string_view>

// Searches the current directory once for "*.HSC" files (folders are no
// modules) into FrontEnd.FileList and fills the view for page 0.
void ScanDirectory();
// The view's last page: 40, or the one whose last column holds the list's
// last name when the list runs past page 40's view.
int LastPage();
void FillGrid(int page);
void DrawCell(int column, int row);
void DrawBar(int column, int row);
void DrawGrid();
// How a name shows in its 12-column cell, in code page 437 characters (one
// per character of the name, control bytes as their glyphs): whole when it
// fits, else its first 11 characters and "~".
std::string CellText(std::string_view name);
// Moves the bar for a cursor key in FrontEnd.KeyName ("RIGHT", "LEFT",
// "DOWN", "UP") and empties the name when it acted.
void NavigateGrid();
// Enter on a cell that holds a name chooses it.
void ChooseUnderBar();
