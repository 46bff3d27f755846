// Module flash_attention: the scalar steps of blockwise attention with an
// online softmax, and a few sizing rules. Every call is one formula; the
// caller chains them. Guarded divisions answer a fixed value instead.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::flash_attention {

double flash_block_max(double running_max, double block_max) { return rt::max(running_max, block_max); }

// l * e^(m_old - m_new) + e^(s - m_new), one rounding for the product and sum.
double flash_block_sum_exp(double l, double m_old, double m_new, double s) {
  return rt::fma(rt::exp(m_old - m_new), l, rt::exp(s - m_new));
}

double flash_block_output(double o, double m_old, double m_new, double p, double v) {
  const double pv = p * v;
  return rt::fma(rt::exp(m_old - m_new), o, pv);
}

// An empty accumulator (l <= 0) leaves the output as it is.
double flash_rescale_output(double o, double l, double m_old, double m_new) {
  if (l <= 0) return o;
  return o * rt::exp(m_old - m_new);
}

double flash_final_normalize(double o, double l) { return l > 0 ? o / l : 0.0; }

// The third argument is decoded (and must be finite) but takes no part.
double paged_attention_block_score(double q, double k, [[maybe_unused]] double third_value, double head_dim) {
  if (!(head_dim > 0)) return 0.0;
  return (k * q) / std::sqrt(head_dim);
}

// Causal and inclusive at the window edge; -1e9 stands in for minus infinity.
double sliding_window_attention(double i, double j, double w) {
  return (j <= i && std::fabs(i - j) <= w) ? 0.0 : -1e9;
}

double sparse_attention_block_density(double nonzero_blocks, double n) {
  const double total = n * n;
  return total > 0 ? nonzero_blocks / total : 1.0;
}

double grouped_query_attention_scale(double h_q, double h_kv) { return h_kv > 0 ? h_q / h_kv : h_q; }

double ring_attention_chunk_size(double length, double ring) { return ring > 0 ? length / ring : length; }

const Module& module() {
  static const Module m{"flash_attention", {
      fn("flash_block_max", &flash_block_max),
      fn("flash_block_sum_exp", &flash_block_sum_exp),
      fn("flash_block_output", &flash_block_output),
      fn("flash_rescale_output", &flash_rescale_output),
      fn("flash_final_normalize", &flash_final_normalize),
      fn("paged_attention_block_score", &paged_attention_block_score),
      fn("sliding_window_attention", &sliding_window_attention),
      fn("sparse_attention_block_density", &sparse_attention_block_density),
      fn("grouped_query_attention_scale", &grouped_query_attention_scale),
      fn("ring_attention_chunk_size", &ring_attention_chunk_size),
  }};
  return m;
}

}  // namespace vorn::lib::flash_attention
