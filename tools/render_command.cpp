// hsctool render: plays a module on the virtual PC in chip time, as fast as
// the CPU allows, and writes what the OPL2 makes, through the output stage
// (AC coupling unless --raw, and --volume), to a WAV or FLAC file. The
// song's length and ending are the song player's (song/song_player.h). A
// module in one thread plays through libhsc (hsc/hsc.h), as any program
// embedding it plays one. With --threads above 1 the chip's channels are
// synthesised in groups in threads and mixed (song/threaded_render.h), to
// the same file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "hsc/hsc.h"
#include "opl2/opl2.h"
#include "platform/output_stage.h"
#include "song/song_player.h"
#include "song/song_scan.h"
#include "song/stem_render.h"
#include "song/threaded_render.h"
#include "song/units.h"
#include "soundfile/atomic_file.h"
#include "soundfile/sound_writer.h"
#include "soundfile/worker_threads.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/printable.h"
#include "tools/progress.h"
#include "tools/read_file.h"
#include "tools/stem_files.h"
#include "tools/time_text.h"
#include "tools/unit_list.h"
#include "tools/vgm/vgm_file.h"
#include "tools/vgm/vgm_player.h"

namespace {

using soundfile::FileFormat;
using soundfile::SoundWriter;
using platform::OutputSettings;
using platform::OutputStage;

constexpr double kDefaultFadeSeconds = 3.0;
// Samples asked for at a time. A player may return fewer, so the loops add up what came back
// instead of counting blocks.
constexpr size_t kBlock = 4096;

const char kAbout[] =
    "Renders MODULE to a WAV (16-bit PCM) or FLAC file, by the extension of OUT\n"
    "or --format. MODULE may also be a VGM file for the YM3812 (1.51 and later,\n"
    "gzip'd .vgz too; told by its header), played through its loop --loops times;\n"
    "one longer than two hours is refused unless --seconds renders part of it.\n"
    "The file appears only once complete. A WAV whose data passes 4 GiB is RF64;\n"
    "a WAV can go to a pipe, with its true length in the header: -o - is standard\n"
    "output (WAV unless --format flac, which needs a file there).\n";

// The command line as parsed, with the defaults for options that are absent. ParseOptions fills
// it; after that it is only read.
struct RenderOptions {
  std::vector<std::string> files;
  std::string out, format_name;
  FileFormat format = FileFormat::Wav;
  // 0 stands for the chip's own rate and is passed on as it is to SoundWriter.
  long rate = 0;
  long loops = 1;
  double seconds = 0;
  double fade = kDefaultFadeSeconds;
  double volume = 0;
  bool raw = false;
  bool linear = false;
  long threads = 1;
  long tempo = platform::kNormalTempo;
  std::string mute, solo, stems;
  uint16_t muted = 0;  // the units left out (song/units.h)
  // Whether the option was typed, which the value can't tell: "--loops 1" equals the default yet
  // still conflicts with --seconds.
  bool loops_given = false, seconds_given = false, fade_given = false;
};

// Four, or the machine's hardware threads when fewer: channels 6-8 go
// together, so more synthesis threads gain little.
long DefaultThreads() { return soundfile::UsableThreads(4); }

// Returns -1 when the options are good, else the exit code.
int ParseOptions(CommandLine& cl, int argc, char** argv, RenderOptions* o) {
  cl.Files(&o->files, "module", 1, 1);
  cl.Text("-o,--output", &o->out, "OUT", "a file name",
          "the file to write: OUT.wav or OUT.flac ('-': standard output)");
  cl.Text("--format", &o->format_name, "wav|flac", "wav or flac", "the file's format, whatever OUT's name says");
  cl.Integer("--rate", &o->rate, 1000, 384000, "HZ", "a whole number of Hz from 1000 to 384000",
             "sample rate of the file (default: the chip's own 49716 Hz)");
  cl.Integer("--loops", &o->loops, 1, 1000, "N", "a whole number from 1 to 1000",
             "play the song N times through its loop, then fade out (default 1)");
  cl.Number("--seconds", &o->seconds, 0, 86400, true, "S", "a number of seconds above 0 and up to 86400",
            "render exactly S seconds instead, with no fade");
  cl.Number("--fade", &o->fade, 0, 3600, false, "SECONDS", "a number of seconds from 0 to 3600",
            "longest release tail after the fade-out (default 3)");
  cl.Number("--volume", &o->volume, platform::kLowestVolumeDb, platform::kHighestVolumeDb, false, "DB",
            "a number of dB from -60 to 24", "volume after the chip, in dB (default 0); louder may clip");
  cl.Flag("--raw", &o->raw, "the chip's own samples: no AC coupling (the card's 22.6 Hz high-pass)");
  cl.Flag("--linear", &o->linear,
          "the sum of the chip's slots clamped to 16 bits, instead of the word it sends its DAC (10 significant bits)");
  cl.Integer("--tempo", &o->tempo, platform::kLowestTempo, platform::kHighestTempo, "PERCENT",
             "a whole number of percent from 25 to 400",
             "the timer's rate in percent (default 100): the song faster or slower, at the same pitch");
  cl.Text("--mute", &o->mute, "LIST", kUnitListNeeds, kMuteHelp);
  cl.Text("--solo", &o->solo, "LIST", kUnitListNeeds, kSoloHelp);
  cl.Text("--stems", &o->stems, "DIR", "a folder",
          "also (without -o: only) a file for each unit that sounds, each as long as the render, from the same run: "
          "DIR/01 to 09 for the channels, bd sd tt cy hh for the drums, in the format of -o (else --format, else "
          "FLAC); with --linear they add up to the render exactly");
  // Stored before the parse, so it replaces the struct's 1 and stays when --threads is absent.
  o->threads = DefaultThreads();
  cl.Integer("--threads", &o->threads, 1, 64, "N", "a whole number from 1 to 64",
             "synthesise in N groups of channels (at most 7), mixed sample for sample as one chip, with the "
             "output stage, the rate conversion and the encoder in threads of their own (default " +
                 std::to_string(DefaultThreads()) + "; 1: all in one thread, the same file); with --stems the chip "
                 "runs in one and N threads write the files");
  // A code of 0 or more means the run is over and is the exit code; checks that need several
  // options together follow only after this.
  if (const int code = cl.Parse(argc, argv); code >= 0) return code;
  o->loops_given = cl.Given("--loops");
  o->seconds_given = cl.Given("--seconds");
  o->fade_given = cl.Given("--fade");
  const bool stems = cl.Given("--stems");
  // --stems alone is enough: then no render file is written and `out` stays empty, which RunRender
  // tests for.
  if (o->out.empty() && !stems) return cl.Fail("no output file named (-o OUT.wav, -o OUT.flac or --stems DIR)");
  if (stems && o->stems.empty()) return cl.Fail("--stems needs a folder");
  if (stems && (cl.Given("--mute") || cl.Given("--solo")))
    return cl.Fail("--stems writes every unit: it goes with neither --mute nor --solo");
  std::string why;
  // A null pointer tells an option that was not given from one given with an empty list.
  if (!MutedByOptions(cl.Given("--mute") ? &o->mute : nullptr, cl.Given("--solo") ? &o->solo : nullptr, &o->muted,
                      &why))
    return cl.Fail(why);
  // --format first; standard output and a device (or FIFO) named without an
  // extension are given WAV.
  struct stat st;
  if (cl.Given("--format")) {
    // The dot turns the bare word into an extension, so --format and file names share one lookup.
    if (!soundfile::FormatFromName("." + o->format_name, &o->format))
      return cl.Fail("--format needs wav or flac, not '" + PrintableToken(o->format_name) + "'");
  } else if (o->out.empty()) {
    // Only stems are asked for, so there is no output name to take a format from.
    o->format = FileFormat::Flac;
  } else if (!soundfile::FormatFromName(o->out, &o->format) && o->out != "-" &&
             !(stat(o->out.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    // Reached when the extension says nothing and OUT is neither "-" nor an existing device or
    // FIFO. A name that does not exist yet fails the stat and is refused here too.
    return cl.Fail("cannot tell the format of '" + o->out + "': name it .wav or .flac, or give --format");
  }
  if (o->seconds_given && (o->loops_given || o->fade_given))
    return cl.Fail("--seconds renders an exact length: it goes with neither --loops nor --fade");
  // Rounded to whole chip samples just as the plans do it. At about 49715.9 Hz, --seconds 0.00001
  // is 0.497 samples, which rounds to 0, and the test below refuses it instead of writing an empty
  // file.
  const uint64_t samples = static_cast<uint64_t>(std::llround(o->seconds * opl2::kNativeRate));
  if (o->seconds_given && soundfile::SoundWriter::FramesFor(samples, static_cast<int>(o->rate)) == 0) {
    // Rate 0 has to become the real number here, 49716, because the message divides one second by
    // it.
    const long rate = o->rate ? o->rate : std::lround(opl2::kNativeRate);
    char given[32];
    std::snprintf(given, sizeof given, "%g", o->seconds);
    return cl.Fail(std::string("--seconds ") + given + " is shorter than one sample at " + std::to_string(rate) +
                   " Hz (1/" + std::to_string(rate) + " s)");
  }
  return -1;
}

// How long a render lasts: exactly --seconds, or the song's loops, fade and
// tail.
SongPlan MakePlan(const RenderOptions& o, const SongScan& scan) {
  // The tempo goes into both kinds of plan: it moves the ticks of the song against the chip's
  // samples, also when the length is fixed by --seconds.
  const unsigned tempo = static_cast<unsigned>(o.tempo);
  if (o.seconds_given)
    return PlanSamples(static_cast<uint64_t>(std::llround(o.seconds * opl2::kNativeRate)), tempo);
  return PlanLoops(scan, static_cast<uint64_t>(o.loops), o.fade, tempo);
}

// What render plays: a module by a song plan, or a VGM song by its plan.
struct Input {
  // `vgm` selects the valid half: `song` and `vgm_plan` when true, `file.bytes` and `plan` when
  // false. For a VGM file the bytes were already cleared, but file.id still identifies the input.
  InputFile file;
  bool vgm = false;
  VgmSong song;
  SongPlan plan;
  VgmPlan vgm_plan;
};

// Plays the input by its plan and hands each block of samples, through the
// stage, to `file` (none: the samples are only counted). Returns how many
// there were.
template <typename Player>
uint64_t PlayOn(Player& player, const OutputSettings& settings, bool linear, uint16_t heard,
                soundfile::SoundWriter* file, Progress* progress, uint64_t* clipped) {
  // Both settings are made before the first Play, so they hold from the first sample on.
  player.SetLinearOutput(linear);
  player.SetHeard(heard);
  // One stage for the whole run: its high-pass carries over from block to block and its clip count
  // adds up. A new stage per block would break the sound at each block's edge.
  OutputStage stage(settings);
  std::vector<int16_t> block(kBlock);
  uint64_t total = 0;
  // A write error ends the loop early; the caller finds it through the file, not through the
  // returned count.
  while ((!file || file->Ok()) && !player.Ended()) {
    // The last block can be short, so what follows uses n, not kBlock.
    const size_t n = player.Play(block.data(), kBlock);
    stage.Process(block.data(), n);
    if (file) file->Write(block.data(), n);
    total += n;
    if (progress) progress->Show(total);
  }
  if (clipped) *clipped = stage.Clipped();
  return total;
}

// For a render whose chips play elsewhere (song/threaded_render.h,
// song/stem_render.h): the player only records its writes, ahead of them.
// `pending` holds what it wrote before the first sample (the engine's
// start); those open the first block.
template <typename Player>
WriteSource RecordedWrites(Player& player, std::vector<TimedWrite>* pending) {
  // The returned source holds a reference to the player and the pointer to `pending`, so both must
  // outlive it.
  return [&player, pending](size_t n, std::vector<TimedWrite>* into) {
    // Writes left from before this block go in first, which keeps the list in time order; clearing
    // them stops the next block from repeating them.
    into->insert(into->end(), pending->begin(), pending->end());
    pending->clear();
    // Points the recording at this block's list while the player advances.
    player.RecordWrites(into);
    // Play may stop short of what was asked, so it is called until n samples are covered or the
    // song ends. The null buffer means no samples are wanted, only the writes and the passing of
    // time. A result below n tells the renderer that the music is over.
    size_t made = 0;
    while (made < n && !player.Ended()) made += player.Play(nullptr, n - made);
    // `into` belongs to the caller and may be gone after the return, so recording goes back to
    // `pending`.
    player.RecordWrites(pending);
    return made;
  };
}

// libhsc, its settings render's options; the samples at the chip's rate,
// through the output stage, for the file to convert.
uint64_t PlayThroughLibrary(const Input& in, const RenderOptions& o, soundfile::SoundWriter* file,
                            Progress* progress, uint64_t* clipped) {
  int error = HSC_OK;
  char message[256] = "";
  hsc_song* song = hsc_open_memory(in.file.bytes.data(), in.file.bytes.size(), &error, message, sizeof message);
  if (!song) {
    std::fprintf(stderr, "hsctool render: %s\n", message);
    return 0;
  }
  // Repeats count the passes after the first: --loops 1 becomes 0 and --loops 3 becomes 2.
  if (o.seconds_given) hsc_set_length(song, o.seconds);
  else hsc_set_repeats(song, static_cast<int>(o.loops) - 1);
  // These settings precede the first read so that the whole render has them. An option that
  // changes the sound must be set here as well as in Play's other branches, or the output would
  // depend on --threads.
  hsc_set_fade(song, o.fade);
  hsc_set_volume(song, o.volume);
  hsc_set_raw(song, o.raw);
  hsc_set_linear(song, o.linear);
  hsc_set_tempo(song, static_cast<int>(o.tempo));
  // Takes the units to leave out, the opposite sense of the SetHeard used by PlayOn.
  hsc_set_mute(song, o.muted);
  std::vector<int16_t> block(kBlock);
  uint64_t total = 0;
  // A read of 0 samples marks the end of the song, its tail included. The file is tested first, so
  // nothing more is synthesised after a write error.
  for (size_t n; (!file || file->Ok()) && (n = hsc_read_s16(song, block.data(), kBlock)) > 0;) {
    if (file) file->Write(block.data(), n);
    total += n;
    if (progress) progress->Show(total);
  }
  // Must be read before hsc_close, which ends the song's life.
  if (clipped) *clipped = hsc_clipped(song);
  hsc_close(song);
  return total;
}

// With `stems` (their files open), the stems' render into them and `file`;
// *sounded gets the units that sounded.
uint64_t Play(const Input& in, const RenderOptions& o, soundfile::SoundWriter* file, Progress* progress,
              uint64_t* clipped = nullptr, StemFiles* stems = nullptr, uint16_t* sounded = nullptr) {
  // Used by each branch but the library's, which passes volume and raw on by its own calls.
  OutputSettings settings;
  settings.volume_db = o.volume;
  settings.ac_coupling = !o.raw;
  const bool linear = o.linear;
  const long threads = o.threads;
  // Stems take this route even with one thread, since RenderStems works from recorded writes and
  // not from samples.
  if (threads > 1 || stems) {
    // Declared ahead of the players and the source, which keep its address, so it is destroyed
    // after them.
    std::vector<TimedWrite> pending;
    // Held outside the branches below because `source` refers to the player until the render is
    // done. Just one of the two is made.
    std::unique_ptr<VgmPlayer> vgm;
    std::unique_ptr<SongPlayer> module;
    WriteSource source;
    if (in.vgm) {
      vgm = std::make_unique<VgmPlayer>(in.song, in.vgm_plan);
      vgm->RecordWrites(&pending);
      source = RecordedWrites(*vgm, &pending);
    } else {
      // The list goes in through the constructor because creating the player already starts the
      // engine, whose first writes would otherwise be lost.
      module = std::make_unique<SongPlayer>(in.file.bytes, in.plan, &pending);
      source = RecordedWrites(*module, &pending);
    }
    // An exact length has no release tail; for a VGM plan, exact_samples of 0 means that --seconds
    // was not given.
    const bool tail = in.vgm ? in.vgm_plan.exact_samples == 0 : in.plan.tail;
    const uint64_t longest_tail = in.vgm ? in.vgm_plan.longest_tail : in.plan.longest_tail;
    // Stays empty when there is no progress bar, as in the measuring run.
    RenderProgress shown;
    if (progress) shown = [progress](uint64_t samples) { progress->Show(samples); };
    if (stems) {
      // Carries no mute list: ParseOptions refuses --mute and --solo together with --stems.
      StemPlan plan;
      plan.threads = static_cast<unsigned>(threads);
      plan.linear = linear;
      plan.tail = tail;
      plan.longest_tail = longest_tail;
      plan.settings = settings;
      // `file` is null when only stems are written. The count of clipped samples is optional for
      // the caller, but `sounded` must be given along with `stems`.
      const StemOutcome made = RenderStems(source, plan, stems->Writers(), file, shown);
      if (clipped) *clipped = made.clipped;
      *sounded = made.sounded;
      return made.samples;
    }
    ParallelPlan plan;
    plan.threads = static_cast<int>(threads);
    plan.linear = linear;
    // The threaded renderer wants the units that sound, so the mute mask is turned round.
    plan.heard = HeardUnits(o.muted);
    plan.tail = tail;
    plan.longest_tail = longest_tail;
    plan.settings = settings;
    return RenderInThreads(source, plan, file, shown, clipped);
  }
  if (in.vgm) {
    VgmPlayer player(in.song, in.vgm_plan);
    return PlayOn(player, settings, linear, HeardUnits(o.muted), file, progress, clipped);
  }
  // The library works its length out from the options and does not see in.plan. RunRender sizes
  // the file by in.plan, so the two must agree on how long a song lasts.
  return PlayThroughLibrary(in, o, file, progress, clipped);
}

}  // namespace

// Checks the options, loads the input and opens the outputs before planning and playing, so that a
// bad name costs no rendering time. The render file is committed first, then the stems; the
// summary on stderr comes last.
int RunRender(int argc, char** argv) {
  CommandLine cl("render",
                 "render MODULE [-o OUT.wav|OUT.flac|-] [--stems DIR] [--format wav|flac] [--rate HZ] "
                 "[--seconds S | --loops N] [--fade SECONDS] [--volume DB] [--raw] [--linear] [--tempo PERCENT] "
                 "[--mute LIST | --solo LIST] [--threads N]",
                 kAbout);
  RenderOptions o;
  if (const int code = ParseOptions(cl, argc, argv, &o); code >= 0) return code;

  SongInput input;
  std::string error;
  if (!LoadSongFile(o.files[0], &input, &error)) return cl.Fail(error);
  Input in;
  in.file = std::move(input.file);
  in.vgm = input.is_vgm;
  // Refused before any output is opened, so the mistake leaves nothing behind.
  if (in.vgm && cl.Given("--tempo")) return cl.Fail("--tempo sets the timer's rate of a module: a VGM file has none");
  std::unique_ptr<soundfile::AtomicFile> target;
  if (!o.out.empty()) {
    // The input's identity goes along, device and inode rather than its name, so the same file is
    // recognised under another path.
    target = std::make_unique<soundfile::AtomicFile>(o.out, std::vector<soundfile::FileId>{in.file.id});
    if (!target->Ok()) return cl.Fail(target->Error());
  }
  const bool stems = !o.stems.empty();
  StemFiles stem_files;
  if (stems && !stem_files.Open(o.stems, o.format, {in.file.id})) return cl.Fail(stem_files.Error());

  SongScan scan;
  uint64_t music_samples, longest_tail;
  if (in.vgm) {
    if (!ReadVgm(input.vgm, &in.song, &error)) return cl.Fail("'" + PrintableToken(o.files[0]) + "': " + error);
    // The limit guards only renders of the whole song; with --seconds the length is already
    // bounded by that option.
    if (!o.seconds_given && in.song.total_samples > kLongestVgm)
      return cl.Fail(TooLongVgm(o.files[0], in.song) + "; --seconds renders part of it");
    for (const std::string& w : in.song.warnings)
      std::fprintf(stderr, "hsctool render: '%s': %s\n", PrintableToken(o.files[0]).c_str(), Printable(w).c_str());
    in.vgm_plan.passes = static_cast<uint64_t>(o.loops);
    // The same rounding as for modules: --seconds 10 gives 497159 chip samples, and the default
    // --fade 3 gives a tail of at most 149148.
    if (o.seconds_given) in.vgm_plan.exact_samples = static_cast<uint64_t>(std::llround(o.seconds * opl2::kNativeRate));
    else in.vgm_plan.longest_tail = static_cast<uint64_t>(std::llround(o.fade * opl2::kNativeRate));
    music_samples = VgmMusicSamples(in.song, in.vgm_plan);
    longest_tail = in.vgm_plan.longest_tail;
  } else {
    if (const std::string note = NotVgmNote(o.files[0], input); !note.empty())
      std::fprintf(stderr, "hsctool render: %s\n", Printable(note).c_str());
    // Scanned even with --seconds, where the length does not depend on it, because the summary
    // still names the loop.
    scan = ScanSong(in.file.bytes.data(), in.file.bytes.size());
    in.plan = MakePlan(o, scan);
    if (!scan.loops && !o.seconds_given)
      std::fprintf(stderr, "hsctool render: the song does not repeat within %s; rendering %s before the fade\n",
                   kScanLimitText, MinutesSecondsTenths(kNoLoopSeconds).c_str());
    music_samples = in.plan.music_samples;
    longest_tail = in.plan.longest_tail;
  }
  const bool tail = in.vgm ? !o.seconds_given : in.plan.tail;

  // A WAV header gives the length before the data: a file can be told it at
  // the end, a pipe needs it now, so a tail that ends on silence is measured
  // by a first run that writes nothing.
  uint64_t frames = soundfile::SoundWriter::FramesFor(music_samples + longest_tail, static_cast<int>(o.rate));
  // The file's length so far assumes the longest tail, which is exact only without one. Here the
  // whole song is played an extra time, with the same options so that the count matches, and the
  // wait for a pipe roughly doubles.
  if (target && !target->Seekable() && tail && o.format == FileFormat::Wav)
    frames = soundfile::SoundWriter::FramesFor(Play(in, o, nullptr, nullptr), static_cast<int>(o.rate));
  std::unique_ptr<soundfile::SoundWriter> file;
  if (target) {
    file = std::make_unique<soundfile::SoundWriter>(target->Fd(), o.format, static_cast<int>(o.rate), frames);
    // With the stems the files are shared out among the writing threads.
    file->SetThreads(stems ? 1 : static_cast<unsigned>(o.threads));
    // The error is handed to the target first, and the message comes back from there, so the
    // complaint is the target's.
    if (!file->Ok()) {
      target->Fail(file->Error());
      return cl.Fail(target->Error());
    }
  }
  // Gets the same frame count as the render, since each stem is as long as the render.
  if (stems && !stem_files.Start(static_cast<int>(o.rate), frames)) return cl.Fail(stem_files.Error());

  // Counts the music without the tail; during the tail the bar stands at 100%, as Show caps the
  // fraction at 1. The clock for the speed in the summary starts here too, after any measuring
  // run.
  Progress progress(music_samples);
  uint64_t clipped = 0;
  // Remains 0 without stems; Play sets it only on the stem route.
  uint16_t sounded = 0;
  const uint64_t samples = Play(in, o, file.get(), &progress, &clipped, stems ? &stem_files : nullptr, &sounded);
  // Wipes the bar before a message or the summary lands on the same terminal line.
  progress.Clear();

  // No return here: the failure is recorded in the target and the Commit below reports it, so both
  // errors leave by one path.
  if (file && !file->Finish()) target->Fail(file->Error());
  if (target && !target->Commit()) return cl.Fail(target->Error());
  // Comes after the render's commit, so when the stems fail the render file is already in place.
  // `sounded` tells which units made any sound.
  if (stems && !stem_files.Finish(sounded)) return cl.Fail(stem_files.Error());

  const double wall = progress.Elapsed();
  std::string stems_line;
  if (stems) {
    // Without a render file there is no writer to ask for its rate, so 0 is resolved to the native
    // file rate here.
    const int rate = o.rate ? static_cast<int>(o.rate) : soundfile::kNativeFileRate;
    const double seconds =
        static_cast<double>(soundfile::SoundWriter::FramesFor(samples, static_cast<int>(o.rate))) / rate;
    std::string names;
    for (const std::string& name : stem_files.Names(sounded)) names += (names.empty() ? "" : " ") + name;
    char line[512];
    if (sounded)
      std::snprintf(line, sizeof line, "%d stems (%s), %s at %d Hz, %.0fx real time", std::popcount(sounded),
                    names.c_str(), MinutesSecondsTenths(seconds).c_str(), rate, wall > 0 ? seconds / wall : 0.0);
    else
      std::snprintf(line, sizeof line, "no unit sounds: no stems");
    // Kept back so that, with both outputs, the render's summary is printed before the stems'
    // line.
    stems_line = Printable(o.stems) + ": " + line + "\n";
    // Stems only: everything below reads `file`, which is null in this case.
    if (!file) {
      std::fputs(stems_line.c_str(), stderr);
      return 0;
    }
  }
  const double seconds = static_cast<double>(file->FramesWritten()) / file->Rate();
  // Loop positions come in ticks at normal speed. At --tempo 200 the factor is 100/200 = 0.5, so a
  // loop one minute into the song is reported at 0:30.0, where it is heard in the file.
  const double tempo_scale = static_cast<double>(platform::kNormalTempo) / static_cast<double>(o.tempo);
  // The number of passes is left out with --seconds, since the cut can fall anywhere in the song.
  std::string loop = "no loop";
  if (in.vgm && in.song.loops)
    loop = "loop at " + MinutesSecondsTenths(static_cast<double>(in.song.loop_sample) / kVgmRate) +
           (o.seconds_given ? std::string() : ", played " + std::to_string(o.loops) + "x");
  else if (in.vgm)
    ;
  else if (scan.loops && !o.seconds_given)
    loop = "loop at " + MinutesSecondsTenths(TickSeconds(scan.loop_start_tick) * tempo_scale) + " (order " +
           std::to_string(scan.loop_position) + "), played " + std::to_string(o.loops) + "x";
  else if (scan.loops)
    loop = "loop at " + MinutesSecondsTenths(TickSeconds(scan.loop_start_tick) * tempo_scale) + " (order " +
           std::to_string(scan.loop_position) + ")";
  char peak[32];
  // Silence is caught first because the logarithm of 0 is minus infinity. Otherwise full scale is
  // 0 dBFS, and a peak of 16384 gives 20 * log10(0.5), shown as -6.0.
  if (file->Peak() == 0)
    std::snprintf(peak, sizeof peak, "silent");
  else
    std::snprintf(peak, sizeof peak, "peak %.1f dBFS", 20 * std::log10(file->Peak() / 32768.0));
  std::string clipping;
  if (clipped) clipping = ", " + std::to_string(clipped) + " samples clipped";
  std::fprintf(stderr, "%s: %s at %d Hz, %s%s, %s%s, %.0fx real time\n",
               OutputName(o.out).c_str(),
               MinutesSecondsTenths(seconds).c_str(), file->Rate(), file->Rf64() ? "RF64, " : "", loop.c_str(), peak,
               clipping.c_str(), wall > 0 ? seconds / wall : 0.0);
  // Empty without stems, and then prints nothing.
  std::fputs(stems_line.c_str(), stderr);
  return 0;
}
