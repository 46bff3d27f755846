// The process's operator new and delete, aligned forms (core/looked_blocks.cpp).
#include <cstddef>
#include <cstdlib>
#include <new>

#include "core/huge_pages.h"

using vorn::huge_pages::take_looked;
using vorn::huge_pages::take_quietly;

// The alignment goes on to take, which rounds the size up to a multiple of any alignment above
// alignof(std::max_align_t): 100 bytes at 64 become 128. A size that wraps in the rounding throws
// std::bad_alloc.
void* operator new(std::size_t n, std::align_val_t a) { return take_looked(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return take_looked(n, static_cast<std::size_t>(a)); }
// take_quietly skips the faulting in, whose look at the backstop may throw, and turns a failure
// into null.
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return take_quietly(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return take_quietly(n, static_cast<std::size_t>(a));
}
// Aligned blocks never come from the kept ones, so they go straight to free, which needs neither
// size nor alignment.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
