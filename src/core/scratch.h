// Working memory kept by the process from one request to the next. Engines
// whose per-request state runs to many megabytes borrow it here, so its
// pages (advised for huge pages) are faulted in once rather than on every
// request. Each slot holds one block; a borrower that finds its slot in use
// by another thread gets a block of its own, freed on return. Blocks over
// kKeepBytes are never kept. Contents are unspecified when borrowed.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

#include "core/huge_pages.h"

namespace vorn::scratch {

inline constexpr std::size_t kKeepBytes = std::size_t{192} << 20;
// The worker has the allocator map a block of this many bytes or more apart
// (returned when freed); a smaller one freed stays with the heap of the
// thread that freed it, for that thread's next blocks.
inline constexpr std::size_t kMapApartBytes = std::size_t{32} << 20;
inline constexpr int kSlots = 16;

namespace detail {
struct Slot {
  std::mutex busy;
  void* data = nullptr;
  std::size_t bytes = 0;
};
inline Slot& slot(int i) {
  static Slot slots[kSlots];
  return slots[i];
}
inline void release(void* p) { ::operator delete(p, std::align_val_t{64}); }
// Advised for huge pages before its pages fault in (looked, inside a call).
inline void* allocate(std::size_t bytes) {
  void* p = nullptr;
  {
    const huge_pages::FaultsOwn own;
    p = ::operator new(bytes, std::align_val_t{64});
  }
  huge_pages::advise(p, bytes);
  try {
    huge_pages::fault_in_looked(p, bytes);
  } catch (...) {
    release(p);
    throw;
  }
  return p;
}
// Leases and blocks taken since the process began.
inline std::atomic<uint64_t>& taken() {
  static std::atomic<uint64_t> n{0};
  return n;
}
}  // namespace detail

// How many leases and blocks the process has taken: a request that takes
// none borrowed no working memory.
inline uint64_t taken_count() { return detail::taken().load(std::memory_order_relaxed); }

// A block of at least n objects of trivial type T, borrowed for the lease's life.
template <class T>
class Lease {
 public:
  Lease(int slot, std::size_t n) : bytes_(std::max<std::size_t>(n, 1) * sizeof(T)) {
    detail::taken().fetch_add(1, std::memory_order_relaxed);
    detail::Slot& s = detail::slot(slot);
    if (bytes_ <= kKeepBytes && s.busy.try_lock()) {
      if (s.bytes < bytes_) {
        if (s.data) detail::release(s.data);
        s.data = nullptr;
        s.bytes = 0;
        try {
          s.data = detail::allocate(bytes_);
        } catch (...) {
          s.busy.unlock();
          throw;
        }
        s.bytes = bytes_;
      } else {
        // Its pages not yet touched take the advice again (a hand-back
        // takes it off the heaps).
        huge_pages::advise(s.data, s.bytes);
      }
      kept_ = &s;
      data_ = static_cast<T*>(s.data);
    } else {
      data_ = static_cast<T*>(detail::allocate(bytes_));
    }
  }
  ~Lease() {
    if (kept_) kept_->busy.unlock();
    else detail::release(data_);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  T* get() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }

 private:
  std::size_t bytes_;
  detail::Slot* kept_ = nullptr;
  T* data_ = nullptr;
};

// Large blocks handed back by their last owner (an uncleared vector's
// storage, say) are kept, pages faulted in, for the next request of up to
// their size: at most kKeptBlocks of them, each of kKeptMinBytes to
// kKeepBytes bytes and kKeptTotalBytes in all. Sizes from kKeptMinBytes are rounded up to whole huge
// pages, so a block's size follows from the size it was asked for. Contents
// are unspecified when taken.
inline constexpr std::size_t kKeptMinBytes = std::size_t{4} << 20;
inline constexpr int kKeptBlocks = 4;
inline constexpr std::size_t kKeptTotalBytes = 2 * kKeepBytes;

inline std::size_t block_bytes(std::size_t bytes) {
  if (bytes < kKeptMinBytes || bytes > kKeepBytes) return bytes;
  return (bytes + huge_pages::kHugePage - 1) & ~(huge_pages::kHugePage - 1);
}

namespace detail {
struct Kept {
  std::mutex m;
  void* data[kKeptBlocks] = {};
  std::size_t bytes[kKeptBlocks] = {};
};
// Never destroyed, so that blocks given back during exit find it.
inline Kept& kept() {
  static Kept* k = new Kept;
  return *k;
}
inline bool keepable(std::size_t bytes) { return bytes >= kKeptMinBytes && bytes <= kKeepBytes; }
// Under k's lock: the block that serves `want` bytes (the smallest of at
// least that and at most twice it) taken out of k, with its size; null
// where none does.
inline void* take_fitting(Kept& k, std::size_t want, std::size_t& bytes) {
  int best = -1;
  for (int i = 0; i < kKeptBlocks; ++i)
    if (k.data[i] && k.bytes[i] >= want && k.bytes[i] / 2 <= want && (best < 0 || k.bytes[i] < k.bytes[best]))
      best = i;
  if (best < 0) return nullptr;
  void* p = k.data[best];
  bytes = k.bytes[best];
  k.data[best] = nullptr;
  k.bytes[best] = 0;
  return p;
}
// Under k's lock: p, of `have` bytes, kept in a free place or in place of
// a smaller block while the kept bytes stay within their bound. The block
// to free instead: the one it replaced (null for none), or p itself.
inline void* keep_in(Kept& k, void* p, std::size_t have) {
  int at = -1;
  for (int i = 0; i < kKeptBlocks && at < 0; ++i)
    if (!k.data[i]) at = i;
  if (at < 0)
    for (int i = 0; i < kKeptBlocks; ++i)
      if (k.bytes[i] < have && (at < 0 || k.bytes[i] < k.bytes[at])) at = i;
  std::size_t total = have;
  for (int i = 0; i < kKeptBlocks; ++i)
    if (i != at) total += k.bytes[i];
  if (at < 0 || total > kKeptTotalBytes) return p;
  void* drop = k.data[at];
  k.data[at] = p;
  k.bytes[at] = have;
  return drop;
}
}  // namespace detail

// A block of at least block_bytes(bytes) bytes on a 64-byte line: a kept
// one of at most twice that size when there is one, else a new one.
inline void* take_block(std::size_t bytes) {
  detail::taken().fetch_add(1, std::memory_order_relaxed);
  const std::size_t want = block_bytes(bytes);
  if (detail::keepable(want)) {
    detail::Kept& k = detail::kept();
    std::lock_guard<std::mutex> lock(k.m);
    std::size_t have = 0;
    if (void* p = detail::take_fitting(k, want, have)) {
      huge_pages::advise(p, have);  // as a leased slot's block
      return p;
    }
  }
  return detail::allocate(want);
}

// Gives back a block from take_block(bytes): kept in a free place or in
// place of a smaller block while the kept bytes stay within their bound,
// else freed.
inline void give_block(void* p, std::size_t bytes) {
  const std::size_t have = block_bytes(bytes);
  if (detail::keepable(have)) {
    detail::Kept& k = detail::kept();
    void* drop = p;
    {
      std::lock_guard<std::mutex> lock(k.m);
      drop = detail::keep_in(k, p, have);
    }
    if (drop) detail::release(drop);
    return;
  }
  detail::release(p);
}

// Blocks of operator new's plain forms from kMapApartBytes to kKeepBytes,
// which the allocator maps apart and would unmap when freed, are kept the
// same way when freed (core/looked_blocks.cpp), apart from the blocks
// above: they are malloc's, on its alignment, and are kept at their usable
// size. A plain block kept serves the next plain one of up to its size.
namespace detail {
inline Kept& plain_kept() {
  static Kept* k = new Kept;
  return *k;
}
inline std::size_t kept_in(Kept& k) {
  std::lock_guard<std::mutex> lock(k.m);
  std::size_t total = 0;
  for (int i = 0; i < kKeptBlocks; ++i) total += k.bytes[i];
  return total;
}
}  // namespace detail

// A kept plain block of at least n bytes and at most twice that, taken out
// of the kept ones; null where there is none.
inline void* take_plain_block(std::size_t n) {
  detail::Kept& k = detail::plain_kept();
  std::lock_guard<std::mutex> lock(k.m);
  std::size_t have = 0;
  void* p = detail::take_fitting(k, n, have);
  if (p != nullptr) detail::taken().fetch_add(1, std::memory_order_relaxed);
  return p;
}

// Keeps a freed plain block of `usable` bytes in a free place or in place of
// a smaller one while the kept bytes stay within their bound: the block to
// free instead (p itself where it is not kept), or null.
inline void* keep_plain_block(void* p, std::size_t usable) {
  if (usable < kMapApartBytes || usable > kKeepBytes) return p;
  detail::Kept& k = detail::plain_kept();
  std::lock_guard<std::mutex> lock(k.m);
  return detail::keep_in(k, p, usable);
}

// The bytes the slots and the kept blocks hold, kept from one request to
// the next. Call between requests (it waits for a slot in use).
inline std::size_t kept_bytes() {
  std::size_t total = 0;
  for (int i = 0; i < kSlots; ++i) {
    detail::Slot& s = detail::slot(i);
    std::lock_guard<std::mutex> lock(s.busy);
    total += s.bytes;
  }
  return total + detail::kept_in(detail::kept()) + detail::kept_in(detail::plain_kept());
}

// Frees kept slots' and blocks' memory, the largest first, until they hold
// at most `bytes`. Call between requests (it waits for a slot in use). A
// slot's size is read under its lock, as a lease writes it.
inline void keep_at_most(std::size_t bytes) {
  std::size_t total = kept_bytes();
  while (total > bytes) {
    int slot = -1;
    std::size_t slot_bytes = 0;
    for (int i = 0; i < kSlots; ++i) {
      detail::Slot& s = detail::slot(i);
      std::lock_guard<std::mutex> lock(s.busy);
      if (s.bytes > slot_bytes) {
        slot = i;
        slot_bytes = s.bytes;
      }
    }
    // The largest kept block of either kind, where it is no smaller than
    // the largest slot. A plain block is malloc's own.
    detail::Kept* kinds[2] = {&detail::kept(), &detail::plain_kept()};
    detail::Kept* in = nullptr;
    int block = -1;
    std::size_t largest = 0;
    for (detail::Kept* k : kinds) {
      std::lock_guard<std::mutex> lock(k->m);
      for (int i = 0; i < kKeptBlocks; ++i)
        if (k->data[i] && (block < 0 || k->bytes[i] > largest)) {
          in = k;
          block = i;
          largest = k->bytes[i];
        }
    }
    if (block >= 0 && (slot < 0 || largest >= slot_bytes)) {
      void* p = nullptr;
      {
        std::lock_guard<std::mutex> lock(in->m);
        p = in->data[block];
        in->data[block] = nullptr;
        in->bytes[block] = 0;
      }
      if (p == nullptr) {  // taken meanwhile
        total = kept_bytes();
        continue;
      }
      if (in == kinds[0]) detail::release(p);
      else std::free(p);
      total -= std::min(total, largest);
      continue;
    }
    if (slot < 0) return;
    detail::Slot& s = detail::slot(slot);
    std::lock_guard<std::mutex> lock(s.busy);
    if (s.data) detail::release(s.data);
    total -= std::min(total, s.bytes);
    s.data = nullptr;
    s.bytes = 0;
  }
}

}  // namespace vorn::scratch
