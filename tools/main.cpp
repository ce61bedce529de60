// hsctool: render, inspect, export and compose HSC modules.
#include <cstdio>
#include <cstring>

#include <string>

#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/printable.h"

namespace {

// Declared ahead of its body because kCommands holds its address, while the body calls Usage,
// which reads kCommands.
int RunHelp(int argc, char** argv);

struct Command {
  const char* name;
  // Gets the arguments from the command's own name on: 'hsctool info a.hsc' calls RunInfo with
  // argc 2 and argv[0] "info". The result becomes the exit status.
  int (*run)(int, char**);
  const char* summary;
};

// Sub-commands, in the order the help lists them.
constexpr Command kCommands[] = {
    {"help", RunHelp, "this list"},
    {"regdump", RunRegdump, "register writes tick by tick (MODULE [--ticks N] [--status] [--fade-at F] [--stop])"},
    {"render", RunRender, "module to WAV or FLAC (MODULE -o OUT.wav|OUT.flac)"},
    {"play", RunPlay, "listen to modules in turn, with seek, pause and volume (MODULE|FOLDER...)"},
    {"compose", RunCompose, "text notation to module (SONG.txt -o SONG.hsc)"},
    {"decompose", RunDecompose, "module to text notation (SONG.hsc [-o SONG.txt])"},
    {"info", RunInfo, "what a module holds and how long it plays (MODULE [--json])"},
    {"vgm", RunVgm, "module to a VGM file for the YM3812 (MODULE -o OUT.vgm [--loops N])"},
    {"chip", RunChip, "register schedule to the chip's DAC word and sum (SCHEDULE -o OUT.flac|OUT.wav)"},
};

std::string Usage() {
  std::string text = "usage: hsctool COMMAND [ARGS...]\n\ncommands:\n";
  for (const Command& c : kCommands) {
    char line[256];
    // snprintf cuts a line that is longer than the buffer, and the newline at its end is the first
    // thing lost, so a summary has to stay below about 240 characters.
    std::snprintf(line, sizeof line, "  %-10s %s\n", c.name, c.summary);
    text += line;
  }
  return text + "\n'hsctool COMMAND --help' describes one command.\n";
}

int RunHelp(int, char**) { return PrintHelp("help", Usage()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    // Without a command the list goes to stderr and the status is 1, so a script sees a failed
    // call.
    std::fputs(Usage().c_str(), stderr);
    return 1;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return RunHelp(argc, argv);
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("hsctool %s\n", HSC_VERSION);
    return 0;
  }
  for (const Command& c : kCommands)
    if (!std::strcmp(argv[1], c.name)) return c.run(argc - 1, argv + 1);
  // The word comes straight from the command line and can hold control bytes, hence
  // PrintableToken.
  std::fprintf(stderr, "hsctool: unknown command '%s' (try 'hsctool --help')\n", PrintableToken(argv[1]).c_str());
  return 1;
}
