// Find first / find next over a POSIX directory.
//
// The pattern's last component is matched against whole names, case-blind:
// '*' stands for any run of characters (dots included), '?' for exactly one,
// and a trailing ".*" also matches a name with no extension, so "*.*" finds
// everything. As with DOS, ordinary files (read-only or not) are always
// found, and hidden entries (here: names starting with '.') and directories
// only when their attribute bit is in the search attribute. "." and ".." are
// not returned, nor entries that are neither files nor directories (devices,
// pipes, sockets, dangling links). Attributes reported: 10h directory,
// 02h hidden, 01h read-only (no write permission for the file's owner: a
// property of the file, as on DOS, whoever runs the search), 20h archive for
// every file. Matches come sorted by upper-case form, then bytes, and keep
// their whole names. No match gives 18 (no more files), a missing directory
// 3 (path not found).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/dos/dos.h"
#include "platform/dos/paths.h"

namespace platform::dos {
namespace {

constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;

bool Match(std::string_view pattern, std::string_view name) {
  // Iterative wildcard match with one point of return for the last '*'.
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool MatchDos(std::string_view pattern, std::string_view name) {
  if (Match(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return Match(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

// Attributes of an entry, or false when it is not to be reported at all.
bool Describe(const std::string& path, const std::string& name, uint8_t& attr, uint32_t& size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  attr = 0;
  size = 0;
  if (S_ISDIR(st.st_mode)) {
    attr = kDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attr = kArchive;
    size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  } else {
    return false;
  }
  if (name[0] == '.') attr |= kHidden;
  if ((st.st_mode & S_IWUSR) == 0) attr |= kReadOnly;
  return true;
}

bool Wanted(uint8_t attr, uint8_t mask) {
  if ((attr & kDirectory) && !(mask & kDirectory)) return false;
  if ((attr & kHidden) && !(mask & kHidden)) return false;
  return true;
}

std::string Join(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + '/' + name;
}

}  // namespace

int FindFirst(std::string_view pattern, uint8_t attr, SearchRec& rec) {
  rec.pending.clear();
  rec.name.clear();
  rec.attr = 0;
  rec.size = 0;
  rec.mask = attr;
  std::string posix;
  if (!ToPosixPath(pattern, posix)) return kPathNotFound;
  size_t slash = posix.rfind('/');
  std::string file_pattern = slash == std::string::npos ? posix : posix.substr(slash + 1);
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : posix.substr(0, slash);
  directory = ResolveCaseBlind(directory);
  DIR* d = opendir(directory.c_str());
  if (!d) return kPathNotFound;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || !MatchDos(file_pattern, name)) continue;
    uint8_t entry_attr;
    uint32_t size;
    if (Describe(Join(directory, name), name, entry_attr, size) && Wanted(entry_attr, attr))
      rec.pending.push_back(std::move(name));
  }
  closedir(d);
  // Sorted last first, so that FindNext takes from the back.
  std::sort(rec.pending.begin(), rec.pending.end(),
            [](const std::string& a, const std::string& b) { return CaseBlindLess(b, a); });
  rec.directory = directory;
  return FindNext(rec);
}

int FindNext(SearchRec& rec) {
  while (!rec.pending.empty()) {
    std::string name = std::move(rec.pending.back());
    rec.pending.pop_back();
    uint8_t attr;
    uint32_t size;
    // An entry removed or changed since the search began is passed over.
    if (!Describe(Join(rec.directory, name), name, attr, size) || !Wanted(attr, rec.mask)) continue;
    rec.name = std::move(name);
    rec.attr = attr;
    rec.size = size;
    return 0;
  }
  rec.name.clear();
  return kNoMoreFiles;
}

}  // namespace platform::dos
