// hsctool: render, inspect, export and compose HSC modules.
#include <cstdio>
#include <cstring>

#include <string>

#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/printable.h"

namespace {

// Declared ahead of the table because kCommands holds its address, while its body walks kCommands.
int RunHelp(int argc, char** argv);

struct Command {
  const char* name;
  int (*run)(int, char**);
  const char* summary;
};

// Sub-commands, in the order the help lists them.
constexpr Command kCommands[] = {
    {"help", RunHelp, "this list, or with a COMMAND its help"},
    {"regdump", RunRegdump, "register writes tick by tick (MODULE [--ticks N] [--status] [--fade-at F] [--stop])"},
    {"render", RunRender,
     "module or VGM file to WAV or FLAC, and a file per channel (MODULE -o OUT.wav|OUT.flac|- and/or --stems DIR)"},
    {"play", RunPlay, "listen to modules in turn, with seek, pause, volume and mute (MODULE|FOLDER...)"},
    {"compose", RunCompose, "text notation to module (SONG.txt -o SONG.hsc)"},
    {"decompose", RunDecompose, "module to text notation (SONG.hsc [-o SONG.txt])"},
    {"info", RunInfo, "what a module or VGM file holds and how long it plays (MODULE [--json])"},
    {"vgm", RunVgm, "module to a VGM file for the YM3812 (MODULE -o OUT.vgm [--loops N])"},
    {"devices", RunDevices, "the ports a real OPL chip may be on, and the device strings they take"},
    {"hwtest", RunHwtest, "a tone and a drum on a real chip (DEVICE)"},
    {"chip", RunChip, "register schedule to the chip's DAC word and sum (SCHEDULE -o OUT.flac|OUT.wav)"},
};

// Built from kCommands at run time, so a new row shows up in the help with no other change.
std::string Usage() {
  std::string text = "usage: hsctool COMMAND [ARGS...]\n\ncommands:\n";
  for (const Command& c : kCommands) {
    // snprintf cuts a line at 255 characters, and a summary that long would lose its newline too.
    char line[256];
    std::snprintf(line, sizeof line, "  %-10s %s\n", c.name, c.summary);
    text += line;
  }
  return text + "\n'hsctool COMMAND --help' (or 'hsctool help COMMAND') describes one command.\n";
}

// "help COMMAND" is "COMMAND --help".
int RunHelp(int argc, char** argv) {
  if (argc < 2) return PrintHelp("help", Usage());
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    // Without this case "help help" would come back here with "--help" as its COMMAND and be
    // reported as unknown.
    if (c.run == RunHelp) return PrintHelp("help", Usage());
    // An array, since argv entries are plain char* and a string literal does not convert to that.
    char help[] = "--help";
    char* args[] = {argv[1], help, nullptr};
    return c.run(2, args);
  }
  std::fprintf(stderr, "hsctool help: unknown command '%s' (try 'hsctool --help')\n", PrintableToken(argv[1]).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(Usage().c_str(), stderr);
    return 1;
  }
  // A count of 1 hides whatever follows the flag, so RunHelp prints the whole list.
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return RunHelp(1, argv + 1);
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("hsctool %s\n", HSC_VERSION);
    return 0;
  }
  // The sub-command gets its own name as argv[0]: "hsctool info a.hsc" arrives at RunInfo as argc
  // 2 with {"info", "a.hsc"}.
  for (const Command& c : kCommands)
    if (!std::strcmp(argv[1], c.name)) return c.run(argc - 1, argv + 1);
  std::fprintf(stderr, "hsctool: unknown command '%s' (try 'hsctool --help')\n", PrintableToken(argv[1]).c_str());
  return 1;
}
