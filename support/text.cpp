/*
 * Subtracts 20h from each a..z in a copy: 61h becomes 41h.
 */
#include "support/text.h"

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return result;
}
