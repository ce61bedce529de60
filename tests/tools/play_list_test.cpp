// hsctool play's lists: M3U read and written, folders and lists expanded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/scratch_dir.h"
#include "tools/play_list.h"

// How a failed comparison shows an entry.
void PrintTo(const ListEntry& e, std::ostream* os) { *os << "{" << e.path << ", " << e.title << "}"; }

namespace {

TEST(PlayList, M3uEntriesAreRelativeToTheListsFolder) {
  struct Case {
    const char* text;
    std::vector<ListEntry> entries;
  };
  const Case cases[] = {
      {"a.hsc\nsub/b.hsc\n/abs/c.hsc\n", {{"/l/a.hsc", ""}, {"/l/sub/b.hsc", ""}, {"/abs/c.hsc", ""}}},
      // Comments, blank lines, CR LF line ends, no line end at the end.
      {"#EXTM3U\r\n\r\n# a comment\r\n  a.hsc\r\nb.hsc", {{"/l/a.hsc", ""}, {"/l/b.hsc", ""}}},
      // #EXTINF's title goes with the next entry only.
      {"#EXTINF:31,Drive, the demo\ndrive.hsc\nother.hsc\n#EXTINF:-1\nthird.hsc\n",
       {{"/l/drive.hsc", "Drive, the demo"}, {"/l/other.hsc", ""}, {"/l/third.hsc", ""}}},
      // A byte-order mark; file URIs, escaped and with localhost.
      {"\xEF\xBB\xBFone.hsc\nfile:///m/a%20b%2Fc.hsc\nfile://localhost/m/d.hsc\nfile:///m/50%.hsc\n",
       {{"/l/one.hsc", ""}, {"/m/a b/c.hsc", ""}, {"/m/d.hsc", ""}, {"/m/50%.hsc", ""}}},
      // Names are bytes: kept as they are.
      {"caf\xC3\xA9.hsc\n\xFF.hsc\n", {{"/l/caf\xC3\xA9.hsc", ""}, {"/l/\xFF.hsc", ""}}},
      {"", {}},
      {"#EXTM3U\n#EXTINF:1,x\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseM3u(c.text, "/l/"), c.entries) << c.text;
  EXPECT_EQ(ParseM3u("a.hsc\n", ""), (std::vector<ListEntry>{{"a.hsc", ""}}));
}

// What --save-list writes reads back as the same files with their titles,
// as absolute paths; a name with a line break is left out and said.
TEST(PlayList, ASavedListReadsBackAsTheSameEntries) {
  ScratchDir dir(ScratchDir::kCurrent);
  const std::string here = dir.Path().string();
  const std::vector<ListEntry> entries = {{"b.hsc", "Bee"}, {"./sub/../a.hsc", ""}, {"/x/#c.hsc", "See"},
                                          {"new\nline.hsc", ""}};
  std::vector<std::string> messages;
  const std::string text = M3uText(entries, &messages);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "'new\\x0aline.hsc' holds a line break, which a list cannot hold; left out");
  EXPECT_EQ(text, "#EXTM3U\n#EXTINF:-1,Bee\n" + here + "/b.hsc\n" + here + "/a.hsc\n#EXTINF:-1,See\n/x/#c.hsc\n");
  EXPECT_EQ(ParseM3u(text, "/elsewhere/"),
            (std::vector<ListEntry>{{here + "/b.hsc", "Bee"}, {here + "/a.hsc", ""}, {"/x/#c.hsc", "See"}}));
}

// Folders give their *.hsc files sorted; lists their entries; whatever
// else is taken as a module. A list that cannot be read, or is empty, and
// a folder without modules are one line each.
TEST(PlayList, ArgumentsExpandToModules) {
  ScratchDir dir;
  dir.MakeDirectory("songs");
  dir.Write("songs/b.hsc", std::vector<uint8_t>{1});
  dir.Write("songs/A.HSC", std::vector<uint8_t>{1});
  dir.Write("songs/notes.txt", std::vector<uint8_t>{1});
  dir.Write("list.M3U8", std::string("#EXTINF:0,First\nsongs/b.hsc\n../elsewhere.hsc\n"));
  dir.Write("empty.m3u", std::string("#\n"));
  dir.MakeDirectory("nothing");
  std::vector<std::string> messages;
  const std::vector<ListEntry> got = ExpandArguments(
      {dir / "songs", dir / "list.M3U8", dir / "missing.m3u", dir / "empty.m3u", dir / "nothing", "x.hsc"},
      &messages);
  const std::string d = dir.Path().string() + "/";
  EXPECT_EQ(got, (std::vector<ListEntry>{{d + "songs/A.HSC", ""},
                                         {d + "songs/b.hsc", ""},
                                         {d + "songs/b.hsc", "First"},
                                         {d + "../elsewhere.hsc", ""},
                                         {"x.hsc", ""}}));
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "cannot open '" + d + "missing.m3u': No such file or directory; skipped",
                          "no entries in '" + d + "empty.m3u'", "no .hsc files in '" + d + "nothing'"}));
}

}  // namespace
