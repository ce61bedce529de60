/*
 * Turns the text of a register schedule into a list of writes and plays that list on the chip.
 * ParseSchedule splits each line into tokens, checks the numbers, and hands over a Schedule only
 * when the whole text is good. It guarantees writes in ascending sample order, which PlaySchedule
 * needs because it walks them once with a single index. Playing alternates between making the
 * writes that are due and rendering up to the next one.
 */
#include "tools/chip_schedule.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

// Returns false so that a caller can report and leave in one statement.
bool Fail(size_t line, const std::string& what, std::string* error) {
  *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

// A number of `base` at p, all of the token; false if it is not one or is
// above `most`.
bool Number(const std::string& token, int base, uint64_t most, uint64_t* value) {
  // The largest 64-bit number has 20 decimal digits, so a longer token is refused, even one padded
  // with zeros.
  if (token.empty() || token.size() > 20) return false;
  // strtoull alone would accept a sign, leading blanks and "0x"; checking every character first
  // refuses "-1", which would wrap to a huge value, and "0x1F".
  for (char c : token)
    if (!(base == 10 ? std::isdigit(static_cast<unsigned char>(c)) : std::isxdigit(static_cast<unsigned char>(c))))
      return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(token.c_str(), &end, base);
  if (errno || *end || v > most) return false;
  *value = v;
  return true;
}

// '\r' counts as a separator, so files with CRLF line ends parse the same. Tokens are never empty,
// which lets the caller look at t[0][0].
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > at) tokens.push_back(line.substr(at, end - at));
    at = end;
  }
  return tokens;
}

}  // namespace

bool ParseSchedule(const std::string& text, Schedule* schedule, std::string* error) {
  Schedule s;
  bool have_length = false;
  size_t number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    const std::vector<std::string> t = Tokens(line);
    if (t.empty()) continue;
    if (t[0][0] == '#') {
      // The '#' must stand alone: "#nsamples 5" is one token and is passed over as a remark.
      if (t[0] == "#" && t.size() >= 2 && t[1] == "nsamples") {
        if (have_length) return Fail(number, "a second '# nsamples' line", error);
        if (t.size() != 3 || !Number(t[2], 10, kLongestSchedule, &s.samples) || s.samples == 0)
          return Fail(number, "'# nsamples' needs a length from 1 to " + std::to_string(kLongestSchedule), error);
        have_length = true;
      }
      continue;
    }
    if (!have_length) return Fail(number, "a write before the '# nsamples N' line", error);
    uint64_t sample, reg, value;
    if (t.size() != 3 || !Number(t[0], 10, kLongestSchedule, &sample) || !Number(t[1], 16, 0xFF, &reg) ||
        !Number(t[2], 16, 0xFF, &value))
      return Fail(number, "expected 'SAMPLE RR VV' (decimal sample, hex register and value)", error);
    // A write at the very end, sample N, is accepted, but PlaySchedule finishes on reaching N and
    // does not make it.
    if (sample > s.samples)
      return Fail(number, "write at sample " + std::to_string(sample) + ", after the end (" +
                              std::to_string(s.samples) + " samples)", error);
    // Equal sample numbers are allowed and keep their order in the text, so several registers can
    // be written in one sample period.
    if (!s.writes.empty() && sample < s.writes.back().sample)
      return Fail(number, "write at sample " + std::to_string(sample) + " comes after one at sample " +
                              std::to_string(s.writes.back().sample), error);
    s.writes.push_back({sample, static_cast<uint8_t>(reg), static_cast<uint8_t>(value)});
  }
  if (!have_length) {
    *error = "no '# nsamples N' line";
    return false;
  }
  *schedule = std::move(s);
  return true;
}

void PlaySchedule(const Schedule& schedule, opl2::Chip& chip,
                  const std::function<bool(const int32_t* dac, const int32_t* sum, size_t n)>& take) {
  constexpr size_t kPiece = 4096;
  int32_t dac[kPiece], sum[kPiece];
  chip.Reset();
  size_t next = 0;
  uint64_t done = 0;
  while (done < schedule.samples) {
    // Every write due by now is made before rendering, so it already affects sample `done`.
    while (next < schedule.writes.size() && schedule.writes[next].sample <= done) {
      chip.WriteRegisterAt(done, schedule.writes[next].reg, schedule.writes[next].value);
      ++next;
    }
    // A piece ends at the next write, at the buffer size or at the end, whichever is first. With
    // 10000 samples and one write at 5000 the pieces end at 4096, 5000, 9096 and 10000. Writes
    // still waiting lie beyond `done`, so a piece has at least one sample.
    uint64_t until = std::min<uint64_t>(schedule.samples, done + kPiece);
    if (next < schedule.writes.size()) until = std::min<uint64_t>(until, schedule.writes[next].sample);
    const size_t n = static_cast<size_t>(until - done);
    chip.RenderChip(dac, sum, n);
    if (!take(dac, sum, n)) return;
    done = until;
  }
}
