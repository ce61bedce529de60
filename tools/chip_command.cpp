// hsctool chip SCHEDULE [-o OUT.flac|OUT.wav] [--compare REFERENCE] [--plain]:
// plays a register schedule (tools/chip_schedule.h) on the OPL2 core from its
// reset and writes what the chip puts out, in the format of its reference
// recordings: two channels, the word the chip sends to its DAC (decoded) and
// its 18-bit sum, 24-bit, at the native rate. --compare reads such a
// recording and says, per channel, how many samples are equal and where the
// first difference is, with the samples around it side by side.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "soundfile/atomic_file.h"
#include "soundfile/sound_writer.h"
#include "tools/chip_schedule.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/printable.h"
#include "tools/progress.h"
#include "tools/read_file.h"

namespace {

using soundfile::FileFormat;
using soundfile::FileLayout;
using soundfile::SoundWriter;

// This is 64 MiB; ReadWholeFile is given it as the limit for the schedule, which is held in memory
// whole and then copied into a string for parsing.
constexpr size_t kLargestSchedule = size_t{64} << 20;
constexpr size_t kContext = 8;  // samples shown on each side of a difference

const char kAbout[] =
    "Plays SCHEDULE on the OPL2 core from its reset and writes the chip's two\n"
    "channels, 24-bit at 49716 Hz: the DAC word (decoded: (mantissa - 512) x\n"
    "2^(exponent - 1)) and the 18-bit sum of its slots. SCHEDULE: a first line\n"
    "'# nsamples N', then one write a line, 'S RR VV' (S decimal, RR and VV\n"
    "hex): the write is made in sample period S, before the chip's sample S.\n"
    "Exit code 1 when --compare finds a difference.\n";

// The command line once read: files holds exactly one schedule name, and an empty out or compare
// means that option was not used.
struct ChipOptions {
  std::vector<std::string> files;
  std::string out, compare;
  bool plain = false;
  FileFormat format = FileFormat::Flac;
};

// Returns -1 when the command is to go on, otherwise the exit code, just as CommandLine::Parse
// does.
int ParseOptions(CommandLine& cl, int argc, char** argv, ChipOptions* o) {
  cl.Files(&o->files, "schedule", 1, 1);
  cl.Text("-o,--output", &o->out, "OUT", "a file name", "the file to write: OUT.flac or OUT.wav");
  cl.Text("--compare", &o->compare, "REFERENCE", "a file name",
          "a recording in the same format to compare with, sample by sample");
  cl.Flag("--plain", &o->plain, "compute every sample slot by slot (the core's reference path)");
  if (const int code = cl.Parse(argc, argv); code >= 0) return code;
  if (o->out.empty() && o->compare.empty())
    return cl.Fail("nothing to do: name an output (-o OUT.flac) or a recording to --compare with");
  struct stat st;
  // A name that tells no format is still taken for "-" and for something that exists and is
  // neither a regular file nor a directory, such as /dev/null or a named pipe. A new file called
  // "take" is refused, because there is nothing to choose the format by.
  if (!o->out.empty() && o->out != "-" && !soundfile::FormatFromName(o->out, &o->format) &&
      !(stat(o->out.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
    return cl.Fail("cannot tell the format of '" + PrintableToken(o->out) + "': name it .flac or .wav");
  // What got past the check above without a known ending is written as WAV.
  if (!o->out.empty() && !soundfile::FormatFromName(o->out, &o->format)) o->format = FileFormat::Wav;
  return -1;
}

// A recording of the chip's two channels, read in pieces.
class Recording {
 public:
  // False with one line in *error when it cannot be read as two channels.
  bool Open(const std::string& path, std::string* error) {
    // With O_NONBLOCK, opening a named pipe that has no writer returns at once instead of hanging,
    // and the fstat check then turns it away as not a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      *error = "cannot read '" + PrintableToken(path) + "': " +
               (fd < 0 ? std::strerror(errno) : "not a regular file");
      if (fd >= 0) close(fd);
      return false;
    }
    SF_INFO info{};
    // SF_TRUE gives the descriptor to libsndfile, so the sf_close in the destructor closes it as
    // well and it must not be closed here again.
    file_ = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file_) {
      *error = "cannot read '" + PrintableToken(path) + "' as a sound file: " + sf_strerror(nullptr);
      return false;
    }
    // The handle stays in file_ on this failure; the destructor closes it.
    if (info.channels != 2) {
      *error = "'" + PrintableToken(path) + "' has " + std::to_string(info.channels) +
               " channels, not the chip's two (DAC word, sum)";
      return false;
    }
    frames_ = static_cast<uint64_t>(info.frames);
    return true;
  }
  ~Recording() {
    if (file_) sf_close(file_);
  }
  uint64_t Frames() const { return frames_; }
  // Up to n frames; 24-bit values as they were written.
  size_t Read(int32_t* dac, int32_t* sum, size_t n) {
    // libsndfile delivers the channels interleaved, so n frames need 2 * n values: DAC word at
    // even places, sum at odd ones. The buffer is a member so that its memory is reused from piece
    // to piece.
    buffer_.resize(2 * n);
    const sf_count_t got = sf_readf_int(file_, buffer_.data(), static_cast<sf_count_t>(n));
    for (sf_count_t i = 0; i < got; ++i) {
      // sf_readf_int scales narrower samples up to the full 32 bits, so a 24-bit -3 arrives as
      // -768 and the shift by 8 brings back -3. Without it no nonzero sample would match the
      // core's output.
      dac[i] = buffer_[2 * i] >> 8;
      sum[i] = buffer_[2 * i + 1] >> 8;
    }
    return got > 0 ? static_cast<size_t>(got) : 0;
  }

 private:
  SNDFILE* file_ = nullptr;
  uint64_t frames_ = 0;
  std::vector<int> buffer_;
};

// "SAMPLE label" lines of NAME.seg next to the recording, where each part of
// a stream starts.
std::vector<std::pair<uint64_t, std::string>> ReadParts(const std::string& recording) {
  std::vector<std::pair<uint64_t, std::string>> parts;
  const size_t dot = recording.rfind('.');
  const size_t slash = recording.rfind('/');
  // A dot before the last slash belongs to a directory: "set.1/take" has no ending to replace.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return parts;
  InputFile seg;
  std::string error;
  if (!ReadWholeFile(recording.substr(0, dot) + ".seg", 1 << 20, &seg, &error)) return parts;
  const std::string text(seg.bytes.begin(), seg.bytes.end());
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    char* rest = nullptr;
    const unsigned long long n = std::strtoull(line.c_str(), &rest, 10);
    // strtoull leaves rest at the start when the line has no leading number; such lines, blank
    // ones too, are skipped. "4096 intro" becomes {4096, "intro"}, the label running to the end of
    // the line.
    if (rest == line.c_str()) continue;
    while (*rest == ' ' || *rest == '\t') ++rest;
    parts.emplace_back(n, rest);
  }
  return parts;
}

// The comparison, sample by sample, with what it needs to report.
class Comparison {
 public:
  struct Frame {
    uint64_t n;
    int32_t chip_dac, chip_sum, dac, sum;
  };

  // Frames must come in order and without gaps, with `at` the sample number of the first, since
  // the context kept in before_ and after_ is simply the latest frames seen. Here chip_dac and
  // chip_sum are the recording, dac and sum the core's output.
  void Take(uint64_t at, const int32_t* chip_dac, const int32_t* chip_sum, const int32_t* dac, const int32_t* sum,
            size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const Frame f{at + i, chip_dac[i], chip_sum[i], dac[i], sum[i]};
      if (f.chip_dac == f.dac) ++equal_[0];
      else if (first_[0] == kNone) first_[0] = f.n;
      if (f.chip_sum == f.sum) ++equal_[1];
      else if (first_[1] == kNone) first_[1] = f.n;
      // Tested after first_ is updated, so the differing frame itself goes to after_. With the
      // first difference at sample 100, before_ ends up with 92 to 99 and after_ with 100 to 108,
      // which is why the limit below is <= and not <. A later first difference in the other
      // channel adds no context of its own.
      if (!Differs()) {
        before_.push_back(f);
        if (before_.size() > kContext) before_.pop_front();
      } else if (after_.size() <= kContext) {
        after_.push_back(f);
      }
    }
    compared_ += n;
  }

  bool Differs() const { return first_[0] != kNone || first_[1] != kNone; }

  void Report(uint64_t chip_frames, uint64_t our_frames,
              const std::vector<std::pair<uint64_t, std::string>>& parts) const {
    // The last entry that starts at or before n wins, so this relies on the parts being listed in
    // ascending order: with parts at 0 and 4096, sample 5000 belongs to the second.
    auto part = [&](uint64_t n) {
      std::string label;
      for (const auto& [at, name] : parts)
        if (at <= n) label = name;
      return label.empty() ? std::string() : " (part '" + PrintableToken(label) + "')";
    };
    const char* names[2] = {"channel 1 (DAC word)", "channel 2 (sum)"};
    for (int c = 0; c < 2; ++c) {
      std::printf("%s: %llu of %llu samples equal", names[c], static_cast<unsigned long long>(equal_[c]),
                  static_cast<unsigned long long>(compared_));
      if (first_[c] != kNone)
        std::printf("; first difference at sample %llu%s", static_cast<unsigned long long>(first_[c]),
                    part(first_[c]).c_str());
      std::printf("\n");
    }
    // Only the samples both sides have were compared, so a difference in length is told
    // separately.
    if (chip_frames != our_frames)
      std::printf("lengths differ: the recording has %llu samples, the schedule %llu\n",
                  static_cast<unsigned long long>(chip_frames), static_cast<unsigned long long>(our_frames));
    if (!Differs()) return;
    std::printf("\n%10s %10s %10s   %10s %10s\n", "sample", "chip DAC", "ours DAC", "chip sum", "ours sum");
    // The DAC column prints two spaces when equal, the width of " <", to keep the sum columns in
    // line.
    auto line = [](const Frame& f) {
      std::printf("%10llu %10d %10d%s %10d %10d%s\n", static_cast<unsigned long long>(f.n), f.chip_dac, f.dac,
                  f.chip_dac != f.dac ? " <" : "  ", f.chip_sum, f.sum, f.chip_sum != f.sum ? " <" : "");
    };
    for (const Frame& f : before_) line(f);
    for (const Frame& f : after_) line(f);
  }

 private:
  // Stands for "no difference yet"; sample numbers stay below kLongestSchedule (2^31), so none can
  // equal it.
  static constexpr uint64_t kNone = ~uint64_t{0};
  // In both arrays index 0 is the DAC word and index 1 the sum.
  uint64_t equal_[2] = {0, 0};
  uint64_t first_[2] = {kNone, kNone};
  uint64_t compared_ = 0;
  std::deque<Frame> before_, after_;
};

}  // namespace

// Both inputs are opened and checked before the output is begun, so a bad schedule or recording
// ends the command without touching OUT. Exit code 1 stands for a mistake as well as for a
// difference.
int RunChip(int argc, char** argv) {
  CommandLine cl("chip", "chip SCHEDULE [-o OUT.flac|OUT.wav] [--compare REFERENCE] [--plain]", kAbout);
  ChipOptions o;
  if (const int code = ParseOptions(cl, argc, argv, &o); code >= 0) return code;

  InputFile input;
  std::string error;
  if (!ReadWholeFile(o.files[0], kLargestSchedule, &input, &error)) return cl.Fail(error);
  Schedule schedule;
  if (!ParseSchedule(std::string(input.bytes.begin(), input.bytes.end()), &schedule, &error))
    return cl.Fail(PrintableToken(o.files[0]) + ": " + error);

  Recording reference;
  std::vector<soundfile::FileId> inputs = {input.id};
  if (!o.compare.empty() && !reference.Open(o.compare, &error)) return cl.Fail(error);

  // target is declared before file so that the writer, which works on target's descriptor, is
  // destroyed first.
  std::unique_ptr<soundfile::AtomicFile> target;
  std::unique_ptr<soundfile::SoundWriter> file;
  if (!o.out.empty()) {
    target = std::make_unique<soundfile::AtomicFile>(o.out, inputs);
    if (!target->Ok()) return cl.Fail(target->Error());
    file = std::make_unique<soundfile::SoundWriter>(target->Fd(), o.format, 0, schedule.samples, FileLayout::Chip24);
    if (!file->Ok()) {
      // The writer's error is handed to target, whose Error() then supplies the message, as for
      // the target's own failures.
      target->Fail(file->Error());
      return cl.Fail(target->Error());
    }
  }

  opl2::Chip chip;
  chip.SetPlainPath(o.plain);
  Comparison comparison;
  std::vector<int32_t> chip_dac, chip_sum;
  Progress progress(schedule.samples);
  uint64_t done = 0, read = 0;
  // Called once for each rendered piece. The same samples go to the file and to the comparison, so
  // one run serves both options; returning false makes PlaySchedule stop.
  PlaySchedule(schedule, chip, [&](const int32_t* dac, const int32_t* sum, size_t n) {
    if (file && !file->WriteChip(dac, sum, n)) return false;
    // Once the recording is used up, playing goes on for the output file but nothing more is
    // compared.
    if (!o.compare.empty() && read < reference.Frames()) {
      chip_dac.resize(n);
      chip_sum.resize(n);
      // The last read may be short, and only `got` frames are compared: a recording of 5000 frames
      // against pieces of 4096 gives 4096 and then 904.
      const size_t got = reference.Read(chip_dac.data(), chip_sum.data(), n);
      comparison.Take(done, chip_dac.data(), chip_sum.data(), dac, sum, got);
      read += got;
    }
    done += n;
    progress.Show(done);
    return true;
  });
  progress.Clear();

  if (file) {
    // The writer has to finish before the target is committed, and its error is recorded on target
    // first. When Commit fails the command ends here, without a comparison report.
    if (!file->Finish()) target->Fail(file->Error());
    if (!target->Commit()) return cl.Fail(target->Error());
  }
  if (o.compare.empty()) return 0;
  comparison.Report(reference.Frames(), schedule.samples, ReadParts(o.compare));
  std::fflush(stdout);
  // Unequal lengths count as a difference even when every compared sample matches: a 900-sample
  // recording of a 1000-sample schedule reports 900 of 900 equal and still gives 1.
  return comparison.Differs() || reference.Frames() != schedule.samples ? 1 : 0;
}
