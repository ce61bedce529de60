// A scratch directory for a test, made current while the test runs.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TempDir {
 public:
  // mkdtemp replaces the X's in place, which is why the pattern is a local array and not a pointer
  // to a literal.
  TempDir() {
    char pattern[] = "/tmp/hscplay-test-XXXXXX";
    path_ = mkdtemp(pattern);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  // Goes back to the old folder before deleting this one. The owner's rights are restored first,
  // since a test may have taken them away, and errors of the last two calls end up in ec instead
  // of being thrown from a destructor.
  ~TempDir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // For tests where just the file's size matters: the content is all zeros.
  void Write(const std::string& name, size_t size) const { Write(name, std::vector<uint8_t>(size, 0)); }
  void MakeDirectory(const std::string& name) const { std::filesystem::create_directory(path_ / name); }
  void MakeReadOnly(const std::string& name) const { chmod((path_ / name).c_str(), 0444); }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_;
};
