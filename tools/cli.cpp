/*
 * Wraps CLI11 so that mistakes on the command line come out as one line in the tool's own wording.
 * A command first registers its files, options and flags, which binds its variables to the parser
 * and collects the rows of the help text; Parse then fills those variables. Range checks run
 * inside the parser as validators, while unknown options and the number of files are checked after
 * it. The needs_ map links a CLI11 option to the phrase used when its value is missing.
 */
#include "tools/cli.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/printable.h"

namespace {

// A whole decimal number, an optional sign and digits only: CLI11's own
// conversion would read "010" as octal and "0x10" as hexadecimal.
bool WholeNumber(const std::string& text, long* value) {
  // For an empty string text[0] is the terminating zero, so `at` is 0 and equals the size; that
  // and a lone sign are refused on the next line.
  size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (at == text.size()) return false;
  for (size_t i = at; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  // strtol reports a number too large for a long only through errno, so it has to be cleared
  // first.
  errno = 0;
  *value = std::strtol(text.c_str(), nullptr, 10);
  return errno == 0;
}

bool DecimalNumber(const std::string& text, double* value) {
  // strtod on an empty string converts nothing and leaves *end at 0, which the final check would
  // take for a valid 0.
  if (text.empty()) return false;
  for (char c : text)
    if (!std::strchr("0123456789.eE+-", c)) return false;  // no "nan", "inf" or hexadecimal
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  // *end catches leftovers: "1e" is read as 1 with the "e" remaining, and "1.2.3" stops at the
  // second point. "1e999" fails through errno.
  return errno == 0 && *end == 0 && std::isfinite(*value);
}

std::string Quoted(const std::string& text) { return "'" + PrintableToken(text) + "'"; }

}  // namespace

CommandLine::CommandLine(std::string command, std::string usage, std::string about)
    : command_(std::move(command)), usage_(std::move(usage)), about_(std::move(about)) {
  app_.set_help_flag();  // the help is found before parsing, so that it wins over mistakes
  app_.allow_extras();   // unknown options are reported here, in this command's words
  // Must precede the first add_option, because CLI11 copies these defaults into an option when it
  // is made. With TakeLast a repeated option is no mistake: "-o a.wav -o b.wav" gives b.wav.
  app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // A name without dashes makes a positional argument. Any number is accepted here so that Parse
  // can check the count and word the message itself.
  app_.add_option("files", positionals_)->expected(0, -1);
}

CLI::Option* CommandLine::Add(const std::string& names, const std::string& value_name, const std::string& needs,
                              const std::string& help, CLI::Option* option) {
  // The key is the option's address, which stays valid because app_ owns its options for as long
  // as this object lives.
  needs_[option] = needs;
  std::string shown;
  // Builds the left column of the help: "-o,--output" with "OUT" becomes "-o, --output OUT".
  for (const std::string& n : CLI::detail::split(names, ',')) shown += (shown.empty() ? "" : ", ") + n;
  if (!value_name.empty()) shown += " " + value_name;
  lines_.push_back({shown, help});
  return option;
}

// Only notes the request; *values is filled by Parse, so it must still exist then. The same holds
// for the variables given to Text, Integer, Number and Flag.
void CommandLine::Files(std::vector<std::string>* values, const std::string& noun, size_t at_least, size_t at_most) {
  files_ = values;
  noun_ = noun;
  at_least_ = at_least;
  at_most_ = at_most;
}

void CommandLine::Text(const std::string& names, std::string* value, const std::string& value_name,
                       const std::string& needs, const std::string& help) {
  Add(names, value_name, needs, help, app_.add_option(names, *value));
}

void CommandLine::Integer(const std::string& names, long* value, long low, long high, const std::string& value_name,
                          const std::string& needs, const std::string& help) {
  CLI::Option* option = app_.add_option(names, *value);
  const std::string name = option->get_name();
  // The validator sees the text before CLI11 converts it; an empty result means accepted, anything
  // else becomes the error message.
  option->check(CLI::Validator(
      [name, needs, low, high](std::string& text) -> std::string {
        long v = 0;
        if (!WholeNumber(text, &v) || v < low || v > high) return name + " needs " + needs + ", not " + Quoted(text);
        // Rewrites the text in plain decimal for CLI11's own conversion: "010" passes on as "10"
        // and so is not read as octal 8.
        text = std::to_string(v);
        return "";
      },
      ""));
  Add(names, value_name, needs, help, option);
}

void CommandLine::Number(const std::string& names, double* value, double low, double high, bool above_low,
                         const std::string& value_name, const std::string& needs, const std::string& help) {
  CLI::Option* option = app_.add_option(names, *value);
  const std::string name = option->get_name();
  option->check(CLI::Validator(
      [name, needs, low, high, above_low](std::string& text) -> std::string {
        double v = 0;
        // With low 0 and above_low set, "0" is refused and "0.001" taken.
        if (!DecimalNumber(text, &v) || v < low || (above_low && v == low) || v > high)
          return name + " needs " + needs + ", not " + Quoted(text);
        return "";
      },
      ""));
  Add(names, value_name, needs, help, option);
}

void CommandLine::Flag(const std::string& names, bool* value, const std::string& help) {
  CLI::Option* option = app_.add_flag(names, *value);
  // Makes "--plain=false" a mistake; the empty `needs` registered below is how Parse knows to
  // answer "takes no value".
  option->disable_flag_override();
  Add(names, "", "", help, option);
}

bool CommandLine::Given(const std::string& name) const {
  const CLI::Option* option = app_.get_option_no_throw(name);
  return option && option->count() > 0;
}

std::string CommandLine::Help() const {
  std::string text = "usage: hsctool " + usage_ + "\n\n" + about_;
  if (!text.empty() && text.back() != '\n') text += '\n';
  std::vector<Line> lines = lines_;
  // Added by hand, since the constructor removed CLI11's own help flag.
  lines.push_back({"-h, --help", "show this text"});
  size_t width = 0;
  for (const Line& l : lines) width = std::max(width, l.names.size());
  text += "\noptions:\n";
  // Pads the names to the longest row plus two spaces: beside a longest row of 19 characters, one
  // of 16 gets 5 spaces.
  for (const Line& l : lines) text += "  " + l.names + std::string(width + 2 - l.names.size(), ' ') + l.help + "\n";
  return text;
}

int CommandLine::Fail(const std::string& message) const {
  const std::string line = "hsctool " + command_ + ": " + Printable(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 1;
}

int CommandLine::Parse(int argc, char** argv) {
  // The search stops at "--", so a file named "-h" can still be given after it.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return PrintHelp(command_, Help());
  const std::string try_help = " (try 'hsctool " + command_ + " --help')";
  std::vector<std::string> args;
  for (int i = argc - 1; i >= 1; --i) args.push_back(argv[i]);  // CLI11 takes them last first
  try {
    // The two specific handlers must stand before ParseError, their base class, which would
    // otherwise catch everything.
    app_.parse(args);
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string what = e.what();
    // "NAME: ..." for an option given without its value, "NAME was given ..." for
    // a flag given one.
    const std::string name = what.substr(0, what.find_first_of(": "));
    const CLI::Option* option = app_.get_option_no_throw(name);
    // CLI11 names a flag without its dashes in this message, so "plain" is looked up again as
    // "--plain".
    if (!option) option = app_.get_option_no_throw("--" + name);
    if (option && needs_.count(option))
      return Fail(option->get_name() + (needs_.at(option).empty() ? " takes no value" : " needs " + needs_.at(option)));
    return Fail(what);
  } catch (const CLI::ValidationError& e) {
    // CLI11 puts "NAME: " before the validator's message, which names it already.
    const std::string what = e.what();
    const size_t colon = what.find(": ");
    return Fail(colon == std::string::npos ? what : what.substr(colon + 2));
  } catch (const CLI::ParseError& e) {
    return Fail(e.what());
  }
  for (const std::string& extra : app_.remaining()) {
    // Checked before the file count, so a mistyped option is named even when the schedule is
    // missing too. A lone "-" is not treated as an option.
    if (extra.size() > 1 && extra[0] == '-' && extra != "--") return Fail("unknown option " + Quoted(extra) + try_help);
  }
  if (files_) *files_ = positionals_;
  if (positionals_.size() < at_least_) return Fail("no " + noun_ + " named" + try_help);
  if (positionals_.size() > at_most_) {
    std::string names;
    for (const std::string& p : positionals_) names += (names.empty() ? "" : ", ") + Quoted(p);
    return Fail("more than one " + noun_ + " named (" + names + ")");
  }
  return -1;
}

std::string OutputName(const std::string& out) { return out == "-" ? "standard output" : Printable(out); }

int PrintHelp(const std::string& command, const std::string& text) {
  // A write error of an earlier write stays on the stream after the buffer
  // has gone, so fflush alone can succeed after lost output.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0 ||
      std::ferror(stdout)) {
    std::clearerr(stdout);
    // errno may be 0 when only the stream's old error flag gave the failure away; EIO then
    // supplies a message.
    const std::string line = "hsctool " + command + ": cannot write the help: " + std::strerror(errno ? errno : EIO) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
  return 0;
}
