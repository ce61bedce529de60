#include "soundfile/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/ending_signals.h"

namespace soundfile {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Where a chain of symbolic links ends when nothing is at its end (a
// dangling link): the path a new file there gets. False on a loop or an
// unreadable link.
bool FollowDanglingLinks(std::string path, std::string* end) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *end = path;
      return true;
    }
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0) return false;
    const std::string to(buffer.data(), static_cast<size_t>(n));
    path = to[0] == '/' ? to : FolderOf(path) + "/" + to;
  }
  errno = ELOOP;
  return false;
}

// Temporaries that every ending signal removes before the program ends by
// the signal after all. The handler may only touch these plain arrays. As
// many as a render writes at once: with --stems a file for each of the
// chip's 14 units and the mix.
constexpr int kSlots = 16;
char g_temp_paths[kSlots][PATH_MAX];
volatile sig_atomic_t g_temp_used[kSlots];
sigset_t g_hooked;
struct sigaction g_previous[platform::kSignalSlots];
int g_temps_open = 0;

// A write past the file size limit (ulimit -f) makes the kernel send SIGXFSZ
// as from the process itself (SI_USER, its own pid), and the write then fails
// with EFBIG: that is reported as any failed write, so the signal is let go.
// From anyone else SIGXFSZ ends the program as the other signals do.
extern "C" void RemoveTemporariesAndExit(int signal, siginfo_t* info, void*) {
  if (signal == SIGXFSZ && info && info->si_code == SI_USER && info->si_pid == getpid()) return;
  for (int i = 0; i < kSlots; ++i)
    if (g_temp_used[i] && g_temp_paths[i][0]) unlink(g_temp_paths[i]);
  platform::EndAsSignalWould(signal);
}

// Called with the ending signals blocked, so that none comes between the
// temporary's creation and its entry here. An empty path (an output written
// directly) takes a slot only for the handler's SIGXFSZ.
int RegisterTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  int slot = 0;
  while (slot < kSlots && g_temp_used[slot]) ++slot;
  if (slot == kSlots) return -1;
  std::memcpy(g_temp_paths[slot], path.c_str(), path.size() + 1);
  g_temp_used[slot] = 1;
  if (g_temps_open++ == 0) {
    struct sigaction now = {};
    now.sa_sigaction = RemoveTemporariesAndExit;
    now.sa_flags = SA_SIGINFO;
    sigfillset(&now.sa_mask);
    platform::CatchEndingSignals(now, &g_hooked, g_previous);
    // A signal the program handles itself (a fuzzer's timer, a sanitizer's
    // crash report) is its own: given back as it was.
    for (int s = 1; s < platform::kSignalSlots; ++s) {
      const struct sigaction& before = g_previous[s];
      if (sigismember(&g_hooked, s) != 1 || (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_DFL)) continue;
      sigaction(s, &before, nullptr);
      sigdelset(&g_hooked, s);
    }
  }
  return slot;
}

void UnregisterTemporary(int slot) {
  if (slot < 0) return;
  g_temp_used[slot] = 0;
  if (--g_temps_open == 0) platform::ReleaseEndingSignals(g_hooked, g_previous);
}

}  // namespace

AtomicFile::AtomicFile(const std::string& target, const std::vector<FileId>& inputs)
    : target_(target), shown_("'" + target + "'") {
  if (target.empty()) {
    error_ = "no output file named";
    return;
  }
  if (target == "-") {
    OpenStandardOutput(inputs);
    return;
  }
  struct stat st, lst;
  const bool exists = stat(target.c_str(), &st) == 0;
  const bool link = lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  if (exists) {
    for (const FileId& in : inputs)
      if (in.device == st.st_dev && in.inode == st.st_ino) {
        error_ = shown_ + " is the input file; give the output another name";
        return;
      }
    if (S_ISDIR(st.st_mode)) {
      error_ = "cannot write " + shown_ + ": it is a folder";
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      direct_ = true;
      fd_ = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) SetError("cannot open", errno);
      else seekable_ = lseek(fd_, 0, SEEK_CUR) >= 0;
      return;
    }
    if (link) {
      char resolved[PATH_MAX];
      if (!realpath(target.c_str(), resolved)) {
        SetError("cannot follow the link", errno);
        return;
      }
      target_ = resolved;
    }
    // As cp does: the user's own write permission decides, root's override
    // included.
    if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
      error_ = "cannot write " + shown_ + ": the file is write-protected";
      return;
    }
  } else if (link && !FollowDanglingLinks(target, &target_)) {
    SetError("cannot follow the link", errno);
    return;
  }
  const std::string folder = FolderOf(target_);
  struct stat fst;
  if (stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)) {
    error_ = "cannot write " + shown_ + ": folder '" + folder + "' does not exist";
    return;
  }
  // The temporary's name is short, so a name the folder cannot hold would
  // only fail at the rename, after the work.
  const long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
  const size_t slash = target_.find_last_of('/');
  const size_t name = target_.size() - (slash == std::string::npos ? 0 : slash + 1);
  if (target_.size() >= PATH_MAX || (name_max > 0 && name > static_cast<size_t>(name_max))) {
    SetError("cannot write", ENAMETOOLONG);
    return;
  }
  // A short name of its own, so that a target name of up to 255 bytes works.
  const std::string pattern = (folder == "/" ? "" : folder) + "/.hsctool-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  sigset_t hold, before;
  platform::AllEndingSignals(&hold);
  sigprocmask(SIG_BLOCK, &hold, &before);
  fd_ = mkstemp(buffer.data());
  const int made = errno;
  if (fd_ >= 0) {
    temp_ = buffer.data();
    slot_ = RegisterTemporary(temp_);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (fd_ < 0) {
    SetError("cannot create a file in folder '" + folder + "' for", made);
    return;
  }
  seekable_ = true;
  if (exists) {
    if ((st.st_uid != geteuid() || st.st_gid != getegid()) && fchown(fd_, st.st_uid, st.st_gid) != 0 &&
        fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // Not allowed to give the file away: it becomes the user's, as with cp.
    }
    fchmod(fd_, st.st_mode & 07777);
  } else {
    fchmod(fd_, NewFileMode());
  }
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
  UnregisterTemporary(slot_);
}

void AtomicFile::OpenStandardOutput(const std::vector<FileId>& inputs) {
  shown_ = "standard output";
  direct_ = true;
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) {
    SetError("cannot write", errno);
    return;
  }
  for (const FileId& in : inputs)
    if (in.device == st.st_dev && in.inode == st.st_ino) {
      error_ = "standard output is the input file; give the output another name";
      return;
    }
  if (isatty(STDOUT_FILENO)) {
    error_ = "standard output is a terminal: send it to a file or a pipe";
    return;
  }
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    SetError("cannot write", flags < 0 ? errno : EBADF);
    return;
  }
  // Appended to, a file takes every write at its end: a header completed at
  // the start would land there too, so it is written as to a pipe.
  seekable_ = S_ISREG(st.st_mode) && !(flags & O_APPEND) && lseek(STDOUT_FILENO, 0, SEEK_CUR) >= 0;
  fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd_ < 0) {
    SetError("cannot write", errno);
    return;
  }
  if (S_ISREG(st.st_mode)) {  // for a write past the file size limit
    sigset_t hold, before;
    platform::AllEndingSignals(&hold);
    sigprocmask(SIG_BLOCK, &hold, &before);
    slot_ = RegisterTemporary("");
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
}

void AtomicFile::SetError(const std::string& what, int err) {
  if (error_.empty()) error_ = what + " " + shown_ + ": " + std::strerror(err);
}

void AtomicFile::Fail(const std::string& what) {
  if (error_.empty()) error_ = "cannot write " + shown_ + ": " + what;
}

bool AtomicFile::Write(const void* data, size_t n) {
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

bool AtomicFile::Commit() {
  if (committed_) return Ok();
  if (fd_ < 0) {
    if (Ok()) error_ = "cannot write " + shown_ + ": not open";
    return false;
  }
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
    const int dir = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  committed_ = true;
  return true;
}

}  // namespace soundfile
