// Zero grids of integer cells: the cellular module's grids and the shape
// check its other grid builders (random grids, automaton histories) use.
//
// What callers rely on: grid_create(rows, cols) is rows rows of cols zeros;
// rows below 1 gives the empty grid, cols below 1 gives rows empty rows. It
// never fails for a grid whose reply fits: a shape whose cells (or rows)
// could not fit the 64 MB reply frame is refused through core/guard.h
// before anything is allocated.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::cellular {

using Grid = std::vector<std::vector<int64_t>>;

// Refuses a rows x cols shape (negatives counting as 0 columns) that could
// not be allocated or answered.
void check_grid_shape(int64_t rows, int64_t cols);

Grid grid_create(int64_t rows, int64_t cols);

}  // namespace vorn::lib::cellular
