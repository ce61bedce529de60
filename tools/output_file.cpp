/*
 * Writes a file under a temporary name and puts it in place only when complete. The constructor
 * picks a temporary beside the target or, for a device or pipe, the target itself, and leaves an
 * open descriptor or an error. Write fills that descriptor, and Commit must come last: without it
 * the destructor deletes the temporary. The first error is kept, and after it Write and Commit
 * return false.
 */
#include "tools/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t NewFileMode() {
  // umask can be read only by setting it, so the old value is put back at once. A mask of 022
  // gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& target) : target_(target) {
  if (target.empty()) {
    error_ = "no output file named";
    return;
  }
  struct stat st;
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error_ = "cannot write '" + target + "': it is a folder";
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      direct_ = true;
      fd_ = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) SetError("cannot open", errno);
      return;
    }
    struct stat lst;
    // rename would replace the link itself, so the target becomes the link's destination, and the
    // temporary goes in that folder.
    if (lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      char resolved[PATH_MAX];
      if (realpath(target.c_str(), resolved)) target_ = resolved;
    }
  }
  const std::string folder = FolderOf(target_);
  struct stat fst;
  if (stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)) {
    error_ = "cannot write '" + target + "': folder '" + folder + "' does not exist";
    return;
  }
  const size_t slash = target_.find_last_of('/');
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string pattern = (folder == "/" ? "" : folder) + "/." + name + ".XXXXXX";
  // mkstemp fills in the X's in place, so it needs a writable buffer ending in NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd_ = mkstemp(buffer.data());
  if (fd_ < 0) {
    SetError("cannot create a file in folder '" + folder + "' for", errno);
    return;
  }
  temp_ = buffer.data();
  // mkstemp opens the file to its owner only, so the old file's permissions, or the usual ones for
  // a new file, are set here.
  const mode_t mode = stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
  fchmod(fd_, mode);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

void OutputFile::SetError(const std::string& what, int err) {
  if (error_.empty()) error_ = what + " '" + target_ + "': " + std::strerror(err);
}

void OutputFile::Fail(const std::string& what) {
  if (error_.empty()) error_ = "cannot write '" + target_ + "': " + what;
}

bool OutputFile::Write(const void* data, size_t n) {
  if (!Ok() || fd_ < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t done = write(fd_, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      SetError("cannot write", errno);
      return false;
    }
    if (done == 0) {
      SetError("cannot write", ENOSPC);
      return false;
    }
    p += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

bool OutputFile::Commit() {
  if (committed_) return Ok();
  if (fd_ < 0) {
    if (Ok()) error_ = "cannot write '" + target_ + "': not open";
    return false;
  }
  // The data is flushed before the rename, so the target's name does not pass to content still
  // waiting to be written.
  if (Ok() && !direct_ && fsync(fd_) != 0) SetError("cannot write", errno);
  if (close(fd_) != 0) SetError("cannot write", errno);
  fd_ = -1;
  if (!Ok()) {
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  if (!direct_) {
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
      SetError("cannot rename the finished file onto", errno);
      unlink(temp_.c_str());
      temp_.clear();
      return false;
    }
    // Flushing the folder makes the rename itself durable. Failure is ignored, as the new file is
    // already in place.
    const int dir = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  committed_ = true;
  return true;
}
