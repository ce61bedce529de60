// Running a program: the path as DOS takes it (case-blind, '\' separators),
// the argument tail split at blanks and control characters into arguments, no
// shell in between. A program that is missing (2), not a regular executable
// file (5) or cannot be started returns at once without touching the
// terminal. Otherwise the console is presented, the terminal handed over
// through the backend's Suspend, and the player waits with SIGINT and SIGQUIT
// ignored (Ctrl-C in the child must not end the player), while the child gets
// them back at their defaults. The timer interrupt and the audio keep running
// on their own thread meanwhile. The child's exit status is not reported.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dos/paths.h"

extern char** environ;

namespace platform::dos {
namespace {

std::vector<std::string> SplitTail(std::string_view tail) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : tail) {
    if (static_cast<unsigned char>(ch) <= ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(ch);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

int Spawn(const std::string& program, std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return error == ENOENT ? kFileNotFound : kAccessDenied;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace

int Exec(std::string_view path, std::string_view tail) {
  std::string posix;
  if (path.empty() || !ToPosixPath(path, posix)) return kFileNotFound;
  posix = ResolveCaseBlind(posix);
  struct stat st;
  if (stat(posix.c_str(), &st) != 0) return ErrorForErrno(errno, posix);
  if (!S_ISREG(st.st_mode) || access(posix.c_str(), X_OK) != 0) return kAccessDenied;

  std::vector<std::string> args{posix};
  for (std::string& word : SplitTail(tail)) args.push_back(std::move(word));

  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  ConsoleBackend* backend = GetConsoleBackend();
  PresentNow();
  if (backend) backend->Suspend();
  int result = Spawn(posix, args);
  if (backend) backend->Resume();
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return result;
}

}  // namespace platform::dos
