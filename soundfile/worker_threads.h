// How many worker threads a file output's stages start for a thread count
// asked for: at least one, and no more than the machine runs at once (more
// would only take turns).
#pragma once
#include <algorithm>
#include <thread>

namespace soundfile {

inline unsigned UsableThreads(unsigned asked) {
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::max(hardware ? std::min(asked, hardware) : asked, 1u);
}

}  // namespace soundfile
