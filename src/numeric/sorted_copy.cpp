/*
 * Copies the input and sorts the copy with nan_segment_sort.
 */
#include "numeric/sorted_copy.h"

#include "core/guard.h"
#include "numeric/sort.h"

namespace vorn::numeric {

std::vector<double> sorted_copy(std::span<const double> values) {
  // Checked before the copy, so a refused size allocates nothing.
  guard::check_allocation(values.size(), sizeof(double));
  std::vector<double> out(values.begin(), values.end());
  numeric::nan_segment_sort(out);
  return out;
}

}  // namespace vorn::numeric
