// Module flash_attention: the scalar steps of blockwise attention with an
// online softmax, and a few sizing rules. Every call is one formula; the
// caller chains them. A sum, size or count divided by must be above 0, or the
// call is refused.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::flash_attention {

// Running maximum of the online softmax in blockwise (flash) attention: the larger of the maximum
// so far and the new block's maximum score.
// Returns: max(running_max, block_max).
double flash_block_max(double running_max, double block_max) { return rt::max(running_max, block_max); }

// Updates the online-softmax denominator for one new score s: the old sum l rescaled from the old
// maximum to the new one, plus e^(s - m_new), i.e. l e^(m_old - m_new) + e^(s - m_new) with one
// rounding for the product and sum.
// Returns: the updated sum of exponentials.
double flash_block_sum_exp(double l, double m_old, double m_new, double s) {
  return rt::fma(rt::exp(m_old - m_new), l, rt::exp(s - m_new));
}

// Updates one element of the unnormalised attention output for one new key: the old accumulator o
// rescaled by e^(m_old - m_new), plus the weight p (already e^(s - m_new)) times the value v. A
// weight p outside [0, 1] is refused.
// Returns: o e^(m_old - m_new) + p v.
double flash_block_output(double o, double m_old, double m_new, double p, double v) {
  if (!(p >= 0 && p <= 1)) fail("p must lie in [0, 1], got " + num::format_float64(p));
  const double pv = p * v;
  return rt::fma(rt::exp(m_old - m_new), o, pv);
}

// Rescales an output accumulator to a new running maximum, o e^(m_old - m_new). An empty
// accumulator (l at or below 0) leaves o as it is.
// Returns: the rescaled accumulator.
double flash_rescale_output(double o, double l, double m_old, double m_new) {
  if (l <= 0) return o;
  return o * rt::exp(m_old - m_new);
}

// Final step of online-softmax attention: the accumulated output divided by the sum of
// exponentials. A sum at or below 0 (nothing accumulated) is refused.
// Returns: o / l.
double flash_final_normalize(double o, double l) {
  if (!(l > 0)) fail("sum of exponentials l must be positive, got " + num::format_float64(l));
  return o / l;
}

// Scaled dot-product score of one query/key component pair, q k / sqrt(head_dim), as read from a
// paged KV block. The third argument must be finite but takes no part; a head_dim not above 0
// is refused.
// Returns: q k / sqrt(head_dim).
double paged_attention_block_score(double q, double k, [[maybe_unused]] double third_value, double head_dim) {
  if (!(head_dim > 0)) fail("head_dim must be positive, got " + num::format_float64(head_dim));
  return (k * q) / std::sqrt(head_dim);
}

// Additive mask of causal sliding-window attention for query position i and key position j: open
// when j <= i and i - j <= w (inclusive at the window edge), closed otherwise with -1e9 standing in
// for minus infinity: finite, so a score plus the mask can be answered, and its softmax weight
// still vanishes.
// Returns: 0.0 when the key is visible, -1e9 when masked.
double sliding_window_attention(double i, double j, double w) {
  return (j <= i && std::fabs(i - j) <= w) ? 0.0 : -1e9;
}

// Density of a block-sparse attention pattern: the non-zero blocks over all n x n blocks. An n of 0
// (no blocks), or a negative one, is refused.
// Returns: nonzero_blocks / n^2.
double sparse_attention_block_density(double nonzero_blocks, double n) {
  if (n < 0) fail("block count n must not be negative, got " + num::format_float64(n));
  if (n == 0) fail("block count n must not be zero");
  const double total = n * n;
  // An n whose square underflows still has a density: 0 for no blocks, else
  // the quotient taken one factor at a time (past the Float64 range).
  if (total == 0) return nonzero_blocks == 0 ? 0.0 : nonzero_blocks / n / n;
  return nonzero_blocks / total;
}

// Query heads per key/value head in grouped-query attention, h_q / h_kv. An h_kv at or below 0 is
// refused.
// Returns: h_q / h_kv.
double grouped_query_attention_scale(double h_q, double h_kv) {
  if (!(h_kv > 0)) fail("h_kv must be positive, got " + num::format_float64(h_kv));
  return h_q / h_kv;
}

// Sequence chunk each device holds in ring attention, the sequence length over the ring size; not
// rounded. A ring size at or below 0 is refused.
// Returns: length / ring.
double ring_attention_chunk_size(double length, double ring) {
  if (!(ring > 0)) fail("ring size must be positive, got " + num::format_float64(ring));
  return length / ring;
}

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
