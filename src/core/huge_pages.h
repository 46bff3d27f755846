// Large buffers offered transparent huge pages before their first touch:
// the kernel then faults them in 2 MiB steps instead of 4 KiB ones, which
// on this platform is several times faster for buffers of many megabytes.
// Only a hint: where the kernel declines, nothing changes.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::huge_pages {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Advises the whole 2 MiB pages inside [data, data + bytes) when the range
// spans at least two of them.
inline void advise(const void* data, std::size_t bytes) {
  if (bytes < 2 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Faults in the pages of [data, data + bytes) for writing, on the calling
// thread, so that their first writes take no faults. Only a hint: older
// kernels decline it.
inline void populate_for_write(const void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(kPage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Large blocks taken inside a call have their pages faulted in as they are
// allocated, 4 MiB at a time with a look at the call's CPU backstop after
// each (core/looked_new.cpp). A taker that faults its block in itself (on
// the CPU pool, as it writes) takes it inside this scope,
// which leaves the blocks this thread takes meanwhile as they come.
namespace detail {
inline thread_local int t_faults_own = 0;
}
class FaultsOwn {
 public:
  FaultsOwn() { ++detail::t_faults_own; }
  ~FaultsOwn() { --detail::t_faults_own; }
  FaultsOwn(const FaultsOwn&) = delete;
  FaultsOwn& operator=(const FaultsOwn&) = delete;
};
inline bool faults_own() { return detail::t_faults_own != 0; }

// Blocks freed on this thread inside this scope go back to the system, not
// to the kept blocks: a hand-back's frees.
namespace detail {
inline thread_local int t_gives_back = 0;
}
class GivesBack {
 public:
  GivesBack() { ++detail::t_gives_back; }
  ~GivesBack() { --detail::t_gives_back; }
  GivesBack(const GivesBack&) = delete;
  GivesBack& operator=(const GivesBack&) = delete;
};
inline bool gives_back() { return detail::t_gives_back != 0; }

// Faults in [data, data + bytes) for writing 4 MiB at a time, with a look
// at the running call's CPU backstop after each (refused past it); outside
// a call, or for a block below the size the allocator maps apart, nothing.
void fault_in_looked(void* data, std::size_t bytes);
// A plain block (operator new's) is faulted in from this size on: below it
// its first writes take some tens of milliseconds at most, and faulting it
// in ahead costs a reply-sized block (often grown past what it holds) more
// than it saves. Scratch blocks, working buffers sized for their use, are
// faulted in from the size the allocator maps apart.
inline constexpr std::size_t kLookedPlainBytes = std::size_t{128} << 20;
// operator new's blocks (core/looked_blocks.cpp): n bytes aligned to align
// (malloc's alignment for 0), faulted in with looks from kLookedPlainBytes
// on unless in a FaultsOwn scope; and the same for the nothrow forms, never faulted in, null where
// none could be had.
void* take_looked(std::size_t n, std::size_t align);
void* take_quietly(std::size_t n, std::size_t align) noexcept;
// operator new's and delete's plain forms: take_looked, but a block the
// allocator would map apart (scratch::kMapApartBytes or more) freed is kept
// for the next one of up to its size (scratch.h), its pages faulted in,
// outside a GivesBack scope.
void* take_plain(std::size_t n);
void give_plain(void* p) noexcept;

// Hands the allocator's free pages back (malloc_trim), and takes the advice
// off the process's anonymous memory where the kernel gives huge pages only
// where advised: the range of an advised block freed into a heap and trimmed
// would fault whole 2 MiB pages for the small blocks that take it next (and
// a heap grown past it would inherit the advice). Blocks still held keep
// the pages they have; a block advised later takes the advice again.
void trim_heaps();

// v becomes n zeros, its storage advised before the zeros are written.
template <class T>
void assign_zeros(std::vector<T>& v, std::size_t n) {
  v.clear();
  v.reserve(n);
  advise(v.data(), n * sizeof(T));
  v.resize(n);
}

}  // namespace vorn::huge_pages
