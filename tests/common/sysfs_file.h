// A file in /sys whose size (a page) is no promise: a read gives a few bytes
// and then the end of the file, or fails with an error (EIO). Such a file
// stands for a module that shrinks while it is read, or one on a failing
// disk. Empty when this system has none.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

enum class SysfsRead { kShort, kFails };

inline std::string SysfsFile(SysfsRead kind) {
  const char* candidates[] = {
      "/sys/kernel/mm/transparent_hugepage/enabled",
      "/sys/devices/system/cpu/online",
      "/sys/devices/system/cpu/cpu0/power/autosuspend_delay_ms",
      "/sys/devices/virtual/mem/null/power/autosuspend_delay_ms",
  };
  for (const char* path : candidates) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) continue;
    int fd = open(path, O_RDONLY);
    if (fd < 0) continue;
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (kind == SysfsRead::kFails ? n < 0 : n >= 0 && n < st.st_size) return path;
  }
  return "";
}
