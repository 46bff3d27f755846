// Vectors whose elements start unwritten: resize() leaves the new elements
// as the allocation holds them (fresh pages read as zeros, reused memory as
// whatever it held), the storage starts on a cache line and is offered
// huge pages, and large storage goes back to the process's kept blocks
// when freed, its pages still faulted in. For large
// buffers that the caller writes in full before reading, which then skip a
// clearing pass; inside a call a new large block's pages fault in as it is
// taken, with looks at the CPU backstop (scratch.h).
#pragma once
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/scratch.h"

namespace vorn::uncleared {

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
  // On whole cache lines, for stores of full lines; large blocks are the
  // process's kept ones where it has them (scratch.h).
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / 2 / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(scratch::take_block(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { scratch::give_block(p, n * sizeof(T)); }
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

}  // namespace vorn::uncleared
