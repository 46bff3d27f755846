// Module cellular: grids of integer cells under the Game of Life (birth on 3,
// survival on 2 or 3) on a declared rows x cols region with a dead border,
// and one-dimensional elementary automata read with a dead border.
//
// A cell is alive when non-zero. The stepping and neighbourhood functions
// first check the declared shape against the grid and refuse one that does
// not fit (a negative count, more rows than the grid has, a row shorter than
// cols), so no index ever leaves the grid. Grids this module builds hold only 0 and 1. The elementary automata
// read cells of 0 and 1 and rules 0..255 only, and refuse any other.
//
// grid_create(rows, cols) is rows rows of cols zeros; rows of 0 gives the
// empty grid, cols of 0 gives rows empty rows, a negative count is refused. It never fails for a grid
// whose reply fits: a shape whose cells (or rows) could not fit the 64 MB
// reply frame is refused through core/guard.h before anything is allocated.
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/work_meter.h"

namespace vorn::lib::cellular {

using Grid = std::vector<std::vector<int64_t>>;

// Refuses a rows x cols shape (negatives counting as 0 columns) that could
// not be allocated or answered (grid_create and the other grid builders).
void check_grid_shape(int64_t rows, int64_t cols) {
  if (rows < 1) return;
  const auto r = static_cast<uint64_t>(rows);
  const uint64_t c = cols < 1 ? 0 : static_cast<uint64_t>(cols);
  guard::check_result_text(guard::least_list_text(r, guard::least_list_text(c, guard::kLeastIntText)));
  guard::check_allocation(r, sizeof(std::vector<int64_t>));
  guard::check_allocation(guard::saturating_product(r, c), sizeof(int64_t));
}

// A rows x cols grid of dead cells (zeros), as a list of rows. rows of 0 gives [], cols of 0 gives
// rows empty rows; a negative count, or a shape whose reply could not fit, is refused.
// Returns: the grid, rows lists of cols zeros.
Grid grid_create(int64_t rows, int64_t cols) {
  argument_checks::require_count("rows", rows);
  argument_checks::require_count("cols", cols);
  check_grid_shape(rows, cols);
  if (rows < 1) return {};
  const auto width = static_cast<std::size_t>(cols < 1 ? 0 : cols);
  return Grid(static_cast<std::size_t>(rows), std::vector<int64_t>(width, 0));
}

namespace {

constexpr int64_t kMaxGenerations = 10000;

// Refuses a declared region that does not fit inside the grid: the first
// rows rows must each hold at least cols cells.
void require_region(const Grid& grid, int64_t rows, int64_t cols) {
  argument_checks::require_count("rows", rows);
  argument_checks::require_count("cols", cols);
  if (static_cast<uint64_t>(rows) > grid.size()) {
    fail("rows = " + num::format_int(rows) + " is past the grid's " + std::to_string(grid.size()) + " rows");
  }
  for (int64_t r = 0; r < rows; ++r) {
    const std::size_t have = grid[static_cast<std::size_t>(r)].size();
    if (have < static_cast<uint64_t>(cols)) {
      fail("grid row " + num::format_int(r) + " has " + std::to_string(have) + " cells, cols = " +
           num::format_int(cols));
    }
  }
}

// Live Moore neighbours of (row, col) inside the region; the shape fits.
int64_t live_neighbours(const Grid& grid, int64_t row, int64_t col, int64_t rows, int64_t cols) {
  // Outside [-1, rows] x [-1, cols] no neighbour lies in the region; this
  // also keeps row + dr and col + dc from overflowing.
  if (row < -1 || row > rows || col < -1 || col > cols) return 0;
  int64_t n = 0;
  for (int64_t dr = -1; dr <= 1; ++dr)
    for (int64_t dc = -1; dc <= 1; ++dc) {
      if (dr == 0 && dc == 0) continue;
      const int64_t r = row + dr;
      const int64_t c = col + dc;
      if (r >= 0 && r < rows && c >= 0 && c < cols &&
          grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] != 0)
        ++n;
    }
  return n;
}

// The next generation of the region; the shape fits.
Grid next_generation(const Grid& grid, int64_t rows, int64_t cols) {
  Grid next = grid_create(rows, cols);
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c) {
      const int64_t n = live_neighbours(grid, r, c, rows, cols);
      const bool alive = grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] != 0;
      if (alive ? (n == 2 || n == 3) : n == 3) next[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = 1;
    }
  return next;
}

// Bit (4 left + 2 centre + right) of rule, for cells and rules already
// checked (so the index is 0..7).
int64_t rule_bit(int64_t left, int64_t centre, int64_t right, int64_t rule) {
  const uint64_t index =
      (4 * static_cast<uint64_t>(left) + 2 * static_cast<uint64_t>(centre) + static_cast<uint64_t>(right)) & 63;
  return static_cast<int64_t>((static_cast<uint64_t>(rule) >> index) & 1);
}

// An elementary automaton's cell is 0 or 1 and its rule one of the 256.
void require_cell(const char* name, int64_t state) {
  if (state != 0 && state != 1) fail(std::string(name) + " must be 0 or 1, got " + num::format_int(state));
}

void require_rule(int64_t rule) {
  if (rule < 0 || rule > 255) fail("rule must lie in 0..255, got " + num::format_int(rule));
}

// One step of a row of cells with a dead border.
std::vector<int64_t> step_row(const std::vector<int64_t>& cells, int64_t rule) {
  const std::size_t n = cells.size();
  std::vector<int64_t> next(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int64_t left = i == 0 ? 0 : cells[i - 1];
    const int64_t right = i + 1 == n ? 0 : cells[i + 1];
    next[i] = rule_bit(left, cells[i], right, rule);
  }
  return next;
}

void require_cells(const std::vector<int64_t>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (cells[i] != 0 && cells[i] != 1)
      fail("cells[" + std::to_string(i) + "] must be 0 or 1, got " + num::format_int(cells[i]));
}

}  // namespace

// A rows x cols grid with each cell alive (1) with probability density, else 0; shape rules as in
// `cellular.grid_create` (a negative count refused). Draws one uniform per cell from the process-wide random stream (never
// seeded), so grids vary from call to call.
// Returns: the grid, rows lists of cols cells of 0 or 1.
Grid grid_randomize(int64_t rows, int64_t cols, double density) {
  Grid grid = grid_create(rows, cols);
  for (auto& row : grid) {
    guard::charge(row.size() + 1, guard::kFewOps);  // a row's draws, as it begins
    for (auto& cell : row) cell = random::random_uniform() < density ? 1 : 0;
  }
  return grid;
}

// Number of live (non-zero) cells over the whole grid, whatever the row lengths.
// Returns: the number of non-zero cells.
int64_t count_alive(const Grid& grid) {
  int64_t n = 0;
  for (const auto& row : grid)
    for (int64_t cell : row) n += cell != 0;
  return n;
}

// Fraction of live cells: live cells over rows * the length of the first row. An empty grid or
// empty first row (no cells to take a fraction of) is refused.
// Returns: the density, in [0, 1] for a rectangular grid.
//
// Only the first row's length enters the denominator.
double grid_to_density(const Grid& grid) {
  if (grid.empty()) fail("grid has no rows: a density needs at least one cell");
  if (grid[0].empty()) fail("grid's first row has no cells: a density needs at least one cell");
  const uint64_t area = static_cast<uint64_t>(grid.size()) * grid[0].size();
  return static_cast<double>(count_alive(grid)) / static_cast<double>(area);
}

// Live Moore neighbours (of 8) of cell (row, col), 0-based, inside the declared rows x cols region
// with a dead border (no wrap-around). A region that does not fit the grid (a negative rows or
// cols, more rows than the grid, a row shorter than cols) is refused; the cell itself may lie
// outside the region, a cell far outside it having 0 live neighbours.
// Returns: the number of live neighbours, 0 to 8.
int64_t count_neighbors(const Grid& grid, int64_t row, int64_t col, int64_t rows, int64_t cols) {
  require_region(grid, rows, cols);
  return live_neighbours(grid, row, col, rows, cols);
}

// One Game of Life generation (birth on 3 neighbours, survival on 2 or 3) of the declared rows x
// cols region with a dead border; cells outside the region are dropped. A region that does not fit
// the grid is refused, as in `cellular.count_neighbors`.
// Returns: the next generation, rows lists of cols cells of 0 or 1.
Grid game_of_life_step(const Grid& grid, int64_t rows, int64_t cols) {
  require_region(grid, rows, cols);
  return next_generation(grid, rows, cols);
}

// Whether the declared rows x cols region is unchanged by one Game of Life generation (values
// compared as stored, so a live cell held as 2 never matches). A region that does not fit the grid
// is refused, as in `cellular.count_neighbors`.
// Returns: true for a still life.
bool is_still_life(const Grid& grid, int64_t rows, int64_t cols) {
  require_region(grid, rows, cols);
  const Grid next = next_generation(grid, rows, cols);
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c)
      if (grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] !=
          next[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
        return false;
  return true;
}

// Live-cell counts over Game of Life generations of the declared region: first the whole grid's
// count, then the region's after each of `steps` generations (steps below 0 count as 0). A region
// that does not fit the grid is refused, as in `cellular.count_neighbors`; more than 10,000
// generations is refused, not cut short.
// Returns: steps + 1 counts, in generation order.
//
// Whole-grid count first, then the region after each generation.
std::vector<int64_t> population_history(const Grid& grid, int64_t rows, int64_t cols, int64_t steps) {
  require_region(grid, rows, cols);
  if (steps > kMaxGenerations) fail("more than 10,000 generations");
  const int64_t generations = steps < 0 ? 0 : steps;
  // Nine neighbour reads per cell and generation, certain up front.
  const uint64_t cells = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
  const uint64_t reads = guard::saturating_product(cells, static_cast<uint64_t>(generations) * 9);
  guard::charge(reads, guard::kFewOps);
  std::vector<int64_t> history{count_alive(grid)};
  Grid current = grid;
  for (int64_t g = 0; g < generations; ++g) {
    current = next_generation(current, rows, cols);
    history.push_back(count_alive(current));
    guard::settle_paid(guard::saturating_product(cells, 9 * guard::kFewOps));  // paid above; reported
  }
  return history;
}

// Next state of a cell under an elementary (Wolfram) rule number: bit (4 left + 2 centre + right)
// of rule. A cell state other than 0 or 1, or a rule outside 0..255, names no elementary
// neighbourhood or rule and is refused (the generic failure).
// Returns: 0 or 1.
int64_t rule_lookup(int64_t left, int64_t centre, int64_t right, int64_t rule) {
  require_cell("left", left);
  require_cell("centre", centre);
  require_cell("right", right);
  require_rule(rule);
  return rule_bit(left, centre, right, rule);
}

// One step of an elementary cellular automaton by Wolfram rule number over a row of cells with a
// dead border (no wrap-around), each cell as in `cellular.rule_lookup`: a cell other than 0 or 1,
// or a rule outside 0..255, is refused.
// Returns: the next row, as long as the input, of 0s and 1s.
std::vector<int64_t> elementary_ca_step(const std::vector<int64_t>& cells, int64_t rule) {
  require_rule(rule);
  require_cells(cells);
  return step_row(cells, rule);
}

// Runs an elementary cellular automaton for `steps` steps from a row of cells (dead border), as in
// `cellular.elementary_ca_step`. Negative steps, a cell other than 0 or 1, a rule outside 0..255 and a
// history that could not fit one reply are refused.
// Returns: steps + 1 rows: the initial row first, then each step's row.
Grid run_elementary_ca(const std::vector<int64_t>& cells, int64_t rule, int64_t steps) {
  argument_checks::require_count("steps", steps);
  require_rule(rule);
  require_cells(cells);
  const auto moves = static_cast<uint64_t>(steps);
  check_grid_shape(static_cast<int64_t>(moves < uint64_t{INT64_MAX} ? moves + 1 : moves),
                   static_cast<int64_t>(cells.size()));
  Grid history;
  history.reserve(moves + 1);
  history.push_back(cells);
  for (uint64_t k = 0; k < moves; ++k) history.push_back(step_row(history.back(), rule));
  return history;
}

const Module& module() {
  static const Module m{"cellular", {
      fn("grid_create", &grid_create),
      fn("grid_randomize", &grid_randomize),
      fn("count_alive", &count_alive),
      fn("grid_to_density", &grid_to_density),
      fn("count_neighbors", &count_neighbors),
      fn("game_of_life_step", &game_of_life_step),
      fn("is_still_life", &is_still_life),
      fn("population_history", &population_history),
      fn("rule_lookup", &rule_lookup),
      fn("elementary_ca_step", &elementary_ca_step),
      fn("run_elementary_ca", &run_elementary_ca),
  }};
  return m;
}

}  // namespace vorn::lib::cellular
