// hsctool regdump: plays a module on the virtual PC with a manual tick source
// and prints every OPL register write as "<tick> <RR> <VV>", and with
// --status the StatusBlock after the start and after every tick.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/pc.h"
#include "tools/commands.h"
#include "tools/read_file.h"

namespace {

constexpr size_t kLargestModule = 65535;
// Low enough that N+1, the tick printed for --stop, fits even an unsigned long of 32 bits.
constexpr unsigned long kMostTicks = 1'000'000'000;

const char kUsage[] =
    "usage: hsctool regdump MODULE [--ticks N] [--status] [--fade-at F] [--stop]\n"
    "\n"
    "Starts MODULE and runs N timer ticks (default 200), printing every OPL\n"
    "register write as '<tick> <RR> <VV>' (the start's writes carry tick 0).\n"
    "  --ticks N    run N ticks\n"
    "  --status     after the start and after each tick t: 'S <t> <40 status bytes in hex>'\n"
    "  --fade-at F  issue FadeOut just before tick F (1 or more)\n"
    "  --stop       issue Stop after the last tick; its writes carry tick N+1\n";

struct Options {
  std::string module;
  unsigned long ticks = 200;
  unsigned long fade_at = 0;  // 0: no fade
  bool status = false;
  bool stop = false;
};

int Fail(const std::string& what) {
  std::fprintf(stderr, "hsctool regdump: %s\n", what.c_str());
  return 1;
}

// Digits are checked by hand because strtoul would also take leading blanks and a sign, and turn
// "-1" into a huge number. errno then catches values too large for the type, and kMostTicks bounds
// the rest.
bool ParseCount(const char* text, unsigned long* value) {
  if (!*text) return false;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  *value = std::strtoul(text, nullptr, 10);
  return errno == 0 && *value <= kMostTicks;
}

// Returns an empty string on success, else the complaint.
std::string Parse(int argc, char** argv, Options* o, bool* help) {
  // Set by "--": whatever follows is a module name, even if it starts with a dash.
  bool only_names = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" counts as a name, not an option. The empty test must come before arg[0] is looked
    // at.
    if (only_names || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!o->module.empty()) return "more than one module given ('" + o->module + "', '" + arg + "')";
      o->module = arg;
      continue;
    }
    if (arg == "--") {
      only_names = true;
      continue;
    }
    // Help ends the parse at once, so later arguments are not checked, but a complaint about an
    // earlier one has already won.
    if (arg == "--help" || arg == "-h") {
      *help = true;
      return "";
    }
    if (arg == "--status") {
      o->status = true;
      continue;
    }
    if (arg == "--stop") {
      o->stop = true;
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    // Splits "--ticks=50" into "--ticks" and "50". The flags above were matched whole, so
    // "--status=1" arrives here and is refused as unknown.
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    if (name != "--ticks" && name != "--fade-at") return "unknown option '" + arg + "'";
    if (!has_value) {
      if (i + 1 >= argc) return name + " needs a number";
      value = argv[++i];
    }
    unsigned long n;
    if (!ParseCount(value.c_str(), &n))
      return name + " needs a whole number from " + (name == "--ticks" ? "0" : "1") + " to 1000000000, not '" +
             value + "'";
    if (name == "--ticks") {
      o->ticks = n;
    } else {
      // Zero passes ParseCount but means "no fade" in Options, so it is refused rather than
      // silently ignored.
      if (n == 0) return "--fade-at needs a tick number from 1, not '0'";
      o->fade_at = n;
    }
  }
  if (o->module.empty()) return "no module given (try 'hsctool regdump --help')";
  return "";
}

// Prints each write with the tick it belongs to.
class PrintingSink : public platform::OplSink {
 public:
  void WriteRegister(uint8_t reg, uint8_t value) override { std::printf("%lu %02X %02X\n", tick, reg, value); }
  // Set by RunRegdump before each tick is raised; it stays 0 while the engine starts.
  unsigned long tick = 0;
};

void PrintStatus(unsigned long tick) {
  uint8_t block[kStatusBlockSize];
  EngineArgs get;
  get.destination = block;
  EngineCall(EngineCommand::GetStatus, get);
  // Two digits a byte and one closing NUL. Each snprintf writes three bytes, its NUL being
  // overwritten by the next pair.
  char hex[2 * kStatusBlockSize + 1];
  for (size_t i = 0; i < kStatusBlockSize; ++i) std::snprintf(hex + 2 * i, 3, "%02X", block[i]);
  std::printf("S %lu %s\n", tick, hex);
}

}  // namespace

int RunRegdump(int argc, char** argv) {
  Options o;
  bool help = false;
  if (std::string complaint = Parse(argc, argv, &o, &help); !complaint.empty()) return Fail(complaint);
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::vector<uint8_t> module;
  std::string error;
  if (!ReadWholeFile(o.module, kLargestModule, &module, &error)) return Fail(error);

  // The virtual PC is given the clock and the sink, so both are declared before it and destroyed
  // after it.
  platform::FakeClock clock;
  PrintingSink sink;
  platform::VirtualPc pc(clock, &sink);
  platform::ManualTickSource ticks;
  ResetEngineState();

  EngineArgs start;
  start.module = module.data();
  start.module_length = static_cast<uint32_t>(module.size());
  EngineCall(EngineCommand::Start, start);
  if (o.status) PrintStatus(0);
  for (unsigned long t = 1; t <= o.ticks; ++t) {
    // Comes before sink.tick moves on, so a write made by the call itself would carry t-1. With F
    // above N the test does not match and no fade is issued.
    if (t == o.fade_at) EngineCall(EngineCommand::FadeOut);
    sink.tick = t;
    ticks.Raise(1);
    if (o.status) PrintStatus(t);
  }
  if (o.stop) {
    sink.tick = o.ticks + 1;
    EngineCall(EngineCommand::Stop);
    if (o.status) PrintStatus(o.ticks + 1);
  }
  // The Stop below runs even after --stop; with no sink attached its register writes are not
  // printed.
  pc.Card().SetSink(nullptr);  // unhooks quietly when --stop was not asked for
  EngineCall(EngineCommand::Stop);
  ResetEngineState();
  // Output is buffered, so a full disk or closed pipe may show up only at this flush; without the
  // check the exit code would claim success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return Fail("cannot write the output: " + std::string(std::strerror(errno)));
  return 0;
}
