// What hsctool play is given to play: modules, folders (their *.hsc files,
// sorted as the player's browser sorts) and M3U lists (.m3u, .m3u8: one
// entry a line, a path relative to the list's folder, an absolute one or a
// file:// URI; '#' lines are comments, #EXTINF's title after its comma is
// kept). And the list that --save-list writes.
#pragma once
#include <string>
#include <vector>

struct ListEntry {
  std::string path;
  std::string title;  // from #EXTINF; empty when none
  bool operator==(const ListEntry&) const = default;
};

// True for a name ending in .m3u or .m3u8 (any case).
bool IsPlaylistName(const std::string& path);

// The entries of every argument in order; a folder without modules, or a
// list that cannot be read or holds no entry, adds a line to *messages.
std::vector<ListEntry> ExpandArguments(const std::vector<std::string>& args, std::vector<std::string>* messages);

// The entries of one list's text, read from `folder` (relative paths are
// taken from there).
std::vector<ListEntry> ParseM3u(const std::string& text, const std::string& folder);

// An extended M3U of the entries, each as an absolute path with its title.
// An entry whose name holds a line break cannot stand on a line of its
// own: it is left out, with a line in *messages.
std::string M3uText(const std::vector<ListEntry>& entries, std::vector<std::string>* messages);
