// Reads the input files of the tools: regular files only (a FIFO is refused,
// never waited on). On failure *error holds one line naming the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "soundfile/atomic_file.h"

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

// The module argument of every sub-command: a regular file of at most
// 65,535 bytes, as the player loads it. A shorter file than a module's
// tables is a module too: the engine reads bytes past its end as 0.
bool LoadModuleFile(const std::string& path, InputFile* module, std::string* error);
