// The fast path as portable C++ (on x86-64 the compiler's SSE2).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "opl2/envelope.h"
#include "opl2/fast.h"
#include "opl2/fast_tables.h"
#include "opl2/phase.h"
#include "opl2/registers.h"
#include "opl2/resting.h"
#include "opl2/rhythm.h"
#include "opl2/sample_paths.h"
#include "opl2/tables.h"

namespace opl2::fast_portable {
#include "opl2/fast_impl.ipp"
}  // namespace opl2::fast_portable
