// Render runs inside the audio callback: it must never touch the heap (an
// allocation can wait on a lock held by another thread).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tests/opl2/harness.h"

// ThreadSanitizer brings its own operator new and delete, which cannot be
// replaced a second time; the thread-sanitized build leaves this test out.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HSC_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define HSC_THREAD_SANITIZER 1
#endif

#ifndef HSC_THREAD_SANITIZER
namespace {
thread_local bool counting = false;
thread_local int allocations = 0;
}  // namespace

// The plain and nothrow forms, replaced together (the array forms call them);
// out of line, so that no call site sees new paired with free.
[[gnu::noinline]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (counting) ++allocations;
  return std::malloc(n ? n : 1);
}
[[gnu::noinline]] void* operator new(std::size_t n) {
  if (void* p = operator new(n, std::nothrow)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace opl2test {
namespace {

TEST(Opl2Realtime, RenderDoesNotAllocate) {
  Opl opl;
  opl.Write(0x01, 0x20);
  for (int c = 0; c < 9; ++c) {
    Op op;
    op.r20 = Flags(c & 1, c & 2, c & 4, true, c + 1);
    op.r60 = static_cast<uint8_t>(0x93 + c);
    op.ws = static_cast<uint8_t>(c % 4);
    opl.SetModulator(c, op);
    opl.SetCarrier(c, op);
    opl.Connection(c, c % 8, c % 3 == 0);
    opl.KeyOn(c, 400 + 50 * c, 3 + c % 4);
  }
  Samples buffer(4096);
  counting = true;
  for (size_t n : {size_t{1}, size_t{63}, size_t{64}, size_t{4096}}) opl.chip().Render(buffer.data(), n);
  opl.Write(0xBD, 0xFF);
  opl.chip().Render(buffer.data(), 4096);
  counting = false;
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(AcRms(buffer, 0, buffer.size()), 100.0);  // it did render sound
}

}  // namespace
}  // namespace opl2test

#endif  // HSC_THREAD_SANITIZER
