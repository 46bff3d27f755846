/*
 * Checks and charges for a list of samples by its count, and scales uniform draws to indexes below
 * m.
 */
#include "library/detail/sampling_draws.h"

#include <cstdint>

#include "core/guard.h"
#include "core/random_state.h"
#include "core/work_meter.h"

namespace vorn::lib::random_utils {

void check_sample_list(uint64_t count, uint64_t min_bytes_each) {
  guard::check_allocation(count, sizeof(double));
  guard::check_result(count, min_bytes_each);
  guard::charge(count, guard::kFormula);  // a draw and a store, ~10 ns
}

uint64_t index_draw_below(uint64_t m) {
  const double u = random::random_uniform();
  const auto r = static_cast<uint64_t>(u * static_cast<double>(m));
  // The product can round up to m, hence the clamp; m must be at least 1.
  return r >= m ? m - 1 : r;
}

}  // namespace vorn::lib::random_utils
