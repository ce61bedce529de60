// An output file that appears whole or not at all. Data goes to a temporary
// file in the target's folder (so the final rename stays on one file
// system); Commit flushes it to disk and renames it onto the target. Until
// then the target is untouched, and the destructor removes the temporary.
//
// A target that exists and is not a regular file (a device such as
// /dev/full or /dev/stdout, a FIFO) is written directly, never renamed over;
// its write errors are reported all the same. A target that is a symbolic
// link to a regular file gets its new content at the link's destination.
#pragma once
#include <cstddef>
#include <string>

class OutputFile {
 public:
  explicit OutputFile(const std::string& target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Ok() const { return error_.empty(); }
  // One line saying what failed, naming the target ("cannot write 'x': ...").
  const std::string& Error() const { return error_; }
  const std::string& TempPath() const { return temp_; }  // empty when direct
  bool Direct() const { return direct_; }
  // The open descriptor; callers that write through it themselves (e.g. a
  // sound-file library) report their failures with Fail.
  int Fd() const { return fd_; }

  bool Write(const void* data, size_t n);  // all n bytes, or false with Error
  void Fail(const std::string& what);      // records a failure; Commit then fails
  // Flushes, closes and renames onto the target. False with Error (and the
  // temporary removed) on any failure, including one recorded earlier.
  bool Commit();

 private:
  void SetError(const std::string& what, int err);
  std::string target_, temp_, error_;
  int fd_ = -1;
  bool direct_ = false;
  bool committed_ = false;
};
