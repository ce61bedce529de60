/*
 * Turns the command's arguments into one flat list of songs, and such a list back into M3U text.
 * Each argument is tried as a folder, then as a list by its name, and otherwise passes through as
 * a file, unchecked. A list is expanded one level deep: an entry that names a folder or another
 * list stays a single entry. Problems become lines in the messages and the remaining arguments are
 * still read.
 */
#include "tools/play_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/dos/dos.h"
#include "tools/printable.h"
#include "tools/read_file.h"

namespace {

// Larger than any list of modules a person keeps.
constexpr size_t kLargestList = 16 << 20;

bool EndsWithCaseBlind(const std::string& text, const std::string& tail) {
  // Must come first: the comparison walks back from both ends and would run past the start of a
  // shorter text.
  if (text.size() < tail.size()) return false;
  return std::equal(tail.rbegin(), tail.rend(), text.rbegin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// Gives -1 for anything that is not a hex digit, which FromFileUri uses to tell an escape from a
// plain percent sign.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "file:///a%20b" gives "/a b"; "file://localhost/x" gives "/x".
std::string FromFileUri(const std::string& uri) {
  std::string rest = uri.substr(7);
  if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    // An escape counts only with two hex digits after it; "100%" and "%zz" are copied as they
    // stand.
    if (rest[i] == '%' && i + 2 < rest.size() && HexDigit(rest[i + 1]) >= 0 && HexDigit(rest[i + 2]) >= 0) {
      path += static_cast<char>(HexDigit(rest[i + 1]) * 16 + HexDigit(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

// A folder gives its *.hsc files (any case, hidden ones too), sorted as the
// DOS directory search sorts: case-blind by upper-case form, then bytes.
void AddFolder(const std::string& arg, std::vector<ListEntry>* list, std::vector<std::string>* messages) {
  // back() needs a text that is not empty, which holds because stat has succeeded on it.
  const std::string folder = arg.back() == '/' ? arg : arg + "/";
  platform::dos::SearchRec rec;
  size_t found = 0;
  for (int e = platform::dos::FindFirst(folder + "*.HSC", 0x23, rec); e == 0; e = platform::dos::FindNext(rec)) {
    list->push_back({folder + rec.name, ""});
    ++found;
  }
  if (!found) messages->push_back("no .hsc files in '" + Printable(arg) + "'");
}

void AddList(const std::string& arg, std::vector<ListEntry>* list, std::vector<std::string>* messages) {
  InputFile file;
  std::string error;
  if (!ReadWholeFile(arg, kLargestList, &file, &error)) {
    messages->push_back(Printable(error) + "; skipped");
    return;
  }
  // "lists/a.m3u" gives "lists/", while "a.m3u" gives nothing and leaves its entries relative to
  // the current directory.
  const size_t slash = arg.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : arg.substr(0, slash + 1);
  const std::vector<ListEntry> entries =
      ParseM3u(std::string(file.bytes.begin(), file.bytes.end()), folder);
  if (entries.empty()) messages->push_back("no entries in '" + Printable(arg) + "'");
  list->insert(list->end(), entries.begin(), entries.end());
}

}  // namespace

bool IsPlaylistName(const std::string& path) { return EndsWithCaseBlind(path, ".m3u") || EndsWithCaseBlind(path, ".m3u8"); }

std::vector<ListEntry> ExpandArguments(const std::vector<std::string>& args, std::vector<std::string>* messages) {
  std::vector<ListEntry> list;
  for (const std::string& arg : args) {
    struct stat st;
    // stat follows links, so a link to a folder counts as one. The test comes before the name's,
    // so a folder called x.m3u is searched and not read.
    const bool folder = stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (folder)
      AddFolder(arg, &list, messages);
    else if (IsPlaylistName(arg))
      AddList(arg, &list, messages);
    else
      list.push_back({arg, ""});
  }
  return list;
}

std::vector<ListEntry> ParseM3u(const std::string& text, const std::string& folder) {
  std::vector<ListEntry> entries;
  std::string title;
  size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;  // a UTF-8 byte-order mark
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a newline still counts; at then goes past the end and stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    line = line.substr(first);
    if (line[0] == '#') {
      if (line.rfind("#EXTINF:", 0) == 0) {
        const size_t comma = line.find(',');
        // Kept until the next path line takes it; blank lines and other comments in between do not
        // clear it.
        title = comma == std::string::npos ? "" : line.substr(comma + 1);
      }
      continue;
    }
    std::string path = line.rfind("file://", 0) == 0 ? FromFileUri(line) : line;
    if (path[0] != '/') path = folder + path;
    entries.push_back({path, title});
    // A title belongs to one entry, so a path without its own #EXTINF gets none.
    title.clear();
  }
  return entries;
}

std::string M3uText(const std::vector<ListEntry>& entries, std::vector<std::string>* messages) {
  std::string text = "#EXTM3U\n";
  for (const ListEntry& e : entries) {
    if (e.path.find_first_of("\r\n") != std::string::npos) {
      messages->push_back("'" + Printable(e.path) + "' holds a line break, which a list cannot hold; left out");
      continue;
    }
    // A title with a line break is dropped but its path is kept. The -1 says that the length is
    // not known.
    if (!e.title.empty() && e.title.find_first_of("\r\n") == std::string::npos)
      text += "#EXTINF:-1," + e.title + "\n";
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(e.path, error);
    // The path is tidied as text alone, so "/m/./a/../b.hsc" becomes "/m/b.hsc". If no absolute
    // path can be made, it is written as given.
    text += (error ? e.path : absolute.lexically_normal().string()) + "\n";
  }
  return text;
}
