// The live display: the three position fields of line 16, the keyboard
// lights and the nine channel rows (lines 6..14), all from a fresh copy of
// the engine's status. Every call rewrites every field and ends in light grey.
#pragma once
#include <cstdint>

void RefreshDisplay();
// Everything RefreshDisplay does after ReadStatus, from the status copy as it is.
void ShowStatus();
// The 14 two-square cells of a level bar at column 45 of the line.
void LevelBar(int line, uint8_t level);
