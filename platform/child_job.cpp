#include "platform/child_job.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace platform {
namespace {

// -1: no child; 0: a child runs; > 0: a child runs and this signal waits for
// it to be gone. One atomic, so a signal can never slip between the wait's
// last look and its end.
std::atomic<int> deferred{-1};
std::atomic<int> child_group{0};
int wake_pipe[2] = {-1, -1};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

int RunningChildGroup() { return child_group.load(); }

bool DeferEndingSignal(int signal_number) {
  int expected = 0;
  if (!deferred.compare_exchange_strong(expected, signal_number)) return expected > 0;
  if (wake_pipe[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_pipe[1], &byte, 1);
  }
  return true;
}

void ChildStarted(int group) {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  child_group.store(group);
  deferred.store(0);
}

int DeferredSignal() {
  const int signal_number = deferred.load();
  return signal_number > 0 ? signal_number : 0;
}

int ChildWakeFd() { return wake_pipe[0]; }

void DrainChildWake() {
  char drain[16];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], drain, sizeof drain) > 0) {
  }
}

int ChildEnded() {
  const int signal_number = deferred.exchange(-1);
  child_group.store(0);
  return signal_number > 0 ? signal_number : 0;
}

// SIGTTOU is held off for the call: a background process that sets the
// foreground would otherwise be stopped by it.
void GiveTerminal(int group) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  tcsetpgrp(STDIN_FILENO, static_cast<pid_t>(group));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace platform
