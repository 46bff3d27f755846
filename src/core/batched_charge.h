// Charges a loop's steps to the call's meter in batches, for loops whose
// passes are too short to charge one by one (charge() is an atomic update):
// add() gathers steps, every batch of them is charged at `weight` each, and
// flush() charges what is left once the loop is done.
#pragma once
#include <cstdint>

#include "core/work_meter.h"

namespace vorn::guard {

class BatchedCharge {
 public:
  BatchedCharge(uint64_t weight, uint64_t batch) : weight_(weight), batch_(batch) {}
  void add(uint64_t steps) {
    pending_ += steps;
    if (pending_ >= batch_) flush();
  }
  void flush() {
    charge(pending_, weight_);
    pending_ = 0;
  }

 private:
  uint64_t weight_, batch_, pending_ = 0;
};

}  // namespace vorn::guard
