// hsctool: render, inspect, export and compose HSC modules.
#include <cstdio>
#include <cstring>

#include "tools/commands.h"

namespace {

int RunHelp(int argc, char** argv);

struct Command {
  const char* name;
  int (*run)(int, char**);
  const char* summary;
};

// Sub-commands, in the order the help lists them.
constexpr Command kCommands[] = {
    {"help", RunHelp, "this list"},
    {"regdump", RunRegdump, "register writes tick by tick (MODULE [--ticks N] [--status] [--fade-at F] [--stop])"},
    {"render", RunRender, "module to WAV or FLAC (MODULE -o OUT.wav|OUT.flac)"},
    {"compose", RunCompose, "text notation to module (SONG.txt -o SONG.hsc)"},
    {"decompose", RunDecompose, "module to text notation (SONG.hsc [-o SONG.txt])"},
    {"info", RunInfo, "what a module holds and how long it plays (MODULE [--json])"},
    {"vgm", RunVgm, "module to a VGM file for the YM3812 (MODULE -o OUT.vgm [--loops N])"},
};

void Usage(FILE* out);

void Usage(FILE* out) {
  std::fprintf(out, "usage: hsctool COMMAND [ARGS...]\n\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  std::fprintf(out, "\n'hsctool COMMAND --help' describes one command.\n");
}

int RunHelp(int, char**) {
  Usage(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(stderr);
    return 1;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    Usage(stdout);
    return 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("hsctool %s\n", HSC_VERSION);
    return 0;
  }
  for (const Command& c : kCommands)
    if (!std::strcmp(argv[1], c.name)) return c.run(argc - 1, argv + 1);
  std::fprintf(stderr, "hsctool: unknown command '%s' (try 'hsctool --help')\n", argv[1]);
  return 1;
}
