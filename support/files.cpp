#include "support/files.h"

#include "platform/dos/dos.h"

bool FileExists(std::string_view name) {
  // The DOS layer opens for reading only and refuses anything but a regular
  // file. A failed open makes the close fail too, so the I/O result read after
  // the close is non-zero either way. The empty name would open standard
  // input, hence its own test.
  platform::dos::File file;
  platform::dos::Reset(file, name, 128);
  platform::dos::Close(file);
  return platform::dos::IOResult() == 0 && !name.empty();
}
