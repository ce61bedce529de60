// A file's name out of the path it was given by, as the tools show it.
#pragma once
#include <string>
#include <string_view>

// The last part of the path: "dir/song.hsc" gives "song.hsc". Slashes at the
// end name no further part ("dir/" gives "dir"), and "/" stays "/".
std::string BaseName(std::string_view path);

// BaseName without its extension: "dir/song.hsc" gives "song". A name that
// starts with its only dot (".hsc") is kept whole.
std::string TitleOf(std::string_view path);
