/*
 * Keeps one sound file per unit, with the same index for a unit in targets_, owned_ and writers_.
 * Open makes the targets, Start puts a writer on each target's descriptor, and Finish completes
 * and commits those that sounded, so the calls must come in that order. Each leaves its message in
 * error_ when it returns false.
 */
#include "tools/stem_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/unit_list.h"

namespace {

// "01" for channel 1, "bd" for the bass drum.
std::string StemName(int unit) {
  const std::string name = UnitNames(static_cast<uint16_t>(1u << unit))[0];
  return name.size() == 1 ? "0" + name : name;
}

}  // namespace

StemFiles::~StemFiles() {
  // The writers go before the targets whose descriptors they were given, and the targets before
  // rmdir, which fails on a folder that still holds a file.
  for (auto& w : owned_) w.reset();
  for (auto& t : targets_) t.reset();
  if (made_folder_) rmdir(folder_.c_str());  // only if nothing came into it
}

bool StemFiles::Open(const std::string& folder, soundfile::FileFormat format,
                     const std::vector<soundfile::FileId>& inputs) {
  folder_ = folder;
  format_ = format;
  extension_ = format == soundfile::FileFormat::Flac ? ".flac" : ".wav";
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    // Only a missing folder is made, and mkdir makes a single level, so a missing parent is an
    // error too.
    if (errno != ENOENT || mkdir(folder.c_str(), 0777) != 0) {
      error_ = "cannot make folder '" + folder + "' for the stems: " + std::strerror(errno);
      return false;
    }
    // Set only after mkdir succeeded, so a folder that was there before is not removed.
    made_folder_ = true;
  } else if (!S_ISDIR(st.st_mode)) {
    error_ = "--stems needs a folder: '" + folder + "' is none";
    return false;
  }
  for (int u = 0; u < opl2::kUnitCount; ++u) {
    targets_[u] = std::make_unique<soundfile::AtomicFile>(folder + "/" + StemName(u) + extension_, inputs);
    if (!targets_[u]->Ok()) {
      error_ = targets_[u]->Error();
      return false;
    }
  }
  return true;
}

bool StemFiles::Start(int rate, uint64_t frames) {
  for (int u = 0; u < opl2::kUnitCount; ++u) {
    owned_[u] = std::make_unique<soundfile::SoundWriter>(targets_[u]->Fd(), format_, rate, frames);
    writers_[u] = owned_[u].get();
    if (!writers_[u]->Ok()) {
      error_ = writers_[u]->Error();
      return false;
    }
  }
  return true;
}

bool StemFiles::Finish(uint16_t sounded) {
  for (int u = 0; u < opl2::kUnitCount; ++u) {
    if (!(sounded >> u & 1)) continue;
    // The writer's error is passed to its target, where the next loop looks for it before anything
    // is committed.
    if (!owned_[u]->Finish()) targets_[u]->Fail(owned_[u]->Error());
  }
  // None is put in place while one has failed.
  for (int u = 0; u < opl2::kUnitCount; ++u) {
    if ((sounded >> u & 1) && !targets_[u]->Ok()) {
      targets_[u]->Commit();  // gives the failure's line
      error_ = targets_[u]->Error();
      return false;
    }
  }
  for (int u = 0; u < opl2::kUnitCount; ++u) {
    if (!(sounded >> u & 1)) continue;
    if (!targets_[u]->Commit()) {
      error_ = targets_[u]->Error();
      return false;
    }
  }
  return true;
}

std::vector<std::string> StemFiles::Names(uint16_t units) const {
  std::vector<std::string> names;
  for (int u = 0; u < opl2::kUnitCount; ++u)
    if (units >> u & 1) names.push_back(StemName(u) + extension_);
  return names;
}
