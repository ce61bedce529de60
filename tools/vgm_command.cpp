// hsctool vgm MODULE -o OUT.vgm [--loops N]: the register writes of a module,
// as the real engine makes them, in a VGM 1.51 file for the YM3812
// (tools/vgm/vgm_writer.h builds the file). A file whose samples or bytes the
// header's 32-bit fields cannot count is refused before anything is written.
#include <cstdio>
#include <string>
#include <vector>

#include "song/song_scan.h"
#include "soundfile/atomic_file.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/file_name.h"
#include "tools/printable.h"
#include "tools/read_file.h"
#include "tools/time_text.h"
#include "tools/vgm/vgm_writer.h"

namespace {

constexpr int kMostLoops = 1000;

constexpr const char* kAbout =
    "Writes the module's OPL2 register writes as a VGM 1.51 file for the YM3812:\n"
    "the song up to its loop point, then N passes of the loop (default 1). The\n"
    "file's loop point is the start of the last pass, so VGM players loop it.\n"
    "MODULE is an HSC module: a VGM file is refused.\n";

struct VgmOptions {
  std::vector<std::string> files;
  std::string out;
  long loops = 1;
};

}  // namespace

int RunVgm(int argc, char** argv) {
  CommandLine cl("vgm", "vgm MODULE -o OUT.vgm|- [--loops N]", kAbout);
  VgmOptions o;
  cl.Files(&o.files, "module", 1, 1);
  cl.Text("-o,--output", &o.out, "OUT", "a file name",
          "the file to write; it appears only once complete ('-': standard output)");
  cl.Integer("--loops", &o.loops, 1, kMostLoops, "N", "a whole number from 1 to " + std::to_string(kMostLoops),
             "passes of the loop written (default 1)");
  if (const int code = cl.Parse(argc, argv); code >= 0) return code;
  if (o.out.empty()) return cl.Fail("no output file named (-o OUT.vgm)");

  InputFile module;
  std::string error;
  if (!LoadModuleFile(o.files[0], &module, &error)) return cl.Fail(error);
  const SongScan scan = ScanSong(module.bytes.data(), module.bytes.size());
  VgmWriter writer(module.bytes, scan, static_cast<uint64_t>(o.loops), TitleOf(o.files[0]));
  if (writer.Samples() > VgmWriter::kMostField)
    return cl.Fail("the song with " + std::to_string(o.loops) + " pass" + (o.loops == 1 ? "" : "es") +
                   " lasts " + std::to_string(writer.Samples()) + " samples; a VGM file counts at most " +
                   std::to_string(VgmWriter::kMostField) + " (27 hours)");

  soundfile::AtomicFile out(o.out, {module.id});  // before the work, so a bad target fails at once
  if (!out.Ok()) return cl.Fail(out.Error());
  if (!writer.OffsetsFit())
    return cl.Fail("the VGM file would be " + std::to_string(writer.Bytes()) + " bytes; its offsets reach at most " +
                   std::to_string(VgmWriter::kMostField));
  if (!writer.Write([&out](const uint8_t* data, size_t n) { return out.Write(data, n); }, &error) &&
      !error.empty())
    out.Fail(error);
  if (!out.Commit()) return cl.Fail(out.Error());
  // What is said goes to stderr: stdout may be the file itself (-o /dev/stdout).
  if (!scan.loops) {
    std::fprintf(stderr, "%s: %s s with no loop point: the song does not repeat within %s\n",
                 OutputName(o.out).c_str(), DecimalSeconds(TickSeconds(scan.ticks_scanned)).c_str(), kScanLimitText);
    return 0;
  }
  std::fprintf(stderr, "%s: %s s to the loop point, loop %s s, %ld pass%s written\n", OutputName(o.out).c_str(),
               DecimalSeconds(TickSeconds(scan.loop_start_tick - 1)).c_str(),
               DecimalSeconds(TickSeconds(scan.loop_end_tick - scan.loop_start_tick)).c_str(), o.loops,
               o.loops == 1 ? "" : "es");
  return 0;
}
