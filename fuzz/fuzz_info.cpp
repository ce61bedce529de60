// hsctool info on arbitrary bytes, as text and as JSON. The first byte gives
// the length (0-15) of a file name taken from the bytes after it, which may
// hold any byte but '/' and NUL; the rest is the file. Any readable file is
// described (exit 0); the JSON must be well formed and UTF-8 whatever the
// name and bytes hold, and the text shows no control byte but the newline.
// A song that does not come round within kMostTicks is left out: info
// follows it through the same code, only for longer. So is a file that is a
// VGM file (fuzz_vgm_read's input, which info may refuse); one that only
// starts as one does (1F 8B, "Vgm ") is a module and is described.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/seeds.h"
#include "fuzz/tool_run.h"
#include "song/song_scan.h"
#include "tools/commands.h"
#include "tools/vgm/vgm_file.h"

namespace {

constexpr uint64_t kMostTicks = 2000;

void Check(bool ok) {
  if (!ok) std::abort();
}

// A JSON text: one value, then only white space. Strings hold no raw control
// character and only the escapes JSON has.
class JsonCheck {
 public:
  explicit JsonCheck(const std::string& t) : t_(t) {}
  bool Whole() {
    if (!Value()) return false;
    Space();
    return at_ == t_.size();
  }

 private:
  void Space() {
    while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\n' || t_[at_] == '\t' || t_[at_] == '\r')) ++at_;
  }
  bool Eat(char c) {
    Space();
    if (at_ < t_.size() && t_[at_] == c) return ++at_, true;
    return false;
  }
  bool String() {
    if (!Eat('"')) return false;
    while (at_ < t_.size()) {
      const unsigned char c = t_[at_++];
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c >= 0x80 && !Utf8(c)) return false;
      if (c != '\\') continue;
      if (at_ >= t_.size()) return false;
      const char e = t_[at_++];
      if (e == 'u') {
        for (int i = 0; i < 4; ++i)
          if (at_ >= t_.size() || !std::isxdigit(static_cast<unsigned char>(t_[at_++]))) return false;
      } else if (!std::strchr("\"\\/bfnrt", e)) {
        return false;
      }
    }
    return false;
  }
  // The rest of a UTF-8 sequence that began with c.
  bool Utf8(unsigned char c) {
    const int n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0) return false;
    for (int k = 0; k < n; ++k)
      if (at_ >= t_.size() || (static_cast<unsigned char>(t_[at_++]) & 0xC0) != 0x80) return false;
    return true;
  }
  bool Number() {
    Space();
    const size_t start = at_;
    if (at_ < t_.size() && t_[at_] == '-') ++at_;
    while (at_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[at_])) || std::strchr(".eE+-", t_[at_]))) ++at_;
    return at_ > start;
  }
  bool Word(const char* w) {
    Space();
    const size_t n = std::strlen(w);
    if (t_.compare(at_, n, w) != 0) return false;
    at_ += n;
    return true;
  }
  bool Value() {
    if (++depth_ > 64) return false;
    Space();
    bool ok;
    if (at_ >= t_.size()) ok = false;
    else if (t_[at_] == '{') ok = Members('}', true);
    else if (t_[at_] == '[') ok = Members(']', false);
    else if (t_[at_] == '"') ok = String();
    else if (t_[at_] == 't') ok = Word("true");
    else if (t_[at_] == 'f') ok = Word("false");
    else if (t_[at_] == 'n') ok = Word("null");
    else ok = Number();
    --depth_;
    return ok;
  }
  bool Members(char close, bool object) {
    ++at_;
    if (Eat(close)) return true;
    do {
      if (object && (!String() || !Eat(':'))) return false;
      if (!Value()) return false;
    } while (Eat(','));
    return Eat(close);
  }
  const std::string& t_;
  size_t at_ = 0;
  int depth_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteSeeds([](const std::vector<uint8_t>& m) { return std::string(1, '\0') + AsBytes(m); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name = "m";
  size_t at = 0;
  if (size > 0) {
    const size_t n = std::min<size_t>(data[0] % 16, size - 1);
    for (size_t i = 1; i <= n; ++i) name += data[i] == '/' || data[i] == 0 ? '_' : static_cast<char>(data[i]);
    at = 1 + n;
  }
  if (!ScanSong(data + at, size - at, kMostTicks).loops) return -1;
  VgmImage vgm;
  std::string why;
  if (FindVgm(std::vector<uint8_t>(data + at, data + size), &vgm, &why)) return -1;
  const std::string path = WriteFuzzFile(name + ".hsc", data + at, size - at);
  const ToolRun text = RunTool(RunInfo, {"info", path});
  Check(text.exit_code == 0 && !text.out.empty());
  for (unsigned char c : text.out) Check((c >= 0x20 && c != 0x7F) || c == '\n');
  const ToolRun json = RunTool(RunInfo, {"info", path, "--json"});
  Check(json.exit_code == 0 && JsonCheck(json.out).Whole());
  std::remove(path.c_str());
  return 0;
}
