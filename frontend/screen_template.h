// The player's fixed screen: 4000 bytes in the layout of colour text video
// memory (80x25 cells of code-page-437 character, then attribute), copied
// whole to B800:0000. Only attributes 07h, 08h and 0Fh occur.
#pragma once
#include <array>
#include <cstdint>

#include "platform/console.h"

extern const std::array<uint8_t, platform::kVideoBytes> ScreenTemplate;

void CopyTemplateToScreen();
// The template's cells of one line, columns first..last, over the screen's.
void CopyTemplateCells(int line, int first_column, int last_column);
