// Reads the input files of the tools: regular files only (a FIFO is refused,
// never waited on). On failure *error holds one line naming the file.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Which file an input is, so that an output can be refused when it names
// the same file by another path (a link, a hard link, "./x").
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};

struct InputFile {
  std::string path;
  std::vector<uint8_t> bytes;
  uint64_t size = 0;  // the whole file's size (bytes may hold only its start)
  FileId id;
};

// The whole file, when it holds at most `limit` bytes.
bool ReadWholeFile(const std::string& path, size_t limit, InputFile* file, std::string* error);

// At most the first `limit` bytes of a regular file of any size.
bool ReadFileStart(const std::string& path, size_t limit, InputFile* file, std::string* error);

// The module argument of every sub-command: a regular file of at most
// 65,535 bytes, as the player loads it. A shorter file than a module's
// tables is a module too: the engine reads bytes past its end as 0.
bool LoadModuleFile(const std::string& path, InputFile* module, std::string* error);
