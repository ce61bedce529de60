// The text notation of HSC modules (docs/notation.md): instruments with a
// named field for every register bit, the order list, and patterns written
// as rows of nine cells in the manner of a tracker's pattern view.
//
// WriteNotation keeps every byte: ParseNotation(WriteNotation(m)) == m for
// any image of at most 65,535 bytes, whole patterns or not.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct NotationError {
  int line = 0;    // 1-based
  int column = 0;  // 1-based, in bytes
  std::string message;  // what was found and what was expected
};

// Text to module image. False with *error set on the first mistake.
bool ParseNotation(const std::string& text, std::vector<uint8_t>* module, NotationError* error);

// Module image to text; `title` goes into the opening comment.
std::string WriteNotation(const uint8_t* data, size_t size, const std::string& title);
