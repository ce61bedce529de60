// The command line of one hsctool sub-command, read with CLI11. Each command
// fills its options struct through one CommandLine: named options and flags
// (`--opt value`, `--opt=value`, `-o value`), its file names as positional
// arguments (`--` ends the options), numbers checked against their range by
// the parser. Every mistake is one line "hsctool COMMAND: message" on stderr
// and exit code 1; --help (or -h) prints one layout on stdout.
#pragma once
#include <map>
#include <string>
#include <vector>

#include <CLI/App.hpp>

class CommandLine {
 public:
  // `usage` follows "usage: hsctool " on the help's first line; `about` is
  // the paragraph under it.
  CommandLine(std::string command, std::string usage, std::string about);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // The positional arguments: `at_least` to `at_most` of them go to *values;
  // `noun` names one in messages ("module", "input file").
  void Files(std::vector<std::string>* values, const std::string& noun, size_t at_least, size_t at_most);
  // `needs` completes "NAME needs ..." when the value is missing or wrong.
  void Text(const std::string& names, std::string* value, const std::string& value_name, const std::string& needs,
            const std::string& help);
  void Integer(const std::string& names, long* value, long low, long high, const std::string& value_name,
               const std::string& needs, const std::string& help);
  // A decimal number in [low, high]; `above_low` makes it (low, high].
  void Number(const std::string& names, double* value, double low, double high, bool above_low,
              const std::string& value_name, const std::string& needs, const std::string& help);
  void Flag(const std::string& names, bool* value, const std::string& help);
  // True when the option was on the command line.
  bool Given(const std::string& name) const;

  // Reads argv (argv[0] is the sub-command). Returns -1 when the command is
  // to go on, else its exit code: 0 after the help, 1 after a mistake (or a
  // help that could not be written).
  int Parse(int argc, char** argv);

  // Prints "hsctool COMMAND: message" (control bytes shown as \xNN) and
  // returns 1.
  int Fail(const std::string& message) const;
  const std::string& Command() const { return command_; }
  std::string Help() const;

 private:
  CLI::Option* Add(const std::string& names, const std::string& value_name, const std::string& needs,
                   const std::string& help, CLI::Option* option);
  std::string command_, usage_, about_;
  CLI::App app_;
  std::vector<std::string>* files_ = nullptr;
  std::string noun_;
  size_t at_least_ = 0, at_most_ = 0;
  std::vector<std::string> positionals_;
  std::map<const CLI::Option*, std::string> needs_;
  struct Line {
    std::string names, help;
  };
  std::vector<Line> lines_;
};

// An output file as a command's closing line names it: "-" (-o -) is
// standard output; control bytes shown as \xNN.
std::string OutputName(const std::string& out);

// Writes the help text to stdout; 0, or 1 with a message when it could not
// be written (a full disk, a closed pipe).
int PrintHelp(const std::string& command, const std::string& text);
