// Zero grids of integer cells.
#include "library/detail/cellular_grid.h"

#include "core/guard.h"

namespace vorn::lib::cellular {

void check_grid_shape(int64_t rows, int64_t cols) {
  if (rows < 1) return;
  const auto r = static_cast<uint64_t>(rows);
  // A negative cols becomes 0 before the cast, which would otherwise turn it into a huge unsigned
  // count.
  const uint64_t c = cols < 1 ? 0 : static_cast<uint64_t>(cols);
  guard::check_result(r, 3);  // "[]," per row at least
  guard::check_allocation(r, sizeof(std::vector<int64_t>));
  // Saturates because a wrapped product could pass the checks below: 2^32 by 2^32 would wrap to 0.
  const uint64_t cells = guard::saturating_product(r, c);
  guard::check_result(cells, 2);  // "0," per cell
  guard::check_allocation(cells, sizeof(int64_t));
}

Grid grid_create(int64_t rows, int64_t cols) {
  check_grid_shape(rows, cols);
  // No rows gives an empty grid, while cols below 1 keeps the rows: 3 by 0 is three empty rows.
  if (rows < 1) return {};
  const auto width = static_cast<std::size_t>(cols < 1 ? 0 : cols);
  return Grid(static_cast<std::size_t>(rows), std::vector<int64_t>(width, 0));
}

}  // namespace vorn::lib::cellular
