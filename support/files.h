// Whether a named file can be opened: true for an existing regular file that
// can be read (read-only files included); false for the empty name, a missing
// file or path, and a directory. Leaves no file open and no I/O result pending.
#pragma once
#include <string_view>

bool FileExists(std::string_view name);
