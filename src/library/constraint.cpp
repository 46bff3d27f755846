// Module constraint: chronological backtracking over integer domains with
// constraints between two variables, N-queens (solve, check, count), graph
// colouring with k colours, and validity checks (all different, magic square,
// Sudoku grid).
//
// Searches try variables, rows and vertices in index order and values,
// columns and colours in a fixed order, so the first solution in that order
// is the one returned. They run on explicit stacks; every step pays as it is
// tried, so a search whose work passes one call's budget fails the call.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/work_meter.h"

namespace vorn::lib::constraint {

using IntList = std::vector<int64_t>;
using IntMatrix = std::vector<std::vector<int64_t>>;

struct CSPResult {
  IntList assignment;  // per variable when solved, empty otherwise
  bool solved = false;
};
VORN_RECORD(CSPResult, assignment, solved)

namespace {

// Steps of a read at an address the input picks in an array of n values
// of 8 bytes (a neighbour's colour, a constrained variable's value): reads
// of a row of a million random neighbours took 1.0 to 1.3 ns up to 2^17
// vertices, 1.6 ns at 2^18, 3.4 ns at 2^20 and 9 to 13 ns from 2^21 to
// 2^24. Past 2^22 a read pays 20: such a call also decodes its millions of
// rows (150 ns a row) before the search begins.
uint64_t random_read_steps(std::size_t n) {
  if (n <= (std::size_t{1} << 17)) return guard::kOp;
  if (n <= (std::size_t{1} << 19)) return 2 * guard::kOp;
  if (n <= (std::size_t{1} << 20)) return guard::kFewOps;
  if (n <= (std::size_t{1} << 21)) return 2 * guard::kFewOps;
  if (n <= (std::size_t{1} << 22)) return guard::kFormula;
  return guard::kFormula + guard::kFewOps;
}

// The constraint rows as the search reads them, in their order: per row
// the larger of its two variable indices (the first `last + 1` variables
// decide it), then the row itself. The search reads them at every trial,
// so they sit in one array instead of one allocation a row.
struct Rows {
  // `last` of a row too short: decided at every trial, so the trial that
  // reaches it fails.
  static constexpr int64_t kShort = std::numeric_limits<int64_t>::min();
  struct Row {
    int64_t i, j, kind;
    bool too_short;
  };
  std::vector<int64_t> last;
  std::vector<Row> row;
  // Copying a row took 10 ns for rows of 3 entries, 41 to 89 ns for rows a
  // page long (a miss each).
  explicit Rows(const IntMatrix& constraints) {
    last.reserve(constraints.size());
    row.reserve(constraints.size());
    for (const auto& c : constraints) {
      guard::charge(c.size() > 64 ? guard::kElementary + 2 * guard::kFormula : guard::kFormula);
      if (c.size() < 3) {
        last.push_back(kShort);
        row.push_back({0, 0, 0, true});
      } else {
        // An unknown kind would hold at every trial, a constraint nobody
        // asked for; refused before the search.
        if (c[2] < 0 || c[2] > 2)
          refuse_invalid("constraint.solve_backtrack: unknown constraint kind " + std::to_string(c[2]) +
                         " in constraints row " + std::to_string(last.size()) +
                         " (argument 2); known: 0 !=, 1 <, 2 ==");
        last.push_back(std::max(c[0], c[1]));
        row.push_back({c[0], c[1], c[2], false});
      }
    }
  }
};

// Whether every constraint decided by the first m variables holds. A row
// shorter than three entries, or a decided one with a negative index, fails.
// Pays for the trial and the rows read up to the first that fails, a step a
// row and a read of the assignment a row decided (measured: 26 ns a trial of
// 19 rows, 5 of them decided).
bool constraints_hold(const Rows& rows, const IntList& assignment, int64_t m) {
  const uint64_t per_decided = random_read_steps(assignment.size());
  uint64_t read = 0, decided = 0;
  const std::size_t count = rows.last.size();
  for (std::size_t r = 0; r < count; ++r) {
    ++read;
    if (rows.last[r] >= m) continue;
    const Rows::Row& c = rows.row[r];
    if (c.too_short) fail("constraint row needs three entries");
    ++decided;
    if (c.i < 0 || c.j < 0) fail("constraint variable index out of range");
    const int64_t a = assignment[static_cast<std::size_t>(c.i)], b = assignment[static_cast<std::size_t>(c.j)];
    const bool ok = c.kind == 0 ? a != b : c.kind == 1 ? a < b : a == b;
    if (!ok) {
      guard::charge(guard::kFewOps + read * guard::kOp + decided * per_decided);
      return false;
    }
  }
  guard::charge(guard::kFewOps + read * guard::kOp + decided * per_decided);
  return true;
}

bool has_repeat(std::vector<uint64_t> keys) {
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// N-queens search state: the board and the occupied columns and diagonals.
struct Queens {
  int64_t n;
  IntList board;
  std::vector<char> column, rising, falling;
  // for_reply: the board is the reply, refused when its list could not fit.
  Queens(int64_t size, bool for_reply) : n(size) {
    guard::check_allocation(static_cast<uint64_t>(n), sizeof(int64_t));
    if (for_reply)
      guard::check_result_ints(static_cast<uint64_t>(n));
    else
      guard::check_result_at_least(static_cast<uint64_t>(n), 2);
    board.assign(static_cast<std::size_t>(n), -1);
    column.assign(static_cast<std::size_t>(n), 0);
    rising.assign(2 * static_cast<std::size_t>(n), 0);
    falling.assign(2 * static_cast<std::size_t>(n), 0);
  }
  void mark(int64_t r, int64_t col, char on) {
    column[static_cast<std::size_t>(col)] = on;
    rising[static_cast<std::size_t>(r + col)] = on;
    falling[static_cast<std::size_t>(r - col + n)] = on;
  }
  bool safe(int64_t r, int64_t col) const {
    return !column[static_cast<std::size_t>(col)] && !rising[static_cast<std::size_t>(r + col)] &&
           !falling[static_cast<std::size_t>(r - col + n)];
  }
  // Moves row r to its next safe column after the current one; false (row
  // cleared) when none is left. A move pays 40 steps besides its column
  // tests: its scan's exit and the step back mispredict, and a move takes
  // (n + 1) / 2 tests on average, so the move dominates at small n
  // (measured against the yardstick, fitted over n = 15 to 40: 32-36
  // steps a move, 2-2.4 a test; 1.7-2.4 a test at n = 100 and 1,000, 3 to
  // 4 at 10,000 and 1,000,000).
  bool advance(int64_t r) {
    guard::charge(2 * guard::kFormula + 2 * guard::kFewOps);
    int64_t col = board[static_cast<std::size_t>(r)] + 1;
    if (col > 0) mark(r, col - 1, 0);
    for (; col < n; ++col) {
      guard::charge(3 * guard::kOp);  // a column test, three byte loads
      if (safe(r, col)) {
        mark(r, col, 1);
        board[static_cast<std::size_t>(r)] = col;
        return true;
      }
    }
    board[static_cast<std::size_t>(r)] = -1;
    return false;
  }
};

// Depth-first over rows; calls found() at each complete placement and stops
// when it answers false.
template <class Found>
void queens_search(Queens& q, Found found) {
  int64_t r = 0;
  while (true) {
    if (r == q.n) {
      if (!found()) return;
      --r;
    }
    if (q.advance(r)) {
      ++r;
    } else {
      if (r == 0) return;
      --r;
    }
  }
}

}  // namespace

// Chronological backtracking over integer domains: variables are assigned in index order, each
// trying its domain values in list order, and the first full assignment (in that order) satisfying
// every constraint row is answered. A constraint row is [i, j, kind] over 0-based variable indices,
// kind 0 meaning value_i != value_j, 1 value_i < value_j, 2 value_i == value_j; a row is checked
// once both its variables are assigned. A row of any other kind is refused as unknown before the
// search (invalid_arguments); a row shorter than three entries or with a negative index (once
// checked) is refused, as is a search past the call's work budget. No domains give a solved empty
// assignment.
// Returns: assignment (one value per variable, empty when unsolvable) and solved (whether a
// solution was found).
CSPResult solve_backtrack(const IntMatrix& domains, const IntMatrix& constraints) {
  const std::size_t n = domains.size();
  IntList assignment(n, -1);
  std::vector<std::size_t> next(n, 0);  // next domain position per variable
  const Rows rows(constraints);
  std::size_t k = 0;
  while (k < n) {
    bool placed = false;
    while (next[k] < domains[k].size()) {
      assignment[k] = domains[k][next[k]++];
      if (constraints_hold(rows, assignment, static_cast<int64_t>(k) + 1)) {
        placed = true;
        break;
      }
    }
    if (placed) {
      ++k;
      continue;
    }
    assignment[k] = -1;
    next[k] = 0;
    if (k == 0) return {};
    --k;
  }
  return {assignment, true};
}

// Whether no value occurs twice in the list; an empty list is all different.
// Returns: true when all values are distinct.
bool all_different(const IntList& values) {
  return !has_repeat(std::vector<uint64_t>(values.begin(), values.end()));
}

// Checks an N-queens placement given as one column per row (queens[r] is the column of the queen in
// row r): no two queens may share a column or a diagonal. Column values are not checked against the
// board size; an empty list passes.
// Returns: true when no two queens attack each other.
//
// Two queens clash on equal q, q + r or q - r (the differences of the pairwise test, in wrapping
// arithmetic).
bool n_queens_check(const IntList& queens) {
  std::vector<uint64_t> col, up, down;
  col.reserve(queens.size());
  up.reserve(queens.size());
  down.reserve(queens.size());
  for (std::size_t r = 0; r < queens.size(); ++r) {
    const uint64_t q = static_cast<uint64_t>(queens[r]);
    col.push_back(q);
    up.push_back(q + r);
    down.push_back(q - r);
  }
  return !has_repeat(std::move(col)) && !has_repeat(std::move(up)) && !has_repeat(std::move(down));
}

// Solves N-queens by depth-first search, rows in order and columns tried from 0 upwards, answering
// the first solution in that order. n = 0 answers an empty list, as do sizes with no solution (2
// and 3); a negative n is refused, as is a search past the call's work budget.
// Returns: the queen's 0-based column for each row in order, or an empty list when there is no
// solution.
IntList solve_n_queens(int64_t n) {
  argument_checks::require_count("n", n);
  Queens q(n, true);
  if (n == 0) return {};
  bool solved = false;
  queens_search(q, [&] {
    solved = true;
    return false;
  });
  return solved ? q.board : IntList{};
}

// Counts all N-queens solutions by exhaustive backtracking. n = 0 answers 1; a negative n is
// refused, as `constraint.solve_n_queens` refuses it (no board has that size), and so is a search
// past the call's work budget.
// Returns: the number of distinct placements of n non-attacking queens.
int64_t count_solutions_nqueens(int64_t n) {
  argument_checks::require_count("n", n);
  if (n == 0) return 1;
  Queens q(n, false);
  int64_t count = 0;
  queens_search(q, [&] {
    ++count;
    return true;
  });
  return count;
}

// Whether a square of Ints (n rows, the first n entries of each row used) is magic: every row,
// every column and both diagonals have the same sum as the first row (exact sums, which cannot
// wrap; the entries need not be distinct or 1..n^2). An empty square is not magic; a row shorter
// than n is refused.
// Returns: true when all line sums agree.
//
// A line of up to 2^64 entries of magnitude below 2^63 sums below 2^127 in
// magnitude: 128 bits hold every sum exactly.
bool magic_square_check(const IntMatrix& square) {
  using Sum = __int128;
  const std::size_t n = square.size();
  if (n == 0) return false;
  auto entry = [&](std::size_t r, std::size_t c) -> Sum {
    if (c >= square[r].size()) fail("magic square row too short");
    return square[r][c];
  };
  Sum target = 0;
  for (std::size_t c = 0; c < n; ++c) target += entry(0, c);
  for (std::size_t r = 1; r < n; ++r) {
    Sum s = 0;
    for (std::size_t c = 0; c < n; ++c) s += entry(r, c);
    if (s != target) return false;
  }
  for (std::size_t c = 0; c < n; ++c) {
    Sum s = 0;
    for (std::size_t r = 0; r < n; ++r) s += entry(r, c);
    if (s != target) return false;
  }
  Sum diagonal = 0, anti = 0;
  for (std::size_t r = 0; r < n; ++r) diagonal += entry(r, r);
  if (diagonal != target) return false;
  for (std::size_t r = 0; r < n; ++r) anti += entry(r, n - 1 - r);
  return anti == target;
}

// Colours the vertices with colours 0 to k - 1 by backtracking, vertices in index order and colours
// from 0 upwards, answering the first valid colouring in that order. adjacency[v] lists v's
// neighbours by 0-based index; only the row of the vertex being coloured is read, so an edge u-v
// with u < v constrains the colouring only when u is listed in row v. A negative k is refused; k =
// 0, a neighbour index outside the vertices, or no colouring with k colours answers an empty list;
// a search past the call's work budget is refused.
// Returns: one colour (0 to k - 1) per vertex in index order, or an empty list.
IntList graph_coloring(const IntMatrix& adjacency, int64_t k) {
  argument_checks::require_count("k", k);
  if (k == 0) return {};
  const std::size_t n = adjacency.size();
  for (const auto& row : adjacency)
    for (int64_t u : row)
      if (static_cast<uint64_t>(u) >= n) return {};
  IntList colours(n, -1);
  constexpr std::size_t kReadBlock = 64;
  const uint64_t per_read = random_read_steps(n);
  // Vertices entered so far: a vertex entered again after a backtrack reads
  // neighbours the search touched since, in cache while those vertices and
  // their neighbours fit.
  std::size_t v = 0, reached = 0;
  while (v < n) {
    const auto& row = adjacency[v];
    const bool fresh = v >= reached;
    if (fresh) reached = v + 1;
    const uint64_t read_steps =
        fresh ? per_read : random_read_steps(std::min(n, (reached - v) * (row.size() + 1)));
    int64_t c = colours[v] + 1;
    colours[v] = -1;
    for (; c < k; ++c) {
      // A colour try and the search's step to its vertex: 2 to 3 ns in
      // cache, 6 to 8 ns with 100,000 vertices of two neighbours (their rows
      // past the core's cache); its neighbours pay their reads a block at a
      // time as the block begins.
      guard::charge(2 * guard::kFewOps);
      bool allowed = true;
      for (std::size_t b = 0; allowed && b < row.size(); b += kReadBlock) {
        const std::size_t e = std::min(row.size(), b + kReadBlock);
        guard::charge(e - b, read_steps);
        for (std::size_t t = b; t < e; ++t)
          if (colours[static_cast<std::size_t>(row[t])] == c) {
            allowed = false;
            break;
          }
      }
      if (allowed) break;
    }
    if (c < k) {
      colours[v] = c;
      ++v;
      continue;
    }
    if (v == 0) return {};
    --v;
  }
  return colours;
}

// Whether a 9x9 Sudoku grid is consistent: every cell 0 to 9 (0 meaning empty) and no digit
// repeated in any row, column or 3x3 box. A grid that is not 9 rows of 9 cells, or a cell outside 0
// to 9, is invalid; empty cells are allowed, so a partial grid can be valid.
// Returns: true when the grid breaks no rule.
bool sudoku_valid(const IntMatrix& grid) {
  if (grid.size() != 9) return false;
  for (const auto& row : grid) {
    if (row.size() != 9) return false;
    for (int64_t cell : row)
      if (static_cast<uint64_t>(cell) > 9) return false;
  }
  // Digits seen per row, column and box, one bit per digit.
  uint16_t rows[9] = {}, cols[9] = {}, boxes[9] = {};
  for (std::size_t r = 0; r < 9; ++r)
    for (std::size_t c = 0; c < 9; ++c) {
      const int64_t cell = grid[r][c];
      if (cell == 0) continue;
      const uint16_t bit = static_cast<uint16_t>(1u << cell);
      const std::size_t b = (r / 3) * 3 + c / 3;
      if ((rows[r] | cols[c] | boxes[b]) & bit) return false;
      rows[r] |= bit;
      cols[c] |= bit;
      boxes[b] |= bit;
    }
  return true;
}

const Module& module() {
  static const Module m{"constraint", {
      fn("solve_backtrack", &solve_backtrack),
      fn("all_different", &all_different),
      fn("n_queens_check", &n_queens_check),
      fn("solve_n_queens", &solve_n_queens),
      fn("count_solutions_nqueens", &count_solutions_nqueens),
      fn("magic_square_check", &magic_square_check),
      fn("graph_coloring", &graph_coloring),
      fn("sudoku_valid", &sudoku_valid),
  }};
  return m;
}

}  // namespace vorn::lib::constraint
