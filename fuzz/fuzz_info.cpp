// hsctool info on arbitrary bytes, as text and as JSON. Any readable file is
// described (exit 0); the JSON must be well formed whatever the bytes hold.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/seeds.h"
#include "fuzz/tool_run.h"
#include "tools/commands.h"

namespace {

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
  WriteSeeds(AsBytes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteFuzzFile("module.hsc", data, size);
  const ToolRun text = RunTool(RunInfo, {"info", path});
  Check(text.exit_code == 0 && !text.out.empty());
  const ToolRun json = RunTool(RunInfo, {"info", path, "--json"});
  Check(json.exit_code == 0 && JsonCheck(json.out).Whole());
  return 0;
}
