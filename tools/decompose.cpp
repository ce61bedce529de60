// hsctool decompose SONG.hsc [-o SONG.txt]: module to notation text.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/notation.h"
#include "tools/output_file.h"
#include "tools/read_file.h"
#include "tools/song_scan.h"

namespace {

constexpr const char* kDecomposeUsage =
    "usage: hsctool decompose SONG.hsc [-o SONG.txt]\n"
    "Writes an HSC module in the text notation (docs/notation.md), to standard\n"
    "output unless -o names a file. Every byte is kept: compose gives the file back.\n";

int DecomposeFail(const std::string& message) {
  std::fprintf(stderr, "hsctool decompose: %s\n", message.c_str());
  return 1;
}

// Keeps what follows the last slash: "dir/song.hsc" gives "song.hsc", a path without a slash is
// returned whole, and "dir/" gives an empty string.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The whole text is built in memory before the output is chosen, so a module that can't be read
// produces no output at all.
int RunDecompose(int argc, char** argv) {
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kDecomposeUsage, stdout);
      return 0;
    }
    if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc) return DecomposeFail("'-o' needs a file name");
      // The value is taken as it stands, even when it starts with '-'; this is how "-o -" gets
      // through to mean standard output.
      output = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return DecomposeFail("unknown option '" + arg + "' (try 'hsctool decompose --help')");
    } else if (input.empty()) {
      input = arg;
    } else {
      return DecomposeFail("more than one input file ('" + input + "', '" + arg + "')");
    }
  }
  // Only the input is required here, since a missing '-o' selects standard output.
  if (input.empty()) return DecomposeFail("no input file (try 'hsctool decompose --help')");

  std::vector<uint8_t> module;
  std::string error;
  if (!ReadWholeFile(input, kLargestModule, &module, &error)) return DecomposeFail(error);
  const std::string text = WriteNotation(module.data(), module.size(), BaseName(input));
  if (output.empty() || output == "-") {
    // fwrite may only fill the buffer, so an error such as a full disk can first show at the
    // flush. Both results are needed before success is reported.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
      return DecomposeFail("cannot write to standard output");
    return 0;
  }
  // A named file goes through Ok, Write and Commit in that order, and the first failure supplies
  // the error.
  OutputFile out(output);
  if (!out.Ok() || !out.Write(text.data(), text.size()) || !out.Commit())
    return DecomposeFail(out.Error());
  return 0;
}
