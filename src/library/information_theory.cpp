// information_theory: Shannon measures of discrete distributions, in bits.
// Inputs are used as passed (not normalised); a term enters a sum only when
// its probability is strictly positive. Sums run in list order (row by row)
// as running totals updated with a fused multiply-add. log2 is the runtime's
// fused base-2 logarithm.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::information_theory {

using List = std::vector<double>;
using Matrix = std::vector<List>;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Adds -p log2 p for the positive entries of one list to a running total.
double add_surprisal(const List& p, double total) {
  return rt::accumulate_neg_log2(p.data(), p.data(), static_cast<int64_t>(p.size()), total);
}

// A positive p_i with no q_i at all (q shorter than p) is refused: a missing
// entry is not a zero one.
void require_q_for_positive_p(const List& p, const List& q) {
  for (std::size_t i = q.size(); i < p.size(); ++i) {
    if (p[i] > 0) {
      fail("q must hold an entry for every positive p: p has " + std::to_string(p.size()) + " entries, q " +
           std::to_string(q.size()));
    }
  }
}

List row_sums(const Matrix& joint) {
  List r;
  r.reserve(joint.size());
  for (const List& row : joint) {
    double s = 0.0;
    for (double v : row) s += v;
    r.push_back(s);
  }
  return r;
}

}  // namespace

// Shannon entropy in bits, -sum p log2 p over the strictly positive entries; the list is used
// as given, not normalised (counts give a wrong figure). An empty list answers 0.0. The
// runtime's base-2 logarithm makes values differ from exact ones by up to about 1e-9 (also
// for the other functions here).
// Returns: the entropy in bits.
double entropy(const List& p) { return add_surprisal(p, 0.0); }

// Joint entropy H(X, Y) in bits of a joint distribution given as a list of rows (any lengths),
// -sum p log2 p over every strictly positive cell, not normalised. An empty table answers 0.0.
// Returns: the joint entropy in bits.
double joint_entropy(const Matrix& joint) {
  double total = 0.0;
  for (const List& row : joint) total = add_surprisal(row, total);
  return total;
}

// Conditional entropy H(Y | X) in bits of a joint distribution given as rows, X indexing the
// rows: H(X, Y) minus the entropy of the row sums. Not normalised; an empty table answers 0.0.
// Returns: the conditional entropy in bits.
double conditional_entropy(const Matrix& joint) {
  if (joint.empty()) return 0.0;
  return joint_entropy(joint) - entropy(row_sums(joint));
}

// Mutual information I(X; Y) = H(X) + H(Y) - H(X, Y) in bits of a joint distribution given as
// rows (X the rows, Y the columns), not normalised. The column count is row 0's length: an empty
// table answers 0.0, a shorter row leaves cells of Y missing and is refused, and cells of longer
// rows past it count in H(X) and H(X, Y) only.
// Returns: the mutual information in bits.
double mutual_information(const Matrix& joint) {
  if (joint.empty()) return 0.0;
  const std::size_t cols = joint[0].size();
  for (std::size_t i = 0; i < joint.size(); ++i) {
    if (joint[i].size() < cols) {
      fail("every row must hold at least row 0's " + std::to_string(cols) + " cells, row " + std::to_string(i) +
           " holds " + std::to_string(joint[i].size()));
    }
  }
  const double hxy = joint_entropy(joint);
  // The row and column sums of four rows in one pass: each sum still adds
  // its cells in order, but the four row sums run side by side.
  List r(joint.size(), 0.0);
  List c(cols, 0.0);
  std::size_t i = 0;
  for (; i + 4 <= joint.size(); i += 4) {
    const double *a = joint[i].data(), *b = joint[i + 1].data(), *d = joint[i + 2].data(), *e = joint[i + 3].data();
    double sa = 0.0, sb = 0.0, sd = 0.0, se = 0.0;
    for (std::size_t j = 0; j < cols; ++j) {
      sa += a[j];
      sb += b[j];
      sd += d[j];
      se += e[j];
      c[j] = (((c[j] + a[j]) + b[j]) + d[j]) + e[j];
    }
    const double sums[4] = {sa, sb, sd, se};
    for (std::size_t k = 0; k < 4; ++k) {
      // Cells past row 0's length count in the row sums only.
      const List& row = joint[i + k];
      double t = sums[k];
      for (std::size_t j = cols; j < row.size(); ++j) t += row[j];
      r[i + k] = t;
    }
  }
  for (; i < joint.size(); ++i) {
    double s = 0.0;
    for (double v : joint[i]) s += v;
    r[i] = s;
    for (std::size_t j = 0; j < cols; ++j) c[j] += joint[i][j];
  }
  const double hx = entropy(r);
  const double hy = entropy(c);
  return (hy + hx) - hxy;
}

// Kullback-Leibler divergence D(p || q) in bits, sum p log2(p / q) over the strictly positive
// p; both lists used as given. A positive p_i whose q_i is zero or negative makes it infinite,
// which is refused with non_finite_result; one whose q_i is missing (q shorter than p) is
// refused, and entries of q past p are ignored.
// Returns: the divergence in bits.
double kl_divergence(const List& p, const List& q) {
  require_q_for_positive_p(p, q);
  double total = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!(p[i] > 0)) continue;
    if (i >= q.size() || !(q[i] > 0)) return kInf;
    total = rt::fma(p[i], rt::log2_fused(p[i] / q[i]), total);
  }
  return total;
}

// Cross entropy H(p, q) in bits, -sum p log2 q over the strictly positive p; both lists used as
// given. A positive p_i whose q_i is zero or negative is refused with non_finite_result, one whose
// q_i is missing (q shorter than p) with a failure; entries of q past p are ignored.
// Returns: the cross entropy in bits.
double cross_entropy(const List& p, const List& q) {
  require_q_for_positive_p(p, q);
  const std::size_t n = p.size() < q.size() ? p.size() : q.size();
  // A positive p_i without a positive q_i makes the answer infinite whatever
  // the other terms, and its term leaves the sum non-finite: only such a sum
  // is searched for one.
  const double total = rt::accumulate_neg_log2(p.data(), q.data(), static_cast<int64_t>(n), 0.0);
  if (std::isfinite(total)) return total;
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] > 0 && !(q[i] > 0)) return kInf;
  return total;
}

// Entropy in bits of a Bernoulli variable with probability p: -p log2 p - (1 - p) log2(1 - p).
// A certain outcome (p 0 or 1) answers 0.0; a p outside [0, 1] is no probability and is refused.
// Returns: the entropy in bits, at most 1.0 (at p = 0.5).
double binary_entropy(double p) {
  if (p < 0 || p > 1) fail("p must be a probability in [0, 1], got " + num::format_float64(p));
  if (p == 0 || p == 1) return 0.0;
  const double r = 1.0 - p;
  double total = rt::fma(-p, rt::log2_fused(p), 0.0);
  return rt::fma(-r, rt::log2_fused(r), total);
}

// Capacity of a binary symmetric channel with crossover probability p: 1 - binary entropy of p
// (see `information_theory.binary_entropy`, so p of 0 or 1 gives 1.0 and p outside [0, 1] is
// refused).
// Returns: the capacity in bits per channel use.
double channel_capacity_bsc(double p) { return 1.0 - binary_entropy(p); }

// Absolute redundancy log2(n) - H(p) in bits of a distribution of n entries, zero entries
// counted in n; not normalised. One entry (a certain outcome) answers 0.0; an empty p, a
// distribution of no entries, has no maximum entropy and is refused.
// Returns: the redundancy in bits (0.0 for a uniform distribution).
double redundancy(const List& p) {
  if (p.empty()) fail("p is empty: a distribution of no entries has no maximum entropy");
  if (p.size() < 2) return 0.0;
  return rt::log2_fused(static_cast<double>(p.size())) - entropy(p);
}

// Entropy divided by its maximum, H(p) / log2(n), for a distribution of n entries, zero entries
// counted in n; not normalised. One entry (a certain outcome) answers 0.0; an empty p, a
// distribution of no entries, has no maximum entropy and is refused.
// Returns: the normalised entropy, 1.0 for a uniform distribution.
double normalized_entropy(const List& p) {
  if (p.empty()) fail("p is empty: a distribution of no entries has no maximum entropy");
  if (p.size() < 2) return 0.0;
  return entropy(p) / rt::log2_fused(static_cast<double>(p.size()));
}

const Module& module() {
  static const Module m{"information_theory",
                        {
                            fn("entropy", &entropy),
                            fn("joint_entropy", &joint_entropy),
                            fn("conditional_entropy", &conditional_entropy),
                            fn("mutual_information", &mutual_information),
                            fn("kl_divergence", &kl_divergence),
                            fn("cross_entropy", &cross_entropy),
                            fn("binary_entropy", &binary_entropy),
                            fn("channel_capacity_bsc", &channel_capacity_bsc),
                            fn("redundancy", &redundancy),
                            fn("normalized_entropy", &normalized_entropy),
                        }};
  return m;
}

}  // namespace vorn::lib::information_theory
