#include "tools/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "song/song_scan.h"

namespace {

bool Read(const std::string& path, size_t limit, bool whole, InputFile* file, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block the open
  if (fd < 0) {
    *error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) st.st_mode = 0;
  if (!S_ISREG(st.st_mode)) {
    *error = "cannot read '" + path + "': " + (S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
    close(fd);
    return false;
  }
  file->path = path;
  file->size = static_cast<uint64_t>(st.st_size);
  file->id = {st.st_dev, st.st_ino};
  if (whole && file->size > limit) {
    *error = "'" + path + "' is " + std::to_string(st.st_size) + " bytes; at most " + std::to_string(limit) +
             " are accepted";
    close(fd);
    return false;
  }
  file->bytes.assign(static_cast<size_t>(std::min<uint64_t>(file->size, limit)), 0);
  size_t done = 0;
  while (done < file->bytes.size()) {
    const ssize_t n = read(fd, file->bytes.data() + done, file->bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read '" + path + "': " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  file->bytes.resize(done);
  close(fd);
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, size_t limit, InputFile* file, std::string* error) {
  return Read(path, limit, true, file, error);
}

bool ReadFileStart(const std::string& path, size_t limit, InputFile* file, std::string* error) {
  return Read(path, limit, false, file, error);
}

bool LoadModuleFile(const std::string& path, InputFile* module, std::string* error) {
  if (!Read(path, kLargestModule, false, module, error)) return false;
  if (module->size <= kLargestModule) return true;
  *error = "'" + path + "' is too large for an HSC module (" + std::to_string(module->size) + " bytes; at most " +
           std::to_string(kLargestModule) + ")";
  return false;
}
