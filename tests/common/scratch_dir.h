// A scratch folder for a test, removed with everything in it (read-only
// entries too) when the test ends. ScratchDir::kCurrent also makes it the
// current directory meanwhile, for code that works on the current directory
// (the browser, the player unit, DOS names).
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ScratchDir {
 public:
  enum Where { kAside, kCurrent };

  explicit ScratchDir(Where where = kAside) {
    char pattern[] = "/tmp/hsc-test-XXXXXX";
    path_ = mkdtemp(pattern);
    if (where == kCurrent) {
      old_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!old_.empty()) std::filesystem::current_path(old_, ec);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out << text;
  }
  void Write(const std::string& name, size_t size) const { Write(name, std::vector<uint8_t>(size, 0)); }
  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void MakeDirectory(const std::string& name) const { std::filesystem::create_directory(path_ / name); }
  void MakeReadOnly(const std::string& name) const { chmod((path_ / name).c_str(), 0444); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
  // Names in the folder, hidden ones included.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_;  // the directory to go back to (kCurrent)
};
