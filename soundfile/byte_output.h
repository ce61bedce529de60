// Where the bytes of a sound file go: in order (append), and at the end over
// its header (overwrite, at a byte offset from the file's first byte; empty
// when the output cannot go back, as a pipe cannot). Each returns false when
// the bytes did not all go; the writer then stops.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace soundfile {

struct ByteOutput {
  std::function<bool(const uint8_t*, size_t)> append;
  std::function<bool(uint64_t, const uint8_t*, size_t)> overwrite;
};

}  // namespace soundfile
