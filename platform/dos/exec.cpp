// Running a program: the path as DOS takes it (case-blind, '\' separators),
// the argument tail split at blanks and control characters into arguments, no
// shell in between. A program that is missing (2), not a regular executable
// file (5) or cannot be started returns at once without touching the
// terminal. Otherwise the console is presented, the terminal handed over
// through the backend's Suspend, and the player waits with SIGINT and SIGQUIT
// ignored (Ctrl-C in the child must not end the player), while the child gets
// them back at their defaults. The timer interrupt and the audio keep running
// on their own thread meanwhile. The child's exit status is not reported.
//
// The child is a job of its own, as a shell runs one: its own process group,
// made the terminal's foreground group before it starts when the player holds
// the terminal, and the player takes the terminal back when it ends. So the
// terminal's signals (Ctrl-C, Ctrl-Z) reach the child alone, and the child's
// whole group can be hung up: a signal that would end the player while the
// child runs (SIGTERM, SIGHUP, ...) is handed to this wait by the signal
// handler (platform/child_job.h); the wait hangs the child up (hang_up.cpp),
// reaps it and raises the signal again, which then restores the terminal and
// ends the player. Nothing of the session is left behind in the terminal.
#include "platform/dos/child.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/child_job.h"
#include "platform/console.h"
#include "platform/dos/dos.h"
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

bool HoldsTerminal() { return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Waits for the child. The pidfd (Linux 5.3 on) makes the wait one poll;
// without one the wait looks every 50 ms.
void WaitFor(pid_t pid) {
#ifdef SYS_pidfd_open
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  int pidfd = -1;
#endif
  while (!ChildHasEnded(pid)) {
    if (DeferredSignal() > 0) {
      HangUpChild(pid);
      break;
    }
    pollfd fds[2] = {{ChildWakeFd(), POLLIN, 0}, {pidfd, POLLIN, 0}};
    poll(fds, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? -1 : 50);
    DrainChildWake();
  }
  if (pidfd >= 0) close(pidfd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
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
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The C library makes the child the foreground before it runs the program
  // (glibc 2.35 on); elsewhere the player does it just after the start.
  bool hand_over = HoldsTerminal();
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
  if (hand_over) posix_spawn_file_actions_addtcsetpgrp_np(&actions, STDIN_FILENO);
  const bool hand_over_after = false;
#else
  const bool hand_over_after = hand_over;
#endif

  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return error == ENOENT ? kFileNotFound : kAccessDenied;
  if (hand_over_after) GiveTerminal(pid);

  ChildStarted(pid);
  WaitFor(pid);
  const int signal_number = ChildEnded();
  if (hand_over) GiveTerminal(getpgrp());
  if (signal_number > 0) raise(signal_number);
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
