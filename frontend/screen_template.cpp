/*
 * Builds the player's fixed screen at compile time and copies all or part of it to video memory.
 * Three tables describe it: fills for lines and frame corners, items for text, shades for colour.
 * BuildTemplate lays characters in the even bytes and attributes in the odd ones, and adds the
 * nine channel rows in a loop. The two copy functions only read the finished array, so the screen
 * can be restored at any moment.
 */
#include "frontend/screen_template.h"

#include <cstring>
#include <string_view>

namespace {

// Code page 437 line and block characters.
constexpr char H = '\xC4';   // ─
constexpr char V = '\xB3';   // │
constexpr char DR = '\xDA';  // ┌
constexpr char DL = '\xBF';  // ┐
constexpr char UR = '\xC0';  // └
constexpr char UL = '\xD9';  // ┘
constexpr char HD = '\xC2';  // ┬
constexpr char HU = '\xC1';  // ┴
constexpr char SQ = '\xFE';  // ■

struct Item {
  int line;
  int column;
  std::string_view text;
};
// One character repeated over columns first..last, both included; a single cell has first equal to
// last.
struct Fill {
  int line;
  int first;
  int last;
  char c;
};
// An attribute run starts at its column and lasts until the next run's.
struct Run {
  int column;
  uint8_t attr;
};
// The colours of lines first_line..last_line. Only the first `count` runs are valid, the rest of
// the array is zero; the longest list in use has 21.
struct Shade {
  int first_line;
  int last_line;
  std::array<Run, 24> runs;
  int count;
};

// Bright white, light grey and dark grey, each on black (high nibble 0).
constexpr uint8_t W = 0x0F, L = 0x07, D = 0x08;

constexpr Item kItems[] = {
    {1, 2, "-"},
    {2, 12, "-------"}, {2, 21, "K a L i X  W o R X"}, {2, 41, "H S C"},
    {2, 48, "P L a Y e R"}, {2, 61, "-------"},
    {4, 3, "SoNG :"}, {4, 26, "LeNGTH :"}, {4, 52, "MoDE :"},
    {16, 3, "PaTTeRN ["}, {16, 14, "0]"}, {16, 22, "TRaCK ["}, {16, 31, "0]"},
    {16, 46, "PoSiTioN ["}, {16, 58, "0]"},
    {25, 1, "[ENTER] PLaYS MoDULE"}, {25, 23, "[\x12\x1D] MoVE LiGHTBAR"},
    {25, 43, "[ESC] QUiT THE PLaYER"}, {25, 66, "[D] DRoP 2 DoS"},
};

constexpr Fill kFills[] = {
    {1, 1, 1, H}, {1, 3, 79, H}, {3, 1, 79, H}, {17, 1, 79, H}, {24, 1, 79, H},
    {5, 1, 1, DR}, {5, 2, 78, H}, {5, 5, 5, HD}, {5, 22, 22, HD}, {5, 43, 43, HD},
    {5, 74, 74, HD}, {5, 79, 79, DL},
    {15, 1, 1, UR}, {15, 2, 78, H}, {15, 5, 5, HU}, {15, 22, 22, HU}, {15, 43, 43, HU},
    {15, 74, 74, HU}, {15, 79, 79, UL},
};

// Each of the 25 lines is covered once and its first run starts at column 1. A cell missed here
// would keep attribute 0, black on black, and its character would be invisible.
constexpr Shade kShades[] = {
    {1, 1, {{{1, W}, {2, L}, {3, D}, {78, L}, {79, W}}}, 5},
    {3, 3, {{{1, W}, {2, L}, {3, D}, {78, L}, {79, W}}}, 5},
    {17, 17, {{{1, W}, {2, L}, {3, D}, {78, L}, {79, W}}}, 5},
    {24, 24, {{{1, W}, {2, L}, {3, D}, {78, L}, {79, W}}}, 5},
    {2, 2, {{{1, W}, {12, D}, {21, W}, {23, L}, {25, D}, {56, L}, {58, W}, {61, D}, {68, W}}}, 9},
    {4, 4, {{{1, W}, {4, L}, {5, D}, {9, W}, {27, L}, {28, D}, {34, W}, {53, L}, {54, D},
             {58, W}}}, 10},
    {5, 5, {{{1, W}, {2, L}, {3, D}, {4, L}, {5, W}, {6, L}, {7, D}, {21, L}, {22, W},
             {23, L}, {24, D}, {42, L}, {43, W}, {44, L}, {45, D}, {73, L}, {74, W},
             {75, L}, {76, D}, {78, L}, {79, W}}}, 21},
    {15, 15, {{{1, W}, {2, L}, {3, D}, {4, L}, {5, W}, {6, L}, {7, D}, {21, L}, {22, W},
               {23, L}, {24, D}, {42, L}, {43, W}, {44, L}, {45, D}, {73, L}, {74, W},
               {75, L}, {76, D}, {78, L}, {79, W}}}, 21},
    {6, 6, {{{1, L}, {3, D}, {5, L}, {7, W}, {8, L}, {9, D}, {18, L}, {19, W}, {22, L},
             {24, W}, {25, L}, {26, D}, {30, W}, {43, L}, {45, D}, {74, L}, {80, W}}}, 17},
    {14, 14, {{{1, L}, {3, D}, {5, L}, {7, W}, {8, L}, {9, D}, {18, L}, {19, W}, {22, L},
               {24, W}, {25, L}, {26, D}, {30, W}, {43, L}, {45, D}, {74, L}, {80, W}}}, 17},
    {7, 13, {{{1, D}, {7, W}, {8, L}, {9, D}, {18, L}, {19, W}, {22, D}, {24, W}, {25, L},
              {26, D}, {30, W}, {43, D}, {80, W}}}, 13},
    {16, 16, {{{1, W}, {4, L}, {5, D}, {14, L}, {15, D}, {16, W}, {23, L}, {24, D}, {31, L},
               {32, D}, {33, W}, {47, L}, {48, D}, {58, L}, {59, D}, {60, W}}}, 16},
    {18, 23, {{{1, W}}}, 1},
    {25, 25, {{{1, D}, {2, W}, {7, D}, {9, L}, {23, D}, {24, W}, {26, D}, {28, L}, {43, D},
               {44, W}, {47, D}, {49, L}, {66, D}, {67, W}, {68, D}, {70, L}, {80, W}}}, 17},
};

constexpr int Cell(int line, int column) { return ((line - 1) * 80 + (column - 1)) * 2; }

// Evaluated by the compiler, so a table entry that lands outside the array fails the build. A
// column past 80 does not: it runs on into the next line.
constexpr std::array<uint8_t, platform::kVideoBytes> BuildTemplate() {
  std::array<uint8_t, platform::kVideoBytes> t{};
  for (int i = 0; i < platform::kVideoBytes; i += 2) t[i] = ' ';
  for (const Fill& f : kFills)
    for (int c = f.first; c <= f.last; ++c) t[Cell(f.line, c)] = static_cast<uint8_t>(f.c);
  for (const Item& item : kItems)
    for (size_t k = 0; k < item.text.size(); ++k)
      t[Cell(item.line, item.column + static_cast<int>(k))] = static_cast<uint8_t>(item.text[k]);
  // The nine channel rows: frame, note-start mark, labels, 28-square bar.
  for (int line = 6; line <= 14; ++line) {
    for (int c : {1, 5, 22, 43, 74, 79}) t[Cell(line, c)] = static_cast<uint8_t>(V);
    t[Cell(line, 3)] = static_cast<uint8_t>(SQ);
    constexpr std::string_view kInstrument = "iNSTRuMeNT #", kNote = "NoTE :";
    for (size_t k = 0; k < kInstrument.size(); ++k)
      t[Cell(line, 7 + static_cast<int>(k))] = static_cast<uint8_t>(kInstrument[k]);
    for (size_t k = 0; k < kNote.size(); ++k)
      t[Cell(line, 24 + static_cast<int>(k))] = static_cast<uint8_t>(kNote[k]);
    for (int c = 45; c <= 72; ++c) t[Cell(line, c)] = static_cast<uint8_t>(SQ);
  }
  for (const Shade& s : kShades) {
    for (int line = s.first_line; line <= s.last_line; ++line) {
      for (int r = 0; r < s.count; ++r) {
        int end = r + 1 < s.count ? s.runs[r + 1].column - 1 : 80;
        for (int c = s.runs[r].column; c <= end; ++c) t[Cell(line, c) + 1] = s.runs[r].attr;
      }
    }
  }
  return t;
}

}  // namespace

// constinit makes the compiler refuse any start-up initialisation, so the array is ready before
// other static objects are built.
constinit const std::array<uint8_t, platform::kVideoBytes> ScreenTemplate = BuildTemplate();

// Overwrites everything drawn since, panel fields and grid included; the caller has to draw those
// again afterwards.
void CopyTemplateToScreen() {
  std::memcpy(platform::VideoMemory(), ScreenTemplate.data(), ScreenTemplate.size());
}

void CopyTemplateCells(int line, int first_column, int last_column) {
  const size_t at = static_cast<size_t>(((line - 1) * platform::kScreenColumns + first_column - 1) * 2);
  std::memcpy(platform::VideoMemory() + at, ScreenTemplate.data() + at,
              static_cast<size_t>((last_column - first_column + 1) * 2));
}
