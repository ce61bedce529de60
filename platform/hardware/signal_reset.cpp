#include "platform/hardware/signal_reset.h"

#include <signal.h>
#include <time.h>

#include <atomic>

#include "platform/ending_signals.h"

namespace platform::hardware {
namespace {

std::atomic<Playback*> armed{nullptr};
static_assert(std::atomic<Playback*>::is_always_lock_free);
struct sigaction previous[kSignalSlots];
sigset_t taken;
bool installed = false;

constexpr long kGateStepNs = 100'000;
constexpr int kGateSteps = 2000;  // 200 ms

void ResetArmed() {
  Playback* p = armed.exchange(nullptr);
  if (!p) return;
  Playback::Gate& gate = p->SignalGate();
  gate.halt.store(1);
  const timespec step{0, kGateStepNs};
  for (int i = 0; i < kGateSteps && gate.busy.load(); ++i) nanosleep(&step, nullptr);
  p->DeviceForSignal().ResetFromSignal();
}

void OnEndingSignal(int signal_number, siginfo_t* info, void* context) {
  const struct sigaction& before = previous[signal_number];
  if (before.sa_flags & SA_SIGINFO) {
    if (before.sa_sigaction) before.sa_sigaction(signal_number, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(signal_number);
  } else {
    ResetArmed();
    EndAsSignalWould(signal_number);
    return;
  }
  // The handler before has let the signal end the process (its default
  // action is back, delivered as this handler returns), or deferred it.
  struct sigaction now {};
  if (sigaction(signal_number, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL)
    ResetArmed();
}

}  // namespace

void ArmSignalReset(Playback* playback) {
  if (!installed) {
    installed = true;
    struct sigaction action {};
    AllEndingSignals(&action.sa_mask);
    action.sa_sigaction = OnEndingSignal;
    action.sa_flags = SA_SIGINFO;
    CatchEndingSignals(action, &taken, previous);
    // A real-time signal another handler took first (the terminal's) is
    // taken too, the handler before still called first.
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
      struct sigaction old {};
      if (sigismember(&taken, s) == 1 || sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      previous[s] = old;
      sigaction(s, &action, nullptr);
      sigaddset(&taken, s);
    }
  }
  armed.store(playback);
}

void DisarmSignalReset(Playback* playback) {
  Playback* expected = playback;
  armed.compare_exchange_strong(expected, nullptr);
}

}  // namespace platform::hardware
