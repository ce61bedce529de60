// hsctool compose SONG.txt -o SONG.hsc: notation text to module.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/notation.h"
#include "tools/output_file.h"
#include "tools/read_file.h"

namespace {

// The shift makes 16,777,216 bytes, the size limit handed to ReadWholeFile for the text.
constexpr size_t kLargestText = 16 << 20;

constexpr const char* kComposeUsage =
    "usage: hsctool compose SONG.txt -o SONG.hsc\n"
    "Turns a module written in the text notation (docs/notation.md) into an HSC file.\n"
    "On a mistake it names file, line and column, and writes nothing.\n";

int ComposeFail(const std::string& message) {
  std::fprintf(stderr, "hsctool compose: %s\n", message.c_str());
  return 1;
}

}  // namespace

// Arguments are checked first, then the text is read and parsed, and the output is opened last.
// Every failure returns 1 at once, so a later step can rely on the earlier ones.
int RunCompose(int argc, char** argv) {
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kComposeUsage, stdout);
      return 0;
    }
    if (arg == "-o" || arg == "--output") {
      // Without this check, '-o' as the last argument would step past the arguments given.
      if (i + 1 >= argc) return ComposeFail("'-o' needs a file name");
      output = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone '-' is too short to count as an option, so it falls through and is taken as the
      // input file's name.
      return ComposeFail("unknown option '" + arg + "' (try 'hsctool compose --help')");
    } else if (input.empty()) {
      input = arg;
    } else {
      return ComposeFail("more than one input file ('" + input + "', '" + arg + "')");
    }
  }
  if (input.empty()) return ComposeFail("no input file (try 'hsctool compose --help')");
  if (output.empty()) return ComposeFail("no output file: give '-o SONG.hsc'");

  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(input, kLargestText, &bytes, &error)) return ComposeFail(error);
  std::vector<uint8_t> module;
  NotationError mistake;
  // The string is built from a range, not a C string, so a zero byte in the file doesn't cut the
  // text short.
  if (!ParseNotation(std::string(bytes.begin(), bytes.end()), &module, &mistake)) {
    // A mistake in the text is printed as file:line:column, such as "song.txt:12:5: ...", without
    // the command's prefix.
    std::fprintf(stderr, "%s:%d:%d: %s\n", input.c_str(), mistake.line, mistake.column,
                 mistake.message.c_str());
    return 1;
  }
  // The target is opened only after the parse has succeeded, so a mistake in the notation can't
  // touch it. The chain stops at the first step that fails.
  OutputFile out(output);
  if (!out.Ok() || !out.Write(module.data(), module.size()) || !out.Commit())
    return ComposeFail(out.Error());
  return 0;
}
