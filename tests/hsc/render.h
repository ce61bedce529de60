// What hsctool itself makes of a module, for the library's tests to hold
// their samples and facts against: `render` to a WAV read back, `info --json`.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/scratch_dir.h"

extern char** environ;

inline std::string Hsctool() {
  const char* build = std::getenv("HSC_BUILD_DIR");
  if (!build) ADD_FAILURE() << "HSC_BUILD_DIR is not set: no hsctool to compare with";
  return std::string(build ? build : ".") + "/hsctool";
}

// Runs hsctool with `args`, its standard output to `out` and its errors to
// `err` (or nowhere); true when it exits 0.
inline bool RunHsctool(std::vector<std::string> args, const std::string& out = "/dev/null",
                       const std::string& err = "/dev/null") {
  args.insert(args.begin(), Hsctool());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  const int e = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The 16-bit samples of `hsctool render MODULE -o X.wav --threads 1
// OPTIONS...`.
inline std::vector<int16_t> Rendered(const std::string& module, std::vector<std::string> options) {
  ScratchDir dir;
  const std::string wav = dir / "render.wav";
  std::vector<std::string> args = {"render", module, "-o", wav, "--threads", "1"};
  args.insert(args.end(), options.begin(), options.end());
  EXPECT_TRUE(RunHsctool(args)) << module;
  SF_INFO info{};
  SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
  if (!f) {
    ADD_FAILURE() << "no WAV from render of " << module;
    return {};
  }
  std::vector<int16_t> samples(static_cast<size_t>(info.frames));
  samples.resize(static_cast<size_t>(sf_read_short(f, samples.data(), info.frames)));
  sf_close(f);
  return samples;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The modules of the repository the tests play: the demos and the fixtures.
inline std::string SourcePath(const std::string& name) { return std::string(HSC_SOURCE_DIR) + "/" + name; }
