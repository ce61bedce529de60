// The one rule for how many threads of their own the sound-file stages and
// the threaded render start for a count asked for: at least one, and no more
// than the machine runs at once (more would only take turns).
#pragma once
#include <algorithm>
#include <thread>

namespace soundfile {

inline unsigned UsableThreads(unsigned asked) {
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::max(hardware ? std::min(asked, hardware) : asked, 1u);
}

}  // namespace soundfile
