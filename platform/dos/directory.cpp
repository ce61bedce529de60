// Current drive and directory: drive C: is the POSIX root, so the current
// directory /home/user/music reads "C:\home\user\music" and "C:\" is /.
// Setting accepts such a path (the drive may be left out, and a relative path
// starts from the current directory); another drive gives 15 (invalid drive),
// a missing directory 3 and one that may not be entered 5.
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/paths.h"

namespace platform::dos {

std::string GetCurrentDirectory() {
  std::string path(256, '\0');
  while (getcwd(path.data(), path.size()) == nullptr) {
    // A directory removed while current has no path any more; "C:." names it
    // still, so that setting it back stays where the program is.
    if (errno != ERANGE) return "C:.";
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  for (char& ch : path)
    if (ch == '/') ch = '\\';
  return "C:" + path;
}

int SetCurrentDirectory(std::string_view path) {
  if (path.empty()) return kPathNotFound;
  std::string posix;
  if (!ToPosixPath(path, posix)) return kInvalidDrive;
  posix = ResolveCaseBlind(posix);
  if (chdir(posix.c_str()) != 0) {
    int error = ErrorForErrno(errno, posix);
    return error == kFileNotFound ? kPathNotFound : error;
  }
  return 0;
}

}  // namespace platform::dos
