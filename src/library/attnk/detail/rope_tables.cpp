/*
 * Computes rotary inverse frequencies and expands them into cosine and sine tables. The
 * `rope_inv_freq` calls refuse bad arguments through `fail`, while the `rope_table` calls carry a
 * status code back in the record. Both routes share `plain_freqs` and `llama3_scale`, which check
 * nothing, so validation has to come first. A table is made in two stages: a `*_freqs` function
 * checks the sizes and parameters and yields a `RopeFreqs`, then `rope_table_fill` allocates and
 * fills the cells, or passes the refusal on.
 */
#include "library/attnk/detail/rope_tables.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "library/attnk/detail/common.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::attnk {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// NaN fails x > 0.0, so infinity is the only other value that needs a test.
bool finite_positive(double x) { return x > 0.0 && !std::isinf(x); }

bool head_dim_valid(int64_t head_dim) { return head_dim >= 1 && head_dim <= kMaxHeadDim && head_dim % 2 == 0; }

// 361 / 366 of the table sizes, 0 when they pass.
int64_t size_status(int64_t head_dim, int64_t positions) {
  if (head_dim < 1 || positions < 1) return status::empty_dimension;
  if (head_dim > kMaxHeadDim || positions > kMaxSeq || head_dim % 2 != 0) return status::dimension_too_large;
  // 0 rather than status::ok (360): callers use the result directly as a condition, so every
  // nonzero value is a refusal.
  return 0;
}

// Needs positions of 1 or more, which size_status establishes beforehand. Dividing the limit
// avoids forming the product: with 2^20 positions the quotient is 16, so head_dim 32 fits and 34
// (17 pairs) does not.
bool cells_fit(int64_t head_dim, int64_t positions) { return head_dim / 2 <= kRopeMaxCells / positions; }

// The comparisons are false for NaN, and low > 0 with low < high already makes high positive, so
// high only needs its finiteness tested.
bool llama3_valid(double theta, double factor, double low, double high, double old) {
  return finite_positive(old) && low < high && finite_positive(theta) && finite_positive(factor) &&
         finite_positive(low) && !std::isinf(high) && !std::isnan(high);
}

// Expects a valid even head_dim and a checked theta. For head_dim 4 and theta 10000 the exponents
// are 0 and -0.5, giving 1 and 0.01; the first frequency is 1 whatever theta is.
std::vector<double> plain_freqs(int64_t head_dim, double theta) {
  const int64_t half = head_dim / 2;
  std::vector<double> f(static_cast<std::size_t>(half));
  const auto d = static_cast<double>(head_dim);
  for (int64_t i = 0; i < half; ++i)
    f[static_cast<std::size_t>(i)] = std::pow(theta, (static_cast<double>(i) * -2.0) / d);
  return f;
}

// Rescales in place. With old 8192, low 1 and high 4 the limits are wavelengths 2048 and 8192; a
// wavelength of 4096 gives s = (2 - 1) / 3 = 1/3, so with factor 8 the result is f/3 + (2f/3)/8 =
// 5f/12.
void llama3_scale(std::vector<double>& freqs, double factor, double low, double high, double old) {
  const double high_wavelen = old / high;
  const double low_wavelen = old / low;
  for (double& f : freqs) {
    const double wavelen = kTwoPi / f;
    if (high_wavelen > wavelen) continue;
    if (wavelen > low_wavelen) {
      f = f / factor;
      continue;
    }
    // s runs from 1 at the short limit, where f is kept, down to 0 at the long one, where it
    // becomes f / factor, so the three cases join without a jump. low < high keeps the divisor
    // above zero.
    const double s = (old / wavelen - low) / (high - low);
    f = rt::fma(f, s, (f * (1.0 - s)) / factor);
  }
}

RopeFreqs refused(int64_t code) { return RopeFreqs{{}, code}; }

// The library calls' refusals of a frequency list's arguments.
void require_head_dim(int64_t head_dim) {
  if (!head_dim_valid(head_dim)) {
    fail("head_dim must be an even number from 2 to 1024, got " + num::format_int(head_dim));
  }
}

void require_finite_positive(const char* name, double v) {
  if (!finite_positive(v)) fail(std::string(name) + " must be finite and positive, got " + num::format_float64(v));
}

}  // namespace

// Plain RoPE inverse frequencies theta^(-2i / head_dim) for i = 0 .. head_dim/2 - 1. head_dim must
// be even and 1..1,024, theta finite and above 0; otherwise the call is refused.
// Returns: head_dim/2 frequencies in radians per position, highest first.
std::vector<double> rope_inv_freq(int64_t head_dim, double theta) {
  require_head_dim(head_dim);
  require_finite_positive("theta", theta);
  return plain_freqs(head_dim, theta);
}

// Llama-3 scaled RoPE inverse frequencies: each plain frequency f of `attnk.rope.rope_inv_freq`
// with wavelength 2 pi / f is kept when shorter than old_context / high_freq_factor, divided by
// factor when longer than old_context / low_freq_factor, and blended smoothly in between. Needs an
// even head_dim in 1..1,024, theta, factor, low_freq_factor and old_context finite and above 0 and
// low_freq_factor < high_freq_factor (finite); otherwise the call is refused.
// Returns: head_dim/2 scaled frequencies, in the order of the plain ones.
std::vector<double> rope_inv_freq_llama3(int64_t head_dim, double theta, double factor, double low_freq_factor,
                                         double high_freq_factor, double old_context) {
  require_head_dim(head_dim);
  require_finite_positive("theta", theta);
  require_finite_positive("factor", factor);
  require_finite_positive("low_freq_factor", low_freq_factor);
  require_finite_positive("old_context", old_context);
  // Written as a negated comparison so that a NaN high_freq_factor is refused too.
  if (!(low_freq_factor < high_freq_factor) || std::isinf(high_freq_factor)) {
    fail("low_freq_factor = " + num::format_float64(low_freq_factor) + " must be below high_freq_factor = " +
         num::format_float64(high_freq_factor) + ", a finite value");
  }
  std::vector<double> f = plain_freqs(head_dim, theta);
  llama3_scale(f, factor, low_freq_factor, high_freq_factor, old_context);
  return f;
}

RopeFreqs rope_table_freqs(int64_t head_dim, int64_t positions, double theta) {
  // Must precede cells_fit, which divides by positions.
  if (const int64_t code = size_status(head_dim, positions)) return refused(code);
  if (!finite_positive(theta)) return refused(status::non_finite_scalar);
  if (!cells_fit(head_dim, positions)) return refused(status::dimension_too_large);
  return RopeFreqs{plain_freqs(head_dim, theta), status::ok};
}

RopeFreqs rope_table_llama3_freqs(int64_t head_dim, int64_t positions, double theta, double factor,
                                  double low_freq_factor, double high_freq_factor, double old_context) {
  if (const int64_t code = size_status(head_dim, positions)) return refused(code);
  if (!llama3_valid(theta, factor, low_freq_factor, high_freq_factor, old_context))
    return refused(status::unknown_rope_scaling);
  if (!cells_fit(head_dim, positions)) return refused(status::dimension_too_large);
  RopeFreqs r{plain_freqs(head_dim, theta), status::ok};
  llama3_scale(r.inv_freq, factor, low_freq_factor, high_freq_factor, old_context);
  return r;
}

RopeFreqs rope_table_freq_factors_freqs(int64_t head_dim, int64_t positions, double theta,
                                        const std::vector<double>& freq_factors) {
  if (const int64_t code = size_status(head_dim, positions)) return refused(code);
  if (!finite_positive(theta)) return refused(status::non_finite_scalar);
  // The loop below indexes freq_factors by pair, so the lengths must match before it starts.
  if (freq_factors.size() != static_cast<std::size_t>(head_dim / 2)) return refused(status::length_mismatch);
  if (!cells_fit(head_dim, positions)) return refused(status::dimension_too_large);
  RopeFreqs r{plain_freqs(head_dim, theta), status::ok};
  for (std::size_t i = 0; i < r.inv_freq.size(); ++i) {
    // A bad factor may turn up after earlier entries were divided; the partly scaled list is
    // dropped and an empty one returned.
    if (!finite_positive(freq_factors[i])) return refused(status::unknown_rope_scaling);
    r.inv_freq[i] = r.inv_freq[i] / freq_factors[i];
  }
  return r;
}

// Does not check positions itself: pass the same value the frequencies were checked with, since
// the cell limit was tested for that count.
RopeTable rope_table_fill(const RopeFreqs& freqs, int64_t positions, double theta) {
  RopeTable t;
  t.theta = theta;
  t.status = freqs.status;
  // theta and status are already set here, so a refusal keeps both while the sizes stay 0 and the
  // lists empty.
  if (freqs.status != status::ok) return t;
  const std::size_t half = freqs.inv_freq.size();
  const auto rows = static_cast<std::size_t>(positions);
  // Within the 2^24 cell limit each of the two lists takes at most 128 MiB.
  t.cos.resize(rows * half);
  t.sin.resize(rows * half);
  for (std::size_t p = 0; p < rows; ++p) {
    const auto pos = static_cast<double>(p);
    for (std::size_t i = 0; i < half; ++i) {
      // Each angle is a fresh product, not a running sum, so rounding error does not build up
      // along the positions.
      const double angle = pos * freqs.inv_freq[i];
      // Row by position: with half = 2, position 3 and pair 1 land in cell 3 * 2 + 1 = 7.
      t.cos[p * half + i] = std::cos(angle);
      t.sin[p * half + i] = std::sin(angle);
    }
  }
  t.positions = positions;
  t.half_dim = static_cast<int64_t>(half);
  return t;
}

RopeTable rope_table(int64_t head_dim, int64_t positions, double theta) {
  return rope_table_fill(rope_table_freqs(head_dim, positions, theta), positions, theta);
}

RopeTable rope_table_llama3(int64_t head_dim, int64_t positions, double theta, double factor,
                            double low_freq_factor, double high_freq_factor, double old_context) {
  // theta goes in twice, once to derive the frequencies and once to be recorded; the table keeps
  // this base value, not the scaling parameters.
  return rope_table_fill(rope_table_llama3_freqs(head_dim, positions, theta, factor, low_freq_factor,
                                                 high_freq_factor, old_context),
                         positions, theta);
}

RopeTable rope_table_freq_factors(int64_t head_dim, int64_t positions, double theta,
                                  const std::vector<double>& freq_factors) {
  return rope_table_fill(rope_table_freq_factors_freqs(head_dim, positions, theta, freq_factors), positions, theta);
}

}  // namespace vorn::lib::attnk
