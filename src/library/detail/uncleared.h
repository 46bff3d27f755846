// Vectors whose elements start unwritten: resize() leaves the new elements
// as the allocation holds them (fresh pages read as zeros, reused memory as
// whatever it held), the storage starts on a cache line and is offered
// huge pages. For large
// buffers that the caller writes in full before reading, which then skip a
// clearing pass and take their page faults at the first write.
#pragma once
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/huge_pages.h"

namespace vorn::lib::uncleared {

template <class T>
struct Allocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = Allocator<U>;
  };
  Allocator() = default;
  template <class U>
  Allocator(const Allocator<U>&) noexcept {}
  // On whole cache lines, for stores of full lines.
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / 2 / sizeof(T)) throw std::bad_array_new_length();
    T* p = static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{64}));
    huge_pages::advise(p, n * sizeof(T));
    return p;
  }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t{64}); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using Vector = std::vector<T, Allocator<T>>;

}  // namespace vorn::lib::uncleared
