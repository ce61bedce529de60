#include "platform/opl2/render.h"

namespace platform::opl2 {

void RenderSums(ChipState& s, int32_t* sums, size_t n, bool plain) {
  (void)plain;
  for (size_t i = 0; i < n; ++i) sums[i] = PlainSample(s);
}

}  // namespace platform::opl2
