// hsctool info MODULE [--json]: what a module holds and how it plays; for a
// VGM file (tools/vgm/vgm_file.h), its version, chip clock, writes, length and
// loop.
//
// Lengths are the rows and ticks the sequencer spends, in seconds at
// 1,193,182 / 65,536 ticks a second. The first tick comes one tick after
// Start, so the loop point, read on tick k, is heard k ticks after the start
// of a render or a VGM file, one tick later than the intro's length.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "song/module_facts.h"
#include "song/song_scan.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/printable.h"
#include "tools/read_file.h"
#include "tools/time_text.h"
#include "tools/vgm/vgm_file.h"

namespace {

constexpr const char* kAbout =
    "Shows a module's size, patterns, order list, the patterns it plays, its\n"
    "length to the loop point and the loop's length, the instruments each\n"
    "channel uses, and a warning for each limit of the format it breaks. Of a\n"
    "VGM file (.vgm, .vgz) for the YM3812: its version, clock, writes, length,\n"
    "loop and what is odd in it. The first line says which of the two the file\n"
    "is read as: a VGM file by its header, a module otherwise.\n";

// The engine can address no byte beyond the end of pattern 255; of a larger
// file (not a module the player loads) info reads only this much.
constexpr size_t kAddressable = kPatternBase + kPatternBytes * 256;

std::string Hex(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value);
  return text;
}

std::string Json(const std::string& text) { return JsonString(text); }

std::string Seconds(uint64_t ticks) { return DecimalSeconds(TickSeconds(ticks)); }

// A byte past the end reads as 0, so a file cut off inside its order list can still be listed
// without reading outside the vector.
uint8_t At(const std::vector<uint8_t>& m, size_t offset) { return offset < m.size() ? m[offset] : 0; }

// Where the order entry at a position sends the song when stepped onto.
std::string EntryText(uint8_t entry) {
  // Values below kJumpEntry are pattern numbers and the rest are jumps. A jump beyond
  // kLastJumpTarget goes to position 0, and its raw value is shown because the target alone would
  // hide it.
  if (entry < kJumpEntry) return "pattern " + std::to_string(entry);
  if (entry - kJumpEntry <= kLastJumpTarget) return "jump to position " + std::to_string(JumpTarget(entry));
  return "jump to position 0 (entry " + Hex(entry) + " restarts the song)";
}

// Finds the highest position that was played or whose jump was taken, and gives 0 when there is
// none. PrintText ends its order list there.
size_t LastPositionShown(const SongScan& s) {
  size_t last = 0;
  for (size_t p = 0; p < 256; ++p)
    if (s.positions_played[p] || s.jumps_taken[p]) last = p;
  return last;
}

// Lists the set bits in rising order. The default separator suits the text report, while PrintJson
// passes a bare comma and adds its own brackets, so an empty set becomes [].
std::string InstrumentList(const std::bitset<128>& used, const char* separator = ", ") {
  std::string out;
  for (int i = 0; i < 128; ++i) {
    if (!used[i]) continue;
    if (!out.empty()) out += separator;
    out += std::to_string(i);
  }
  return out;
}

// Writes the report for people from the facts and the raw bytes. The bytes are needed only for the
// order entries; the rest comes from the facts and their scan.
void PrintText(const std::string& name, const std::string& not_vgm, const ModuleFacts& f,
               const std::vector<uint8_t>& m) {
  const SongScan& s = f.scan;
  std::printf("%s: %" PRIu64 " bytes, an HSC module\n", Printable(name).c_str(), f.size);
  if (!not_vgm.empty()) std::printf("not a VGM file: %s\n", Printable(not_vgm).c_str());
  std::printf("patterns held: %zu whole", f.whole);
  // The test keeps f.whole - 1 from wrapping round when no pattern is whole. With three whole
  // patterns the range reads 0-2.
  if (f.whole) std::printf(" (0-%zu)", f.whole - 1);
  if (f.partial_bytes)
    std::printf(", and pattern %zu partial (%zu of 1152 bytes: rows 0-%zu whole)", f.whole, f.partial_bytes,
                f.partial_bytes / kRowBytes ? f.partial_bytes / kRowBytes - 1 : 0);
  std::printf("\n");

  const size_t last = LastPositionShown(s);
  std::printf("order list (positions 0-%zu%s):\n", last,
              last < kOrderLength - 1 ? "; the song never reaches the others" : "");
  for (size_t p = 0; p <= last; ++p) {
    const uint8_t entry = At(m, kOrderBase + p);
    // What the scan did decides the wording, not the entry's value alone. A position that was
    // played is shown as a pattern even when its value is in the jump range, and the next line
    // then adds the raw entry.
    std::string text = s.positions_played[p] ? "pattern " + std::to_string(entry) : EntryText(entry);
    if (s.positions_played[p] && entry >= kJumpEntry) text += " (entry " + Hex(entry) + " read as a pattern number)";
    // The list runs without gaps up to the last position reached, so one that a jump passed over
    // is still printed and marked.
    if (!s.positions_played[p] && !s.jumps_taken[p]) text += " (not reached)";
    std::printf("  %3zu: %s\n", p, text.c_str());
  }

  std::string played;
  for (int p = 0; p < 256; ++p)
    if (s.patterns_played[p]) played += (played.empty() ? "" : ", ") + std::to_string(p);
  std::printf("patterns played: %s\n", played.c_str());
  std::string order;
  for (size_t i = 0; i < s.starts.size(); ++i) {
    // A bar stands where the loop begins. Patterns 0, 1 and 2 with the loop at index 1 print as "0
    // | 1 2 | (loop)"; with the loop at index 0 the line starts with the bar.
    if (i == s.loop_start_index && s.loops) order += i ? " | " : "| ";
    else if (i) order += " ";
    order += std::to_string(s.starts[i].pattern);
  }
  std::printf("play order: %s%s\n", order.c_str(), s.loops ? " | (loop)" : "");

  if (s.loops) {
    // Ticks count from 1, hence the subtraction. A loop from tick 385 to tick 769 has an intro of
    // 384 ticks and a loop of 384, about 21.1 s each, and its start is heard after 385 ticks.
    const uint64_t intro = s.loop_start_tick - 1, loop = s.loop_end_tick - s.loop_start_tick;
    std::printf("to loop point: %" PRIu64 " rows, %" PRIu64 " ticks, %s s\n", s.intro_rows, intro,
                Seconds(intro).c_str());
    std::printf("loop: %" PRIu64 " rows, %" PRIu64 " ticks, %s s (from order position %u at speed %u; "
                "tick %" PRIu64 ", heard %s s after the start)\n",
                s.loop_rows, loop, Seconds(loop).c_str(), s.loop_position, s.loop_speed, s.loop_start_tick,
                Seconds(s.loop_start_tick).c_str());
  } else {
    // Without a loop, the row and tick counts cover what was scanned, not an intro.
    std::printf("no loop found within %" PRIu64 " ticks (%" PRIu64 " rows)\n", s.ticks_scanned, s.intro_rows);
  }
  std::printf("instruments used per channel:\n");
  // Channels are indexed from 0 but shown from 1.
  for (int c = 0; c < kChannels; ++c) std::printf("  channel %d: %s\n", c + 1, InstrumentList(s.instruments[c]).c_str());
  if (f.warnings.empty()) std::printf("no warnings\n");
  for (const ModuleFacts::Warning& w : f.warnings) std::printf("warning: %s\n", w.text.c_str());
}

// Builds the object by hand in one string. Free text such as the file name and the warnings goes
// through Json for its quotes and escapes, and numbers are added as they are. Each list puts its
// comma before every item but the first, so none is left at the end.
void PrintJson(const std::string& name, const std::string& not_vgm, const ModuleFacts& f,
               const std::vector<uint8_t>& m) {
  const SongScan& s = f.scan;
  std::string j = "{";
  j += "\"file\":" + Json(name) + ",\"size\":" + std::to_string(f.size) + ",\"format\":\"hsc\"";
  if (!not_vgm.empty()) j += ",\"not_vgm\":" + Json(not_vgm);
  j += ",\"patterns\":{\"whole\":" + std::to_string(f.whole) + ",\"partial\":" +
       (f.partial_bytes ? "true" : "false") + ",\"partial_bytes\":" + std::to_string(f.partial_bytes) + "}";
  j += ",\"order\":[";
  // Unlike the text report, this lists the full order list, including positions the song never
  // reaches.
  for (size_t p = 0; p < kOrderLength; ++p) {
    const uint8_t entry = At(m, kOrderBase + p);
    if (p) j += ",";
    j += "{\"position\":" + std::to_string(p) + ",\"entry\":" + std::to_string(entry);
    // The kind follows the entry's value alone. An entry in the jump range that was played as a
    // pattern is therefore a "jump" with "played" true, and a reader has to look at both.
    if (entry < kJumpEntry)
      j += ",\"kind\":\"pattern\",\"pattern\":" + std::to_string(entry);
    else
      j += ",\"kind\":\"jump\",\"target\":" + std::to_string(JumpTarget(entry));
    j += std::string(",\"played\":") + (s.positions_played[p] ? "true" : "false");
    j += std::string(",\"jump_taken\":") + (s.jumps_taken[p] ? "true" : "false") + "}";
  }
  j += "],\"patterns_played\":[";
  // The flag is needed because unplayed patterns are skipped: if pattern 3 is the first one
  // played, its number can't tell that no comma belongs before it.
  bool first = true;
  for (int p = 0; p < 256; ++p) {
    if (!s.patterns_played[p]) continue;
    j += (first ? "" : ",") + std::to_string(p);
    first = false;
  }
  j += "],\"play_order\":[";
  for (size_t i = 0; i < s.starts.size(); ++i)
    j += (i ? "," : "") + std::string("{\"position\":") + std::to_string(s.starts[i].position) +
         ",\"pattern\":" + std::to_string(s.starts[i].pattern) + ",\"speed\":" + std::to_string(s.starts[i].speed) +
         ",\"tick\":" + std::to_string(s.starts[i].tick) + "}";
  j += "],\"loops\":" + std::string(s.loops ? "true" : "false");
  // Without a loop, "to_loop" holds the ticks scanned, since there is no loop start to subtract
  // from.
  const uint64_t intro = s.loops ? s.loop_start_tick - 1 : s.ticks_scanned;
  j += ",\"to_loop\":{\"rows\":" + std::to_string(s.intro_rows) + ",\"ticks\":" + std::to_string(intro) +
       ",\"seconds\":" + Seconds(intro) + "}";
  // The "loop" object is left out when no loop was found, so a reader should test "loops" first.
  if (s.loops) {
    const uint64_t loop = s.loop_end_tick - s.loop_start_tick;
    j += ",\"loop\":{\"rows\":" + std::to_string(s.loop_rows) + ",\"ticks\":" + std::to_string(loop) +
         ",\"seconds\":" + Seconds(loop) + ",\"position\":" + std::to_string(s.loop_position) +
         ",\"speed\":" + std::to_string(s.loop_speed) + ",\"start_tick\":" + std::to_string(s.loop_start_tick) +
         ",\"start_seconds\":" + Seconds(s.loop_start_tick) +
         ",\"end_tick\":" + std::to_string(s.loop_end_tick) + "}";
  }
  j += ",\"instruments\":[";
  // A channel is known only by its place in the outer array, so one without instruments must still
  // add its empty list.
  for (int c = 0; c < kChannels; ++c) j += (c ? ",[" : "[") + InstrumentList(s.instruments[c], ",") + "]";
  j += "],\"warnings\":[";
  for (size_t i = 0; i < f.warnings.size(); ++i) j += (i ? "," : "") + Json(f.warnings[i].text);
  j += "]}\n";
  // The text may hold a '%' from a file name, which printf would take as a format.
  std::fputs(j.c_str(), stdout);
}

// The cast makes this a floating-point division; whole numbers would drop the fraction. At VGM's
// 44,100 samples a second, 66,150 samples are 1.5 s.
std::string VgmSeconds(uint64_t samples) { return DecimalSeconds(static_cast<double>(samples) / kVgmRate); }

// Serves both forms of the VGM report, so the version, the loop length and the warnings are worked
// out once, before the two part ways.
void PrintVgm(const std::string& name, uint64_t size, const VgmSong& v, bool json) {
  char version[16];
  // The version's digits are stored as hexadecimal digits: 151h prints as "1.51", where a decimal
  // print of the low byte would give 81.
  std::snprintf(version, sizeof version, "%X.%02X", v.version >> 8, v.version & 0xFF);
  // The loop runs from its first sample to the end of the song, so 441,000 samples with a loop at
  // 88,200 leave 352,800, or 8 s.
  const uint64_t loop = v.loops ? v.total_samples - v.loop_sample : 0;
  // The song is const, so the length warning is added to a copy.
  std::vector<std::string> warnings = v.warnings;
  if (v.total_samples > kLongestVgm)
    warnings.push_back(std::string("it lasts longer than the ") + kScanLimitText +
                       " the tools play of a VGM file; render --seconds renders part of it");
  if (json) {
    std::string list;
    for (const std::string& w : warnings) list += (list.empty() ? "" : ",") + Json(w);
    // The loop fields are present even without a loop, and "loop_seconds" is then zero. This
    // differs from a module's JSON, which leaves its "loop" object out.
    std::printf("{\"file\":%s,\"size\":%" PRIu64 ",\"format\":\"vgm\",\"version\":\"%s\",\"clock\":%u,"
                "\"writes\":%zu,\"seconds\":%s,\"loops\":%s,\"loop_start_seconds\":%s,\"loop_seconds\":%s,"
                "\"warnings\":[%s]}\n",
                Json(name).c_str(), size, version, v.clock, v.writes.size(), VgmSeconds(v.total_samples).c_str(),
                v.loops ? "true" : "false", VgmSeconds(v.loop_sample).c_str(), VgmSeconds(loop).c_str(), list.c_str());
    return;
  }
  std::printf("%s: %" PRIu64 " bytes, VGM %s for the YM3812 at %u Hz\n", Printable(name).c_str(), size, version,
              v.clock);
  std::printf("writes: %zu\n", v.writes.size());
  std::printf("length: %s s", VgmSeconds(v.total_samples).c_str());
  if (v.loops)
    std::printf(", loop from %s s, %s s long", VgmSeconds(v.loop_sample).c_str(), VgmSeconds(loop).c_str());
  else
    std::printf(", no loop");
  std::printf("\n");
  if (warnings.empty()) std::printf("no warnings\n");
  for (const std::string& w : warnings) std::printf("warning: %s\n", Printable(w).c_str());
}

}  // namespace

// ReadSongInput settles which kind of file it is, and each kind then has its own reader and
// printer. Output errors are checked once at the end for all of them.
int RunInfo(int argc, char** argv) {
  CommandLine cl("info", "info MODULE [--json]", kAbout);
  std::vector<std::string> files;
  bool json = false;
  cl.Files(&files, "module", 1, 1);
  cl.Flag("--json", &json, "the same facts as one JSON object");
  if (const int code = cl.Parse(argc, argv); code >= 0) return code;
  SongInput in;
  std::string error;
  if (!ReadSongInput(files[0], kAddressable, &in, &error)) return cl.Fail(error);
  if (in.is_vgm) {
    VgmSong song;
    // The reader's message is put behind the file's name here.
    if (!ReadVgm(in.vgm, &song, &error)) return cl.Fail("'" + PrintableToken(files[0]) + "': " + error);
    PrintVgm(files[0], in.file.size, song, json);
  } else {
    // The size is passed beside the bytes because the bytes may stop at kAddressable while the
    // file goes on.
    const ModuleFacts facts = ExamineModule(in.file.bytes, in.file.size);
    if (json) PrintJson(files[0], in.not_vgm, facts, in.file.bytes);
    else PrintText(files[0], in.not_vgm, facts, in.file.bytes);
  }
  // A write error of an earlier fputs stays on the stream after the buffer
  // has gone, so fflush alone can succeed after lost output.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : cl.Fail("cannot write to standard output");
}
