// The program Exec waits for: whether it has ended, and its hang-up. What
// the signal handlers see of it is platform/child_job.h.
#pragma once

namespace platform::dos {

// Whether the child has ended, without reaping it: a zombie keeps its process
// group's number taken, so the group can still be signalled safely.
bool ChildHasEnded(int pid);
// Hangs up the child's process group and its jobs' groups, and SIGKILLs its
// own group after a short grace; the child is left to be reaped.
void HangUpChild(int pid);

}  // namespace platform::dos
