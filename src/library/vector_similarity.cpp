// Module vector_similarity: similarity and distance values finished from
// aggregates the caller accumulated over two vectors (dot products, norms,
// sums of differences, bit and set counts, the sums of a correlation).
#include <cmath>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::vector_similarity {

// Cosine similarity from caller-accumulated aggregates: dot / (|a| |b|), the dot product over the
// product of the two L2 norms.
// Returns: the cosine, -1 to 1 for consistent aggregates; 0.0 when the product of the norms is zero
// or below.
double cosine_similarity(double dot, double norm_a, double norm_b) {
  const double q = norm_a * norm_b;
  return q > 0 ? dot / q : 0;
}

// Dot product finished from the caller's aggregate: the accumulated sum of a_i * b_i, passed
// through.
// Returns: its argument, unchanged.
double dot_product(double dot) { return dot; }
// Euclidean (L2) distance from the caller's sum of squared coordinate differences: sqrt(sum).
// Returns: the distance; 0.0 for a negative sum.
double euclidean_distance(double sum_sq) { return sum_sq < 0 ? 0 : std::sqrt(sum_sq); }
// Manhattan (L1) distance finished from the caller's aggregate: the sum of absolute coordinate
// differences, passed through.
// Returns: its argument, unchanged.
double manhattan_distance(double sum_abs) { return sum_abs; }
// Chebyshev (L-infinity) distance, finished from the caller's aggregate: the maximum absolute
// coordinate difference, passed through.
// Returns: its argument, unchanged.
double chebyshev_distance(double max_abs) { return max_abs; }
// Normalised Hamming distance of two bit strings: the differing bits over the total bits.
// Returns: the fraction of differing bits, 0 to 1; 0.0 when total <= 0.
double hamming_distance_bits(double differing, double total) { return total > 0 ? differing / total : 0; }
// Jaccard similarity of two sets from their sizes: |intersection| / |union|. A negative size is
// refused.
// Returns: the similarity, 0 to 1; 0.0 when the union size is zero (two empty sets).
double jaccard_similarity(double intersection, double union_size) {
  argument_checks::require_non_negative("intersection", intersection);
  argument_checks::require_non_negative("union_size", union_size);
  return union_size > 0 ? intersection / union_size : 0;
}

// Pearson correlation finished from the caller's sums over n pairs: (n Sxy - Sx Sy) / sqrt((n Sxx -
// Sx^2)(n Syy - Sy^2)).
// Either variance term zero (a constant vector), or a product that is not positive, leaves no
// correlation and is refused, and so is a negative number of pairs n.
// Returns: the correlation coefficient, -1 to 1.
double pearson_correlation(double n, double sum_xy, double sum_x, double sum_y, double sum_x2, double sum_y2) {
  argument_checks::require_non_negative("n", n);
  const double vx = rt::fma(n, sum_x2, -(sum_x * sum_x));
  const double vy = rt::fma(n, sum_y2, -(sum_y * sum_y));
  const double d = vx * vy;
  if (!(d > 0))
    fail("the variance terms n sum_x2 - sum_x^2 = " + num::format_float64(vx) + " and n sum_y2 - sum_y^2 = " +
         num::format_float64(vy) + " must have a positive product: a constant vector has no correlation");
  return rt::fma(sum_xy, n, -(sum_y * sum_x)) / std::sqrt(d);
}

// Minkowski distance of order p from the caller's sum of |a_i - b_i|^p: (sum + 1e-300)^(1/p),
// computed as exp(ln(sum + 1e-300) / p) with the exponent clamped (the 1e-300 keeps the logarithm
// finite for a zero sum).
// A p of zero or below is refused.
// Returns: the distance (about 1e-300^(1/p), effectively 0, for a zero sum).
double minkowski_distance(double sum_pow, double p) {
  if (p <= 0) fail("order p must be positive, got " + num::format_float64(p));
  return rt::exp_clamped_libm(std::log(sum_pow + 1e-300) / p);
}

// Angular-style distance from caller-accumulated aggregates: 1 - dot / (|a| |b|), one minus the
// cosine similarity (0 for the same direction, 2 for opposite ones).
// Returns: the distance, 0 to 2; 1.0 when the product of the norms is zero or below.
double angular_distance(double dot, double norm_a, double norm_b) {
  const double q = norm_a * norm_b;
  return q > 0 ? 1 - dot / q : 1.0;
}

const Module& module() {
  static const Module m{"vector_similarity", {
      fn("cosine_similarity", &cosine_similarity),
      fn("dot_product", &dot_product),
      fn("euclidean_distance", &euclidean_distance),
      fn("manhattan_distance", &manhattan_distance),
      fn("chebyshev_distance", &chebyshev_distance),
      fn("hamming_distance_bits", &hamming_distance_bits),
      fn("jaccard_similarity", &jaccard_similarity),
      fn("pearson_correlation", &pearson_correlation),
      fn("minkowski_distance", &minkowski_distance),
      fn("angular_distance", &angular_distance),
  }};
  return m;
}

}  // namespace vorn::lib::vector_similarity
