// Runs an hsctool sub-command on fuzz bytes the way a user would: the bytes
// in a file of a private temporary folder, standard output and standard
// error caught in files.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

struct ToolRun {
  int exit_code = 0;
  std::string out;  // what it wrote on standard output
  std::string err;  // and on standard error
};

// Made on first use, removed with its files when the fuzzer exits. The name
// lives in a plain array, which is still there when the exit handler runs.
// It goes in /dev/shm (memory) when it can, else in /tmp: every execution
// creates, syncs, renames and removes files, and on a disk the kernel's
// inode and sync work for that costs more than the tool itself.
inline char* FuzzFolderName() {
  static char name[] = "/dev/shm/hsc-fuzz-XXXXXX";
  return name;
}

inline const std::string& FuzzFolder() {
  static const std::string dir = [] {
    if (!mkdtemp(FuzzFolderName())) {
      static char fallback[] = "/tmp/hsc-fuzz-XXXXXX";
      std::copy(std::begin(fallback), std::end(fallback), FuzzFolderName());
      if (!mkdtemp(FuzzFolderName())) std::abort();
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(FuzzFolderName(), ignored);
    });
    return std::string(FuzzFolderName());
  }();
  return dir;
}

inline std::string WriteFuzzFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = FuzzFolder() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
  return path;
}

inline bool ReadFuzzFile(const std::string& path, std::string* bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  char block[65536];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes->append(block, n);
  std::fclose(f);
  return true;
}

// Sends one of the C streams to a fresh file for as long as it lives. The
// stream is swapped, not its descriptor, so a sanitizer's report of a crash
// inside the call still reaches the real standard error.
class Catch {
 public:
  Catch(std::FILE** stream, std::string path) : stream_(stream), saved_(*stream), path_(std::move(path)) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (!f) std::abort();
    *stream_ = f;
  }
  std::string Finish() {
    std::fclose(*stream_);
    *stream_ = saved_;
    std::string bytes;
    ReadFuzzFile(path_, &bytes);
    return bytes;
  }

 private:
  std::FILE** stream_;
  std::FILE* saved_;
  std::string path_;
};

// Calls run(argc, argv) with args as argv, catching what it prints.
inline ToolRun RunTool(int (*run)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Catch out(&stdout, FuzzFolder() + "/stdout");
  Catch err(&stderr, FuzzFolder() + "/stderr");
  ToolRun r;
  r.exit_code = run(static_cast<int>(args.size()), argv.data());
  r.err = err.Finish();
  r.out = out.Finish();
  return r;
}

// A failing tool says so in exactly one line, "hsctool COMMAND: ...".
inline bool OneErrorLine(const std::string& err, const std::string& command) {
  const std::string prefix = "hsctool " + command + ": ";
  return err.size() > prefix.size() + 1 && err.compare(0, prefix.size(), prefix) == 0 &&
         err.find('\n') == err.size() - 1;
}
