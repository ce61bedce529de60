/*
 * Opens an input path, accepts it only as a regular file, and decides from the content whether a
 * song is a VGM file or a module. All the public readers end up in Read, which either demands the
 * whole file within a limit or keeps just its start. LoadModuleFile builds on LoadSongFile, and
 * that on ReadSongInput, which makes the VGM decision. Failure is a false return with the text in
 * *error; the last two functions only compose messages.
 */
#include "tools/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "song/song_scan.h"
#include "tools/time_text.h"

namespace {

bool Read(const std::string& path, size_t limit, bool whole, InputFile* file, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block the open
  if (fd < 0) {
    *error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // When fstat fails st holds nothing usable, so mode 0 sends the path into the refusal below.
  if (fstat(fd, &st) != 0) st.st_mode = 0;
  if (!S_ISREG(st.st_mode)) {
    *error = "cannot read '" + path + "': " + (S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
    close(fd);
    return false;
  }
  file->path = path;
  file->size = static_cast<uint64_t>(st.st_size);
  file->id = {st.st_dev, st.st_ino};
  // The size from fstat is tested before any memory is taken. Without `whole`, a longer file is
  // simply cut at `limit`, while file->size keeps its full length.
  if (whole && file->size > limit) {
    *error = "'" + path + "' is " + std::to_string(st.st_size) + " bytes; at most " + std::to_string(limit) +
             " are accepted";
    close(fd);
    return false;
  }
  file->bytes.assign(static_cast<size_t>(std::min<uint64_t>(file->size, limit)), 0);
  size_t done = 0;
  while (done < file->bytes.size()) {
    const ssize_t n = read(fd, file->bytes.data() + done, file->bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read '" + path + "': " + std::strerror(errno);
      close(fd);
      return false;
    }
    // End of file before the expected size: the file shrank after fstat. The resize below drops
    // the zero bytes that were not filled.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  file->bytes.resize(done);
  close(fd);
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, size_t limit, InputFile* file, std::string* error) {
  return Read(path, limit, true, file, error);
}

bool ReadFileStart(const std::string& path, size_t limit, InputFile* file, std::string* error) {
  return Read(path, limit, false, file, error);
}

bool ReadSongInput(const std::string& path, size_t module_limit, SongInput* in, std::string* error) {
  if (!Read(path, module_limit, false, &in->file, error)) return false;
  if (!StartsLikeVgm(in->file.bytes)) return true;
  // The first read stopped at module_limit, which would truncate a VGM file, so a longer candidate
  // is read again whole, up to kLargestVgm.
  if (in->file.size > in->file.bytes.size() && !Read(path, kLargestVgm, true, &in->file, error)) return false;
  in->is_vgm = FindVgm(in->file.bytes, &in->vgm, &in->not_vgm);
  if (in->is_vgm) in->file.bytes.clear();
  else if (in->file.bytes.size() > module_limit) in->file.bytes.resize(module_limit);
  return true;
}

bool LoadSongFile(const std::string& path, SongInput* in, std::string* error) {
  if (!ReadSongInput(path, kLargestModule, in, error)) return false;
  // Tests the size on disk, since the bytes were already cut to kLargestModule and would pass even
  // for a huge file.
  if (in->is_vgm || in->file.size <= kLargestModule) return true;
  *error = "'" + path + "' is too large for an HSC module (" + std::to_string(in->file.size) + " bytes; at most " +
           std::to_string(kLargestModule) + ")";
  if (!in->not_vgm.empty()) *error += ", and not a VGM file: " + in->not_vgm;
  return false;
}

bool LoadModuleFile(const std::string& path, InputFile* module, std::string* error) {
  SongInput in;
  if (!LoadSongFile(path, &in, error)) return false;
  if (in.is_vgm) {
    *error = "'" + path + "' is a VGM file, not an HSC module";
    return false;
  }
  *module = std::move(in.file);
  return true;
}

std::string NotVgmNote(const std::string& path, const SongInput& in) {
  if (in.is_vgm || path.size() < 4) return "";
  std::string extension = path.substr(path.size() - 4);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".vgm" && extension != ".vgz") return "";
  return "'" + path + "' is not a VGM file (" +
         (in.not_vgm.empty() ? "it starts neither with 'Vgm ' nor as a gzip stream" : in.not_vgm) +
         "): played as an HSC module";
}

std::string TooLongVgm(const std::string& path, const VgmSong& song) {
  return "'" + path + "' lasts " + DecimalSeconds(static_cast<double>(song.total_samples) / kVgmRate) +
         " s, longer than the " + kScanLimitText + " the tools play of a VGM file";
}
