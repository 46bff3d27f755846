// Module attnk.rope: rotary position embeddings on flat Float64 lists. The
// frequency and table builders live in rope_tables (shared with programs
// outside the worker); this file binds them, checks that a table can be
// sent in one reply, and rotates [tokens][heads][head_dim] lists by the rows
// of a table.
//
// Sizes answer statuses of the attention family inside the records; a table
// or rotated list that passes them but could not fit a reply is refused as
// result_too_large before it is built. Every size product is overflow-checked
// and a position id is tested against the table rows by division, so no
// index leaves its list.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/reply_text.h"
#include "library/attnk/detail/common.h"
#include "library/attnk/detail/rope_tables.h"
#include "core/rtmath.h"

namespace vorn::lib::attnk {
VORN_RECORD(RopeTable, cos, sin, positions, half_dim, theta, status)
}  // namespace vorn::lib::attnk

namespace vorn::lib::attnk::rope {

using Floats = std::vector<double>;

struct RopeApplied {
  Floats values;
  int64_t tokens = 0, heads = 0, head_dim = 0, status = 0;
};
VORN_RECORD(RopeApplied, values, tokens, heads, head_dim, status)

struct RopeAgreement {
  double theta_mode2 = 0.0, theta_mode1 = 0.0, ratio = 0.0;
  bool agrees = false;
};
VORN_RECORD(RopeAgreement, theta_mode2, theta_mode1, ratio, agrees)

namespace {


bool finite_positive(double x) { return x > 0.0 && !std::isinf(x); }

// Both tables of a checked plan must fit one reply before they are built.
RopeTable fill_for_reply(const RopeFreqs& freqs, int64_t positions, double theta) {
  if (freqs.status == status::ok) {
    // cos and sin at "0.0" a value, positions, half_dim, theta and status.
    const uint64_t table = guard::least_list_text(
        guard::saturating_product(static_cast<uint64_t>(positions), freqs.inv_freq.size()), guard::kLeastFloatText);
    const uint64_t scalars = 3 * guard::kLeastIntText + guard::kLeastFloatText;
    guard::check_result_text(
        guard::least_record_text(9, 6, guard::saturating_sum(guard::saturating_product(2, table), scalars)));
  }
  RopeTable t = rope_table_fill(freqs, positions, theta);
  reply::check_record_reply(t, t.cos, t.sin);
  return t;
}

RopeApplied refused(int64_t code) { return RopeApplied{{}, 0, 0, 0, code}; }

RopeApplied rotate(const Floats& x, const Floats& cos, const Floats& sin, int64_t tokens, int64_t heads,
                   int64_t head_dim, const std::vector<int64_t>& position_ids, bool interleaved, bool inverse) {
  if (tokens < 1 || heads < 1 || head_dim < 1) return refused(status::empty_dimension);
  if (head_dim > kMaxHeadDim || head_dim % 2 != 0) return refused(status::dimension_too_large);
  int64_t rows = 0, n = 0;
  if (__builtin_mul_overflow(tokens, heads, &rows) || __builtin_mul_overflow(rows, head_dim, &n))
    return refused(status::length_mismatch);
  if (position_ids.size() < static_cast<uint64_t>(tokens) || x.size() < static_cast<uint64_t>(n))
    return refused(status::length_mismatch);
  const int64_t half = head_dim / 2;
  // Table rows both lists hold in full.
  const auto table_len = static_cast<int64_t>(cos.size() < sin.size() ? cos.size() : sin.size());
  const int64_t table_rows = table_len / half;
  for (int64_t t = 0; t < tokens; ++t) {
    const int64_t p = position_ids[static_cast<std::size_t>(t)];
    if (p < 0 || p >= table_rows) return refused(status::length_mismatch);
  }
  // The values at "0.0" each and the four counts at one digit each.
  guard::check_result_text(guard::least_record_text(
      11, 5, guard::saturating_sum(guard::least_list_text(static_cast<uint64_t>(n), guard::kLeastFloatText),
                                   4 * guard::kLeastIntText)));
  Floats values(static_cast<std::size_t>(n), 0.0);
  for (int64_t t = 0; t < tokens; ++t) {
    const auto row = static_cast<std::size_t>(position_ids[static_cast<std::size_t>(t)] * half);
    for (int64_t h = 0; h < heads; ++h) {
      const auto base = static_cast<std::size_t>((t * heads + h) * head_dim);
      for (int64_t i = 0; i < half; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const double c = cos[row + ui];
        const double s = inverse ? -sin[row + ui] : sin[row + ui];
        const std::size_t first = interleaved ? base + 2 * ui : base + ui;
        const std::size_t second = interleaved ? first + 1 : first + static_cast<std::size_t>(half);
        const double a = x[first], b = x[second];
        values[first] = rt::fma(c, a, -(s * b));
        values[second] = rt::fma(s, a, c * b);
      }
    }
  }
  RopeApplied r{std::move(values), tokens, heads, head_dim, status::ok};
  reply::check_record_reply(r, r.values);
  return r;
}

}  // namespace

// Effective RoPE base theta for a context-extension mode: mode 0 keeps base_theta, mode 1
// multiplies it by factor once, mode 2 by factor twice (factor^2).
// Returns: the effective theta, or -1.0 for a base_theta (or, in modes 1 and 2, a factor) not
// finite and positive, or an unknown mode: the module's bad-input marker, never a theta (every
// theta is positive), as its tables answer a status and its frequency lists an empty list.
double rope_theta_for(double base_theta, double factor, int64_t mode) {
  if (!finite_positive(base_theta)) return -1.0;
  if (mode == 0) return base_theta;
  if (!finite_positive(factor)) return -1.0;
  if (mode == 1) return base_theta * factor;
  if (mode == 2) return (base_theta * factor) * factor;
  return -1.0;
}

// Tells whether the once- and twice-scaled conventions of `attnk.rope.rope_theta_for` give the same
// theta for a scaling factor written as numerator / denominator: mode 1 is base_theta f, mode 2
// base_theta f^2, and they agree within a relative 1e-9 (so only for f near 1, or a zero
// base_theta). A non-finite base_theta or a non-positive numerator or denominator answers all zeros
// and false.
// Returns: a record: theta_mode2, theta_mode1, ratio (mode 2 over mode 1, that is f; 0 when mode 1
// is 0) and agrees.
RopeAgreement rope_theta_agreement(double base_theta, double denominator, double numerator) {
  if (std::isinf(base_theta) || std::isnan(base_theta) || denominator <= 0.0 || numerator <= 0.0) return {};
  const double f = numerator / denominator;
  const double mode1 = base_theta * f;
  const double mode2 = f * mode1;
  const double ratio = mode1 != 0.0 ? mode2 / mode1 : 0.0;
  const double tolerance = mode1 > 0.0 ? mode1 * 1e-9 : 1e-9;
  return RopeAgreement{mode2, mode1, ratio, std::fabs(mode2 - mode1) <= tolerance};
}

// Cosine and sine tables of plain RoPE for positions 0 .. positions - 1: cell (p, i) at p half_dim
// + i holds cos and sin of p theta^(-2i / head_dim). At most 2^20 positions and 2^24 cells per
// table; a table that could not fit one reply is refused.
// Returns: a record: cos and sin (flat [positions][head_dim/2]), positions, half_dim, theta
// (echoed) and status (360 ok; 361 for head_dim or positions below 1, 366 for an odd head_dim or
// one above 1,024, too many positions or cells, 367 for theta not finite and positive; a refusal
// has empty tables and zero sizes; codes: see the attention status table).
RopeTable rope_table_wire(int64_t head_dim, int64_t positions, double theta) {
  return fill_for_reply(rope_table_freqs(head_dim, positions, theta), positions, theta);
}

// Cosine and sine tables as in `attnk.rope.rope_table` from the Llama-3 scaled frequencies of
// `attnk.rope.rope_inv_freq_llama3`.
// Returns: a record: cos, sin (flat [positions][head_dim/2]), positions, half_dim, theta and status
// (360 ok; 361 or 366 for the sizes, 370 unknown_rope_scaling for invalid scaling parameters or
// theta; codes: see the attention status table).
RopeTable rope_table_llama3_wire(int64_t head_dim, int64_t positions, double theta, double factor,
                                 double low_freq_factor, double high_freq_factor, double old_context) {
  return fill_for_reply(rope_table_llama3_freqs(head_dim, positions, theta, factor, low_freq_factor,
                                                high_freq_factor, old_context),
                        positions, theta);
}

// Cosine and sine tables as in `attnk.rope.rope_table` from the plain frequencies each divided by
// its own factor (freq_factors, one per frequency pair, such as long-context rescaling factors).
// Returns: a record: cos, sin (flat [positions][head_dim/2]), positions, half_dim, theta and status
// (360 ok; 361 or 366 for the sizes, 367 for theta, 364 when freq_factors is not head_dim/2 long,
// 370 for a factor not finite and positive; codes: see the attention status table).
RopeTable rope_table_freq_factors_wire(int64_t head_dim, int64_t positions, double theta,
                                       const Floats& freq_factors) {
  return fill_for_reply(rope_table_freq_factors_freqs(head_dim, positions, theta, freq_factors), positions, theta);
}

// Rotates q or k vectors by RoPE using a cos/sin table (such as one from `attnk.rope.rope_table`):
// x is flat [tokens][heads][head_dim], token t uses table row position_ids[t] (0-based), and each
// pair (a, b) becomes (a cos - b sin, a sin + b cos). With interleaved true the pairs are adjacent
// elements (2i, 2i+1), otherwise the two halves (i, i + head_dim/2, the GPT-NeoX layout).
// Returns: a record: values (the rotated list, same layout), tokens, heads, head_dim and status
// (360 ok; 361 for a size below 1, 366 for an odd head_dim or one above 1,024, 364 length_mismatch
// for a short list or a position id outside the table; codes: see the attention status table).
RopeApplied rope_apply_flat(const Floats& x, const Floats& cos, const Floats& sin, int64_t tokens, int64_t heads,
                            int64_t head_dim, const std::vector<int64_t>& position_ids, bool interleaved) {
  return rotate(x, cos, sin, tokens, heads, head_dim, position_ids, interleaved, false);
}

// Undoes `attnk.rope.rope_apply_flat` with the same table and arguments: the rotation by the
// negated angle, (a cos + b sin, -a sin + b cos).
// Returns: a record: values (the unrotated list, same layout), tokens, heads, head_dim and status,
// as for `attnk.rope.rope_apply_flat`.
RopeApplied rope_apply_inverse_flat(const Floats& x, const Floats& cos, const Floats& sin, int64_t tokens,
                                    int64_t heads, int64_t head_dim, const std::vector<int64_t>& position_ids,
                                    bool interleaved) {
  return rotate(x, cos, sin, tokens, heads, head_dim, position_ids, interleaved, true);
}

const Module& module() {
  static const Module m{"attnk.rope",
                        {
                            fn("rope_theta_for", &rope_theta_for),
                            fn("rope_theta_agreement", &rope_theta_agreement),
                            fn("rope_inv_freq", &rope_inv_freq),
                            fn("rope_inv_freq_llama3", &rope_inv_freq_llama3),
                            fn("rope_table", &rope_table_wire),
                            fn("rope_table_llama3", &rope_table_llama3_wire),
                            fn("rope_table_freq_factors", &rope_table_freq_factors_wire),
                            fn("rope_apply_flat", &rope_apply_flat),
                            fn("rope_apply_inverse_flat", &rope_apply_inverse_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::attnk::rope
