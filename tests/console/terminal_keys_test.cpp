/*
 * Checks how terminal input bytes become the bytes a DOS program reads from its keyboard, and the
 * code page 437 table behind them. The key tests feed bytes to a decoder, may signal that the
 * escape time has passed, then read out the result. Plain keys come out as one byte, extended keys
 * as 0 followed by a scan code. Typed UTF-8 comes out as a code page 437 byte, so the last test
 * checks the table in both directions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_decoder.h"

namespace {

using platform::KeyDecoder;

// Feeds the bytes as one burst, then lets the escape time pass.
std::vector<int> Decode(const std::string& bytes, bool then_timeout = true) {
  // A new decoder for each call, so a half-read sequence can't leak from one table row into the
  // next.
  KeyDecoder d;
  for (char b : bytes) d.Feed(static_cast<uint8_t>(b));
  if (then_timeout) d.Timeout();
  std::vector<int> out;
  // Next() gives -1 once nothing is left. The test is >= 0 because 0 is a real byte, the first of
  // an extended key: "\x1b[A" must yield 0, 0x48.
  for (int b; (b = d.Next()) >= 0;) out.push_back(b);
  return out;
}

using Bytes = std::vector<int>;

// The number after the semicolon is the modifier: 2 is Shift, 3 Alt, 5 Ctrl, so "\x1b[1;5A" is
// Ctrl+Up, 0x8D. The rows with unknown sequences end in a letter to prove that decoding resumes
// right after the final byte.
TEST(KeyDecoder, TerminalSequencesBecomePcKeys) {
  struct Case {
    const char* name;
    std::string in;
    Bytes out;
  } cases[] = {
      {"up", "\x1b[A", {0, 0x48}},
      {"down", "\x1b[B", {0, 0x50}},
      {"right", "\x1b[C", {0, 0x4D}},
      {"left", "\x1b[D", {0, 0x4B}},
      {"up, application mode", "\x1bOA", {0, 0x48}},
      {"left, application mode", "\x1bOD", {0, 0x4B}},
      {"home", "\x1b[H", {0, 0x47}},
      {"home ~", "\x1b[1~", {0, 0x47}},
      {"home rxvt", "\x1b[7~", {0, 0x47}},
      {"home SS3", "\x1bOH", {0, 0x47}},
      {"end", "\x1b[F", {0, 0x4F}},
      {"end ~", "\x1b[4~", {0, 0x4F}},
      {"end rxvt", "\x1b[8~", {0, 0x4F}},
      {"page up", "\x1b[5~", {0, 0x49}},
      {"page down", "\x1b[6~", {0, 0x51}},
      {"insert", "\x1b[2~", {0, 0x52}},
      {"delete", "\x1b[3~", {0, 0x53}},
      {"F1", "\x1bOP", {0, 0x3B}},
      {"F4", "\x1bOS", {0, 0x3E}},
      {"F1 Linux console", "\x1b[[A", {0, 0x3B}},
      {"F5 Linux console", "\x1b[[E", {0, 0x3F}},
      {"F5", "\x1b[15~", {0, 0x3F}},
      {"F6", "\x1b[17~", {0, 0x40}},
      {"F10", "\x1b[21~", {0, 0x44}},
      {"F11", "\x1b[23~", {0, 0x85}},
      {"F12", "\x1b[24~", {0, 0x86}},
      {"shift up is up", "\x1b[1;2A", {0, 0x48}},
      {"ctrl up", "\x1b[1;5A", {0, 0x8D}},
      {"alt up", "\x1b[1;3A", {0, 0x98}},
      {"alt up, Esc prefix", "\x1b\x1b[A", {0, 0x98}},
      {"ctrl right", "\x1b[1;5C", {0, 0x74}},
      {"ctrl page down", "\x1b[6;5~", {0, 0x76}},
      {"ctrl page up rxvt", "\x1b[5^", {0, 0x84}},
      {"shift F1", "\x1b[1;2P", {0, 0x54}},
      {"alt F12", "\x1b[24;3~", {0, 0x8C}},
      {"shift tab", "\x1b[Z", {0, 0x0F}},
      {"keypad enter", "\x1bOM", {13}},
      {"unknown sequence swallowed", "\x1b[99~x", {'x'}},
      {"private sequence swallowed", "\x1b[?1;2cy", {'y'}},
      {"two keys in one burst", "\x1b[A\x1b[B", {0, 0x48, 0, 0x50}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.name;
}

TEST(KeyDecoder, OrdinaryKeysAndControlCharacters) {
  struct Case {
    const char* name;
    // A std::string, since the Ctrl-@ row holds a NUL that would end a C string. That key must
    // come out as 0, 0x03: a bare 0 would make the following 'a' look like a scan code.
    std::string in;
    Bytes out;
  } cases[] = {
      {"letters in their case", "dD", {'d', 'D'}},
      {"enter", "\r", {13}},
      {"ctrl-c", "\x03", {3}},
      {"tab", "\t", {9}},
      {"backspace as DEL", "\x7f", {8}},
      {"ctrl-@ as NUL", std::string(1, '\0') + "a", {0, 0x03, 'a'}},
      {"a-umlaut as UTF-8", "\xc3\xa4", {0x84}},
      {"pound sign", "\xc2\xa3", {0x9C}},
      {"box line typed", "\xe2\x94\x80", {0xC4}},
      {"no code page 437 form", "\xe2\x82\xac", {}},  // the euro sign
      {"emoji", "\xf0\x9f\x8e\xb5z", {'z'}},
      {"broken UTF-8", "\xc3z", {'z'}},
      {"stray continuation", "\xa4q", {'q'}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.name;
}

TEST(KeyDecoder, LoneEscNeedsTheEscapeTimeAndAltNeverReadsAsEsc) {
  KeyDecoder d;
  d.Feed(0x1b);
  EXPECT_TRUE(d.Pending());
  // Here -1 means undecided, not idle: the Esc could still begin a sequence or an Alt key, and
  // only Timeout() settles it as 27.
  EXPECT_EQ(d.Next(), -1);  // not yet decided
  d.Timeout();
  EXPECT_FALSE(d.Pending());
  EXPECT_EQ(d.Next(), 27);
  EXPECT_EQ(d.Next(), -1);

  struct Case {
    const char* name;
    // Some literals are split, as in "\x1b" "d", because a hex escape takes every hex digit after
    // it. '[' and 'O' also open sequences, so they count as Alt keys only through the Timeout() in
    // Decode.
    std::string in;
    Bytes out;
  } cases[] = {
      {"alt+x", "\x1bx", {0, 0x2D}},
      {"alt+X", "\x1bX", {0, 0x2D}},
      {"alt+d", "\x1b" "d", {0, 0x20}},
      {"alt+1", "\x1b" "1", {0, 0x78}},
      {"alt+esc", "\x1b\x1b", {0, 0x01}},
      {"alt+[", "\x1b[", {0, 0x1A}},
      {"alt+O", "\x1bO", {0, 0x18}},
      {"alt+enter", "\x1b\r", {0, 0x1C}},
      {"alt+umlaut", "\x1b\xc3\xa4", {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.name;

  // Whatever byte follows Esc at once, the key is extended and of no name
  // in the player's key table.
  const int named[] = {0x48, 0x50, 0x4B, 0x4D, 0x47, 0x4F, 0x49, 0x51};
  for (int b = 0; b < 0x80; ++b) {
    if (b == '[' || b == 'O' || b == 0x1b) continue;  // sequence starts, tried above
    // Appending a char, not a C string, keeps the NUL when b is 0.
    Bytes out = Decode(std::string("\x1b") + static_cast<char>(b));
    // ASSERT, because out[0] and out[1] are read next.
    ASSERT_EQ(out.size(), 2u) << b;
    EXPECT_EQ(out[0], 0) << b;
    for (int n : named) EXPECT_NE(out[1], n) << b;
  }
}

TEST(KeyDecoder, ASequenceCutShortIsDroppedNotTyped) {
  // Once a parameter has followed "\x1b[", the timeout yields nothing, whereas a bare "\x1b["
  // becomes Alt+[.
  EXPECT_EQ(Decode("\x1b[1;"), Bytes{});
  EXPECT_EQ(Decode("\x1b[1"), Bytes{});
  // A sequence broken by an ordinary control byte: the byte stands.
  EXPECT_EQ(Decode("\x1b[1\r"), Bytes{13});
  // And one broken by a new Esc starts over.
  EXPECT_EQ(Decode("\x1b[1\x1b[B"), (Bytes{0, 0x50}));
}

TEST(Cp437, ScreenCharactersMapToTheirUnicodeGlyphs) {
  struct Case {
    uint8_t code;
    char32_t unicode;
  } cases[] = {
      {0xC4, U'─'}, {0xB3, U'│'}, {0xDA, U'┌'}, {0xBF, U'┐'}, {0xC0, U'└'}, {0xD9, U'┘'},
      {0xC2, U'┬'}, {0xC1, U'┴'}, {0xFE, U'■'}, {0x12, U'↕'}, {0x1D, U'↔'},
      {0x00, U' '}, {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'}, {0x7F, U'⌂'},
      {0x84, U'ä'}, {0xB0, U'░'}, {0xB1, U'▒'}, {0xB2, U'▓'}, {0xDB, U'█'}, {0xCD, U'═'},
      {0xC9, U'╔'}, {0xE1, U'ß'}, {0xE3, U'π'}, {0xF8, U'°'}, {0xFB, U'√'}, {0xFF, U'\u00A0'},
  };
  // The int cast prints the code as a number; a uint8_t would print as a character.
  for (const Case& c : cases)
    EXPECT_EQ(platform::kCp437ToUnicode[c.code], c.unicode) << std::hex << int(c.code);

  // Every code has its own glyph (the two blanks aside), so typed characters
  // map back one to one.
  for (int a = 0x01; a < 0x100; ++a) {
    // Code 0 shares the space with 0x20, so the loop starts at 1. Only a skips the blanks; b still
    // reaches them, so lower codes are compared with them too.
    if (a == 0x20 || a == 0xFF) continue;
    for (int b = a + 1; b < 0x100; ++b)
      ASSERT_NE(platform::kCp437ToUnicode[a], platform::kCp437ToUnicode[b]) << a << " " << b;
  }
  // The upper half must survive the round trip: 0x84 gives U+00E4, which must give 0x84 again.
  for (int b = 0x80; b < 0x100; ++b)
    EXPECT_EQ(platform::UnicodeToCp437(platform::kCp437ToUnicode[b]), b);
}

}  // namespace
