// hsctool play: a listening session on the command line. Plays each module
// of a list in turn (tools/play_session.h) through the audio output that
// hscplay uses, with one status line redrawn in place on a terminal (one
// line per song otherwise) and keys read from a terminal on standard input.
// The terminal is the line mode of platform/terminal/, which puts it back as
// it was on every way out: the end of the list, q or Esc, and the signals
// that end or stop the program.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "platform/audio/output.h"
#include "platform/dos/dos.h"
#include "platform/terminal/line_mode.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/file_name.h"
#include "tools/play_session.h"
#include "tools/printable.h"
#include "tools/time_text.h"

namespace {

namespace terminal = platform::terminal;

constexpr int kFrameMs = 50;

const char kAbout[] =
    "Plays each MODULE in turn: its intro, N passes of its loop, then the engine's\n"
    "fade-out. A FOLDER plays its *.hsc files, sorted as the player's browser sorts.\n"
    "On a terminal one status line shows where the song is; 'h' lists the keys.\n";

const char kKeys[] =
    "keys: space pause/resume  left/right -5/+5 s  down/up -60/+60 s\n"
    "      , . previous/next order position  p n previous/next file\n"
    "      - + volume -1/+1 dB  [ ] tempo -5/+5 %  l loop for ever on/off\n"
    "      h ? these keys  q Esc quit\n";

struct PlayOptions {
  std::vector<std::string> files;
  long loops = 2;
  bool forever = false, shuffle = false, raw = false;
  double fade = 3, volume = 0;
  long tempo = platform::kNormalTempo;
  std::string start;
};

// "90", "1:30", "1:30.5", "1:02:03": seconds.
bool ParseTime(const std::string& text, double* seconds) {
  double total = 0;
  size_t at = 0;
  int fields = 0;
  while (true) {
    size_t end = text.find(':', at);
    const std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* stop = nullptr;
    const double v = std::strtod(part.c_str(), &stop);
    if (*stop || !std::isfinite(v) || (fields > 0 && v >= 60)) return false;
    total = total * 60 + v;
    ++fields;
    if (end == std::string::npos) break;
    if (fields == 3) return false;
    at = end + 1;
  }
  if (total > 86400) return false;
  *seconds = total;
  return true;
}

std::string Clock(uint64_t samples) { return MinutesSeconds(static_cast<double>(samples) / opl2::kNativeRate); }

// A folder gives its *.hsc files (any case, hidden ones too), sorted as the
// DOS directory search sorts: case-blind by upper-case form, then bytes.
std::vector<std::string> Expand(const std::vector<std::string>& args, std::vector<std::string>* messages) {
  std::vector<std::string> list;
  for (const std::string& arg : args) {
    struct stat st;
    if (stat(arg.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      list.push_back(arg);
      continue;
    }
    const std::string folder = arg.back() == '/' ? arg : arg + "/";
    platform::dos::SearchRec rec;
    size_t found = 0;
    for (int e = platform::dos::FindFirst(folder + "*.HSC", 0x23, rec); e == 0; e = platform::dos::FindNext(rec)) {
      list.push_back(folder + rec.name);
      ++found;
    }
    if (!found) messages->push_back("no .hsc files in '" + Printable(arg) + "'");
  }
  return list;
}

// Cut to `cells` characters (a UTF-8 sequence counts as one).
std::string Fit(const std::string& text, int cells) {
  int seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == cells) return text.substr(0, i);
  }
  return text;
}

std::string StatusLine(const PlayStatus& s) {
  char text[256];
  std::string where;
  if (s.fading) {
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
  std::snprintf(text, sizeof text, "  %s / %s  %s  ord %02u pat %02u row %02u  %+.0f dB", Clock(s.position).c_str(),
                s.total == UINT64_MAX ? "forever" : Clock(s.total).c_str(), where.c_str(), s.order, s.pattern,
                s.row, s.volume_db);
  std::string line = "[" + std::to_string(s.index) + "/" + std::to_string(s.count) + "] " +
                     Printable(BaseName(s.name)) + text;
  if (s.tempo != platform::kNormalTempo) line += "  tempo " + std::to_string(s.tempo) + "%";
  if (s.forever) line += "  [forever]";
  if (s.clipping) line += "  [CLIP]";
  if (s.paused) line += "  [paused]";
  return line;
}

std::string SongLine(const PlayStatus& s) {
  std::string line = "[" + std::to_string(s.index) + "/" + std::to_string(s.count) + "] " + Printable(s.name) + "  ";
  if (s.total == UINT64_MAX)
    line += "forever";
  else
    line += Clock(s.total) + (s.loops ? " (" + std::to_string(s.passes) + (s.passes == 1 ? " loop" : " loops") +
                                            " and fade)"
                                      : " (no loop; fade)");
  return line;
}

class StatusView {
 public:
  explicit StatusView(bool screen) : terminal_(screen) {}
  // Redraws when the text changed or `force`.
  void Draw(const PlayStatus& s, bool force = false) {
    if (!terminal_) return;
    const std::string line = Fit(StatusLine(s), terminal::Columns() - 1);
    if (!force && line == last_) return;
    last_ = line;
    terminal::ShowStatusLine(line);
  }
  // A line above the status line (which is drawn again by the next Draw).
  void Say(FILE* to, const std::string& text) {
    if (terminal_) terminal::ClearStatusLine();
    std::fprintf(to, "%s\n", text.c_str());
    std::fflush(to);
    last_.clear();
  }

 private:
  bool terminal_;
  std::string last_;
};

}  // namespace

int RunPlay(int argc, char** argv) {
  CommandLine cl("play",
                 "play MODULE|FOLDER... [--loops N | --forever] [--fade SECONDS] [--volume DB] [--raw] [--shuffle] "
                 "[--start TIME] [--tempo PERCENT]",
                 kAbout);
  PlayOptions o;
  cl.Files(&o.files, "module", 1, 100000);
  cl.Integer("--loops", &o.loops, 1, 1000, "N", "a whole number from 1 to 1000",
             "passes of the loop before the fade (default 2)");
  cl.Flag("--forever", &o.forever, "play each song's loop for ever (no fade; n moves on)");
  cl.Number("--fade", &o.fade, 0, 3600, false, "SECONDS", "a number of seconds from 0 to 3600",
            "longest release tail after the fade-out (default 3)");
  cl.Number("--volume", &o.volume, platform::kLowestVolumeDb, platform::kHighestVolumeDb, false, "DB",
            "a number of dB from -60 to 24", "volume after the chip, in dB (default 0); + and - change it");
  cl.Flag("--raw", &o.raw, "the chip's own samples: no AC coupling (the card's 22.6 Hz high-pass)");
  cl.Flag("--shuffle", &o.shuffle, "play the list in a random order");
  cl.Integer("--tempo", &o.tempo, platform::kLowestTempo, platform::kHighestTempo, "PERCENT",
             "a whole number of percent from 25 to 400",
             "the timer's rate in percent (default 100): faster or slower at the same pitch; [ and ] change it");
  cl.Text("--start", &o.start, "TIME", "a time such as 90, 1:30 or 1:30.5 (at most 24 hours)",
          "start each song at TIME");
  if (const int code = cl.Parse(argc, argv); code >= 0) return code;
  if (o.forever && cl.Given("--loops")) return cl.Fail("--forever never fades: it goes without --loops");
  PlaySettings settings;
  settings.loops = static_cast<uint64_t>(o.loops);
  settings.forever = o.forever;
  settings.fade = o.fade;
  settings.output.volume_db = o.volume;
  settings.tempo = static_cast<unsigned>(o.tempo);
  settings.output.ac_coupling = !o.raw;
  if (cl.Given("--start") && !ParseTime(o.start, &settings.start))
    return cl.Fail("--start needs a time such as 90, 1:30 or 1:30.5 (at most 24 hours)");

  std::vector<std::string> messages;
  std::vector<std::string> list = Expand(o.files, &messages);
  for (const std::string& m : messages) std::fprintf(stderr, "hsctool play: %s\n", m.c_str());
  if (o.shuffle) std::shuffle(list.begin(), list.end(), std::mt19937(std::random_device{}()));

  const terminal::LineMode mode = terminal::FindLineMode();
  StatusView view(mode.screen);
  PlaySession session(list, settings);
  auto say_messages = [&] {
    for (const std::string& m : session.TakeMessages()) view.Say(stderr, "hsctool play: " + m);
  };
  const bool any = !list.empty() && session.Begin();
  say_messages();
  if (!any) return cl.Fail("no file could be played");

  auto output = platform::audio::OpenPlaybackOutput(session);
  terminal::OpenLineMode(mode);

  bool quit = false;
  while (!quit) {
    if (session.TakeSongStarted() && !mode.screen) view.Say(stdout, SongLine(session.Status()));
    if (!session.Update()) break;
    say_messages();
    if (session.TakeSongStarted() && !mode.screen) view.Say(stdout, SongLine(session.Status()));
    view.Draw(session.Status(), terminal::TakeContinued());

    if (!terminal::WaitForKeys(kFrameMs)) break;  // the terminal is gone
    for (int k; !quit && (k = terminal::NextKey()) >= 0;) {
      const bool extended = k == 0;
      if (extended) k = terminal::NextKey();
      const PlayKey key = KeyFor(k, extended);
      if (key == PlayKey::Quit) {
        quit = true;
      } else if (key == PlayKey::Help) {
        view.Say(stdout, std::string(kKeys, sizeof kKeys - 2));
      } else if (key != PlayKey::None) {
        session.Act(key);
        say_messages();
        if (session.TakeSongStarted() && !mode.screen) view.Say(stdout, SongLine(session.Status()));
        view.Draw(session.Status());
      }
    }
  }
  // The terminal first, so that what the output says on stopping
  // (HSC_AUDIO_STATS=1) lands on a line of its own.
  terminal::CloseLineMode();
  output->Stop();
  return 0;
}
