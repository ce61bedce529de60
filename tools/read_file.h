// Reads a whole input file for the tools: a regular file of at most `limit`
// bytes. On failure *error holds one line naming the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>* data,
                   std::string* error);

// Reads at most the first `limit` bytes of a regular file of any size;
// *size gets the file's whole size.
bool ReadFileStart(const std::string& path, size_t limit, std::vector<uint8_t>* data,
                   uint64_t* size, std::string* error);
