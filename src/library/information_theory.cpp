// information_theory: Shannon measures of discrete distributions, in bits.
// Inputs are used as passed (not normalised); a term enters a sum only when
// its probability is strictly positive. Sums run in list order (row by row)
// as running totals updated with a fused multiply-add. log2 is the runtime's
// fused base-2 logarithm.
#include <cmath>
#include <limits>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::information_theory {

using List = std::vector<double>;
using Matrix = std::vector<List>;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Adds -p log2 p for the positive entries of one list to a running total.
double add_surprisal(const List& p, double total) {
  for (double v : p)
    if (v > 0) total = rt::fma(-v, rt::log2_fused(v), total);
  return total;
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

double entropy(const List& p) { return add_surprisal(p, 0.0); }

double joint_entropy(const Matrix& joint) {
  double total = 0.0;
  for (const List& row : joint) total = add_surprisal(row, total);
  return total;
}

// H(Y | X) with X indexing the rows.
double conditional_entropy(const Matrix& joint) {
  if (joint.empty()) return 0.0;
  return joint_entropy(joint) - entropy(row_sums(joint));
}

// Columns are those of row 0; a shorter row makes the value 0.
double mutual_information(const Matrix& joint) {
  if (joint.empty()) return 0.0;
  const std::size_t cols = joint[0].size();
  for (const List& row : joint)
    if (row.size() < cols) return 0.0;
  const double hxy = joint_entropy(joint);
  const double hx = entropy(row_sums(joint));
  List c(cols, 0.0);
  for (const List& row : joint)
    for (std::size_t j = 0; j < cols; ++j) c[j] += row[j];
  const double hy = entropy(c);
  return (hy + hx) - hxy;
}

// A positive p_i with no positive q_i (zero, negative or missing) makes the
// divergence infinite; entries of q beyond p are ignored.
double kl_divergence(const List& p, const List& q) {
  double total = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!(p[i] > 0)) continue;
    if (i >= q.size() || !(q[i] > 0)) return kInf;
    total = rt::fma(p[i], rt::log2_fused(p[i] / q[i]), total);
  }
  return total;
}

double cross_entropy(const List& p, const List& q) {
  double total = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!(p[i] > 0)) continue;
    if (i >= q.size() || !(q[i] > 0)) return kInf;
    total = rt::fma(-p[i], rt::log2_fused(q[i]), total);
  }
  return total;
}

double binary_entropy(double p) {
  if (p <= 0 || p >= 1) return 0.0;
  const double r = 1.0 - p;
  double total = rt::fma(-p, rt::log2_fused(p), 0.0);
  return rt::fma(-r, rt::log2_fused(r), total);
}

double channel_capacity_bsc(double p) { return 1.0 - binary_entropy(p); }

double redundancy(const List& p) {
  if (p.size() < 2) return 0.0;
  return rt::log2_fused(static_cast<double>(p.size())) - entropy(p);
}

double normalized_entropy(const List& p) {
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
