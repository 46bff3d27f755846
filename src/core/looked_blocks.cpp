// The blocks of the process's operator new (core/looked_new.cpp and
// looked_new_aligned.cpp, apart so that a program that replaces the plain
// forms, to count them, links the aligned ones alone): malloc's, as the
// runtime's, but for one thing. A block of 128 MiB or more (a scratch block
// of scratch::kMapApartBytes or more) taken inside a call is a mapping of
// its own whose every page would fault at its first write, hundreds of
// milliseconds for a block of hundreds of MB, between two looks of whatever
// fills it. Such a block is faulted in
// here, kFaultStride at a time, the CPU backstop's clock read after each
// stride: a call past its backstop is refused as it allocates, whatever
// fills the block next. Blocks taken outside a call, or inside a FaultsOwn
// scope (huge_pages.h), are left as they come; the scratch blocks are
// advised for huge pages first. A plain block the allocator maps apart
// (the union of a query's tables, a sort's keys) is kept when freed, within
// the kept blocks' bounds (scratch.h), for the next such block: unmapped,
// its pages would fault in again for each query. A sanitizer's runtime
// brings operator new and delete of its own, which the linker keeps (these
// objects are then not linked): its builds look at the scratch blocks only.
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>

#include "core/huge_pages.h"
#include "core/scratch.h"
#include "core/work_meter.h"

namespace {

constexpr std::size_t kFaultStride = std::size_t{4} << 20;

constexpr std::size_t kPage = 4096;

void* take(std::size_t n, std::size_t align) {
  if (n == 0) n = 1;
  const bool plain = align <= alignof(std::max_align_t);
  // aligned_alloc wants a multiple of the alignment.
  const std::size_t rounded = plain ? n : (n + align - 1) / align * align;
  if (rounded < n) throw std::bad_alloc();
  for (;;) {
    void* p = plain ? std::malloc(n) : std::aligned_alloc(align, rounded);
    if (p != nullptr) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// Writes a byte of each page of [data, data + bytes) where the kernel does
// not fault them in for writing (before MADV_POPULATE_WRITE): the block's
// contents are not yet defined, so what is written does not matter.
void touch(char* data, std::size_t bytes) {
  volatile char* c = data;
  for (std::size_t i = 0; i < bytes; i += kPage) c[i] = 0;
  if (bytes != 0) c[bytes - 1] = 0;
}

}  // namespace

namespace vorn::huge_pages {

void* take_looked(std::size_t n, std::size_t align) {
  void* p = take(n, align);
  if (n >= vorn::huge_pages::kLookedPlainBytes && !faults_own()) {
    try {
      fault_in_looked(p, n);
    } catch (...) {
      std::free(p);
      throw;
    }
  }
  return p;
}

void* take_plain(std::size_t n) {
  if (n >= scratch::kMapApartBytes && n <= scratch::kKeepBytes)
    if (void* p = scratch::take_plain_block(n)) return p;
  return take_looked(n, 0);
}

void give_plain(void* p) noexcept {
  if (p == nullptr) return;
  if (gives_back()) {
    std::free(p);
    return;
  }
  // A kept block's pages stay faulted in: the next large request takes
  // them again rather than faulting fresh ones (after a pause, pages given
  // back cost several times more to fault in here).
  std::free(scratch::keep_plain_block(p, ::malloc_usable_size(p)));
}

void* take_quietly(std::size_t n, std::size_t align) noexcept {
  try {
    return take(n, align);
  } catch (...) {
    return nullptr;
  }
}

void fault_in_looked(void* p, std::size_t bytes) {
  if (bytes < scratch::kMapApartBytes || guard::current_call_meter() == nullptr) return;
  char* const data = static_cast<char*>(p);
  for (std::size_t from = 0; from < bytes; from += kFaultStride) {
    const std::size_t length = bytes - from < kFaultStride ? bytes - from : kFaultStride;
#ifdef MADV_POPULATE_WRITE
    const auto begin = reinterpret_cast<std::uintptr_t>(data + from) & ~(std::uintptr_t{kPage} - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data + from + length);
    if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) != 0) touch(data + from, length);
#else
    touch(data + from, length);
#endif
    // No refusal while an exception unwinds (a block taken by a destructor).
    if (std::uncaught_exceptions() == 0) guard::check_cpu_backstop_now();
  }
}

}  // namespace vorn::huge_pages

