// Module vector_similarity: similarity and distance values finished from
// aggregates the caller accumulated over two vectors (dot products, norms,
// sums of differences, bit and set counts, the sums of a correlation).
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::vector_similarity {

double cosine_similarity(double dot, double norm_a, double norm_b) {
  const double q = norm_a * norm_b;
  return q > 0 ? dot / q : 0;
}

double dot_product(double dot) { return dot; }
double euclidean_distance(double sum_sq) { return sum_sq < 0 ? 0 : std::sqrt(sum_sq); }
double manhattan_distance(double sum_abs) { return sum_abs; }
double chebyshev_distance(double max_abs) { return max_abs; }
double hamming_distance_bits(double differing, double total) { return total > 0 ? differing / total : 0; }
double jaccard_similarity(double intersection, double union_size) {
  return union_size > 0 ? intersection / union_size : 0;
}

double pearson_correlation(double n, double sum_xy, double sum_x, double sum_y, double sum_x2, double sum_y2) {
  const double vx = rt::fma(n, sum_x2, -(sum_x * sum_x));
  const double vy = rt::fma(n, sum_y2, -(sum_y * sum_y));
  const double d = vx * vy;
  if (!(d > 0)) return 0;
  return rt::fma(sum_xy, n, -(sum_y * sum_x)) / std::sqrt(d);
}

// (sum_pow + 1e-300)^(1/p) through the clamped exponential.
double minkowski_distance(double sum_pow, double p) {
  if (p <= 0) return 0;
  return rt::exp_clamped_libm(std::log(sum_pow + 1e-300) / p);
}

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
