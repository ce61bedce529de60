// DOS services of the virtual PC, on POSIX. Files open read-only and must be
// regular files; a name that does not exist exactly is looked up
// case-insensitively in its directory, and '\' is accepted as a separator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dos {

// INT 21h function 30h: major version in the low byte, minor in the high.
uint16_t DosVersion();
// INT 21h AX=2B01h CX=4445h DX=5351h (set date, the DESQview check): AL.
uint8_t DesqviewCheck();
// INT 2Fh AX=160Ah (the Windows check): AX on return.
uint16_t WindowsCheck();

// Find first / find next. Attribute bits: 01h read-only, 02h hidden,
// 04h system, 08h volume label, 10h directory, 20h archive.
struct SearchRec {
  std::string name;  // the whole name as found
  uint8_t attr = 0;
  uint32_t size = 0;
  // Search state
  std::vector<std::string> pending;
  std::string directory;
  uint8_t mask = 0;
};
int FindFirst(std::string_view pattern, uint8_t attr, SearchRec& rec);  // 0 = found
int FindNext(SearchRec& rec);                                           // 0 = found

// How a file name shows on the screen: one code page 437 character per
// character of the name (UTF-8 where the bytes are valid UTF-8, '?' for a
// character code page 437 lacks; any other byte as the character of its
// number). The name itself, for opening, stays as it is.
std::string ScreenName(std::string_view name);

// Current drive and directory as "C:\DIR\SUB"; set from such a path.
std::string GetCurrentDirectory();
int SetCurrentDirectory(std::string_view path);  // 0 = done

// Environment variable by name (upper-cased); empty when absent.
std::string GetEnv(std::string_view name);

// Runs a program with an argument tail and waits; returns the DOS error
// (0 = ran). The music goes on meanwhile.
int Exec(std::string_view path, std::string_view tail);
// Whether a path starts at the root ("\DIR\PROG", "C:\DIR\PROG", "/bin/sh"),
// not at the current directory.
bool IsFullPath(std::string_view path);

// Untyped files with a record size, as the run time opens them.
struct File {
  int fd = -1;
  int record_size = 128;
  bool is_standard_input = false;
};
void Reset(File& file, std::string_view name, int record_size);  // open existing
int32_t FileSize(File& file);                                    // in records
// Without records_read, fewer records than asked is error 100; with it, the
// read stops at the end of the file without an error and gives the number
// of whole records read.
void BlockRead(File& file, void* buffer, int32_t records, int32_t* records_read = nullptr);
void Close(File& file);
// The I/O result of the last file operation: 0 = success; reading clears it.
int IOResult();

// The heap: a fixed budget of 80,000 bytes.
constexpr size_t kHeapBytes = 80000;
size_t MaxAvail();
void* GetMem(size_t bytes);  // null when it does not fit
void FreeMem(void* block, size_t bytes);
// Gives the end of a block back: its first `kept` bytes stay where they are,
// a block of `kept` bytes from then on.
void ShrinkMem(void* block, size_t bytes, size_t kept);

// The command line.
void SetCommandLine(int argc, char** argv);
int ParamCount();
std::string ParamStr(int index);  // 0 = the program; a missing one is empty

}  // namespace platform::dos
