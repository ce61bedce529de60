/*
 * Takes the last part of a path by skipping the slashes at its end first, so "a/b//" gives "b".
 */
#include "tools/file_name.h"

std::string BaseName(std::string_view path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return path.empty() ? "" : "/";
  const size_t slash = path.find_last_of('/', end);
  const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(path.substr(start, end + 1 - start));
}

std::string TitleOf(std::string_view path) {
  std::string name = BaseName(path);
  const size_t dot = name.find_last_of('.');
  // Only the last extension goes: "a.b.hsc" gives "a.b".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}
