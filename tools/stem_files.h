// render --stems DIR: a file in DIR for each unit of the chip's sum
// (song/stem_render.h), named 01 to 09 for the channels and bd, sd, tt, cy,
// hh for the drums, with the format's extension. Each is written as a
// temporary (soundfile/atomic_file.h) and appears only whole, and only if its
// unit sounded; the others' temporaries go. A folder that does not exist is
// made, and removed again when nothing came into it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "soundfile/atomic_file.h"
#include "soundfile/sound_writer.h"

class StemFiles {
 public:
  StemFiles() = default;
  ~StemFiles();
  StemFiles(const StemFiles&) = delete;
  StemFiles& operator=(const StemFiles&) = delete;

  // The folder and the temporaries; false, with Error, when they cannot be
  // had (nothing is left behind).
  bool Open(const std::string& folder, soundfile::FileFormat format, const std::vector<soundfile::FileId>& inputs);
  // The writers at `rate` for `frames` (soundfile::SoundWriter).
  bool Start(int rate, uint64_t frames);
  soundfile::SoundWriter* const (&Writers() const)[opl2::kUnitCount] { return writers_; }
  // Completes the files of the units in `sounded` and puts them in place;
  // the others go. False, with Error, when one fails.
  bool Finish(uint16_t sounded);
  // The names of the files of `units`.
  std::vector<std::string> Names(uint16_t units) const;
  const std::string& Folder() const { return folder_; }
  const std::string& Error() const { return error_; }

 private:
  std::string folder_, extension_, error_;
  soundfile::FileFormat format_ = soundfile::FileFormat::Flac;
  bool made_folder_ = false;
  std::unique_ptr<soundfile::AtomicFile> targets_[opl2::kUnitCount];
  std::unique_ptr<soundfile::SoundWriter> owned_[opl2::kUnitCount];
  soundfile::SoundWriter* writers_[opl2::kUnitCount] = {};
};
