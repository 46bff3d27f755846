// Partial-pivot elimination of a banded square matrix that keeps the bits of
// the dense eliminate() (numeric/dense.h) with the LU record and with the
// right-hand side carried as column n: every update the dense loop makes to
// an entry that can be non-zero is made here in the same order, and the ones
// left out add an exact zero to an entry.
//
// A matrix whose stored entries lie within `lower` diagonals below and
// `upper` above the main one keeps, under row exchanges, every non-zero of
// row i within columns i - lower .. i + lower + upper; rows more than
// `lower` below the pivot are still untouched when their column comes. Row
// i is held over that window only, and each row update runs from the pivot
// column to the last column any row it met could fill.
//
// The equality holds while every value met is finite: the dense loop's
// extra updates multiply a zero with a finite value. `finite` is false
// otherwise, and the caller must then run the dense loop itself. Signed
// zeros: the matrix part never holds a -0.0 (entries are summed onto +0.0),
// but a -0.0 right-hand side turns +0.0 under an update it would skip; those
// updates are replayed by their sign.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::numeric {

struct BandLu {
  std::size_t n = 0, lower = 0, upper = 0;
  std::vector<std::size_t> start;  // row i's window begins at u[start[i]] with column first(i)
  std::vector<double> u;           // the elimination's rows over their windows
  std::vector<std::size_t> last;   // the last column row i can hold a non-zero in
  std::vector<int64_t> perm;       // row i of P A is row perm[i] of A
  std::vector<double> summed;      // L y = P b, each row's known terms summed first (substitute_summed)
  std::vector<double> carried;     // b carried through the elimination as column n
  double min_pivot = 0;            // smallest |U[i][i]|, as dense_min_abs_diagonal
  int64_t factor_entries = 0;      // L[i][j], j < i, and U[i][j], j >= i, above 1e-15 in magnitude
  bool finite = true;              // every value met was finite

  std::size_t first(std::size_t i) const { return i > lower ? i - lower : 0; }
  double at(std::size_t i, std::size_t j) const { return u[start[i] + (j - first(i))]; }
  // U x = summed, each row's known terms summed first (substitute_summed).
  // Charged as it begins.
  std::vector<double> solve_summed() const;
  // U x = carried from the right-hand side down (mat_solve's back
  // substitution, a diagonal below 1e-15 giving 0). Charged as it begins.
  std::vector<double> solve_carried() const;
};

// Values held by the windows of an order-n band LU (n * n at most).
uint64_t band_lu_cells(uint64_t n, uint64_t lower, uint64_t upper);

// The elimination with the pivots and small-pivot rule of mat_lu (a column
// whose largest magnitude is below 1e-15 is skipped where it stands) of the
// n x n matrix given as CSR arrays (valid, columns in 0 .. n-1, duplicates
// summed in storage order), b of n values. Each column pays its pivot scan
// and then its row updates as it begins.
BandLu band_lu(std::size_t n, std::size_t lower, std::size_t upper, std::span<const int64_t> row_ptr,
               std::span<const int64_t> cols, std::span<const double> vals, std::span<const double> b);

}  // namespace vorn::numeric
