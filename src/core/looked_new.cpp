// The process's operator new and delete, plain forms: malloc and free, a
// large block taken inside a call faulted in with looks at the CPU backstop,
// and a block the allocator maps apart kept when freed for the next one
// (core/looked_blocks.cpp).
#include <cstddef>
#include <cstdlib>
#include <new>

#include "core/huge_pages.h"
#include "core/scratch.h"

using vorn::huge_pages::give_plain;
using vorn::huge_pages::take_plain;
using vorn::huge_pages::take_quietly;

void* operator new(std::size_t n) { return take_plain(n); }
void* operator new[](std::size_t n) { return take_plain(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take_quietly(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take_quietly(n, 0); }
void operator delete(void* p) noexcept { give_plain(p); }
void operator delete[](void* p) noexcept { give_plain(p); }
void operator delete(void* p, std::size_t n) noexcept {
  if (n < vorn::scratch::kMapApartBytes) std::free(p);
  else give_plain(p);
}
void operator delete[](void* p, std::size_t n) noexcept {
  if (n < vorn::scratch::kMapApartBytes) std::free(p);
  else give_plain(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
