// Module vector_search: sizing, tuning and scoring formulas of approximate
// nearest-neighbour search. Exponentials and powers go through the clamped
// exponential, so none overflows.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::vector_search {

double hnsw_layer_probability(double level, double m_l) {
  return m_l > 0 ? rt::exp_clamped_libm(-level / m_l) : 0;
}

double hnsw_search_ef_scale(double ef, double k) { return ef > k ? ef : k; }

double ivf_coarse_quantizer_dist(double x, double centroid) {
  const double d = x - centroid;
  return d * d;
}

double pq_quantization_error(double x, double code_value, double scale) {
  if (!(scale > 0)) return 0;
  const double d = x - code_value;
  return d * d / scale;
}

// The bucket number, truncated toward zero; a quotient outside the Int range
// gives the most negative Int.
double lsh_hash_bit(double projection, double offset, double width) {
  if (!(width > 0)) return 0;
  return static_cast<double>(rt::to_int64_trunc((projection + offset) / width));
}

double recall_at_k(double hits, [[maybe_unused]] double k, double relevant) {
  return relevant > 0 ? hits / relevant : 0;
}
double mrr_score(double rank) { return rank > 0 ? 1 / rank : 0; }

double beam_search_score(double score, double length, double alpha) {
  if (!(length > 0)) return score;
  return score / rt::exp_clamped_libm(alpha * std::log(length));
}

double faiss_nprobe_coverage(double nprobe, double nlist) {
  if (nlist <= 0) return 1.0;
  const double f = nprobe / nlist;
  return f < 1.0 ? f : 1.0;
}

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
