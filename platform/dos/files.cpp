// Untyped files of the run time on POSIX descriptors, with I/O results.
//
// The I/O result works as with I/O checks off: a failing operation leaves its
// code pending, and while a code is pending every further file operation does
// nothing, until IOResult reads the code and clears it. Codes: the DOS error
// of the open (2 file not found, 3 path not found, 4 too many open files,
// 5 access denied), 100 for a read that got fewer bytes than asked (unless
// the caller takes the count read), 103 for an operation on a file that is
// not open, and 150 plus a critical-error code for a device failure (162:
// general failure).
//
// Files open for reading only, so a read-only file opens, and must be regular
// files: opening a directory, a device or a pipe is refused with 5. The open
// does not wait on a pipe with no writer (O_NONBLOCK until the type is known).
// The empty name is standard input, which Close leaves open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/dos/dos.h"
#include "platform/dos/paths.h"

namespace platform::dos {
namespace {

constexpr int kReadShort = 100;
constexpr int kFileNotOpen = 103;
constexpr int kGeneralFailure = 150 + 0x0C;

int pending_result = 0;

void Fail(int code) { pending_result = code; }

bool IsOpen(const File& file) { return file.fd >= 0; }

int OpenRegularReadOnly(const std::string& posix, int& error) {
  int fd = open(posix.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = ErrorForErrno(errno, posix);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = kAccessDenied;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

void Reset(File& file, std::string_view name, int record_size) {
  if (pending_result != 0) return;
  if (IsOpen(file) && !file.is_standard_input) close(file.fd);
  file.fd = -1;
  file.is_standard_input = false;
  file.record_size = record_size > 0 ? record_size : 128;
  if (name.empty()) {
    file.fd = STDIN_FILENO;
    file.is_standard_input = true;
    return;
  }
  std::string posix;
  if (!ToPosixPath(name, posix)) return Fail(kPathNotFound);
  int error = 0;
  int fd = OpenRegularReadOnly(ResolveCaseBlind(posix), error);
  if (fd < 0) return Fail(error);
  file.fd = fd;
}

int32_t FileSize(File& file) {
  if (pending_result != 0) return 0;
  if (!IsOpen(file)) {
    Fail(kFileNotOpen);
    return 0;
  }
  struct stat st;
  if (fstat(file.fd, &st) != 0) {
    Fail(kGeneralFailure);
    return 0;
  }
  if (!S_ISREG(st.st_mode)) return 0;
  long long records = static_cast<long long>(st.st_size) / file.record_size;
  return records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
}

void BlockRead(File& file, void* buffer, int32_t records, int32_t* records_read) {
  if (records_read != nullptr) *records_read = 0;
  if (pending_result != 0) return;
  if (!IsOpen(file)) return Fail(kFileNotOpen);
  if (records <= 0) return;
  size_t wanted = static_cast<size_t>(records) * static_cast<size_t>(file.record_size);
  auto* out = static_cast<char*>(buffer);
  size_t got = 0;
  while (got < wanted) {
    ssize_t n = read(file.fd, out + got, wanted - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(kGeneralFailure);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (records_read != nullptr) {
    *records_read = static_cast<int32_t>(got / static_cast<size_t>(file.record_size));
  } else if (got < wanted) {
    Fail(kReadShort);
  }
}

void Close(File& file) {
  if (pending_result != 0) return;
  if (!IsOpen(file)) return Fail(kFileNotOpen);
  int fd = file.fd;
  bool standard_input = file.is_standard_input;
  file.fd = -1;
  file.is_standard_input = false;
  if (!standard_input && close(fd) != 0 && errno != EINTR) Fail(kGeneralFailure);
}

int IOResult() {
  int result = pending_result;
  pending_result = 0;
  return result;
}

}  // namespace platform::dos
