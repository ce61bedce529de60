#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/console.h"
#include "platform/terminal/internal.h"
// Last: its capability macros would rename words of the headers above.
#include <term.h>

namespace {

using platform::terminal::ColourMode;

// What WriteConsoleOutput puts on standard output for a terminal type.
std::string Written(const char* terminal_type, ColourMode mode, bool utf8, int column, int line) {
  int error = 0;
  setupterm(const_cast<char*>(terminal_type), STDOUT_FILENO, &error);
  EXPECT_EQ(error, 1) << terminal_type;
  char path[] = "/tmp/handover_XXXXXX";
  int fd = mkstemp(path);
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  platform::terminal::WriteConsoleOutput(platform::VideoMemory(), column, line, mode, utf8);
  del_curterm(cur_term);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(fd);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  return text.str();
}

TEST(Handover, WritesTheLinesAboveTheCursorWithoutTrailingBlanks) {
  platform::SetTextAttr(0x0F);
  platform::ClrScr();
  platform::Write("KaLiX WoRX HSC PLaYER - DoS SHeLL");
  platform::WriteLn();
  platform::WriteLn();
  // The cursor at 1,3: two lines, the second empty, and nothing of line 3.
  EXPECT_EQ(Written("dumb", ColourMode::kNone, true, 1, 3), "KaLiX WoRX HSC PLaYER - DoS SHeLL\n\n");

  // A cursor inside a line keeps that line up to the cursor, blanks too.
  platform::ClrScr();
  platform::Write("one");
  platform::GotoXY(1, 2);
  platform::Write("\xC4\xB3\x84 ");
  EXPECT_EQ(Written("dumb", ColourMode::kNone, true, 5, 2), "one\n\xE2\x94\x80\xE2\x94\x82\xC3\xA4 ");
  // Without UTF-8 the lines become ASCII.
  EXPECT_EQ(Written("dumb", ColourMode::kNone, false, 5, 2), "one\n-|? ");
}

TEST(Handover, WritesTheCellColours) {
  platform::SetTextAttr(0x07);
  platform::ClrScr();
  platform::Write("grey");
  platform::SetTextAttr(0x1E);
  platform::Write("yellow");
  platform::WriteLn();
  std::string out = Written("xterm-256color", ColourMode::kSixteen, true, 1, 2);
  size_t yellow = out.find("\x1b[93m\x1b[44myellow");
  ASSERT_NE(yellow, std::string::npos) << out;
  // Light grey on black is the terminal's default: no colour for "grey".
  std::string before = out.substr(0, yellow);
  EXPECT_NE(before.find("grey"), std::string::npos) << out;
  for (const char* colour : {"\x1b[3", "\x1b[4", "\x1b[9"}) EXPECT_EQ(before.find(colour), std::string::npos) << out;
  EXPECT_EQ(out.back(), '\n');
  platform::SetTextAttr(0x07);
}

}  // namespace
