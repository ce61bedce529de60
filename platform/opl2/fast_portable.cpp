// The fast path as portable C++ (on x86-64 the compiler's SSE2).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/opl2/envelope.h"
#include "platform/opl2/fast.h"
#include "platform/opl2/fast_tables.h"
#include "platform/opl2/phase.h"
#include "platform/opl2/registers.h"
#include "platform/opl2/render.h"
#include "platform/opl2/rhythm.h"
#include "platform/opl2/tables.h"

namespace platform::opl2::fast_portable {
#include "platform/opl2/fast_impl.h"
}  // namespace platform::opl2::fast_portable
