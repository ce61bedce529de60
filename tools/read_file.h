// Reads the input files of the tools: regular files only (a FIFO is refused,
// never waited on). On failure *error holds one line naming the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "soundfile/atomic_file.h"
#include "tools/vgm/vgm_file.h"

struct InputFile {
  std::string path;
  std::vector<uint8_t> bytes;
  uint64_t size = 0;  // the whole file's size (bytes may hold only its start)
  soundfile::FileId id;
};

// The whole file, when it holds at most `limit` bytes.
bool ReadWholeFile(const std::string& path, size_t limit, InputFile* file, std::string* error);

// At most the first `limit` bytes of a regular file of any size.
bool ReadFileStart(const std::string& path, size_t limit, InputFile* file, std::string* error);

// What render, play and info take: a VGM file (tools/vgm/vgm_file.h tells
// one) or else a module, of which at most `module_limit` bytes are kept.
struct SongInput {
  InputFile file;        // of a VGM file, the bytes are in `vgm` instead
  bool is_vgm = false;
  VgmImage vgm;
  std::string not_vgm;   // why a file that starts as a VGM or gzip file does is no VGM file
};
bool ReadSongInput(const std::string& path, size_t module_limit, SongInput* in, std::string* error);

// The song argument of render and play: a VGM file, or a module of at most
// 65,535 bytes, as the player loads it. A shorter file than a module's tables
// is a module too: the engine reads bytes past its end as 0.
bool LoadSongFile(const std::string& path, SongInput* in, std::string* error);
// The module argument of the other sub-commands: the same, with a VGM file
// refused.
bool LoadModuleFile(const std::string& path, InputFile* module, std::string* error);

// For a file named .vgm or .vgz that is taken as a module (it is no VGM
// file): a line saying so and why; "" for any other.
std::string NotVgmNote(const std::string& path, const SongInput& in);
// Why a VGM song longer than the tools play (kLongestVgm) is not played whole.
std::string TooLongVgm(const std::string& path, const VgmSong& song);
