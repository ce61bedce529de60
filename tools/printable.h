// Text from outside (file names, tokens of an input file) made safe to show on
// a terminal or to put in JSON.
#pragma once
#include <string>
#include <string_view>

// Control bytes (00h-1Fh, 7Fh, and the C1 controls U+0080-U+009F), bytes
// that are not UTF-8 and NUL become \xNN; the rest is kept as it is.
std::string Printable(std::string_view text);

// Printable, and cut to `most` bytes of the original with "..." after.
std::string PrintableToken(std::string_view text, size_t most = 40);

// A JSON string literal, quotes included: control characters escaped, bytes
// that are not UTF-8 written as U+FFFD, so the result is always valid JSON.
std::string JsonString(std::string_view text);
