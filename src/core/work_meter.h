// The inner steps of one library call, counted against guard::work_budget:
// spend() fails (the generic failure) once the total would pass the budget.
// For request-sized loops whose cost is not known before they run (an
// insertion sort, a resampling loop); sizes known up front go through
// guard::check_allocation and guard::check_result instead.
#pragma once
#include <cstdint>

#include "core/error.h"
#include "core/guard.h"

namespace vorn::guard {

class WorkMeter {
 public:
  explicit WorkMeter(uint64_t budget) : left_(work_budget(budget)) {}
  void spend(uint64_t steps) {
    if (steps > left_) fail("work budget spent");
    left_ -= steps;
  }
  void spend(uint64_t count, uint64_t steps_each) { spend(saturating_product(count, steps_each)); }

 private:
  uint64_t left_;
};

}  // namespace vorn::guard
