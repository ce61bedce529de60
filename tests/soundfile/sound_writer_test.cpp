/*
 * Writes sound files through SoundWriter and reads them back with libsndfile, so that the result
 * is judged by a second implementation of the formats. The tests open the descriptor themselves,
 * hand it to a writer, send samples in one or many pieces, call Finish and close the descriptor
 * afterwards. What the writer reports of itself, such as rate, frame count, peak and error, is
 * then held against the file or the expected values.
 */
#include "soundfile/sound_writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "tests/audio/signal.h"

namespace {

using soundfile::FileFormat;
using soundfile::SoundWriter;

struct ReadBack {
  // Zeroed because libsndfile wants the format field to be 0 when it opens a file for reading.
  SF_INFO info{};
  std::vector<int16_t> samples;
};

ReadBack ReadSoundFile(const std::string& path) {
  ReadBack r;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
  // The failure is recorded but does not stop the caller, which goes on with no samples. There is
  // no handle to ask, so sf_strerror(nullptr) gives the reason of the failed open.
  if (!f) {
    ADD_FAILURE() << "libsndfile cannot open " << path << ": " << sf_strerror(nullptr);
    return r;
  }
  // Frames times channels, because sf_read_short counts single samples. A short read would leave
  // zeros at the end.
  r.samples.resize(static_cast<size_t>(r.info.frames * r.info.channels));
  sf_read_short(f, r.samples.data(), static_cast<sf_count_t>(r.samples.size()));
  sf_close(f);
  return r;
}

std::string Contents(const std::string& path) {
  std::string bytes;
  // A file that cannot be opened gives an empty string, the same as an empty file.
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
    std::fclose(f);
  }
  return bytes;
}

// Returns a fresh path and leaves no file behind: mkstemp creates a file to get a unique name, the
// file is removed again, and the extension is added to the bare name. The caller creates the real
// file and unlinks it.
std::string TempName(const char* extension) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir ? dir : "/tmp") + "/hsc_audio_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkstemp replaces the X's in place, so it needs a writable buffer with a terminating null,
  // which the copied characters lack.
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  close(fd);
  unlink(buffer.data());
  return std::string(buffer.data()) + extension;
}

// Writes samples in pieces of uneven size, as a render does; *ok tells
// whether every call succeeded.
std::unique_ptr<soundfile::SoundWriter> WriteFile(const std::string& path, FileFormat format, int rate,
                                      const std::vector<int16_t>& samples, bool* ok) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  auto out = std::make_unique<soundfile::SoundWriter>(fd, format, rate);
  *ok = out->Ok();
  // Pieces grow as 1, 4, 13, 40, 121, and the modulo keeps them at 5000 or less, so 3280 is
  // followed by 4841. The + 1 rules out an empty piece, which would stall the loop. The position
  // advances by the old n before n changes, and std::min cuts the last piece to what is left.
  for (size_t at = 0, n = 1; *ok && at < samples.size(); at += n, n = n * 3 % 5000 + 1)
    *ok = out->Write(samples.data() + at, std::min(n, samples.size() - at));
  *ok = out->Finish() && *ok;
  // Finish has run by now even if a write failed, since it stands first in its expression. The
  // writer outlives the descriptor so that callers can still ask it for its results.
  close(fd);
  return out;
}

TEST(SoundWriter, FilesReadBackWithTheirFormatRateLengthAndPitch) {
  // Two seconds of 440 Hz at the native rate.
  const size_t n = 2 * 49716;
  const std::vector<int16_t> tone = Sine(440, opl2::kNativeRate, n);
  struct Case {
    const char* extension;
    FileFormat format;
    int rate;  // 0: native
    int major;
  };
  const Case cases[] = {{".wav", FileFormat::Wav, 0, SF_FORMAT_WAV},
                        {".flac", FileFormat::Flac, 0, SF_FORMAT_FLAC},
                        {".wav", FileFormat::Wav, 48000, SF_FORMAT_WAV},
                        {".flac", FileFormat::Flac, 44100, SF_FORMAT_FLAC},
                        {".wav", FileFormat::Wav, 22050, SF_FORMAT_WAV}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " at " + std::to_string(c.rate));
    const std::string path = TempName(c.extension);
    bool ok = false;
    std::unique_ptr<soundfile::SoundWriter> out = WriteFile(path, c.format, c.rate, tone, &ok);
    ASSERT_TRUE(ok) << out->Error();
    ReadBack r = ReadSoundFile(path);
    unlink(path.c_str());
    const int rate = c.rate ? c.rate : 49716;
    EXPECT_EQ(r.info.format & SF_FORMAT_TYPEMASK, c.major);
    EXPECT_EQ(r.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(r.info.channels, 1);
    EXPECT_EQ(r.info.samplerate, rate);
    EXPECT_EQ(out->Rate(), rate);
    // The sound must last as long as before, so the frame count scales with the rate: 99432
    // samples become 96000 at 48000 Hz and 44100 at 22050 Hz.
    const uint64_t frames = c.rate ? std::llround(n * c.rate / opl2::kNativeRate) : n;
    EXPECT_EQ(static_cast<uint64_t>(r.info.frames), frames);
    EXPECT_EQ(out->FramesWritten(), frames);
    if (!c.rate) {
      EXPECT_EQ(r.samples, tone) << "native rate is stored sample for sample";
    } else {
      // The resampler must keep the pitch (the tone's time, not its sample
      // count) and the level, and not shift the sound in time.
      EXPECT_NEAR(ZeroCrossingHz(r.samples, frames / 10, frames * 9 / 10, c.rate), 440.0, 0.05);
      // Level and pitch are measured over the middle 80 percent, frames 9600 to 86400 at 48000 Hz,
      // so the ends of the resampled sound do not count. The level may be off by one percent.
      EXPECT_NEAR(PeakOf(r.samples, frames / 10, frames * 9 / 10), 12000, 120);
      // The middle frame lies one second in, where a 440 Hz sine crosses zero at its steepest. At
      // 48000 Hz it changes there by about 691 per sample, so a shift of a tenth of a sample
      // already breaks the tolerance of 60.
      const size_t mid = frames / 2;
      const double t = mid / static_cast<double>(c.rate);
      EXPECT_NEAR(r.samples[mid], 12000 * std::sin(2 * M_PI * 440 * t), 60);
    }
    // The writer's peak must be that of the samples as stored, after any resampling, not that of
    // its input.
    EXPECT_EQ(out->Peak(), PeakOf(r.samples));
  }
}

// FLAC, mono 16-bit and the chip's two 24-bit channels, in one thread and in
// several: the file is the one libsndfile writes of the same samples at its
// defaults (one libFLAC encoder), and it reads back to them.
TEST(SoundWriter, FlacIsTheFileOfOneEncoderAndReadsBack) {
  using soundfile::FileLayout;
  const size_t n = 3 * 64 * 4096 + 1234;  // past three of the writer's chunks
  const std::vector<int16_t> tone = Sine(440, opl2::kNativeRate, n);
  std::vector<int32_t> dac(n), sum(n);
  for (size_t i = 0; i < n; ++i) {
    // The tone peaks at 12000, so the result stays within 2400976, below the 24-bit limit of
    // 8388607. The remainder keeps the values from all being multiples of 200.
    dac[i] = tone[i] * 200 + static_cast<int32_t>(i % 977);  // within 24 bits
    // Every 50000 samples the second channel changes character: first it is an inverted, quieter
    // copy of the tone, then it equals the first channel. The encoder thus meets both unlike and
    // identical channels.
    sum[i] = (i / 50000) % 2 ? dac[i] : -tone[i] * 3;
  }
  for (FileLayout layout : {FileLayout::Mono16, FileLayout::Chip24}) {
    const bool chip = layout == FileLayout::Chip24;
    SCOPED_TRACE(chip ? "Chip24" : "Mono16");
    const std::string reference = TempName(".flac");
    SF_INFO info{};
    info.samplerate = 49716;
    info.channels = chip ? 2 : 1;
    info.format = SF_FORMAT_FLAC | (chip ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    SNDFILE* f = sf_open(reference.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(f) << sf_strerror(nullptr);
    std::vector<int> frames;
    for (size_t i = 0; i < n; ++i)
      if (chip) frames.insert(frames.end(), {dac[i] * 256, sum[i] * 256});  // libsndfile's int: 24 bits at the top
    if (chip) ASSERT_EQ(sf_writef_int(f, frames.data(), static_cast<sf_count_t>(n)), static_cast<sf_count_t>(n));
    else ASSERT_EQ(sf_write_short(f, tone.data(), static_cast<sf_count_t>(n)), static_cast<sf_count_t>(n));
    sf_close(f);
    const std::string expected = Contents(reference);
    unlink(reference.c_str());
    for (unsigned threads : {1u, 3u}) {
      const std::string path = TempName(".flac");
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      {
        soundfile::SoundWriter out(fd, FileFormat::Flac, 0, 0, layout);
        out.SetThreads(threads);
        // Pieces run 1, 6, 31, 156, 781, 3906, 5529 and so on. The body cuts k itself, so the
        // position lands exactly on n.
        for (size_t at = 0, k = 1; at < n; at += k, k = k * 5 % 7001 + 1) {
          k = std::min(k, n - at);
          ASSERT_TRUE(chip ? out.WriteChip(dac.data() + at, sum.data() + at, k) : out.Write(tone.data() + at, k));
        }
        ASSERT_TRUE(out.Finish()) << out.Error();
        EXPECT_EQ(out.FramesWritten(), n);
      }
      close(fd);
      const std::string got = Contents(path);
      EXPECT_EQ(got.size(), expected.size()) << threads << " threads";
      // Compared as a plain bool so that a mismatch does not print two whole files.
      EXPECT_TRUE(got == expected) << threads << " threads: not the file libsndfile writes";
      SF_INFO back{};
      SNDFILE* r = sf_open(path.c_str(), SFM_READ, &back);
      ASSERT_TRUE(r) << sf_strerror(nullptr);
      EXPECT_EQ(back.frames, static_cast<sf_count_t>(n));
      std::vector<int> read(n * static_cast<size_t>(back.channels));
      EXPECT_EQ(sf_readf_int(r, read.data(), static_cast<sf_count_t>(n)), static_cast<sf_count_t>(n));
      sf_close(r);
      unlink(path.c_str());
      // libsndfile puts a sample at the top of its 32-bit int, so 16-bit values come back times
      // 65536 and 24-bit ones times 256. Mismatches are counted to give one failure instead of one
      // per sample.
      size_t wrong = 0;
      for (size_t i = 0; i < n; ++i)
        wrong += chip ? read[2 * i] != dac[i] * 256 || read[2 * i + 1] != sum[i] * 256 : read[i] != tone[i] * 65536;
      EXPECT_EQ(wrong, 0u) << threads << " threads: samples read back differ";
    }
  }
}

// A WAV whose data may pass 4 GiB is RF64 from its first byte; a reader
// takes it as such, with the sizes of what was written.
TEST(SoundWriter, AWavThatMayPassFourGibibytesIsRf64AndReadsBack) {
  // The data bytes plus 36 must fit in 32 bits. 2147483629 samples of two bytes give 4294967294,
  // which fits; one more gives 4294967296, which does not.
  EXPECT_FALSE(soundfile::SoundWriter::NeedsRf64((0xFFFFFFFFull - 36) / 2));
  EXPECT_TRUE(soundfile::SoundWriter::NeedsRf64((0xFFFFFFFFull - 36) / 2 + 1));
  const std::string path = TempName(".wav");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::vector<int16_t> tone = Sine(440, opl2::kNativeRate, 5000);
  {
    // The announced length of 3000000000 samples, 6 GB of data, decides for RF64, although only
    // 5000 are written. The sizes read back must be those of the 5000.
    soundfile::SoundWriter out(fd, FileFormat::Wav, 0, 3'000'000'000ull);
    EXPECT_TRUE(out.Rf64());
    ASSERT_TRUE(out.Write(tone.data(), tone.size()) && out.Finish()) << out.Error();
  }
  close(fd);
  ReadBack r = ReadSoundFile(path);
  unlink(path.c_str());
  EXPECT_EQ(r.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
  EXPECT_EQ(r.info.samplerate, 49716);
  EXPECT_EQ(r.samples, tone);
}

// A stream starts where the descriptor is: what comes before it stays, and
// the header completed at the end is the stream's own, whatever the format.
TEST(SoundWriter, AStreamStartsWhereTheDescriptorIs) {
  const std::vector<int16_t> tone = Sine(440, opl2::kNativeRate, 70000);
  const std::string before = "what was there first";
  for (FileFormat format : {FileFormat::Wav, FileFormat::Flac}) {
    // Index 0 holds the stream written into an empty file, index 1 the one written after the 20
    // bytes of other text. They are compared once both offsets have run.
    std::string streams[2];
    for (size_t offset : {size_t{0}, before.size()}) {
      const std::string path = TempName(".out");
      const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, before.data(), offset), static_cast<ssize_t>(offset));
      {
        soundfile::SoundWriter out(fd, format, 0);
        ASSERT_TRUE(out.Write(tone.data(), tone.size()) && out.Finish()) << out.Error();
      }
      close(fd);
      const std::string bytes = Contents(path);
      unlink(path.c_str());
      ASSERT_GT(bytes.size(), offset);
      EXPECT_EQ(bytes.substr(0, offset), before.substr(0, offset));
      streams[offset ? 1 : 0] = bytes.substr(offset);
    }
    EXPECT_TRUE(streams[1] == streams[0]) << (format == FileFormat::Wav ? "WAV" : "FLAC")
                                          << ": the stream after other bytes is not the stream alone";
  }
}

TEST(SoundWriter, AFullDeviceIsAnErrorNotASuccess) {
  for (FileFormat format : {FileFormat::Wav, FileFormat::Flac}) {
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    soundfile::SoundWriter out(fd, format, 0);
    std::vector<int16_t> tone = Sine(440, 49716, 49716);
    bool wrote = out.Write(tone.data(), tone.size());
    bool finished = out.Finish();
    close(fd);
    // The error may show in Write or only in Finish, so either may return false. Whichever it is,
    // Ok and Error must report it afterwards.
    EXPECT_FALSE(wrote && finished);
    EXPECT_FALSE(out.Ok());
    EXPECT_NE(out.Error().find("No space left on device"), std::string::npos) << out.Error();
  }
}

TEST(SoundWriter, FormatComesFromTheExtension) {
  struct Case {
    const char* name;
    bool known;
    FileFormat format;
  };
  const Case cases[] = {{"a.wav", true, FileFormat::Wav},     {"dir/B.WAV", true, FileFormat::Wav},
                        {"x.flac", true, FileFormat::Flac},   {"x.Flac", true, FileFormat::Flac},
                        {"x.mp3", false, FileFormat::Wav},    {"wav", false, FileFormat::Wav},
                        {"some.wav/x", false, FileFormat::Wav}, {"x.wav.tmp", false, FileFormat::Wav}};
  for (const Case& c : cases) {
    FileFormat f = FileFormat::Wav;
    EXPECT_EQ(soundfile::FormatFromName(c.name, &f), c.known) << c.name;
    // For an unknown name the format in the table is only a filler, so it is not compared.
    if (c.known) {
      EXPECT_EQ(f, c.format) << c.name;
    }
  }
}

}  // namespace
