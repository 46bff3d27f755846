// Working memory kept by the process from one request to the next. Engines
// whose per-request state runs to many megabytes borrow it here, so its
// pages (advised for huge pages) are faulted in once rather than on every
// request. Each slot holds one block; a borrower that finds its slot in use
// by another thread gets a block of its own, freed on return. Blocks over
// kKeepBytes are never kept. Contents are unspecified when borrowed.
#pragma once
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>

#include "core/huge_pages.h"

namespace vorn::scratch {

inline constexpr std::size_t kKeepBytes = std::size_t{192} << 20;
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
inline void* allocate(std::size_t bytes) {
  void* p = ::operator new(bytes, std::align_val_t{64});
  huge_pages::advise(p, bytes);
  return p;
}
inline void release(void* p) { ::operator delete(p, std::align_val_t{64}); }
}  // namespace detail

// A block of at least n objects of trivial type T, borrowed for the lease's life.
template <class T>
class Lease {
 public:
  Lease(int slot, std::size_t n) : bytes_(std::max<std::size_t>(n, 1) * sizeof(T)) {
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

}  // namespace vorn::scratch
