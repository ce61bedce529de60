// The two text-cursor shapes: the usual underline (scan lines 6..7) and none
// (start line 20 lies below the 8-line cell, so nothing is drawn).
#pragma once

void NormalCursor();
void HiddenCursor();
