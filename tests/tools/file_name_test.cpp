#include "tools/file_name.h"

#include <gtest/gtest.h>

namespace {

TEST(FileName, TheLastPartOfAPathAndItsTitle) {
  struct Case {
    const char* path;
    const char* base;
    const char* title;
  };
  const Case cases[] = {
      {"song.hsc", "song.hsc", "song"},
      {"demos/drive.hsc", "drive.hsc", "drive"},
      {"/music/old/drive.HSC", "drive.HSC", "drive"},
      {"dir/", "dir", "dir"},           // a trailing slash names no further part
      {"a/dir.d//", "dir.d", "dir"},
      {"/", "/", "/"},
      {"//", "/", "/"},
      {"", "", ""},
      {"dir.v2/song", "song", "song"},  // a dot in a folder is no extension
      {"x/.hsc", ".hsc", ".hsc"},       // nor a dot that starts the name
      {"song.old.hsc", "song.old.hsc", "song.old"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(TitleOf(c.path), c.title) << c.path;
  }
}

}  // namespace
