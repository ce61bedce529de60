/*
 * Turns DOS paths into POSIX ones and failures back into DOS error codes for the file, directory,
 * search and program services. A caller first runs ToPosixPath, which works on the text alone,
 * then ResolveCaseBlind, which looks at the disk for the real spelling. If the system call on that
 * result fails, ErrorForErrno takes its errno and the same path.
 */
#include "platform/dos/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform::dos {

char UpperAscii(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 0x20) : ch; }

bool CaseBlindEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// Bytes break the tie between names equal but for case, so "README" sorts before "Readme" and only
// identical names compare equal.
bool CaseBlindLess(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    auto ua = static_cast<unsigned char>(UpperAscii(a[i]));
    auto ub = static_cast<unsigned char>(UpperAscii(b[i]));
    if (ua != ub) return ua < ub;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// "C:music" is not full: with the drive removed it starts at a name.
bool IsFullPath(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  return !path.empty() && (path[0] == '\\' || path[0] == '/');
}

// "C:\" becomes "/", while a bare "C:" becomes "." (the current directory). On false, posix is
// left untouched.
bool ToPosixPath(std::string_view dos_path, std::string& posix) {
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    if (UpperAscii(dos_path[0]) != 'C') return false;
    dos_path.remove_prefix(2);
  }
  posix.assign(dos_path);
  for (char& ch : posix)
    if (ch == '\\') ch = '/';
  if (posix.empty()) posix = ".";
  return true;
}

namespace {

// lstat, so a dangling link counts as existing and keeps its exact name.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The case-blind match of name in directory dir, the first in listing order.
bool FindCaseBlind(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    std::string candidate = e->d_name;
    if (CaseBlindEqual(candidate, name) && (!any || CaseBlindLess(candidate, found))) {
      found = candidate;
      any = true;
    }
  }
  closedir(d);
  return any;
}

}  // namespace

// An exact match wins; otherwise each component is looked up in the directory resolved so far. One
// without a match stays as spelled, leaving the caller's system call to report the error.
std::string ResolveCaseBlind(const std::string& posix) {
  if (Exists(posix)) return posix;
  std::string resolved;
  size_t pos = 0;
  if (!posix.empty() && posix[0] == '/') {
    resolved = "/";
    pos = 1;
  }
  while (pos <= posix.size()) {
    size_t slash = posix.find('/', pos);
    if (slash == std::string::npos) slash = posix.size();
    std::string part = posix.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty()) continue;
    std::string dir = resolved;
    std::string candidate = dir + part;
    if (part != "." && part != ".." && !Exists(candidate)) {
      std::string found;
      if (FindCaseBlind(dir, part, found)) candidate = dir + found;
    }
    resolved = candidate;
    // The slash lets the next component be appended directly.
    if (slash < posix.size()) resolved += '/';
  }
  return resolved.empty() ? posix : resolved;
}

int ErrorForErrno(int error, const std::string& posix) {
  switch (error) {
    // For "/nosuch/file" the parent "/nosuch" is missing, giving kPathNotFound; for "/file" the
    // root exists, giving kFileNotFound.
    case ENOENT: {
      size_t slash = posix.rfind('/');
      if (slash == std::string::npos) return kFileNotFound;
      std::string parent = slash == 0 ? "/" : posix.substr(0, slash);
      struct stat st;
      return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kFileNotFound : kPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    default:
      return kAccessDenied;
  }
}

}  // namespace platform::dos
