// The fast path compiled for x86-64 processors with AVX2 and BMI2 (shifts by
// a register without the count register, wider vectors for the slots'
// words), chosen at run time.
#include "opl2/fast.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "opl2/envelope.h"
#include "opl2/fast_tables.h"
#include "opl2/phase.h"
#include "opl2/registers.h"
#include "opl2/resting.h"
#include "opl2/rhythm.h"
#include "opl2/sample_paths.h"
#include "opl2/tables.h"

// Everything defined from here on is built for AVX2 and BMI2; what the
// headers above define keeps the default target (and may be inlined here).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2")
#endif

namespace opl2::fast_avx2 {
#include "opl2/fast_impl.ipp"
}  // namespace opl2::fast_avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace opl2::fast_avx2 {
bool Supported() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"); }
}  // namespace opl2::fast_avx2

#else

namespace opl2::fast_avx2 {
bool Supported() { return false; }
void RenderRun(ChipState&, const UnitTargets&, const FastRun&) {}
void Convert(int16_t*, const int32_t*, size_t, bool) {}
}  // namespace opl2::fast_avx2

#endif
