#pragma once
// Live and peak bytes of the C++ heap, counted by replacing the global allocation functions.
// Include it in exactly one source file of a bench.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace heap {
inline std::size_t live = 0;
inline std::size_t peak = 0;
constexpr std::size_t kHeader = 16;  // keeps the block aligned and remembers its size

// Starts a new peak from what is in use now; returns that.
inline std::size_t resetPeak() {
  peak = live;
  return live;
}
}  // namespace heap

void* operator new(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + heap::kHeader));
  if (!block) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  heap::live += size;
  heap::peak = std::max(heap::peak, heap::live);
  return block + heap::kHeader;
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  if (!p) return;
  auto* block = static_cast<unsigned char*>(p) - heap::kHeader;
  heap::live -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}
void operator delete[](void* p) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}
