// An output file that appears whole or not at all. Data goes to a temporary
// file in the target's folder (so the final rename stays on one file
// system); Commit flushes it to disk and renames it onto the target. Until
// then the target is untouched; the destructor removes the temporary, and so
// does every signal that ends the program (platform/ending_signals.h), which
// then ends it as it would have; a signal the program already handles itself
// is left to its handler.
//
// Refused before anything is written: a target that is one of the inputs (by
// device and inode, whatever the path), a folder, and an existing file the
// user may not write (as `cp` refuses it). A symbolic link, live or dangling,
// gets the new content at its destination. A file replaced keeps its mode,
// and its owner and group where the user may set them (root).
//
// A target that exists and is not a regular file (a device such as
// /dev/full or /dev/stdout, a FIFO) is written directly, never renamed over;
// its write errors are reported all the same. The target "-" is standard
// output, written directly too: refused when it is the input or a terminal,
// seekable only as a file not opened for appending. A name longer than its
// folder takes is refused before anything is written, and a write past the
// file size limit (ulimit -f) fails with "File too large" instead of ending
// the program.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

namespace soundfile {

// Which file an input is, so that an output can be refused when it names
// the same file by another path (a link, a hard link, "./x").
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};

class AtomicFile {
 public:
  explicit AtomicFile(const std::string& target, const std::vector<FileId>& inputs = {});
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool Ok() const { return error_.empty(); }
  // One line saying what failed, naming the target ("cannot write 'x': ...",
  // "cannot write standard output: ...").
  const std::string& Error() const { return error_; }
  const std::string& TempPath() const { return temp_; }  // empty when direct
  bool Direct() const { return direct_; }
  // False for a pipe, a FIFO or a terminal: what is written there stays.
  bool Seekable() const { return seekable_; }
  // The open descriptor; callers that write through it themselves (e.g. a
  // sound-file encoder) report their failures with Fail.
  int Fd() const { return fd_; }

  bool Write(const void* data, size_t n);  // all n bytes, or false with Error
  void Fail(const std::string& what);      // records a failure; Commit then fails
  // Flushes, closes and renames onto the target. False with Error (and the
  // temporary removed) on any failure, including one recorded earlier.
  bool Commit();

 private:
  void OpenStandardOutput(const std::vector<FileId>& inputs);
  void SetError(const std::string& what, int err);
  std::string target_, shown_, temp_, error_;  // shown_: the target as messages name it
  int fd_ = -1;
  int slot_ = -1;  // in the list of temporaries that a signal removes
  bool direct_ = false;
  bool seekable_ = false;
  bool committed_ = false;
};

}  // namespace soundfile
