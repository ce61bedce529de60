// Terminal input to PC keys on arbitrary bytes. A byte of 0xFF in the input
// stands for the escape time passing. Whatever comes in, what comes out is a
// stream of whole PC keys: a 0 is always followed by its scan code, and once
// the escape time has passed nothing is left pending.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::KeyDecoder decoder;
  bool awaiting_scan = false;
  auto drain = [&] {
    for (int b; (b = decoder.Next()) >= 0;) {
      if (b > 0xFF) std::abort();
      if (awaiting_scan)
        awaiting_scan = false;
      else if (b == 0)
        awaiting_scan = true;
    }
  };
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) {
      decoder.Timeout();
      if (decoder.Pending()) std::abort();
    } else {
      decoder.Feed(data[i]);
    }
    drain();
  }
  decoder.Timeout();
  drain();
  if (decoder.Pending() || awaiting_scan) std::abort();
  return 0;
}
