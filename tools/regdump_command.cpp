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
#include "platform/machines.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/read_file.h"

namespace {

constexpr long kMostTicks = 1'000'000'000;

const char kAbout[] =
    "Starts MODULE and runs N timer ticks (default 200), printing every OPL\n"
    "register write as '<tick> <RR> <VV>' (the start's writes carry tick 0).\n"
    "MODULE is an HSC module: a VGM file is refused.\n";

struct RegdumpOptions {
  std::vector<std::string> files;
  long ticks = 200;
  long fade_at = 0;  // 0: no fade
  bool status = false;
  bool stop = false;
};

// Prints each write with the tick it belongs to.
class PrintingSink : public platform::OplSink {
 public:
  void WriteRegister(uint8_t reg, uint8_t value) override { std::printf("%ld %02X %02X\n", tick, reg, value); }
  long tick = 0;
};

void PrintStatus(long tick) {
  uint8_t block[kStatusBlockSize];
  EngineGetStatus(block);
  char hex[2 * kStatusBlockSize + 1];
  for (size_t i = 0; i < kStatusBlockSize; ++i) std::snprintf(hex + 2 * i, 3, "%02X", block[i]);
  std::printf("S %ld %s\n", tick, hex);
}

}  // namespace

int RunRegdump(int argc, char** argv) {
  CommandLine cl("regdump", "regdump MODULE [--ticks N] [--status] [--fade-at F] [--stop]", kAbout);
  RegdumpOptions o;
  cl.Files(&o.files, "module", 1, 1);
  cl.Integer("--ticks", &o.ticks, 0, kMostTicks, "N", "a whole number from 0 to 1000000000", "run N ticks");
  cl.Flag("--status", &o.status, "after the start and after each tick t: 'S <t> <40 status bytes in hex>'");
  cl.Integer("--fade-at", &o.fade_at, 1, kMostTicks, "F", "a tick number from 1 to 1000000000",
             "issue FadeOut just before tick F");
  cl.Flag("--stop", &o.stop, "issue Stop after the last tick; its writes carry tick N+1");
  if (const int code = cl.Parse(argc, argv); code >= 0) return code;
  InputFile file;
  std::string error;
  if (!LoadModuleFile(o.files[0], &file, &error)) return cl.Fail(error);
  const std::vector<uint8_t>& module = file.bytes;

  PrintingSink sink;
  platform::SteppedMachine machine(&sink);
  ResetEngineState();

  EngineStart(module.data(), module.size());
  if (o.status) PrintStatus(0);
  for (long t = 1; t <= o.ticks; ++t) {
    if (t == o.fade_at) EngineCall(EngineCommand::FadeOut);
    sink.tick = t;
    machine.ticks.Raise(1);
    if (o.status) PrintStatus(t);
  }
  if (o.stop) {
    sink.tick = o.ticks + 1;
    EngineCall(EngineCommand::Stop);
    if (o.status) PrintStatus(o.ticks + 1);
  }
  machine.pc.Card().SetSink(nullptr);  // unhooks quietly when --stop was not asked for
  EngineCall(EngineCommand::Stop);
  ResetEngineState();
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return cl.Fail("cannot write the output: " + std::string(std::strerror(errno)));
  return 0;
}
