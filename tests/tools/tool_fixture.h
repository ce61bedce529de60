// Command runs for the hsctool tests, in-process or in a child, and ScratchDir.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/scratch_dir.h"

struct RunResult {
  int code;
  std::string out, err;
};

// Runs a sub-command function as hsctool would, capturing its output.
inline RunResult RunTool(int (*run)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = run(static_cast<int>(args.size()), argv.data());
  std::fflush(stdout);
  RunResult r{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  return r;
}

// A sub-command run in a child process, for what would end the test program
// itself: signals, pipes closed under it. Its stderr goes to `err_file` when
// given; the child exits with the command's code.
class ChildRun {
 public:
  ChildRun(int (*run)(int, char**), std::vector<std::string> args, const std::string& err_file = "",
           std::function<void()> in_child = nullptr) {
    pid_ = fork();
    if (pid_ != 0) return;
    if (in_child) in_child();
    if (!err_file.empty()) {
      if (std::FILE* f = std::freopen(err_file.c_str(), "w", stderr)) std::setvbuf(f, nullptr, _IONBF, 0);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = run(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }
  ~ChildRun() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  pid_t Pid() const { return pid_; }
  // The wait status (see WIFEXITED, WTERMSIG).
  int Wait() {
    if (!waited_) {
      waitpid(pid_, &status_, 0);
      waited_ = true;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool waited_ = false;
};

// Waits up to `seconds` for `ready` to hold.
inline bool WaitFor(const std::function<bool()>& ready, double seconds = 20) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
