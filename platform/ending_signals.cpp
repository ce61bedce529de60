#include "platform/ending_signals.h"

namespace platform {

bool IsFaultSignal(int signal_number) {
  for (int s : kFaultSignals)
    if (s == signal_number) return true;
  return false;
}

void CatchEndingSignals(const struct sigaction& action, sigset_t* taken, struct sigaction* previous) {
  sigemptyset(taken);
  auto take = [&](int s, struct sigaction& old) {
    sigaction(s, &action, nullptr);
    sigaddset(taken, s);
    if (previous != nullptr) previous[s] = old;
  };
  for (int s : kEndingSignals) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    take(s, old);
  }
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
    take(s, old);
  }
}

void ReleaseEndingSignals(const sigset_t& taken, const struct sigaction* previous) {
  for (int s = 1; s < kSignalSlots; ++s)
    if (sigismember(&taken, s) == 1) sigaction(s, &previous[s], nullptr);
}

void AllEndingSignals(sigset_t* set) {
  sigemptyset(set);
  for (int s : kEndingSignals) sigaddset(set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(set, s);
}

void EndAsSignalWould(int signal_number) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  raise(signal_number);
}

}  // namespace platform
