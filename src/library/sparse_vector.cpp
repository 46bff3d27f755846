// Module sparse_vector: sparse vectors as parallel lists of positions and
// values, with no stored dimension.
//
// The merging functions take each position list as ascending without
// repeats; other input is walked by the same merge steps, never refused.
// Mismatched lengths are refused; positions outside a dense range are
// skipped. A sum of two matching
// entries is kept when its magnitude exceeds 1e-15; dense_to_sparse keeps a
// value only when |v| > threshold, so NaN is dropped.
#include "library/sparse_vector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::sparse_vector {

using Values = std::vector<double>;
using Positions = std::vector<int64_t>;
using Pair = std::vector<std::vector<double>>;  // [positions as Float64, values]

namespace {

constexpr double kKeepSum = 1e-15;
constexpr double kNonZero = 1e-30;

// Positions and values, two lists of count values each at least "0.0".
void check_pair_reply(std::size_t count) {
  const uint64_t list = guard::least_list_text(count, guard::kLeastFloatText);
  guard::check_result_text(guard::least_list_of_texts(2, guard::saturating_sum(list, list)));
}

// Positions and values of one sparse vector pair up: lists of different
// lengths are refused, named by the two lists.
void require_same_length(const char* names, std::size_t positions, std::size_t values) {
  if (positions != values)
    fail(std::string(names) + " must have the same length, got " + std::to_string(positions) + " and " +
         std::to_string(values));
}

void require_pairs(const Positions& ia, const Values& va, const Positions& ib, const Values& vb) {
  require_same_length("ia and va", ia.size(), va.size());
  require_same_length("ib and vb", ib.size(), vb.size());
}

}  // namespace

double sv_dot(std::span<const int64_t> ia, std::span<const double> va, std::span<const int64_t> ib,
              std::span<const double> vb) {
  if (ia.size() != va.size() || ib.size() != vb.size() || ia.empty() || ib.empty()) return 0.0;
  double acc = 0.0;
  std::size_t i = 0, j = 0;
  while (i < ia.size() && j < ib.size()) {
    if (ia[i] == ib[j]) {
      acc = rt::fma(va[i], vb[j], acc);
      ++i;
      ++j;
    } else if (ia[i] < ib[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return acc;
}

Values sv_scale(std::span<const double> values, double factor) {
  Values out;
  out.reserve(values.size());
  for (double v : values) out.push_back(factor * v);
  return out;
}

double sv_norm(std::span<const double> values) {
  double acc = 0.0;
  for (double v : values) acc = rt::fma(v, v, acc);
  return std::sqrt(acc);
}

int64_t sv_nnz(std::span<const double> values) {
  int64_t count = 0;
  for (double v : values)
    if (std::fabs(v) > kNonZero) ++count;
  return count;
}

double sv_max(std::span<const double> values) {
  if (values.empty()) return 0.0;
  double best = values[0];
  for (std::size_t k = 1; k < values.size(); ++k)
    if (values[k] > best) best = values[k];
  return best;
}

// The sum of two sparse vectors (ascending positions with parallel values): positions in either
// appear once in ascending order, and a position present in both keeps its sum only when |sum| >
// 1e-15. Mismatched list lengths are refused.
// Returns: [positions (as Float64), values].
Pair sv_add(const Positions& ia, const Values& va, const Positions& ib, const Values& vb) {
  require_pairs(ia, va, ib, vb);
  // Equal positions merge and sums may cancel: the reply's size is not
  // known before the merge, so this holds only the count given.
  guard::check_result_at_least(ia.size() + ib.size(), 4);
  Pair out(2);
  out[0].reserve(ia.size() + ib.size());
  out[1].reserve(ia.size() + ib.size());
  auto put = [&](int64_t position, double value) {
    out[0].push_back(static_cast<double>(position));
    out[1].push_back(value);
  };
  std::size_t i = 0, j = 0;
  while (i < ia.size() && j < ib.size()) {
    if (ia[i] == ib[j]) {
      const double s = va[i] + vb[j];
      if (std::fabs(s) > kKeepSum) put(ia[i], s);
      ++i;
      ++j;
    } else if (ia[i] < ib[j]) {
      put(ia[i], va[i]);
      ++i;
    } else {
      put(ib[j], vb[j]);
      ++j;
    }
  }
  for (; i < ia.size(); ++i) put(ia[i], va[i]);
  for (; j < ib.size(); ++j) put(ib[j], vb[j]);
  return out;
}

// The cosine similarity of two sparse vectors (ascending positions with parallel values), dot /
// (|a| |b|). Mismatched lengths, or a vector of no non-zero value (no direction), are refused; a
// vector whose norm is below 1e-30 is measured in units of its largest value.
// Returns: the cosine, in [-1, 1].
double sv_cosine(const Positions& ia, const Values& va, const Positions& ib, const Values& vb) {
  require_pairs(ia, va, ib, vb);
  const double d = sv_dot(ia, va, ib, vb);
  const double na = sv_norm(va);
  const double nb = sv_norm(vb);
  if (na >= kNonZero && nb >= kNonZero) return d / (nb * na);
  // Tiny values, whose squares and products may underflow: each vector over its largest magnitude.
  const auto unit = [](const Values& v, const char* name) {
    double top = 0;
    for (double x : v) top = std::max(top, std::fabs(x));
    if (top == 0) fail(std::string(name) + " must not be zero: it holds no non-zero value");
    guard::check_allocation(v.size(), sizeof(double));
    Values u(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) u[i] = v[i] / top;
    return u;
  };
  const Values ua = unit(va, "va"), ub = unit(vb, "vb");
  return sv_dot(ia, ua, ib, ub) / (sv_norm(ub) * sv_norm(ua));
}

// Expands a sparse vector into a dense one of length dim (0-based positions, later entries
// overwriting earlier ones at the same position); positions outside 0 .. dim - 1 are skipped. dim =
// 0 answers []; a negative dim, mismatched list lengths or a dim past the reply limits is refused
// (the generic failure).
// Returns: the dim dense values.
Values sv_to_dense(const Positions& indices, const Values& values, int64_t dim) {
  if (dim < 0) fail("dim must not be negative, got " + std::to_string(dim));
  require_same_length("indices and values", indices.size(), values.size());
  if (dim == 0) return {};
  const auto n = static_cast<uint64_t>(dim);
  guard::check_allocation(n, sizeof(double));
  guard::check_result_floats(n);
  Values dense(n, 0.0);
  for (std::size_t k = 0; k < indices.size(); ++k)
    if (indices[k] >= 0 && indices[k] < dim) dense[static_cast<std::size_t>(indices[k])] = values[k];
  return dense;
}

// Converts a dense vector to sparse form, keeping the values with |v| > threshold (default 1e-15; a
// NaN is dropped).
// Returns: [positions (0-based, as Float64, ascending), values].
Pair dense_to_sparse(const Values& dense, double threshold) {
  Pair out(2);
  for (std::size_t k = 0; k < dense.size(); ++k) {
    if (std::fabs(dense[k]) > threshold) {
      out[0].push_back(static_cast<double>(k));
      out[1].push_back(dense[k]);
    }
  }
  check_pair_reply(out[0].size());
  return out;
}

// The sparsity 1 - nnz / dim of a vector. dim < 1 is refused, and so is an nnz outside 0 .. dim (no
// vector of dim entries has that many non-zeros).
// Returns: the fraction of zero entries.
double sv_sparsity(int64_t nnz, int64_t dim) {
  if (dim < 1) fail("dim must be at least 1, got " + std::to_string(dim));
  if (nnz < 0 || nnz > dim) {
    fail("nnz = " + std::to_string(nnz) + " is outside 0 .. dim = " + std::to_string(dim));
  }
  return 1.0 - static_cast<double>(nnz) / static_cast<double>(dim);
}

namespace {

// The dot product of two sparse vectors, each given as ascending positions and parallel values, by
// a merge over matching positions. Mismatched list lengths are refused; an empty vector answers the
// empty sum 0.0; unsorted positions are walked by the same merge steps, not refused.
// Returns: the dot product.
//
// The shared routines take spans; the wire hands lists.
double dot_of_lists(const Positions& ia, const Values& va, const Positions& ib, const Values& vb) {
  require_pairs(ia, va, ib, vb);
  return sv_dot(ia, va, ib, vb);
}
// Multiplies every stored value of a sparse vector by a factor (positions unchanged).
// Returns: the scaled values, same order.
Values scale_list(const Values& values, double factor) {
  guard::check_result_floats(values.size());
  return sv_scale(values, factor);
}
// The Euclidean norm of a sparse vector from its stored values, sqrt(sum v^2). An empty list
// answers 0.0.
// Returns: the L2 norm.
double norm_of_list(const Values& values) { return sv_norm(values); }
// The number of stored values whose magnitude exceeds 1e-30 (explicit zeros not counted).
// Returns: the count of non-zeros.
int64_t nnz_of_list(const Values& values) { return sv_nnz(values); }
// The largest stored value of a sparse vector (implicit zeros not considered). An empty list has no
// maximum and is refused (the generic failure).
// Returns: the maximum stored value.
double max_of_list(const Values& values) {
  if (values.empty()) fail("values is empty: no stored value has a maximum");
  return sv_max(values);
}

}  // namespace

const Module& module() {
  static const Module m{"sparse_vector",
                        {
                            fn("sv_dot", &dot_of_lists),
                            fn("sv_add", &sv_add),
                            fn("sv_scale", &scale_list),
                            fn("sv_norm", &norm_of_list),
                            fn("sv_cosine", &sv_cosine),
                            fn("sv_to_dense", &sv_to_dense),
                            fn("dense_to_sparse", &dense_to_sparse, 1e-15),
                            fn("sv_nnz", &nnz_of_list),
                            fn("sv_sparsity", &sv_sparsity),
                            fn("sv_max", &max_of_list),
                        }};
  return m;
}

}  // namespace vorn::lib::sparse_vector
