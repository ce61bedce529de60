// Notation text to module image.
#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/module_layout.h"
#include "tools/notation/notation.h"
#include "tools/notation/notation_names.h"
#include "tools/printable.h"

namespace {

// Pattern 55 can only be partial: 1587 + 55 * 1152 + 588 = 65,535.
constexpr int kMaxPattern = 55;
// Room for a whole pattern 55: 1587 + 56 * 1152 = 66,099 bytes, more than a module may hold. Rows
// beyond the limit can thus be stored first and refused in Finish, where the final size is known.
constexpr size_t kImageCapacity = kPatternBase + kPatternBytes * (kMaxPattern + 1);

// A token is a view into the text being parsed, which outlives it.
struct Token {
  std::string_view text;
  int column;
};

// Thrown by Fail and caught in ParseNotation, so the first mistake ends the parse.
struct Failure {
  NotationError error;
};

// The block that the last heading opened. Rows need kPattern and operator lines kInstrument;
// 'order' and 'size' lines go back to kNone, so a row after them is refused until a new 'pattern'
// line.
enum class Section { kNone, kInstrument, kPattern };

struct Where {
  int line = 0, column = 0;
};

struct ParseState {
  std::vector<uint8_t> image = std::vector<uint8_t>(kImageCapacity, 0);
  // Where the text set each non-zero byte; it grows as far as the last one,
  // so a short text does not pay for the whole image.
  std::vector<Where> given;
  int line = 0;
  Section section = Section::kNone;
  int instrument = -1, pattern = -1;
  // These three concern the current instrument only; InstrumentLine clears them.
  bool carrier_seen = false, modulator_seen = false, channel_fields_seen = false;
  // In these tables 0 means not given yet, and another value is the line to name in the message
  // about a repeat.
  std::vector<int> instrument_line = std::vector<int>(kInstrumentCount, 0);
  std::vector<int> pattern_line = std::vector<int>(kMaxPattern + 1, 0);
  std::vector<int> row_line = std::vector<int>(kRows, 0);
  int highest_pattern = -1;
  Where highest_pattern_at;
  // Runs on across 'order' lines, so a second one continues the list.
  size_t order_entries = 0;
  std::optional<size_t> size;
  Where size_at;
};

[[noreturn]] void Fail(const ParseState& s, int column, const std::string& message) {
  throw Failure{NotationError{s.line, column, message}};
}

// A token as a message shows it: cut short, control bytes as \xNN.
std::string Quote(std::string_view text) { return "'" + PrintableToken(text) + "'"; }

// What a byte is to the tokenizer: part of a word, white space (as
// isspace has it in the C locale), a token of its own, or the start of a
// comment. One table look-up a byte instead of four comparisons and a call.
enum CharKind : uint8_t { kWordChar, kSpaceChar, kSingleChar, kCommentChar };
constexpr std::array<uint8_t, 256> kCharKind = [] {
  std::array<uint8_t, 256> kind{};
  for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) kind[static_cast<unsigned char>(c)] = kSpaceChar;
  kind['|'] = kind['='] = kSingleChar;
  kind[';'] = kCommentChar;
  return kind;
}();

// Fills tokens (kept from line to line, so its storage is reused).
void Tokenize(std::string_view line, std::vector<Token>& tokens) {
  tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    const uint8_t kind = kCharKind[static_cast<unsigned char>(line[i])];
    if (kind == kCommentChar) break;
    if (kind == kSpaceChar) {
      ++i;
      continue;
    }
    const size_t start = i++;
    // '|' and '=' stay one byte long, so 'level=5' becomes three tokens, just as 'level = 5' does.
    if (kind == kWordChar)
      while (i < line.size() && kCharKind[static_cast<unsigned char>(line[i])] == kWordChar) ++i;
    tokens.push_back({line.substr(start, i - start), static_cast<int>(start) + 1});
  }
}

std::string Lower(std::string_view text) {
  std::string low(text);
  for (char& ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return low;
}

// Decimal, or hexadecimal written 0x1F or $1F.
std::optional<long> Number(std::string_view text) {
  int base = 10;
  // A bare '0x' or '$' is not taken as a prefix, so it goes on as decimal and fails at its 'x' or
  // '$'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  } else if (text.size() > 1 && text[0] == '$') {
    text.remove_prefix(1);
    base = 16;
  }
  // At most six digits, leading zeros included, keep the value to 0xFFFFFF, so a 32-bit long
  // cannot overflow. Signs are not digits, so '-1' is refused.
  if (text.empty() || text.size() > 6) return std::nullopt;
  long value = 0;
  for (char ch : text) {
    int digit;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    else return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

long NumberIn(const ParseState& s, const Token& t, long low, long high, const std::string& what) {
  const std::optional<long> value = Number(t.text);
  if (!value || *value < low || *value > high)
    Fail(s, t.column,
         "expected " + what + " " + std::to_string(low) + "-" + std::to_string(high) +
             ", found " + Quote(t.text));
  return *value;
}

const Token& Next(const ParseState& s, const std::vector<Token>& tokens, size_t i,
                  int column_after, const std::string& expected) {
  if (i >= tokens.size()) Fail(s, column_after, "expected " + expected + " at the end of the line");
  return tokens[i];
}

int EndColumn(const Token& t) { return t.column + static_cast<int>(t.text.size()); }

// Parsed bytes reach the image through here, so that given stays in step with it. A byte that ends
// up 0 loses its position, because Finish lets zeros lie beyond the file's size.
void SetByte(ParseState& s, size_t offset, uint8_t value, int column) {
  s.image[offset] = value;
  if (value) {
    if (offset >= s.given.size()) s.given.resize(offset + 1);
    s.given[offset] = Where{s.line, column};
  } else if (offset < s.given.size()) {
    s.given[offset] = Where{};
  }
}

void ExpectEnd(const ParseState& s, const std::vector<Token>& tokens, size_t i) {
  if (i < tokens.size()) Fail(s, tokens[i].column, "expected the end of the line, found " + Quote(tokens[i].text));
}

// --- instruments -----------------------------------------------------------

std::string FieldList(bool per_operator) {
  std::string list;
  for (const InstrumentField& f : kInstrumentFields) {
    if (f.per_operator != per_operator) continue;
    if (!list.empty()) list += ", ";
    list += f.name;
  }
  return list;
}

// Reads name=value pairs from tokens[i] on into the instrument's record; which
// is 0 for the carrier, 1 for the modulator, -1 for the channel fields.
void Fields(ParseState& s, const std::vector<Token>& tokens, size_t i, int which) {
  // An operator line sees only operator fields and an instrument line only the others, so
  // 'feedback' under 'carrier' is an unknown name.
  const bool per_operator = which >= 0;
  uint32_t seen = 0;  // by index in kInstrumentFields
  static_assert(std::size(kInstrumentFields) <= 32);
  const size_t record = kInstrumentBytes * s.instrument;
  while (i < tokens.size()) {
    const Token& name = tokens[i];
    const std::string key = Lower(name.text);
    const InstrumentField* field = nullptr;
    for (const InstrumentField& f : kInstrumentFields)
      if (f.per_operator == per_operator && key == f.name) field = &f;
    if (!field) {
      std::string where = per_operator ? "an operator field (" : "an instrument field (";
      if (!per_operator && key != "modulator" && key != "carrier")
        where = "'modulator', 'carrier' or an instrument field (";
      Fail(s, name.column, "expected " + where + FieldList(per_operator) + "), found " + Quote(name.text));
    }
    const uint32_t bit = 1u << (field - kInstrumentFields);
    if (seen & bit) Fail(s, name.column, Quote(name.text) + " is given twice");
    seen |= bit;
    // The messages are made only on a mistake: this runs for every field.
    if (i + 1 >= tokens.size())
      Fail(s, EndColumn(name), "expected '=' after " + Quote(name.text) + " at the end of the line");
    const Token& eq = tokens[i + 1];
    if (eq.text != "=") Fail(s, eq.column, "expected '=' after " + Quote(name.text) + ", found " + Quote(eq.text));
    if (i + 2 >= tokens.size())
      Fail(s, EndColumn(eq), "expected a value for " + Quote(name.text) + " at the end of the line");
    const Token& value = tokens[i + 2];
    // In each accepted case v is below 1 << bits, so the shift below cannot reach a neighbouring
    // field. The last branch calls NumberIn only with text it must refuse, to get its message.
    long v = 0;
    if (key == "connection" && Lower(value.text) == "fm") v = 0;
    else if (key == "connection" && Lower(value.text) == "add") v = 1;
    else if (key == "connection") Fail(s, value.column, "expected 'fm' or 'add' for 'connection', found " + Quote(value.text));
    else if (const std::optional<long> n = Number(value.text); n && *n >= 0 && *n < (1L << field->bits)) v = *n;
    else NumberIn(s, value, 0, (1L << field->bits) - 1, "a value for " + Quote(name.text) + " of");
    const size_t at = record + field->byte + (which > 0 ? 1 : 0);
    // Fields share bytes, so only this field's bits are replaced. For attack=9, shift 4 and 4 bits
    // give the mask 0xF0; a byte 0x03 that already holds decay=3 becomes 0x93.
    const uint8_t mask = static_cast<uint8_t>(((1u << field->bits) - 1) << field->shift);
    const uint8_t byte = static_cast<uint8_t>((s.image[at] & ~mask) | (v << field->shift));
    SetByte(s, at, byte, name.column);
    i += 3;
  }
}

void InstrumentLine(ParseState& s, const std::vector<Token>& tokens) {
  const Token& number = Next(s, tokens, 1, EndColumn(tokens[0]), "an instrument number 0-127");
  const int n = static_cast<int>(NumberIn(s, number, 0, kInstrumentCount - 1, "an instrument number"));
  if (s.instrument_line[n])
    Fail(s, number.column, "instrument " + std::to_string(n) + " is already given on line " +
                               std::to_string(s.instrument_line[n]));
  s.instrument_line[n] = s.line;
  s.section = Section::kInstrument;
  s.instrument = n;
  s.carrier_seen = s.modulator_seen = s.channel_fields_seen = false;
  // Fields on the heading line use up the instrument's one line of channel fields; Line refuses a
  // second.
  if (tokens.size() > 2) {
    s.channel_fields_seen = true;
    Fields(s, tokens, 2, -1);
  }
}

void OperatorLine(ParseState& s, const std::vector<Token>& tokens, int which) {
  if (s.section != Section::kInstrument)
    Fail(s, tokens[0].column, Quote(tokens[0].text) + " belongs under an 'instrument N' line");
  bool& seen = which == 0 ? s.carrier_seen : s.modulator_seen;
  if (seen) Fail(s, tokens[0].column, "instrument " + std::to_string(s.instrument) + " already has a " + Quote(Lower(tokens[0].text)) + " line");
  // Set even if no fields follow: a bare 'carrier' counts as the line and leaves its bytes 0.
  seen = true;
  Fields(s, tokens, 1, which);
}

// --- order list --------------------------------------------------------------

void OrderLine(ParseState& s, const std::vector<Token>& tokens) {
  s.section = Section::kNone;
  for (size_t i = 1; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    // Checked before the byte is stored, so the list cannot run past its 51 entries.
    if (s.order_entries == kOrderLength)
      Fail(s, t.column, "the order list holds 51 entries (positions 0-50); found a 52nd");
    long entry;
    const std::string text = Lower(t.text);
    if (text == "restart") {
      entry = 0xFF;
    } else if (text[0] == '>') {
      // The target may be joined to the '>' or stand apart: '>5' is one token and '> 5' two. The
      // second form advances i, so the number is not read again as a pattern.
      Token target = t;
      if (text.size() == 1) {
        target = Next(s, tokens, ++i, EndColumn(t), "a jump target position after '>'");
      } else {
        target.text = t.text.substr(1);
        target.column = t.column + 1;
      }
      entry = kJumpEntry + NumberIn(s, target, 0, 127, "a jump target position");
    } else if (Number(text)) {
      // Number has already accepted the text, so a failure here is one of range and gets the range
      // message. The pattern need not appear in the text.
      entry = NumberIn(s, t, 0, 127, "a pattern number");
    } else {
      Fail(s, t.column, "expected a pattern number, a jump '>N' or 'restart', found " + Quote(t.text));
    }
    SetByte(s, kOrderBase + s.order_entries++, static_cast<uint8_t>(entry), t.column);
  }
}

// --- patterns --------------------------------------------------------------

void PatternLine(ParseState& s, const std::vector<Token>& tokens) {
  const Token& number = Next(s, tokens, 1, EndColumn(tokens[0]), "a pattern number 0-55");
  const int p = static_cast<int>(NumberIn(s, number, 0, kMaxPattern, "a pattern number"));
  ExpectEnd(s, tokens, 2);
  if (s.pattern_line[p])
    Fail(s, number.column, "pattern " + std::to_string(p) + " is already given on line " +
                               std::to_string(s.pattern_line[p]));
  s.pattern_line[p] = s.line;
  s.section = Section::kPattern;
  s.pattern = p;
  std::fill(s.row_line.begin(), s.row_line.end(), 0);
  // Patterns may come in any order, so the highest number, not the last, sets the size. Its place
  // is kept for the message in Finish.
  if (p > s.highest_pattern) {
    s.highest_pattern = p;
    s.highest_pattern_at = {s.line, number.column};
  }
}

// Has to accept just the forms that CellTokens can decode, whose last branch uses the result of
// NoteFromName unchecked.
bool IsNoteToken(std::string_view text) {
  const std::string low = Lower(text);
  return low == "---" || low == "off" || low == "ins" || NoteFromName(text) ||
         (low.size() == 3 && low[0] == 'n' && std::isxdigit(static_cast<unsigned char>(low[1])) &&
          std::isxdigit(static_cast<unsigned char>(low[2])));
}

// Callers have checked for two hex digits; on other text stoi could throw something that
// ParseNotation does not catch.
uint8_t Hex2(const std::string& digits) { return static_cast<uint8_t>(std::stoi(digits, nullptr, 16)); }

constexpr const char* kEffectHelp = "'...', brk, up1-up16, dn1-dn16, car/mod/lev 0-60, spd1-spd16 or xHH";

// The effect byte of a token; for a token that is no effect at all the
// message names what the cell could have held.
uint8_t Effect(const ParseState& s, const Token& t, bool note_allowed) {
  const std::string low = Lower(t.text);
  if (low == "...") return 0x00;
  if (low == "brk") return 0x01;
  if (low.size() == 3 && low[0] == 'x' && std::isxdigit(static_cast<unsigned char>(low[1])) &&
      std::isxdigit(static_cast<unsigned char>(low[2])))
    return Hex2(low.substr(1));
  struct Named {
    const char* name;
    uint8_t code;
    bool level;  // argument is a level 0-60 in steps of 4, else an amount 1-16
  };
  constexpr Named kNamed[] = {{"up", 0x10, false}, {"dn", 0x20, false}, {"car", 0xA0, true},
                              {"mod", 0xB0, true}, {"lev", 0xC0, true}, {"spd", 0xF0, false}};
  for (const Named& n : kNamed) {
    const std::string_view name = n.name;
    // Once the prefix matches, the loop returns or fails, so 'up99' gets the message about 'up'
    // rather than the general one.
    if (low.compare(0, name.size(), name) != 0) continue;
    const std::string argument = low.substr(name.size());
    const std::optional<long> v = argument.empty() || !std::isdigit(static_cast<unsigned char>(argument[0]))
                                      ? std::nullopt : Number(argument);
    if (n.level) {
      if (!v || *v > 60 || *v % 4 != 0)
        Fail(s, t.column, "expected a level 0-60 in steps of 4 after '" + std::string(name) + "', found " + Quote(t.text));
      // The low four bits hold the level in steps of 4: 'car20' is 0xA0 | 5 = 0xA5, and 60 gives
      // 15, the largest value that fits.
      return static_cast<uint8_t>(n.code | (*v / 4));
    }
    if (!v || *v < 1 || *v > 16)
      Fail(s, t.column, "expected " + std::string(name) + "1-" + std::string(name) + "16, found " + Quote(t.text));
    // Amounts are stored less one, so that 16 fits in four bits: 'up4' is 0x10 | 3 = 0x13, and
    // 'up16' is 0x1F.
    return static_cast<uint8_t>(n.code | (*v - 1));
  }
  Fail(s, t.column, std::string(note_allowed ? "expected a note (C-4, C#4, Db4, off, ---), 'ins N' or an effect (" : "expected an effect (") +
                        kEffectHelp + "), found " + Quote(t.text));
}

// One cell's tokens [begin, end): a note part and an effect, either optional,
// or 'ins N'.
void CellTokens(ParseState& s, const std::vector<Token>& tokens, size_t begin, size_t end,
                size_t offset, int bar_column) {
  // An empty cell keeps both zeros and is stored like the others, with the same result as '---'
  // and '...'.
  uint8_t note = 0, second = 0;
  size_t i = begin;
  int column = bar_column;
  if (i < end && IsNoteToken(tokens[i].text)) {
    const Token& t = tokens[i++];
    column = t.column;
    const std::string low = Lower(t.text);
    if (low == "---") note = 0x00;
    else if (low == "off") note = kKeyOff;
    else if (low == "ins") note = kInstrumentChange;
    else if (low[0] == 'n') note = Hex2(low.substr(1));
    else note = *NoteFromName(t.text);
    // Tests the byte and not the word, so an nHH with the same value also takes an instrument
    // number instead of an effect.
    if (note == kInstrumentChange) {
      if (i >= end) Fail(s, EndColumn(t), "expected an instrument number 0-127 after 'ins'");
      // The whole byte range is taken, because the writer prints this byte as a plain number
      // whatever its value.
      second = static_cast<uint8_t>(NumberIn(s, tokens[i++], 0, 255, "an instrument number"));
    } else if (i < end) {
      second = Effect(s, tokens[i++], false);
    }
  } else if (i < end) {
    column = tokens[i].column;
    second = Effect(s, tokens[i++], true);
  }
  if (i < end) Fail(s, tokens[i].column, "expected '|' or the end of the line after the cell, found " + Quote(tokens[i].text));
  SetByte(s, offset, note, column);
  SetByte(s, offset + 1, second, column);
}

void RowLine(ParseState& s, const std::vector<Token>& tokens) {
  if (s.section != Section::kPattern)
    Fail(s, tokens[0].column, "a row belongs under a 'pattern N' line");
  const int row = static_cast<int>(NumberIn(s, tokens[0], 0, kRows - 1, "a row number"));
  if (s.row_line[row])
    Fail(s, tokens[0].column, "row " + std::to_string(row) + " of pattern " + std::to_string(s.pattern) +
                                  " is already given on line " + std::to_string(s.row_line[row]));
  s.row_line[row] = s.line;
  if (tokens.size() < 2 || tokens[1].text != "|")
    Fail(s, tokens.size() < 2 ? EndColumn(tokens[0]) : tokens[1].column,
         "expected '|' after the row number");
  // A cell takes two bytes, note first. Counting from 0, pattern 2, row 0, channel 3 lies at 1587
  // + 2 * 1152 + 2 * 3 = 3897.
  const size_t row_offset = kPatternBase + kPatternBytes * s.pattern + kRowBytes * row;
  size_t i = 1;
  // At the top of each pass tokens[i] is a '|', and the cell reaches to the next one or the line's
  // end. Channels after the last cell given stay 0.
  for (int channel = 0; i < tokens.size(); ++channel) {
    const int bar_column = tokens[i].column;
    size_t end = i + 1;
    while (end < tokens.size() && tokens[end].text != "|") ++end;
    if (channel == kChannels) {
      if (i + 1 == tokens.size()) break;  // a closing '|' after the ninth cell ends the row
      Fail(s, bar_column, "a row has 9 channels; found a 10th cell");
    }
    CellTokens(s, tokens, i + 1, end, row_offset + 2 * channel, bar_column);
    i = end;
  }
}

// --- file --------------------------------------------------------------------

void SizeLine(ParseState& s, const std::vector<Token>& tokens) {
  if (s.size) Fail(s, tokens[0].column, "'size' is already given on line " + std::to_string(s.size_at.line));
  const Token& number = Next(s, tokens, 1, EndColumn(tokens[0]), "the file size in bytes");
  // Only noted here: the line may come before or after the data, so the check against it waits for
  // Finish.
  s.size = static_cast<size_t>(NumberIn(s, number, 0, kLargestModule, "a file size of"));
  s.size_at = {s.line, number.column};
  ExpectEnd(s, tokens, 2);
  s.section = Section::kNone;
}

void Line(ParseState& s, const std::vector<Token>& tokens) {
  const std::string word = Lower(tokens[0].text);
  if (word == "instrument") return InstrumentLine(s, tokens);
  if (word == "carrier") return OperatorLine(s, tokens, 0);
  if (word == "modulator") return OperatorLine(s, tokens, 1);
  if (word == "order") return OrderLine(s, tokens);
  if (word == "pattern") return PatternLine(s, tokens);
  if (word == "size") return SizeLine(s, tokens);
  if (std::isdigit(static_cast<unsigned char>(word[0]))) return RowLine(s, tokens);
  // A line of channel fields has no keyword, so only the '=' in second place tells it from an
  // unknown word. The writer uses this form.
  if (s.section == Section::kInstrument && tokens.size() > 1 && tokens[1].text == "=") {
    if (s.channel_fields_seen)
      Fail(s, tokens[0].column, "instrument " + std::to_string(s.instrument) + " already has a line of instrument fields");
    s.channel_fields_seen = true;
    return Fields(s, tokens, 0, -1);
  }
  std::string expected = "'instrument', 'order', 'pattern', 'size'";
  if (s.section == Section::kInstrument) expected += ", 'modulator', 'carrier', instrument fields";
  if (s.section == Section::kPattern) expected += " or a row number";
  Fail(s, tokens[0].column, "expected " + expected + ", found " + Quote(tokens[0].text));
}

void Finish(ParseState& s, std::vector<uint8_t>* module) {
  // Highest pattern 2 gives 1587 + 3 * 1152 = 5043. Without patterns, -1 + 1 = 0 leaves 1587.
  const size_t natural = kPatternBase + kPatternBytes * static_cast<size_t>(s.highest_pattern + 1);
  const size_t size = s.size.value_or(natural);
  // SizeLine has already bounded a given size, so only a computed one can fail here: pattern 55
  // makes 66,099 bytes, while 54 makes 64,947.
  if (size > kLargestModule) {
    s.line = s.highest_pattern_at.line;
    Fail(s, s.highest_pattern_at.column,
         "pattern " + std::to_string(s.highest_pattern) + " makes the module " + std::to_string(natural) +
             " bytes long; a module holds at most 65,535 bytes (patterns 0-54, or a partial "
             "pattern 55 with 'size')");
  }
  // Bytes beyond a given size are dropped if they are 0, but a non-zero one is an error at the
  // place that set it. Without 'size' there are none, since the computed size covers the highest
  // pattern.
  for (size_t at = size; at < s.given.size(); ++at) {
    if (s.given[at].line == 0) continue;
    s.line = s.given[at].line;
    Fail(s, s.given[at].column,
         "this lies at byte " + std::to_string(at) + ", beyond the file's 'size " + std::to_string(size) +
             "' (line " + std::to_string(s.size_at.line) + ")");
  }
  // Shortens the image to the file's size. The caller's module is written only after the checks
  // above, so a failed parse leaves it as it was.
  s.image.resize(size);
  *module = std::move(s.image);
}

}  // namespace

// Gives true with the image in *module, or false with the first mistake in *error. Lines are read
// one at a time into the shared state; checks that need the whole text wait for Finish.
bool ParseNotation(const std::string& text, std::vector<uint8_t>* module, NotationError* error) {
  ParseState s;
  std::vector<Token> tokens;
  // Entries the text leaves out restart the song.
  std::fill(s.image.begin() + kOrderBase, s.image.begin() + kOrderBase + kOrderLength, 0xFF);
  try {
    size_t start = 0;
    // The <= gives an empty text one pass as an empty line. After a last line without a newline,
    // end + 1 lies beyond the size and stops the loop.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      ++s.line;
      std::string_view line(text.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      Tokenize(line, tokens);
      // Blank and comment lines leave the section as it is, so they may stand between a pattern's
      // rows.
      if (!tokens.empty()) Line(s, tokens);
      start = end + 1;
    }
    Finish(s, module);
  } catch (const Failure& f) {
    *error = f.error;
    return false;
  }
  return true;
}
