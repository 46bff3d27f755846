// Module imbalance: balanced class weights, seeded random over- and
// undersampling indices and SMOTE rows for imbalanced class labels. Classes
// are taken in order of first appearance; every random number comes from one
// xorshift64 stream seeded per call, so each call is a pure function of its
// arguments. Unusable input gives an empty result, never a failure; only a
// result or a neighbour search too large to answer is refused.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "numeric/xorshift64.h"
#include "core/rtmath.h"

namespace vorn::lib::imbalance {

struct ClassWeights {
  std::vector<int64_t> classes;
  std::vector<double> weights;
};
VORN_RECORD(ClassWeights, classes, weights)

namespace {

class XorShift {
 public:
  explicit XorShift(int64_t seed) : x_(numeric::xorshift64::seeded(seed)) {}
  uint64_t next() {
    x_ = numeric::xorshift64::step(x_);
    return x_;
  }

 private:
  uint64_t x_ = 0;
};

// Each class in first-appearance order with its rows ascending.
struct Classes {
  std::vector<int64_t> labels;
  std::vector<std::vector<int64_t>> rows;
};

// Each label pays its lookup as it goes, and a new class its hash insert
// and row list besides.
Classes group_by_class(const std::vector<int64_t>& labels) {
  Classes out;
  std::unordered_map<int64_t, std::size_t> slot;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const auto [it, fresh] = slot.try_emplace(labels[i], out.labels.size());
    guard::charge(fresh ? guard::kScattered + guard::kFewOps : guard::kFewOps);
    if (fresh) {
      out.labels.push_back(labels[i]);
      out.rows.emplace_back();
    }
    out.rows[it->second].push_back(static_cast<int64_t>(i));
  }
  return out;
}

struct Neighbour {
  double distance;
  std::size_t position;
};

}  // namespace

// Balanced class weights for a list of class labels: each class gets n / (n_classes * count), so
// rare classes weigh more and the weights average to 1 over the rows. An empty list answers empty
// lists.
// Returns: a record: classes, the distinct labels in order of first appearance; weights, each
// class's weight in the same order.
ClassWeights class_weights(const std::vector<int64_t>& labels) {
  ClassWeights out;
  if (labels.empty()) return out;
  const Classes c = group_by_class(labels);
  const double n = static_cast<double>(labels.size());
  const double k = static_cast<double>(c.labels.size());
  out.classes = c.labels;
  for (const auto& rows : c.rows) out.weights.push_back(n / (static_cast<double>(rows.size()) * k));
  return out;
}

// Row indices that balance the classes by random oversampling: every row once (0-based, in order),
// followed, class by class in order of first appearance, by rows of that class drawn uniformly with
// replacement until it has as many rows as the largest class. The draws come from a xorshift64
// stream seeded with seed, so one seed always gives one answer. An empty list answers an empty
// list.
// Returns: the 0-based row indices: 0..n-1 first, then the drawn duplicates, class after class.
std::vector<int64_t> random_oversample_indices(const std::vector<int64_t>& labels, int64_t seed) {
  std::vector<int64_t> out;
  if (labels.empty()) return out;
  const Classes c = group_by_class(labels);
  std::size_t largest = 0;
  for (const auto& rows : c.rows) largest = std::max(largest, rows.size());
  const uint64_t total = guard::saturating_product(c.rows.size(), largest);
  guard::check_result_ints(total);
  guard::check_allocation(total, sizeof(int64_t));
  out.reserve(static_cast<std::size_t>(total));
  for (std::size_t i = 0; i < labels.size(); ++i) out.push_back(static_cast<int64_t>(i));
  XorShift rng(seed);
  for (const auto& rows : c.rows)
    for (std::size_t t = rows.size(); t < largest; ++t) out.push_back(rows[rng.next() % rows.size()]);
  return out;
}

// Row indices that balance the classes by random undersampling: from each class it keeps as many
// rows, drawn without replacement, as the smallest class has. The draws come from a xorshift64
// stream seeded with seed, so one seed always gives one answer. An empty list answers an empty
// list.
// Returns: the kept 0-based row indices in ascending order.
std::vector<int64_t> random_undersample_indices(const std::vector<int64_t>& labels, int64_t seed) {
  std::vector<int64_t> out;
  if (labels.empty()) return out;
  Classes c = group_by_class(labels);
  std::size_t smallest = labels.size();
  for (const auto& rows : c.rows) smallest = std::min(smallest, rows.size());
  std::vector<bool> keep(labels.size(), false);
  XorShift rng(seed);
  for (auto& rows : c.rows) {
    const std::size_t s = rows.size();
    for (std::size_t t = 0; t < smallest; ++t) {
      const std::size_t r = t + static_cast<std::size_t>(rng.next() % (s - t));
      std::swap(rows[t], rows[r]);
      keep[static_cast<std::size_t>(rows[t])] = true;
    }
  }
  for (std::size_t i = 0; i < keep.size(); ++i)
    if (keep[i]) out.push_back(static_cast<int64_t>(i));
  return out;
}

// Generates n_new synthetic rows of the minority class by SMOTE: values is a flat row-major list of
// one row of dim features per label (its length must be dim * len(labels)); each sample picks a
// minority row at random, one of its k nearest minority neighbours (Euclidean, k capped at the
// minority count - 1) at random, and a point at a uniform random fraction of the way between them.
// Draws come from a xorshift64 stream seeded with seed. An n_new of 0, a length mismatch, no labels
// or fewer than two minority rows answer an empty list; a k or dim below 1, or a negative n_new, is
// refused.
// Returns: the n_new synthetic rows, flat row-major (n_new * dim values), in the order generated.
std::vector<double> smote_nd(const std::vector<double>& values, int64_t dim, const std::vector<int64_t>& labels,
                             int64_t minority, int64_t k, int64_t n_new, int64_t seed) {
  if (k < 1) fail("k = " + num::format_int(k) + " must be at least 1");
  if (dim < 1) fail("dim = " + num::format_int(dim) + " must be at least 1");
  if (n_new < 0) fail("n_new = " + num::format_int(n_new) + " must not be negative");
  std::vector<double> out;
  if (n_new == 0 || labels.empty()) return out;
  const auto d = static_cast<std::size_t>(dim);
  if (guard::saturating_product(d, labels.size()) != values.size()) return out;
  std::vector<std::size_t> rows;  // the minority rows, ascending
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (labels[i] == minority) rows.push_back(i);
  const std::size_t m = rows.size();
  if (m < 2) return out;
  const auto k_eff = static_cast<std::size_t>(std::min<uint64_t>(static_cast<uint64_t>(k), m - 1));

  const uint64_t total = guard::saturating_product(static_cast<uint64_t>(n_new), d);
  guard::check_result_floats(total);
  guard::check_allocation(total, sizeof(double));
  out.reserve(static_cast<std::size_t>(total));
  // Three draws and d interpolations a sample.
  guard::charge(static_cast<uint64_t>(n_new), 2 * d + 16);

  std::vector<std::vector<Neighbour>> lists(m);
  std::vector<bool> listed(m, false);
  XorShift rng(seed);
  const auto at = [&](std::size_t position, std::size_t f) { return values[rows[position] * d + f]; };
  for (int64_t s = 0; s < n_new; ++s) {
    const auto b = static_cast<std::size_t>(rng.next() % m);
    if (!listed[b]) {
      guard::charge(m - 1, 4 * d + k_eff + 8);
      std::vector<Neighbour>& list = lists[b];
      list.reserve(k_eff + 1);
      for (std::size_t j = 0; j < m; ++j) {
        if (j == b) continue;
        double dist = 0.0;
        for (std::size_t f = 0; f < d; ++f) {
          const double diff = at(j, f) - at(b, f);
          dist = rt::fma(diff, diff, dist);
        }
        if (list.size() == k_eff && !(dist < list.back().distance)) continue;
        const auto pos = std::upper_bound(list.begin(), list.end(), dist,
                                          [](double v, const Neighbour& e) { return v < e.distance; });
        list.insert(pos, Neighbour{dist, j});
        if (list.size() > k_eff) list.pop_back();
      }
      listed[b] = true;
    }
    const std::size_t q = lists[b][static_cast<std::size_t>(rng.next() % k_eff)].position;
    const double gap = static_cast<double>(rng.next() >> 11) * 0x1p-53;
    for (std::size_t f = 0; f < d; ++f) out.push_back(rt::fma(at(q, f) - at(b, f), gap, at(b, f)));
  }
  return out;
}

// SMOTE on one feature per row, as `imbalance.smote_nd` with dim 1: values holds one value per
// label; each synthetic value lies between a random minority value and one of its k nearest
// minority neighbours, at a uniform random fraction drawn from a xorshift64 stream seeded with
// seed. An n_new of 0, a length mismatch, no labels or fewer than two minority rows answer an
// empty list; a k below 1 or a negative n_new is refused.
// Returns: the n_new synthetic values in the order generated.
std::vector<double> smote_1d(const std::vector<double>& values, const std::vector<int64_t>& labels, int64_t minority,
                             int64_t k, int64_t n_new, int64_t seed) {
  return smote_nd(values, 1, labels, minority, k, n_new, seed);
}

const Module& module() {
  static const Module m{"imbalance",
                        {
                            fn("class_weights", &class_weights),
                            fn("random_oversample_indices", &random_oversample_indices),
                            fn("random_undersample_indices", &random_undersample_indices),
                            fn("smote_1d", &smote_1d),
                            fn("smote_nd", &smote_nd),
                        }};
  return m;
}

}  // namespace vorn::lib::imbalance
