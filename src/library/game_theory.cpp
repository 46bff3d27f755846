// game_theory: small functions of classical game theory: 2x2 mixed
// equilibria, pure security levels, strict row dominance, expected payoffs,
// the prisoner's dilemma, three-player Shapley values and Pareto flags.
// Shapes a function cannot use answer an empty list or 0, not an error.
#include "library/game_theory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/uncleared.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::game_theory {

using List = std::vector<double>;
using Matrix = std::vector<List>;
using Flags = std::vector<bool>;

namespace {

double clamp_unit(double v) {
  if (v < 0.0) v = 0.0;
  if (v > 1.0) v = 1.0;
  return v;
}

// Payoffs [to a, to b] of one round; true = cooperate.
List pd_round(bool a, bool b) {
  if (a && b) return {3.0, 3.0};
  if (a) return {0.0, 5.0};
  if (b) return {5.0, 0.0};
  return {1.0, 1.0};
}

// 0 always cooperates, 1 always defects, anything else plays tit-for-tat.
bool pd_move(int64_t code, bool first_round, bool opponent_previous) {
  if (code == 0) return true;
  if (code == 1) return false;
  return first_round ? true : opponent_previous;
}

}  // namespace

// Mixed-strategy Nash equilibrium of a 2 x 2 bimatrix game, a the row player's and b the column
// player's payoffs (lists of rows). p makes the column player indifferent, p = (b11 - b10) / (b00 -
// b01 - b10 + b11), and q makes the row player indifferent, q = (a11 - a01) / (a00 - a01 - a10 +
// a11); a denominator within 1e-12 of 0 gives 0.5, and both are clamped to [0, 1] (so a pure
// equilibrium shows as 0 or 1). A matrix smaller than 2 x 2 answers [].
// Returns: [p, q]: the probability the row player plays row 0 and the column player plays column 0.
List nash_2x2(const Matrix& a, const Matrix& b) {
  if (a.size() < 2 || b.size() < 2 || a[0].size() < 2 || a[1].size() < 2 || b[0].size() < 2 || b[1].size() < 2) {
    return {};
  }
  const double da = ((a[0][0] - a[0][1]) - a[1][0]) + a[1][1];
  const double db = ((b[0][0] - b[0][1]) - b[1][0]) + b[1][1];
  const double p = std::fabs(db) <= 1e-12 ? 0.5 : (b[1][1] - b[1][0]) / db;
  const double q = std::fabs(da) <= 1e-12 ? 0.5 : (a[1][1] - a[0][1]) / da;
  return {clamp_unit(p), clamp_unit(q)};
}

// Pure-strategy security level (maximin) of the row player: the largest over rows of the row's
// smallest payoff. Empty rows are skipped; an empty matrix, which offers no row, is refused, and a
// matrix of empty rows, which offers no payoff at all, has no finite level and answers
// non_finite_result.
// Returns: the maximin payoff.
double minimax_value(const Matrix& payoffs) {
  if (payoffs.empty()) fail("payoffs = [] is empty: the row player has no strategy");
  double best = -std::numeric_limits<double>::infinity();
  for (const List& row : payoffs) {
    if (row.empty()) continue;
    double m = row[0];
    for (double v : row) {
      if (v < m) m = v;
    }
    if (m > best) best = m;
  }
  return best;
}

// Compares the first len(row 0) entries of every row; a shorter row fails.
// Copying an entry into the layout below, with its share of the copies'
// page faults, took about 1.5 ns. Each row came as a block of its own, and
// decoding it and releasing it take more than its comparisons leave room for
// on a call of millions of rows: about 110 ns a row measured at 12.6 million
// rows of 2 on a loaded machine, paid with the copies.
constexpr uint64_t kCopySteps = 2 * guard::kOp;
constexpr uint64_t kRowSteps = 2 * guard::kElementary;

// Flags the rows (strategies of the row player) that are strictly dominated by another row, i.e.
// some other row pays strictly more in every column. The width is the first row's length; a shorter
// row is refused (the generic failure). An empty matrix answers [].
// Returns: one flag per row, in row order.
Flags dominated_strategy_check(const Matrix& payoffs) {
  const std::size_t m = payoffs.size();
  Flags out;
  if (m == 0) return out;
  guard::check_result_flags(m);
  const std::size_t c = payoffs[0].size();
  for (const List& row : payoffs) {
    if (row.size() < c) fail("row shorter than the first row");
  }
  out.assign(m, false);
  // The compared entries, copied: the first kHead of them entry by entry
  // (entry j of the rows at j * stride), the rest row by row (row k's at
  // k * rest). Most comparisons stop within the first entries, so a pass
  // over the rows reads 8 bytes a row of each head entry it reaches, in
  // order, where the rows' own lines, scattered over many pages, would each
  // cost a miss; one that goes past them reads the rows' remaining entries
  // in order too. A head column takes an odd number of cache lines, so that
  // the columns a comparison reads fall in different cache sets.
  constexpr std::size_t kHead = 4;
  const std::size_t head = std::min(c, kHead), rest = c - head;
  const std::size_t stride = ((m + 7) / 8 | 1) * 8;
  guard::check_allocation(guard::saturating_sum(guard::saturating_product(stride, head),
                                                guard::saturating_product(m, rest)),
                          sizeof(double));
  guard::charge(stride * head + m * rest, kCopySteps);
  guard::charge(m, kRowSteps);
  uncleared::Vector<double> columns, tails;
  columns.resize(stride * head);
  tails.resize(m * rest);
  // 64 rows at a time, so that each column is written whole lines at once
  // while the block's rows stay in cache.
  constexpr std::size_t kBlock = 64;
  for (std::size_t k0 = 0; k0 < m; k0 += kBlock) {
    const std::size_t k1 = std::min(m, k0 + kBlock);
    for (std::size_t j = 0; j < head; ++j) {
      double* column = columns.data() + j * stride;
      for (std::size_t k = k0; k < k1; ++k) column[k] = payoffs[k][j];
    }
  }
  for (std::size_t k = 0; k < m; ++k) std::copy_n(payoffs[k].data() + head, rest, tails.data() + k * rest);
  // A row stops at the first row that dominates it, a comparison of two rows
  // at the first entry that fails: each row pays for the rows and entries it
  // compared, and for each comparison that stops at another entry than the
  // one before it, a mispredicted exit (about 17 ns). A comparison took
  // about 2 ns while the first column takes up to 2 MB (2^18 rows), 1.9 to
  // 2.7 ns past it (by how much of the shared cache other work holds). Once the rows' rests pass 16 MB, reaching the rest of a
  // row took about 70 ns more where it is not the row after the one read
  // last (a miss the prefetcher did not see coming).
  const uint64_t per_row = m > (std::size_t{1} << 18) ? 2 * guard::kOp : guard::kOp;
  const uint64_t per_jump = m * rest > (std::size_t{1} << 21) ? guard::kElementary : 0;
  for (std::size_t i = 0; i < m; ++i) {
    // (No columns at all when the rows are empty: no pointer into them.)
    const double* own = head != 0 ? columns.data() + i : nullptr;
    const double* own_rest = tails.data() + i * rest;
    uint64_t rows = 0, entries = 0, changes = 0, jumps = 0;
    std::size_t last = 0, last_rest = m;
    bool dominated = false;
    for (std::size_t k = 0; k < m && !dominated; ++k) {
      if (k == i) continue;
      const double* other = head != 0 ? columns.data() + k : nullptr;
      std::size_t j = 0;
      while (j < head && own[j * stride] < other[j * stride]) ++j;
      if (j == head && rest != 0) {
        jumps += k != last_rest + 1;
        last_rest = k;
        const double* other_rest = tails.data() + k * rest;
        std::size_t r = 0;
        while (r < rest && own_rest[r] < other_rest[r]) ++r;
        j += r;
      }
      if (rows != 0) changes += j != last;
      ++rows;
      entries += j < c ? j + 1 : j;
      last = j;
      dominated = j == c;
    }
    out[i] = dominated;
    guard::charge(1 + rows * per_row + entries + changes * guard::kFormula + jumps * per_jump);
  }
  return out;
}

// Expected payoff of a matrix game under mixed strategies, sum_i sum_j row_mix[i] col_mix[j]
// payoff[i][j] (the mixes are not normalised). An empty matrix answers 0.0; a row_mix shorter than
// the rows, or a col_mix shorter than any row, leaves payoffs without a weight and is refused.
// Returns: the expected payoff.
double expected_payoff(const Matrix& payoffs, const List& row_mix, const List& col_mix) {
  if (payoffs.empty()) return 0.0;
  if (row_mix.size() < payoffs.size()) {
    fail("row_mix must hold a weight for each of the " + std::to_string(payoffs.size()) + " rows, got " +
         std::to_string(row_mix.size()));
  }
  for (const List& row : payoffs) {
    if (row.size() > col_mix.size()) {
      fail("col_mix must hold a weight for each of the " + std::to_string(row.size()) + " columns, got " +
           std::to_string(col_mix.size()));
    }
  }
  double e = 0.0;
  for (std::size_t i = 0; i < payoffs.size(); ++i) {
    for (std::size_t j = 0; j < payoffs[i].size(); ++j) e = rt::fma(col_mix[j] * row_mix[i], payoffs[i][j], e);
  }
  return e;
}

// One round of the prisoner's dilemma with the standard payoffs T 5, R 3, P 1, S 0 (true means
// cooperate).
// Returns: [payoff to a, payoff to b]: both cooperate [3, 3], both defect [1, 1], a lone cooperator
// gets 0 and the defector 5.
List prisoners_dilemma_payoff(bool cooperate_a, bool cooperate_b) { return pd_round(cooperate_a, cooperate_b); }

// Total payoffs of an iterated prisoner's dilemma between two fixed strategies over rounds rounds:
// code 0 always cooperates, 1 always defects, 2 plays tit-for-tat (cooperate first, then copy the
// opponent). Any other code is refused as unknown (invalid_arguments) rather than played as
// tit-for-tat. Zero rounds answer [0, 0]; negative rounds are refused.
// Returns: [total to a, total to b].
//
// From the second round on every pairing repeats one pair of moves, so the
// totals are the first round plus (rounds - 1) copies of the second (the
// same totals as adding round by round, without a loop of `rounds` steps).
List iterated_pd(int64_t strategy_a, int64_t strategy_b, int64_t rounds) {
  const auto known = [](int64_t code, const char* param, int position) {
    if (code < 0 || code > 2)
      refuse_invalid("game_theory.iterated_pd: unknown strategy code " + std::to_string(code) + " for " + param +
                     " (argument " + std::to_string(position) +
                     "); known: 0 always cooperate, 1 always defect, 2 tit-for-tat");
  };
  known(strategy_a, "strategy_a", 1);
  known(strategy_b, "strategy_b", 2);
  if (rounds < 0) fail("rounds must not be negative, got " + std::to_string(rounds));
  if (rounds == 0) return {0.0, 0.0};
  const bool a1 = pd_move(strategy_a, true, true);
  const bool b1 = pd_move(strategy_b, true, true);
  const bool a2 = pd_move(strategy_a, false, b1);
  const bool b2 = pd_move(strategy_b, false, a1);
  const List first = pd_round(a1, b1);
  const List steady = pd_round(a2, b2);
  const double rest = static_cast<double>(static_cast<uint64_t>(rounds) - 1);
  return {first[0] + rest * steady[0], first[1] + rest * steady[1]};
}

// Shapley values of a three-player cooperative game, averaging each player's marginal contribution
// over the six join orders. v holds the coalition values indexed by bitmask (bit p set when player
// p, 0..2, is in: v[0] the empty coalition, v[7] the grand coalition); fewer than 8 values answer
// [].
// Returns: [phi_0, phi_1, phi_2].
List shapley_value_3player(const List& v) {
  if (v.size() < 8) return {};
  static constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  List phi(3, 0.0);
  for (const auto& order : kOrders) {
    unsigned s = 0;
    for (int p : order) {
      const unsigned grown = s | (1u << p);
      phi[static_cast<std::size_t>(p)] = (v[grown] - v[s]) + phi[static_cast<std::size_t>(p)];
      s = grown;
    }
  }
  for (double& x : phi) x /= 6.0;
  return phi;
}

// Flags the Pareto-optimal outcomes among n outcomes given by their payoffs to a and to b: an
// outcome is dominated when another is at least as good for both and better for one. An outcome
// with a NaN payoff is never dominated and dominates nothing. An empty payoff_a or a shorter
// payoff_b answers [].
// Returns: one flag per outcome, in input order (true when Pareto optimal).
Flags pareto_optimal_outcomes(const List& payoff_a, const List& payoff_b) {
  const std::size_t n = payoff_a.size();
  Flags out;
  if (n == 0 || payoff_b.size() < n) return out;
  guard::check_result_flags(n);
  // j dominates i when a_j >= a_i and b_j >= b_i, one of them above. Taken
  // by a descending, b descending within equal a, i is dominated by an
  // outcome of its own a exactly when that a's first b is above b_i, by one
  // of a greater a exactly when the greatest b among those is at least b_i.
  // An outcome with a NaN payoff compares false both ways: it is never
  // dominated and dominates nothing. The sort takes n log n comparisons of
  // 24-byte records: 3-7 ns each measured alone on a loaded machine (random
  // payoffs the slowest), the copies into them and the sweep after included.
  // Within the reply's n it never reaches the budget.
  struct Outcome {
    double a, b;
    std::size_t at;
  };
  guard::check_allocation(n, sizeof(Outcome));
  const auto levels = static_cast<uint64_t>(std::bit_width(n));
  guard::charge(guard::saturating_product(n, levels), 2 * guard::kFewOps);
  out.assign(n, true);
  std::vector<Outcome> order;
  order.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(payoff_a[i]) || std::isnan(payoff_b[i])) continue;
    order.push_back({payoff_a[i], payoff_b[i], i});
  }
  std::sort(order.begin(), order.end(),
            [](const Outcome& x, const Outcome& y) { return x.a > y.a || (x.a == y.a && x.b > y.b); });
  bool above = false;  // an outcome of a greater a was seen
  double best = 0.0;   // the greatest b among those
  for (std::size_t g = 0; g < order.size();) {
    std::size_t h = g + 1;
    while (h < order.size() && order[h].a == order[g].a) ++h;
    const double top = order[g].b;
    for (std::size_t k = g; k < h; ++k) {
      const double b = order[k].b;
      out[order[k].at] = !(b < top) && (!above || b > best);
    }
    best = above ? std::max(best, top) : top;
    above = true;
    g = h;
  }
  return out;
}

const Module& module() {
  static const Module m{"game_theory",
                        {
                            fn("nash_2x2", &nash_2x2),
                            fn("minimax_value", &minimax_value),
                            fn("dominated_strategy_check", &dominated_strategy_check),
                            fn("expected_payoff", &expected_payoff),
                            fn("prisoners_dilemma_payoff", &prisoners_dilemma_payoff),
                            fn("iterated_pd", &iterated_pd),
                            fn("shapley_value_3player", &shapley_value_3player),
                            fn("pareto_optimal_outcomes", &pareto_optimal_outcomes),
                        }};
  return m;
}

}  // namespace vorn::lib::game_theory
