// The worker's process-wide random stream as the Random123 headers compute
// it: Philox-4x32-10 at key 0 from counter 0 (the state of a fresh worker),
// four words a block in the generator's order, a uniform from two words (the
// first as the high half, 53 bits kept).
#pragma once
#include <Random123/philox.h>

#include <cstdint>

namespace vorn::testing {

class ProcessStream {
 public:
  uint32_t word() {
    if (next_ == 4) {
      r123::Philox4x32::ctr_type c = {{static_cast<uint32_t>(counter_), static_cast<uint32_t>(counter_ >> 32), 0, 0}};
      r123::Philox4x32::key_type k = {{0, 0}};
      block_ = r123::Philox4x32()(c, k);
      ++counter_;
      next_ = 0;
    }
    return block_.v[next_++];
  }
  uint64_t bits53() {
    const uint64_t a = word();
    const uint64_t b = word();
    return ((a << 32) | b) >> 11;
  }
  double uniform() { return static_cast<double>(bits53()) * 0x1.0p-53; }
  void skip(int uniforms) {
    for (int i = 0; i < uniforms; ++i) uniform();
  }

 private:
  uint64_t counter_ = 0;
  r123::Philox4x32::ctr_type block_{};
  int next_ = 4;
};

}  // namespace vorn::testing
