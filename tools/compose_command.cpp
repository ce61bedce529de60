// hsctool compose SONG.txt -o SONG.hsc: notation text to module.
#include <cstdio>
#include <string>
#include <vector>

#include "soundfile/atomic_file.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/notation/notation.h"
#include "tools/printable.h"
#include "tools/read_file.h"

namespace {

constexpr size_t kLargestText = 16 << 20;

constexpr const char* kAbout =
    "Turns a module written in the text notation (docs/notation.md) into an HSC file.\n"
    "On a mistake it names file, line and column, and writes nothing.\n";

struct ComposeOptions {
  std::vector<std::string> files;
  std::string out;
};

}  // namespace

// The text is read, then the target is opened, then the notation is parsed and written. Only the
// last step commits, so each earlier return leaves the output uncommitted.
int RunCompose(int argc, char** argv) {
  CommandLine cl("compose", "compose SONG.txt -o SONG.hsc|-", kAbout);
  ComposeOptions o;
  cl.Files(&o.files, "input file", 1, 1);
  cl.Text("-o,--output", &o.out, "SONG.hsc", "a file name",
          "the module to write; it appears only once complete ('-': standard output)");
  // A result of zero or more ends the run with that exit code; a negative one means the command
  // goes on.
  if (const int code = cl.Parse(argc, argv); code >= 0) return code;
  if (o.out.empty()) return cl.Fail("no output file named (-o SONG.hsc)");

  InputFile text;
  std::string error;
  if (!ReadWholeFile(o.files[0], kLargestText, &text, &error)) return cl.Fail(error);
  // The id comes from the InputFile that the read above fills, so this can't move ahead of that
  // read.
  soundfile::AtomicFile out(o.out, {text.id});  // before the work, so a bad target fails at once
  if (!out.Ok()) return cl.Fail(out.Error());
  std::vector<uint8_t> module;
  NotationError mistake;
  if (!ParseNotation(std::string(text.bytes.begin(), text.bytes.end()), &module, &mistake)) {
    // File, line and column are joined into one message, such as "song.txt:12:5: ...", and
    // reported through cl.Fail like the other errors.
    return cl.Fail(o.files[0] + ":" + std::to_string(mistake.line) + ":" + std::to_string(mistake.column) + ": " +
                   mistake.message);
  }
  // Commit is reached only after the whole module has been written; a failed Write skips it.
  if (!out.Write(module.data(), module.size()) || !out.Commit()) return cl.Fail(out.Error());
  return 0;
}
