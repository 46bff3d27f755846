// Module combinatorial: 0/1 knapsack by dynamic programming, a
// nearest-neighbour tour and tour lengths, first-fit bin packing, greedy
// assignment, maximum subarray sum, longest strictly increasing subsequence
// and fewest coins. Irregular input answers a neutral result (an empty list,
// 0, 0.0 or -1); a matrix too short for the rows a routine must read fails,
// and so does a size past a routine's fixed limit, where the neutral result
// would read as a real answer.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "library/combinatorial.h"

namespace vorn::lib::combinatorial {

using IntList = std::vector<int64_t>;
using Matrix = std::vector<std::vector<double>>;

double tsp_tour_length(std::span<const std::vector<double>> rows, std::span<const int64_t> tour) {
  if (tour.size() < 2) return 0.0;
  double total = 0.0;
  for (std::size_t k = 0; k + 1 < tour.size(); ++k) {
    const int64_t a = tour[k], b = tour[k + 1];
    if (a < 0 || static_cast<uint64_t>(a) >= rows.size()) return 0.0;
    const auto& row = rows[static_cast<std::size_t>(a)];
    if (b < 0 || static_cast<uint64_t>(b) >= row.size()) return 0.0;
    total += row[static_cast<std::size_t>(b)];
  }
  return total;
}

int64_t bin_packing_first_fit(std::span<const double> items, double capacity) {
  // Remaining capacities in opening order; each item pays for a scan of
  // every open bin as it begins.
  std::vector<double> bins;
  for (const double item : items) {
    guard::charge(bins.size() + 1, guard::kOp);
    bool placed = false;
    for (double& remaining : bins) {
      if (remaining >= item) {
        remaining -= item;
        placed = true;
        break;
      }
    }
    if (!placed) bins.push_back(capacity - item);
  }
  return static_cast<int64_t>(bins.size());
}

int64_t bin_packing_first_fit_decreasing(std::span<const double> items, double capacity) {
  if (items.empty()) return 0;
  std::vector<double> sorted(items.begin(), items.end());
  // The insertion sort never moves anything past a NaN (every comparison with
  // it is false), so each run between NaNs is sorted on its own, stably.
  auto begin = sorted.begin();
  while (begin != sorted.end()) {
    auto end = std::find_if(begin, sorted.end(), [](double v) { return std::isnan(v); });
    std::stable_sort(begin, end, [](double a, double b) { return a > b; });
    begin = end == sorted.end() ? end : end + 1;
  }
  return bin_packing_first_fit(sorted, capacity);
}

std::vector<int64_t> assignment_greedy(std::span<const std::vector<double>> rows) {
  std::vector<int64_t> out;
  if (rows.empty()) return out;
  const std::size_t m = rows[0].size();
  std::vector<char> taken(m, 0);
  out.reserve(rows.size());
  for (const auto& row : rows) {
    int64_t choice = -1;
    double best = 1e308;
    for (std::size_t j = 0; j < m && j < row.size(); ++j) {
      if (!taken[j] && row[j] < best) {
        best = row[j];
        choice = static_cast<int64_t>(j);
      }
    }
    if (choice >= 0) taken[static_cast<std::size_t>(choice)] = 1;
    out.push_back(choice);
  }
  return out;
}

namespace {

constexpr int64_t kMaxCapacity = 1000000;
constexpr int64_t kMaxTableCells = 10000000;
constexpr int64_t kMaxAmount = 1000000;

// Values and totals wrap in 64 bits.
int64_t wrapping_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Refuses lists of different lengths, a negative weight or capacity; no items or a capacity of 0 is
// usable but empty.
bool knapsack_usable(const IntList& weights, const IntList& values, int64_t capacity) {
  if (weights.size() != values.size()) {
    fail("weights has " + std::to_string(weights.size()) + " items, values has " + std::to_string(values.size()));
  }
  argument_checks::require_count("capacity", capacity);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (weights[i] < 0) {
      fail("weights[" + std::to_string(i) + "] = " + num::format_int(weights[i]) + " must not be negative");
    }
  }
  if (weights.empty() || capacity < 1) return false;
  if (capacity > kMaxCapacity) fail("knapsack capacity past 1,000,000");
  return true;
}

}  // namespace

// Optimal 0/1 knapsack selection by dynamic programming over Int weights and values (values summed
// with 64-bit wrap-around). Empty lists or a capacity of 0 answers []; unequal lists, a negative
// weight or capacity, a capacity above 1,000,000, or a table above 10^7 cells, is refused.
// Returns: the 0-based indices of the chosen items, ascending.
//
// The chosen items of the best table: the walk goes back over every item, so items of weight 0 are
// listed even once the remaining capacity is 0.
IntList knapsack_01(const IntList& weights, const IntList& values, int64_t capacity) {
  IntList chosen;
  if (!knapsack_usable(weights, values, capacity)) return chosen;
  const std::size_t items = weights.size();
  const std::size_t cols = static_cast<std::size_t>(capacity) + 1;
  if (guard::saturating_product(items + 1, cols) > static_cast<uint64_t>(kMaxTableCells))
    fail("knapsack table past 10,000,000 cells");
  std::vector<int64_t> dp((items + 1) * cols, 0);
  for (std::size_t i = 1; i <= items; ++i) {
    const int64_t* prev = &dp[(i - 1) * cols];
    int64_t* row = &dp[i * cols];
    const int64_t wi = weights[i - 1];
    for (std::size_t w = 0; w < cols; ++w) {
      row[w] = prev[w];
      if (wi <= static_cast<int64_t>(w)) {
        const int64_t candidate = wrapping_add(values[i - 1], prev[w - static_cast<std::size_t>(wi)]);
        if (candidate > row[w]) row[w] = candidate;
      }
    }
  }
  std::size_t w = cols - 1;
  for (std::size_t i = items; i >= 1; --i) {
    if (dp[i * cols + w] != dp[(i - 1) * cols + w]) {
      chosen.push_back(static_cast<int64_t>(i - 1));
      w -= static_cast<std::size_t>(weights[i - 1]);
    }
  }
  return IntList(chosen.rbegin(), chosen.rend());
}

// Best total value of a 0/1 knapsack by dynamic programming, with the same input rules as
// `combinatorial.knapsack_01` (no table-size cut: one row of capacity + 1 cells); a capacity above
// 1,000,000 is refused.
// Returns: the optimal value, 0 for no items or a capacity of 0.
int64_t knapsack_01_value(const IntList& weights, const IntList& values, int64_t capacity) {
  if (!knapsack_usable(weights, values, capacity)) return 0;
  uint64_t work = 0;
  for (int64_t w : weights)
    if (w <= capacity) work += static_cast<uint64_t>(capacity - w) + 1;
  guard::charge(work, guard::kFewOps);  // a table step, ~2-3 ns
  std::vector<int64_t> best(static_cast<std::size_t>(capacity) + 1, 0);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const int64_t wi = weights[i];
    if (wi > capacity) continue;
    for (int64_t c = capacity; c >= wi; --c) {
      const int64_t candidate = wrapping_add(values[i], best[static_cast<std::size_t>(c - wi)]);
      if (candidate > best[static_cast<std::size_t>(c)]) best[static_cast<std::size_t>(c)] = candidate;
    }
    guard::settle_paid((static_cast<uint64_t>(capacity - wi) + 1) * guard::kFewOps);  // paid above; reported
  }
  return best[static_cast<std::size_t>(capacity)];
}

// Nearest-neighbour tour over a square distance matrix (a list of rows, row i the distances from
// city i, directed as given): from city 0, always to the nearest unvisited city, ties to the lowest
// index, then back to 0. A row shorter than the city count (any row, the last city's included), or
// no unvisited city below 1e308, is refused. An empty matrix answers [].
// Returns: n + 1 city indices (0-based), starting and ending at 0.
//
// Nearest neighbour from city 0, ties to the lowest index. Every row must hold n entries, checked
// before the walk (the last city's row is never scanned, but the tour returns along it), and each
// scanned row must offer an unvisited city below 1e308; otherwise the call fails.
IntList tsp_greedy(const Matrix& distances) {
  const std::size_t n = distances.size();
  IntList tour;
  if (n == 0) return tour;
  for (std::size_t i = 0; i < n; ++i)
    if (distances[i].size() < n)
      fail("distance row shorter than the city count: row " + std::to_string(i) + " holds " +
           std::to_string(distances[i].size()) + " of the " + std::to_string(n) + " distances");
  guard::check_result_ints(n + 1);
  tour.reserve(n + 1);
  tour.push_back(0);
  std::vector<char> visited(n, 0);
  visited[0] = 1;
  std::size_t current = 0;
  for (std::size_t step = 1; step < n; ++step) {
    const auto& row = distances[current];
    double best = 1e308;
    std::size_t next = n;
    for (std::size_t k = 0; k < n; ++k) {
      if (!visited[k] && row[k] < best) {
        best = row[k];
        next = k;
      }
    }
    if (next == n) fail("no reachable unvisited city");
    visited[next] = 1;
    tour.push_back(static_cast<int64_t>(next));
    current = next;
  }
  tour.push_back(0);
  return tour;
}

// Length of a tour over a distance matrix (list of rows): the sum of distances[t_k][t_k+1] over
// consecutive cities of the tour as given (add the start again to close it). Fewer than 2 cities
// answer 0.0 (no leg); a city outside the matrix (its rows, or the row it is read from) is refused.
// Returns: the total distance, in the matrix's unit.
double tour_length(const Matrix& distances, const IntList& tour) {
  for (std::size_t k = 0; tour.size() >= 2 && k < tour.size(); ++k) {
    const int64_t c = tour[k];
    if (c < 0 || static_cast<uint64_t>(c) >= distances.size()) {
      fail("tour[" + std::to_string(k) + "] = " + num::format_int(c) + " is outside the " +
           std::to_string(distances.size()) + " rows of distances");
    }
    if (k > 0) {
      const std::size_t from = static_cast<std::size_t>(tour[k - 1]);
      if (static_cast<uint64_t>(c) >= distances[from].size()) {
        fail("tour[" + std::to_string(k) + "] = " + num::format_int(c) + " is past the " +
             std::to_string(distances[from].size()) + " values of distances[" + std::to_string(from) + "]");
      }
    }
  }
  return tsp_tour_length(distances, tour);
}

// Number of bins of the given capacity that first-fit packing opens for the items in list order
// (each item goes into the first open bin with room, else a new bin; an item larger than the
// capacity still gets its own bin).
// Returns: the number of bins used (0 for no items).
int64_t first_fit(const std::vector<double>& items, double capacity) { return bin_packing_first_fit(items, capacity); }

// First-fit-decreasing packing: the items sorted largest first, then packed as by
// `combinatorial.bin_packing_first_fit`.
// Returns: the number of bins used (0 for no items).
int64_t first_fit_decreasing(const std::vector<double>& items, double capacity) {
  return bin_packing_first_fit_decreasing(items, capacity);
}

// Greedy assignment over a cost matrix (list of rows, rows are agents and columns tasks, width from
// row 0): each row in order takes its cheapest still free column (ties to the lowest index). A row
// shorter than a free column it must read is refused; an empty matrix answers [].
// Returns: one 0-based column per row, in row order, -1 for a row left without a column.
//
// A row shorter than a still free column below row 0's length fails the call.
IntList assignment(const Matrix& costs) {
  IntList chosen = assignment_greedy(costs);
  if (costs.empty()) return chosen;
  const std::size_t m = costs[0].size();
  std::vector<char> taken(m, 0);
  std::size_t free_end = m;  // one past the highest free column
  for (std::size_t r = 0; r < costs.size(); ++r) {
    while (free_end > 0 && taken[free_end - 1]) --free_end;
    if (costs[r].size() < free_end) fail("cost row shorter than the columns it must read");
    if (chosen[r] >= 0) taken[static_cast<std::size_t>(chosen[r])] = 1;
  }
  return chosen;
}

// Largest sum of a non-empty contiguous run of values, by Kadane's algorithm. An empty list (no run)
// is refused.
// Returns: the maximum sum (the largest single value when all are negative).
double max_subarray_sum(const std::vector<double>& values) {
  if (values.empty()) fail("values is empty: there is no non-empty run to sum");
  double best = values[0], current = values[0];
  for (std::size_t i = 1; i < values.size(); ++i) {
    const double v = values[i];
    current = current + v > v ? current + v : v;
    if (current > best) best = current;
  }
  return best;
}

// Length of the longest strictly increasing subsequence (not necessarily contiguous), by patience
// sorting in O(n log n).
// Returns: the length (0 for an empty list).
int64_t longest_increasing_subsequence(const std::vector<double>& values) {
  std::vector<double> tails;
  for (double x : values) {
    std::size_t lo = 0, hi = tails.size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (x > tails[mid])
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == tails.size())
      tails.push_back(x);
    else
      tails[lo] = x;
  }
  return static_cast<int64_t>(tails.size());
}

// Fewest coins summing exactly to amount, each denomination usable any number of times (dynamic
// programming). amount 0 answers 0; a negative amount, no coins, or a negative coin answers -1;
// an amount above 1,000,000 is refused rather than answered as one that cannot be made.
// Returns: the minimum number of coins, or -1 when the amount cannot be made.
int64_t coin_change(const IntList& coins, int64_t amount) {
  if (amount == 0) return 0;
  if (amount < 0 || coins.empty()) return -1;
  for (int64_t v : coins)
    if (v < 0) return -1;
  if (amount > kMaxAmount) fail("coin amount past 1,000,000");
  guard::charge(static_cast<uint64_t>(amount), coins.size(), guard::kFewOps);
  std::vector<int64_t> dp(static_cast<std::size_t>(amount) + 1, amount + 1);
  dp[0] = 0;
  guard::PaidPasses paid(guard::saturating_product(coins.size(), guard::kFewOps));  // the amounts report as they run
  for (int64_t a = 1; a <= amount; ++a, paid.pass())
    for (int64_t v : coins)
      if (v <= a && dp[static_cast<std::size_t>(a - v)] + 1 < dp[static_cast<std::size_t>(a)])
        dp[static_cast<std::size_t>(a)] = dp[static_cast<std::size_t>(a - v)] + 1;
  return dp[static_cast<std::size_t>(amount)] > amount ? -1 : dp[static_cast<std::size_t>(amount)];
}

const Module& module() {
  static const Module m{"combinatorial", {
      fn("knapsack_01", &knapsack_01),
      fn("knapsack_01_value", &knapsack_01_value),
      fn("tsp_greedy", &tsp_greedy),
      fn("tsp_tour_length", &tour_length),
      fn("bin_packing_first_fit", &first_fit),
      fn("bin_packing_first_fit_decreasing", &first_fit_decreasing),
      fn("assignment_greedy", &assignment),
      fn("max_subarray_sum", &max_subarray_sum),
      fn("longest_increasing_subsequence", &longest_increasing_subsequence),
      fn("coin_change", &coin_change),
  }};
  return m;
}

}  // namespace vorn::lib::combinatorial
