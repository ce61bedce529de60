// Hanging up a program the shell runs, as a terminal's hang-up would: SIGHUP
// (and SIGCONT, for a stopped one) to its process group and to the groups of
// the jobs it started (a shell with job control gives each job a group of
// its own, and not every shell passes a hang-up on to them), a short grace
// for the program to go, then SIGKILL for whatever is left of its own group.
// The jobs' groups get the hang-up only: a job that ignores it (nohup) was
// meant to outlive the terminal. The jobs are found by walking the process
// tree under the program in /proc, within the player's session, before the
// program goes and its children are handed to another parent.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos/child.h"

namespace platform::dos {
namespace {

constexpr auto kHangUpGrace = std::chrono::milliseconds(500);

struct Process {
  pid_t pid, parent, group, session;
};

// /proc/PID/stat: "pid (name) state ppid pgrp session ..."; the name may hold
// blanks and parentheses, so the fields are read after its last ')'.
bool ReadProcess(pid_t pid, Process& p) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "re");
  if (!f) return false;
  char line[1024];
  size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  line[n] = '\0';
  const char* close = std::strrchr(line, ')');
  int parent, group, session;
  if (!close || std::sscanf(close + 1, " %*c %d %d %d", &parent, &group, &session) != 3) return false;
  p = {pid, parent, group, session};
  return true;
}

std::vector<Process> SessionProcesses() {
  std::vector<Process> all;
  pid_t session = getsid(0);
  DIR* d = opendir("/proc");
  if (!d) return all;
  while (dirent* e = readdir(d)) {
    char* end;
    long pid = std::strtol(e->d_name, &end, 10);
    Process p;
    if (*end == '\0' && pid > 0 && ReadProcess(static_cast<pid_t>(pid), p) && p.session == session) all.push_back(p);
  }
  closedir(d);
  return all;
}

// The process groups of everything under pid, pid's own and the player's
// left out.
std::vector<pid_t> JobGroups(pid_t pid) {
  std::vector<Process> all = SessionProcesses();
  std::vector<pid_t> under{pid}, groups;
  for (size_t i = 0; i < under.size(); ++i) {
    for (const Process& p : all) {
      if (p.parent != under[i]) continue;
      under.push_back(p.pid);
      if (p.group != pid && p.group != getpgrp() &&
          std::find(groups.begin(), groups.end(), p.group) == groups.end())
        groups.push_back(p.group);
    }
  }
  return groups;
}

}  // namespace

bool ChildHasEnded(int pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid;
}

void HangUpChild(int pid) {
  std::vector<pid_t> groups = JobGroups(pid);
  groups.push_back(pid);
  for (pid_t group : groups) {
    kill(-group, SIGHUP);
    kill(-group, SIGCONT);
  }
  auto deadline = std::chrono::steady_clock::now() + kHangUpGrace;
  while (!ChildHasEnded(pid) && std::chrono::steady_clock::now() < deadline) usleep(5000);
  // The child, ended or not, is not reaped yet: its group's number cannot
  // have passed to another process.
  kill(-pid, SIGKILL);
}

}  // namespace platform::dos
