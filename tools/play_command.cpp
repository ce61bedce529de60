// hsctool play: a listening session on the command line. Plays each module
// of a list in turn (tools/play_session.h) through the audio output that
// hscplay uses, with one status line redrawn in place on a terminal (one
// line per song otherwise) and keys read from a terminal on standard input.
// The terminal is the line mode of platform/terminal/, which puts it back as
// it was on every way out: the end of the list, q or Esc, and the signals
// that end or stop the program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "platform/audio/output.h"
#include "platform/terminal/line_mode.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/device_output.h"
#include "tools/file_name.h"
#include "soundfile/atomic_file.h"
#include "tools/mpris.h"
#include "tools/play_list.h"
#include "tools/play_session.h"
#include "tools/play_status.h"
#include "tools/printable.h"
#include "tools/time_text.h"
#include "tools/unit_list.h"

namespace {

namespace terminal = platform::terminal;

// The longest wait for a key in one round of the main loop, so the status line is looked at again
// about 20 times a second. A running seek sets the wait to 0 and the bus may ask for less.
constexpr int kFrameMs = 50;

const char kAbout[] =
    "Plays each MODULE in turn: its intro, N passes of its loop, then the engine's\n"
    "fade-out. A FOLDER plays its *.hsc files, sorted as the player's browser sorts.\n"
    "A VGM file for the YM3812 (.vgm, .vgz) plays as render plays it: its intro, N\n"
    "passes of its loop, then its notes released.\n"
    "On a terminal one status line shows where the song is; 'h' lists the keys.\n";

// Ends in a newline like the other help text; the branch that prints it cuts that off, because Say
// adds its own.
const char kKeys[] =
    "keys: space pause/resume  left/right -5/+5 s  down/up -60/+60 s\n"
    "      , . previous/next order position  p n previous/next file\n"
    "      - + volume -1/+1 dB  [ ] tempo -5/+5 %  l loop for ever on/off\n"
    "      1-9 mute/unmute a channel  s then 1-9 solo it (again: all heard)  0 all heard\n"
    "      h ? these keys  q Esc quit\n";

// The options as typed, with their defaults. Times and channel lists stay text here and are parsed
// in RunPlay, which can then refuse them with a message of its own.
struct PlayOptions {
  std::vector<std::string> files;
  long loops = 2;
  bool forever = false, shuffle = false, raw = false, repeat_list = false, quiet = false, verbose = false;
  bool no_mpris = false, notify = false, list_devices = false;
  std::string device, chip;
  double fade = 3, volume = 0;
  long tempo = platform::kNormalTempo;
  // The option takes no number below 0, so -1 can only mean that no descriptor was given.
  long status_fd = -1;
  std::string start, end, status, save_list, mute, solo;
};

// "90", "1:30", "1:30.5", "1:02:03": seconds.
bool ParseTime(const std::string& text, double* seconds) {
  // The fields are folded from the left in base 60: "1:02:03" goes 1, then 62, then 3723 seconds.
  double total = 0;
  size_t at = 0;
  int fields = 0;
  while (true) {
    size_t end = text.find(':', at);
    const std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Checked before strtod sees the text, since strtod would also take a sign, an exponent,
    // leading blanks or "inf". An empty field, as in "1::30" or "1:", is refused here too.
    if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* stop = nullptr;
    const double v = std::strtod(part.c_str(), &stop);
    // strtod stops at the second point of "1.2.3", which leaves *stop set; a lone "." fails the
    // same way. Only the first field may reach 60 or more, so "90" and "90:00" pass and "1:75"
    // does not.
    if (*stop || !std::isfinite(v) || (fields > 0 && v >= 60)) return false;
    total = total * 60 + v;
    ++fields;
    if (end == std::string::npos) break;
    // A colon after the third field would begin a fourth, so "1:2:3:4" ends here.
    if (fields == 3) return false;
    at = end + 1;
  }
  // The limit of 24 hours. *seconds is written only after this test, so a refused text leaves the
  // caller's value as it was.
  if (total > 86400) return false;
  *seconds = total;
  return true;
}

// The session counts time in samples at the chip's native rate; this turns such a count into
// minutes and seconds.
std::string Clock(uint64_t samples) { return MinutesSeconds(static_cast<double>(samples) / opl2::kNativeRate); }

// Cut to `cells` characters (a UTF-8 sequence counts as one).
std::string Fit(const std::string& text, int cells) {
  // Counts the bytes that begin a character and passes over UTF-8 continuation bytes (binary
  // 10xxxxxx), so that a cut cannot fall inside a sequence.
  int seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut comes at the first character too many: with 3 cells "abcd" gives "abc" at index 3,
    // while "abc" runs out of the loop and is returned whole.
    if (seen++ == cells) return text.substr(0, i);
  }
  return text;
}

// Builds the whole line from one status snapshot and keeps nothing between calls; StatusView
// compares the results to decide whether to draw.
std::string StatusLine(const PlayStatus& s) {
  char text[256];
  std::string where;
  // The first case that fits wins: a seek hides the rest, and a fade is named before any pass. The
  // pass is held to the planned number, because the count goes by position and could otherwise
  // read "loop 3/2".
  if (s.seeking) {
    // The target as it was asked for: to the nearest second.
    where = "seeking to " + MinutesSeconds(std::round(static_cast<double>(s.seek_target) / opl2::kNativeRate));
  } else if (s.fading) {
    where = "fade";
  } else if (!s.loops) {
    where = "no loop";
  } else if (s.pass == 0) {
    where = "intro";
  } else if (s.forever) {
    where = "loop " + std::to_string(s.pass);
  } else {
    where = "loop " + std::to_string(std::min(s.pass, s.passes)) + "/" + std::to_string(s.passes);
  }
  // Stays empty for a VGM file, which has no orders, patterns or rows to show.
  char song[32] = "";
  if (!s.vgm) std::snprintf(song, sizeof song, "  ord %02u pat %02u row %02u", s.order, s.pattern, s.row);
  // Only the short fields go through the fixed buffer. The file name is joined on afterwards as a
  // std::string, so a long name cannot push the times out of it. A total of UINT64_MAX stands for
  // a song without an end.
  std::snprintf(text, sizeof text, "  %s / %s  %s%s  %+.0f dB", Clock(s.position).c_str(),
                s.total == UINT64_MAX ? "forever" : Clock(s.total).c_str(), where.c_str(), song, s.volume_db);
  std::string line = "[" + std::to_string(s.index) + "/" + std::to_string(s.count) + "] " +
                     Printable(BaseName(s.name)) + text;
  // The marks from here on are added only when they say something. They stand last, so on a narrow
  // terminal they are what Fit cuts off.
  if (s.tempo != platform::kNormalTempo) line += "  tempo " + std::to_string(s.tempo) + "%";
  if (const std::string mutes = MuteText(s.muted); !mutes.empty()) line += "  " + mutes;
  if (s.solo_next) line += "  solo 1-9?";
  if (s.forever) line += "  [forever]";
  if (s.clipping) line += "  [CLIP]";
  if (s.paused) line += "  [paused]";
  return line;
}

// The line for output that is not a terminal, such as [2/5] song.hsc  "Title"  3:10 (2 loops and
// fade). It gives the path in full where the status line gives only the file name, and it mentions
// a fade for modules alone.
std::string SongLine(const PlayStatus& s, const std::string& title) {
  std::string line = "[" + std::to_string(s.index) + "/" + std::to_string(s.count) + "] " + Printable(s.name) + "  ";
  if (!title.empty()) line += "\"" + Printable(title) + "\"  ";
  if (s.total == UINT64_MAX)
    line += "forever";
  else
    line += Clock(s.total) + (s.loops ? " (" + std::to_string(s.passes) + (s.passes == 1 ? " loop" : " loops") +
                                            (s.vgm ? ")" : " and fade)")
                                      : s.vgm ? " (no loop)" : " (no loop; fade)");
  return line;
}

// -v: what the song is, at its start.
std::string Details(const PlaySession& session, const std::string& title, unsigned tempo) {
  // A VGM file has no scan, so its details come from its header values and this branch returns
  // before the module code below.
  if (const VgmSong* v = session.Vgm()) {
    char text[160];
    // The version holds its digits in hexadecimal form, hence %X: 0x171 splits into 1 and 0x71 and
    // prints as 1.71.
    std::snprintf(text, sizeof text, "  VGM %X.%02X for the YM3812 at %u Hz, %zu writes, ", v->version >> 8,
                  v->version & 0xFF, v->clock, v->writes.size());
    std::string line = text;
    // These sample counts are in the VGM format's own rate, so they are divided by kVgmRate and
    // not by the chip's native rate.
    if (v->loops)
      line += "loop at " + MinutesSecondsTenths(static_cast<double>(v->loop_sample) / kVgmRate) + ", " +
              MinutesSecondsTenths(static_cast<double>(v->total_samples - v->loop_sample) / kVgmRate) + " a pass";
    else
      line += "no loop";
    return title.empty() ? line : "  title \"" + Printable(title) + "\"\n" + line;
  }
  const SongScan& scan = session.Scan();
  // The scan counts in ticks, whose length depends on the tempo. At 200 percent the scale is 0.5,
  // so a loop of 40 seconds is shown as 20.
  const double scale = static_cast<double>(platform::kNormalTempo) / tempo;
  std::string line = "  " + std::to_string(session.ModuleBytes()) + " bytes, " +
                     std::to_string(scan.patterns_played.count()) + " patterns played at " +
                     std::to_string(scan.positions_played.count()) + " order positions, ";
  if (scan.loops)
    line += "loop at " + MinutesSecondsTenths(TickSeconds(scan.loop_start_tick) * scale) + " (order " +
            std::to_string(scan.loop_position) + "), " +
            MinutesSecondsTenths(TickSeconds(scan.loop_end_tick - scan.loop_start_tick) * scale) + " a pass";
  else
    line += "no loop within " + std::string(kScanLimitText);
  std::string used;
  for (int c = 0; c < kChannels; ++c) {
    used += c ? " " : "";
    used += std::to_string(scan.instruments[c].count());
  }
  line += "; instruments per channel " + used;
  if (!title.empty()) line = "  title \"" + Printable(title) + "\"\n" + line;
  return line;
}

// Owns the one line at the bottom of the terminal and remembers what it last drew there. Without a
// terminal Draw does nothing and Say is a plain print with a flush.
class StatusView {
 public:
  explicit StatusView(bool screen) : terminal_(screen) {}
  // Redraws when the text changed or `force`.
  void Draw(const PlayStatus& s, bool force = false) {
    if (!terminal_) return;
    // One column is left free, since writing in the last one can make a terminal wrap to the next
    // line.
    const std::string line = Fit(StatusLine(s), terminal::Columns() - 1);
    if (!force && line == last_) return;
    last_ = line;
    terminal::ShowStatusLine(line);
  }
  // A line above the status line (which is drawn again by the next Draw).
  void Say(FILE* to, const std::string& text) {
    // The status line is erased first, or the text would be written over it and leave its tail
    // standing.
    if (terminal_) terminal::ClearStatusLine();
    std::fprintf(to, "%s\n", text.c_str());
    std::fflush(to);
    // Forgetting the drawn line makes the next Draw write it again even if its text has not
    // changed.
    last_.clear();
  }

 private:
  bool terminal_;
  std::string last_;
};

}  // namespace

// Checks all options first, then expands and saves the list, opens a chip if one is named, starts
// the first song, and only then opens the audio output, the bus and the terminal. The order
// matters: until OpenLineMode runs, a failure can simply return with its message, as there is no
// terminal mode to undo.
int RunPlay(int argc, char** argv) {
  CommandLine cl("play",
                 "play MODULE|FOLDER|LIST.m3u... [--loops N | --forever] [--fade SECONDS] [--volume DB] [--raw] "
                 "[--shuffle] [--repeat-list] [--start TIME] [--end TIME] [--tempo PERCENT] [--mute LIST | --solo LIST] "
                 "[--save-list FILE] "
                 "[--status-fd N | --status json] [-q | -v] [--no-mpris] [--notify] "
                 "[--audio-device NAME] [--device DEVICE] | play --list-audio-devices",
                 kAbout);
  PlayOptions o;
  cl.Files(&o.files, "module", 0, 100000);
  cl.Integer("--loops", &o.loops, 1, 1000, "N", "a whole number from 1 to 1000",
             "passes of the loop before the fade (default 2)");
  cl.Flag("--forever", &o.forever, "play each song's loop for ever (no fade; n moves on)");
  cl.Number("--fade", &o.fade, 0, 3600, false, "SECONDS", "a number of seconds from 0 to 3600",
            "longest release tail after the fade-out (default 3)");
  cl.Number("--volume", &o.volume, platform::kLowestVolumeDb, platform::kHighestVolumeDb, false, "DB",
            "a number of dB from -60 to 24", "volume after the chip, in dB (default 0); + and - change it");
  cl.Flag("--raw", &o.raw, "the chip's own samples: no AC coupling (the card's 22.6 Hz high-pass)");
  cl.Flag("--shuffle", &o.shuffle, "play the list in a random order");
  cl.Flag("--repeat-list", &o.repeat_list, "after the last file start the list again");
  cl.Text("--start", &o.start, "TIME", "a time such as 90, 1:30 or 1:30.5 (at most 24 hours)",
          "start each song at TIME");
  cl.Text("--end", &o.end, "TIME", "a time such as 90, 1:30 or 1:30.5 (at most 24 hours)",
          "stop each song at TIME (cut there, if it lasts that long)");
  cl.Integer("--tempo", &o.tempo, platform::kLowestTempo, platform::kHighestTempo, "PERCENT",
             "a whole number of percent from 25 to 400",
             "the timer's rate in percent (default 100): faster or slower at the same pitch; [ and ] change it");
  cl.Text("--mute", &o.mute, "LIST", kUnitListNeeds, std::string(kMuteHelp) + "; 1-9 toggle a channel");
  cl.Text("--solo", &o.solo, "LIST", kUnitListNeeds, std::string(kSoloHelp) + "; s then 1-9 solos a channel");
  cl.Text("--save-list", &o.save_list, "FILE", "a file name",
          "write the list in the order it plays (after --shuffle) to FILE, an M3U list, before playing");
  cl.Integer("--status-fd", &o.status_fd, 0, 1 << 20, "N", "an open file descriptor",
             "write the live status to descriptor N: one JSON object a line");
  cl.Text("--status", &o.status, "json", "json", "write the live status on standard output as JSON lines");
  cl.Flag("-q,--quiet", &o.quiet, "no status line, and no line per song");
  cl.Flag("-v,--verbose", &o.verbose, "the song's details at its start");
  cl.Flag("--no-mpris", &o.no_mpris, "stay off the session bus's media keys (MPRIS)");
  cl.Flag("--notify", &o.notify, "a desktop notification for each new song");
  cl.Text("--audio-device", &o.device, "NAME", "a device name (--list-audio-devices lists them)",
          "the audio output device, by SDL's name for it (default: HSC_AUDIO_DEVICE, else the default device)");
  cl.Flag("--list-audio-devices", &o.list_devices, "list the audio output devices by name, one a line, and end");
  cl.Text("--device", &o.chip, "DEVICE", "a device such as opl2board:/dev/ttyUSB0 (see 'hsctool devices')",
          "the chip the music plays on: emulated (default), opl2board:TTY, nukeykt:TTY, retrowave:TTY, "
          "opl2lpt:PARPORT, opl3lpt:PARPORT, ioport:BASE, or both:DEVICE with the emulation heard too");
  // A result of 0 or more is the exit code to end with at once; a negative one means go on.
  if (const int code = cl.Parse(argc, argv); code >= 0) return code;
  if (o.list_devices) {
    std::vector<std::string> names;
    std::string why;
    if (!platform::audio::AudioDeviceNames(&names, &why)) return cl.Fail("no audio devices to list: " + why);
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    // Output is buffered, so a failed write may show only at the flush; its result decides the
    // exit code.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : cl.Fail("cannot write the list");
  }
  // The file arguments may number 0 because the device listing above needs none; from here on at
  // least one is required.
  if (o.files.empty()) return cl.Fail("no module named");
  std::string device, device_error;
  if (!platform::audio::ChooseAudioDevice(o.device, &device, &device_error)) return cl.Fail(device_error);
  // Asks whether --loops was given and not what it holds, since the default of 2 is there either
  // way.
  if (o.forever && cl.Given("--loops")) return cl.Fail("--forever never fades: it goes without --loops");
  if (o.quiet && o.verbose) return cl.Fail("-q and -v say opposite things: give one");
  PlaySettings settings;
  settings.loops = static_cast<uint64_t>(o.loops);
  settings.forever = o.forever;
  settings.fade = o.fade;
  settings.repeat_list = o.repeat_list;
  settings.output.volume_db = o.volume;
  settings.output.ac_coupling = !o.raw;
  settings.tempo = static_cast<unsigned>(o.tempo);
  // A null pointer says that the option was not given, which keeps it apart from one given an
  // empty list.
  if (std::string why; !MutedByOptions(cl.Given("--mute") ? &o.mute : nullptr, cl.Given("--solo") ? &o.solo : nullptr,
                                       &settings.muted, &why))
    return cl.Fail(why);
  if (cl.Given("--start") && !ParseTime(o.start, &settings.start))
    return cl.Fail("--start needs a time such as 90, 1:30 or 1:30.5 (at most 24 hours)");
  // An end of 0 is refused because 0 in the settings means that there is no end.
  if (cl.Given("--end") && (!ParseTime(o.end, &settings.end) || settings.end == 0))
    return cl.Fail("--end needs a time above 0 such as 90, 1:30 or 1:30.5 (at most 24 hours)");
  if (cl.Given("--end") && settings.end <= settings.start)
    return cl.Fail("--end must come after --start");
  platform::hardware::DeviceChoice chip_choice;
  std::string chip_error;
  if (cl.Given("--device") && !platform::hardware::ParseDevice(o.chip, &chip_choice, &chip_error))
    return cl.Fail(chip_error);
  if (cl.Given("--status") && o.status != "json") return cl.Fail("--status takes json");
  if (cl.Given("--status") && cl.Given("--status-fd")) return cl.Fail("--status json and --status-fd: give one");
  // --status json is the status stream on descriptor 1, so both options share the checks and the
  // stream below.
  int status_fd = cl.Given("--status") ? STDOUT_FILENO : static_cast<int>(o.status_fd);
  if (status_fd >= 0 && fcntl(status_fd, F_GETFL) < 0)
    return cl.Fail("--status-fd " + std::to_string(status_fd) + ": no such open descriptor");
  // A descriptor open for reading only has neither of these two access bits set.
  if (status_fd >= 0 && !(fcntl(status_fd, F_GETFL) & (O_WRONLY | O_RDWR)))
    return cl.Fail("--status-fd " + std::to_string(status_fd) + ": the descriptor is not open for writing");

  std::vector<std::string> messages;
  std::vector<ListEntry> entries = ExpandArguments(o.files, &messages);
  for (const std::string& m : messages) std::fprintf(stderr, "hsctool play: %s\n", m.c_str());
  // Path and title sit in one entry and move together. Shuffling here, once, gives the saved list
  // and the session the same order.
  if (o.shuffle) std::shuffle(entries.begin(), entries.end(), std::mt19937(std::random_device{}()));
  // The list is written before the terminal is taken: the atomic output's
  // own signal handlers and the line mode's never stand at the same time.
  if (cl.Given("--save-list")) {
    std::vector<std::string> left_out;
    const std::string text = M3uText(entries, &left_out);
    for (const std::string& m : left_out) std::fprintf(stderr, "hsctool play: %s\n", m.c_str());
    std::vector<soundfile::FileId> inputs;
    for (const std::string& f : o.files) {
      struct stat st;
      // Device and inode tell a file whichever path names it, so the writer learns the inputs by
      // identity. Folders and names that stat cannot find are left out.
      if (stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode)) inputs.push_back({st.st_dev, st.st_ino});
    }
    soundfile::AtomicFile list(o.save_list, inputs);
    // The first step that fails ends the command before any song is played.
    if (!list.Ok() || !list.Write(text.data(), text.size()) || !list.Commit()) return cl.Fail(list.Error());
  }
  // Two lists with the same index: the session looks a title up by the position of its path.
  std::vector<std::string> list, titles;
  for (const ListEntry& e : entries) {
    list.push_back(e.path);
    titles.push_back(e.title);
  }

  // The mode is only found here, as it decides where lines go; OpenLineMode puts it into effect
  // later.
  const terminal::LineMode mode = terminal::FindLineMode();
  const bool json_on_stdout = status_fd == STDOUT_FILENO;
  // The status line only on a terminal that no status stream writes to.
  StatusView view(mode.screen && !o.quiet && !json_on_stdout);
  // With JSON on standard output the -v details move to standard error; the lines per song are
  // switched off in that case.
  FILE* lines = json_on_stdout ? stderr : stdout;
  const bool song_lines = !o.quiet && !json_on_stdout && !mode.screen;
  StatusStream status(status_fd);
  // The chip is opened and reset before the terminal is taken.
  std::unique_ptr<DeviceOutput> chip;
  if (!chip_choice.emulated && !(chip = DeviceOutput::Open(chip_choice, device, &chip_error)))
    return cl.Fail(chip_error);
  // The session keeps this bare pointer and hands it to its players. The chip is declared before
  // the session and so is destroyed after it; keep that order.
  if (chip) settings.tap = chip.get();
  PlaySession session(list, settings);
  session.SetTitles(titles);
  std::unique_ptr<BusService> bus;
  // Drains what the session has gathered: messages first, then each event to the status stream, to
  // the bus and, for a start, to the reader. The bus is captured by reference and is still null at
  // the first call.
  auto say_events = [&] {
    for (const std::string& m : session.TakeMessages()) view.Say(stderr, "hsctool play: " + m);
    for (const PlayEvent& e : session.TakeEvents()) {
      status.Write(e, e.kind == PlayEvent::Kind::Start ? e.title : "");
      if (bus) bus->Tell(e);
      if (e.kind != PlayEvent::Kind::Start) continue;
      if (song_lines) view.Say(lines, SongLine(session.Status(), e.title));
      if (o.verbose) view.Say(lines, Details(session, e.title, e.tempo));
    }
  };
  // Each call that may start a song is followed by say_events, while the
  // session's status is still that song's.
  const bool any = !list.empty() && session.Begin();
  say_events();
  if (!any) return cl.Fail("no file could be played");

  // From here on the output can pull samples from the session. It is declared after the session,
  // so it is also destroyed before it.
  auto output = chip ? nullptr : platform::audio::OpenPlaybackOutput(session, nullptr, device);
  BusService::Options bus_options;
  bus_options.mpris = !o.no_mpris;
  bus_options.notify = o.notify;
  bus_options.shuffle = o.shuffle;
  bus = BusService::Open(session, bus_options);
  // The first song started before the bus was there.
  if (bus) bus->Tell(session.Now(PlayEvent::Kind::Start));
  terminal::OpenLineMode(mode);
  if (chip) chip->Begin(session);

  const auto second = std::chrono::seconds(1);
  // Starts at the present, so the first position line comes a second after the first song's start
  // event.
  auto position_told = std::chrono::steady_clock::now();
  bool quit = false;
  while (!quit) {
    // Takes a seek one step further or moves on to the next song. Its events are told before the
    // result is looked at, because the round that ends the list also brings the last end event.
    const bool going = session.Update();
    say_events();
    if (chip)
      for (const std::string& m : chip->TakeNotices()) view.Say(stderr, "hsctool play: " + m);
    if (!going) break;
    // At most one position line a second, and none while paused.
    if (status.On() && !session.Paused() && std::chrono::steady_clock::now() - position_told >= second) {
      position_told = std::chrono::steady_clock::now();
      status.Write(session.Now(PlayEvent::Kind::Position));
    }
    view.Draw(session.Status(), terminal::TakeContinued());

    pollfd wake[1];
    int wait = session.Seeking() ? 0 : kFrameMs;  // a seek goes on between the looks at the keys
    if (bus) {
      wake[0] = bus->Poll();
      // A negative timeout means that the bus has no deadline. Otherwise it can only shorten the
      // wait.
      if (const int t = bus->TimeoutMs(); t >= 0) wait = std::min(wait, t);
    }
    // wake[0] is filled in only when there is a bus; the count of 0 keeps the unset entry from
    // being read.
    if (!terminal::WaitForKeys(wait, wake, bus ? 1 : 0)) break;  // the terminal is gone
    if (bus) {
      bus->Process();
      // The bus works on this same session, so whatever its requests brought about is told now and
      // not a round later.
      say_events();
      if (bus->QuitAsked()) quit = true;
    }
    // Takes all the keys that are waiting before the next round; a negative key means there are no
    // more.
    for (int k; !quit && (k = terminal::NextKey()) >= 0;) {
      // A cursor key arrives as two values, a 0 and then its code, as DOS programs read it. The
      // second must be fetched at once or it would be taken for a letter.
      const bool extended = k == 0;
      if (extended) k = terminal::NextKey();
      const PlayKey key = KeyFor(k, extended);
      if (key == PlayKey::Quit) {
        quit = true;
      } else if (key == PlayKey::Help) {
        // sizeof counts the closing NUL, so taking off 2 drops that and the last newline.
        view.Say(stdout, std::string(kKeys, sizeof kKeys - 2));
      } else if (key != PlayKey::None) {
        session.Act(key, KeyChannel(k));
        say_events();
        // Drawn at once, so a key shows its effect before the next wait.
        view.Draw(session.Status());
      }
    }
  }
  // The session does not know of a quit, so its end event is made here, with the position reached.
  // A list that ran out has already told its own end.
  if (quit) {
    PlayEvent e = session.Now(PlayEvent::Kind::End);
    e.reason = "quit";
    status.Write(e);
  }
  // The terminal first, so that what the output says on stopping
  // (HSC_AUDIO_STATS=1) lands on a line of its own.
  terminal::CloseLineMode();
  if (chip) chip->Stop();
  if (output) output->Stop();
  return 0;
}
