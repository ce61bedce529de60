// The heap: one arena of 80,000 bytes handed out first-fit in 8-byte units,
// as a real-mode run time keeps its heap. MaxAvail is the largest free block,
// so the arena can fragment as it would there. Freeing a block that was not
// handed out (outside the arena, or overlapping free space) is a program
// fault: run-time error 204 (invalid pointer operation).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/program_end.h"

namespace platform::dos {
namespace {

constexpr size_t kUnit = 8;
constexpr int kInvalidPointer = 204;

struct FreeBlock {
  size_t offset;
  size_t size;
};

alignas(16) uint8_t arena[kHeapBytes];
// Free blocks in address order, neighbours always merged.
std::vector<FreeBlock> free_blocks{{0, kHeapBytes}};
// What a request for 0 bytes gets: a valid address that holds nothing.
uint8_t empty_block;

size_t Rounded(size_t bytes) { return (bytes + kUnit - 1) / kUnit * kUnit; }

}  // namespace

size_t MaxAvail() {
  size_t largest = 0;
  for (const FreeBlock& b : free_blocks) largest = std::max(largest, b.size);
  return largest;
}

void* GetMem(size_t bytes) {
  if (bytes == 0) return &empty_block;
  if (bytes > kHeapBytes) return nullptr;
  size_t size = Rounded(bytes);
  for (auto it = free_blocks.begin(); it != free_blocks.end(); ++it) {
    if (it->size < size) continue;
    void* block = arena + it->offset;
    it->offset += size;
    it->size -= size;
    if (it->size == 0) free_blocks.erase(it);
    return block;
  }
  return nullptr;
}

void FreeMem(void* block, size_t bytes) {
  if (bytes == 0) return;
  auto* p = static_cast<uint8_t*>(block);
  size_t size = Rounded(bytes);
  if (p < arena || p >= arena + kHeapBytes) RunError(kInvalidPointer);
  size_t offset = static_cast<size_t>(p - arena);
  if (offset % kUnit != 0 || offset + size > kHeapBytes) RunError(kInvalidPointer);
  auto next = std::lower_bound(free_blocks.begin(), free_blocks.end(), offset,
                               [](const FreeBlock& b, size_t off) { return b.offset < off; });
  if (next != free_blocks.end() && offset + size > next->offset) RunError(kInvalidPointer);
  if (next != free_blocks.begin() && std::prev(next)->offset + std::prev(next)->size > offset)
    RunError(kInvalidPointer);
  next = free_blocks.insert(next, FreeBlock{offset, size});
  if (std::next(next) != free_blocks.end() && next->offset + next->size == std::next(next)->offset) {
    next->size += std::next(next)->size;
    free_blocks.erase(std::next(next));
  }
  if (next != free_blocks.begin() && std::prev(next)->offset + std::prev(next)->size == next->offset) {
    std::prev(next)->size += next->size;
    free_blocks.erase(next);
  }
}

void ShrinkMem(void* block, size_t bytes, size_t kept) {
  if (kept == 0) return FreeMem(block, bytes);
  size_t end = Rounded(bytes), keep = Rounded(kept);
  if (keep < end) FreeMem(static_cast<uint8_t*>(block) + keep, end - keep);
}

}  // namespace platform::dos
