// The process's operator new and delete, plain forms: malloc and free, a
// large block taken inside a call faulted in with looks at the CPU backstop
// (core/looked_blocks.cpp).
#include <cstddef>
#include <cstdlib>
#include <new>

#include "core/huge_pages.h"

using vorn::huge_pages::take_looked;
using vorn::huge_pages::take_quietly;

void* operator new(std::size_t n) { return take_looked(n, 0); }
void* operator new[](std::size_t n) { return take_looked(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take_quietly(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take_quietly(n, 0); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
