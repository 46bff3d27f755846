// Vectors whose elements start unwritten: resize() leaves the new elements
// as the allocation holds them (fresh pages read as zeros, reused memory as
// whatever it held), and the storage is offered huge pages. For large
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
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>::allocate(n);
    huge_pages::advise(p, n * sizeof(T));
    return p;
  }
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
