// hsctool decompose SONG.hsc [-o SONG.txt]: module to notation text.
#include <cstdio>
#include <string>
#include <vector>

#include "soundfile/atomic_file.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/file_name.h"
#include "tools/notation/notation.h"
#include "tools/printable.h"
#include "tools/read_file.h"

namespace {

constexpr const char* kAbout =
    "Writes an HSC module in the text notation (docs/notation.md), to standard\n"
    "output unless -o names a file. Every byte is kept: compose gives the file back.\n"
    "A VGM file is refused.\n";

struct DecomposeOptions {
  std::vector<std::string> files;
  std::string out;
};

}  // namespace

// LoadModuleFile has to accept the input before any text is made, and the text is complete before
// a target is opened. A refused file therefore leaves the output alone.
int RunDecompose(int argc, char** argv) {
  CommandLine cl("decompose", "decompose SONG.hsc [-o SONG.txt]", kAbout);
  DecomposeOptions o;
  cl.Files(&o.files, "input file", 1, 1);
  cl.Text("-o,--output", &o.out, "SONG.txt", "a file name", "the text file to write ('-': standard output)");
  // Help and bad arguments end here with their own exit code; a negative code means there is work
  // to do.
  if (const int code = cl.Parse(argc, argv); code >= 0) return code;

  InputFile module;
  std::string error;
  if (!LoadModuleFile(o.files[0], &module, &error)) return cl.Fail(error);
  // The title goes into a comment line: a control byte in the file name
  // (a newline) must not end the comment.
  const std::string text = WriteNotation(module.bytes.data(), module.bytes.size(), Printable(BaseName(o.files[0])));
  if (o.out.empty() || o.out == "-") {
    // The three tests cover a short write, an error that shows only when the buffer is flushed,
    // and an error already recorded on the stream.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0 ||
        std::ferror(stdout))
      return cl.Fail("cannot write to standard output");
    return 0;
  }
  // The target is opened with the id that loading gave the module, and Commit runs only after all
  // of the text was written.
  soundfile::AtomicFile out(o.out, {module.id});
  if (!out.Ok() || !out.Write(text.data(), text.size()) || !out.Commit()) return cl.Fail(out.Error());
  return 0;
}
