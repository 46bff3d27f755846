// Module vector_search: sizing, tuning and scoring formulas of approximate
// nearest-neighbour search. Exponentials and powers go through the clamped
// exponential, so none overflows.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::vector_search {

using argument_checks::require_positive;

// HNSW level-assignment tail probability: exp(-level / m_l), the chance a new element reaches at
// least that layer with the normalisation factor m_l (1 / ln M typically).
// An m_l of zero or below is refused.
// Returns: the probability, 0 to 1 for level >= 0.
double hnsw_layer_probability(double level, double m_l) {
  require_positive("m_l", m_l);
  return rt::exp_clamped_libm(-level / m_l);
}

// HNSW search breadth: the candidate list size ef raised to at least the number of neighbours k
// wanted, max(ef, k).
// Returns: the effective ef.
double hnsw_search_ef_scale(double ef, double k) { return ef > k ? ef : k; }

// One coordinate's contribution to the IVF coarse-quantiser distance: (x - centroid)^2; summing
// over coordinates gives the squared L2 distance to the centroid.
// Returns: the squared difference.
double ivf_coarse_quantizer_dist(double x, double centroid) {
  const double d = x - centroid;
  return d * d;
}

// Product-quantisation error of one coordinate: (x - code_value)^2 / scale, the squared
// reconstruction error normalised by a scale (e.g. the variance).
// A scale of zero or below is refused.
// Returns: the normalised squared error.
double pq_quantization_error(double x, double code_value, double scale) {
  require_positive("scale", scale);
  const double d = x - code_value;
  return d * d / scale;
}

// Bucket of a random-projection LSH hash (p-stable scheme): (projection + offset) / width truncated
// toward zero (not floored, so -0.5 gives 0). A quotient outside the Int range gives the most
// negative Int.
// A width of zero or below is refused.
// Returns: the bucket number, as a Float64 integer.
double lsh_hash_bit(double projection, double offset, double width) {
  require_positive("width", width);
  return static_cast<double>(rt::to_int64_trunc((projection + offset) / width));
}

// Recall at k: the relevant items found in the top k over all relevant items; k itself is read and
// not used (hits are counted by the caller).
// Returns: hits / relevant, normally 0 to 1; 0.0 when relevant <= 0.
double recall_at_k(double hits, [[maybe_unused]] double k, double relevant) {
  return relevant > 0 ? hits / relevant : 0;
}
// Reciprocal rank of the first relevant result: 1 / rank (1-based); averaging it over queries gives
// the mean reciprocal rank.
// Returns: 1 / rank, 0 to 1; 0.0 for rank <= 0 (no relevant result).
double mrr_score(double rank) { return rank > 0 ? 1 / rank : 0; }

// Length-normalised beam search score: score / length^alpha (alpha = 0 leaves it, 1 divides by the
// length), the power computed through the clamped exponential.
// A length of zero or below is refused.
// Returns: the normalised score.
double beam_search_score(double score, double length, double alpha) {
  require_positive("length", length);
  return score / rt::exp_clamped_libm(alpha * std::log(length));
}

// Fraction of an IVF index's inverted lists a search visits: nprobe / nlist, capped at 1.
// An nlist of zero or below is refused.
// Returns: the coverage, at most 1.0.
double faiss_nprobe_coverage(double nprobe, double nlist) {
  require_positive("nlist", nlist);
  const double f = nprobe / nlist;
  return f < 1.0 ? f : 1.0;
}

// Triangle-inequality lower bound used to prune approximate nearest-neighbour candidates: d_query -
// d_point (the distances of the query and of a point to a shared pivot), not below 0.
// Returns: the lower bound on the query-to-point distance; 0.0 when d_query <= d_point.
double ann_distance_bound(double d_query, double d_point) {
  const double d = d_query - d_point;
  return d >= 0 ? d : 0;
}

const Module& module() {
  static const Module m{"vector_search", {
      fn("hnsw_layer_probability", &hnsw_layer_probability),
      fn("hnsw_search_ef_scale", &hnsw_search_ef_scale),
      fn("ivf_coarse_quantizer_dist", &ivf_coarse_quantizer_dist),
      fn("pq_quantization_error", &pq_quantization_error),
      fn("lsh_hash_bit", &lsh_hash_bit),
      fn("recall_at_k", &recall_at_k),
      fn("mrr_score", &mrr_score),
      fn("beam_search_score", &beam_search_score),
      fn("faiss_nprobe_coverage", &faiss_nprobe_coverage),
      fn("ann_distance_bound", &ann_distance_bound),
  }};
  return m;
}

}  // namespace vorn::lib::vector_search
