#include "tools/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace {

bool Read(const std::string& path, size_t limit, bool whole, std::vector<uint8_t>* data,
          uint64_t* size, std::string* error) {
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
  *size = static_cast<uint64_t>(st.st_size);
  if (whole && *size > limit) {
    *error = "'" + path + "' is " + std::to_string(st.st_size) + " bytes; at most " +
             std::to_string(limit) + " are accepted";
    close(fd);
    return false;
  }
  data->assign(static_cast<size_t>(std::min<uint64_t>(*size, limit)), 0);
  size_t done = 0;
  while (done < data->size()) {
    const ssize_t n = read(fd, data->data() + done, data->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read '" + path + "': " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  data->resize(done);
  close(fd);
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>* data,
                   std::string* error) {
  uint64_t size;
  return Read(path, limit, true, data, &size, error);
}

bool ReadFileStart(const std::string& path, size_t limit, std::vector<uint8_t>* data,
                   uint64_t* size, std::string* error) {
  return Read(path, limit, false, data, size, error);
}
