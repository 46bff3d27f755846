// Module signal.dsp: elementary operations on a sampled signal.
//
// Every sum runs over ascending indices from 0.0, and a product added to a
// running sum is one fused multiply-add. The long sums (moving means,
// convolution, autocorrelation) are computed for a block of outputs at once,
// one accumulator per output, each taking its terms in exactly the order a
// one-output loop would: the bits are those of the direct sums.
//
// Sizes the request chooses (the largest lag, the window and kernel lengths)
// are bounded before anything is allocated or looped over, and their
// multiply-adds are charged to the call's budget up front.
#include "library/signal/dsp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/convolution.h"
#include "numeric/rolling.h"

namespace vorn::lib::signal::dsp {

using Values = std::vector<double>;
using Positions = std::vector<int64_t>;

namespace {

constexpr int64_t kBlock = 32;

// Steps of a x b window or lag terms: the blocked lanes take ~0.2 ns a term
// (measured on 2,000,000 values; one step each would refuse calls answered
// in under 2 s), so a term is half a step.
uint64_t lane_steps(uint64_t a, uint64_t b) { return guard::saturating_product(a, b) / 2; }

// Outputs i0 .. i0 + count - 1 of the centred mean: sum of x[lo_i .. hi_i].
// Every lane takes x[p] for the p of its window, in ascending p; other lanes
// add +0.0, which changes nothing since a sum started at +0.0 is never -0.0.
__attribute__((target_clones("avx2", "default"))) void window_sums(const double* x, int64_t n, int64_t h,
                                                                    int64_t i0, int64_t count, double* out) {
  int64_t lo[kBlock], hi[kBlock];
  double acc[kBlock];
  for (int64_t l = 0; l < kBlock; ++l) {
    const int64_t i = i0 + (l < count ? l : count - 1);
    lo[l] = i - h < 0 ? 0 : i - h;
    hi[l] = i + h > n - 1 ? n - 1 : i + h;
    acc[l] = 0.0;
  }
  for (int64_t p = lo[0]; p <= hi[kBlock - 1]; ++p) {
    const double v = x[p];
    for (int64_t l = 0; l < kBlock; ++l) acc[l] += (p >= lo[l] && p <= hi[l]) ? v : 0.0;
  }
  for (int64_t l = 0; l < count; ++l) out[l] = acc[l] / static_cast<double>(hi[l] - lo[l] + 1);
}

// Lag sums of lags tau0 .. tau0 + kBlock - 1 over the deviations d (padded
// with kBlock zeros): lane l sums d[i] * d[i + tau] for i <= last[l].
__attribute__((target_clones("fma", "default"))) void lag_sums(const double* d, int64_t tau0, const int64_t* last,
                                                                double* acc) {
  const int64_t common = last[kBlock - 1];
  for (int64_t i = 0; i <= common; ++i) {
    const double di = d[i];
    const double* ds = d + i + tau0;
    for (int64_t l = 0; l < kBlock; ++l) acc[l] = std::fma(di, ds[l], acc[l]);
  }
  for (int64_t i = common + 1; i <= last[0]; ++i) {
    const double di = d[i];
    const double* ds = d + i + tau0;
    for (int64_t l = 0; l < kBlock; ++l) {
      const double v = std::fma(di, ds[l], acc[l]);
      acc[l] = i <= last[l] ? v : acc[l];
    }
  }
}

}  // namespace

// Centred moving average: output i is the mean of x[i - h .. i + h] with
// h = min(w, len(x)) / 2 (integer division, so an even w acts as w + 1),
// the window cut at both ends and the mean taken over the samples it holds.
// A w below 1 (a window of no samples) is refused; an empty signal answers
// the empty list.
// Returns: one mean per sample, same length as x.
Values moving_average(const Values& x, int64_t w) {
  const auto n = static_cast<int64_t>(x.size());
  if (w < 1) fail("w = " + num::format_int(w) + " must be at least 1: a window holds at least one sample");
  if (n == 0) return {};
  const int64_t h = (w < n ? w : n) / 2;
  guard::charge(lane_steps(static_cast<uint64_t>(n), static_cast<uint64_t>(2 * h + 1)));
  Values y(static_cast<std::size_t>(n));
  for (int64_t i0 = 0; i0 < n; i0 += kBlock)
    window_sums(x.data(), n, h, i0, n - i0 < kBlock ? n - i0 : kBlock, y.data() + i0);
  return y;
}

// Exponential moving average y[0] = x[0], y[i] = alpha x[i] + (1 - alpha)
// y[i - 1], with alpha clamped to [0, 1]. An empty signal answers the empty
// list.
// Returns: the smoothed signal, same length as x.
Values exponential_moving_average(const Values& x, double alpha) {
  if (x.empty()) return {};
  const double a = alpha < 0 ? 0.0 : alpha > 1 ? 1.0 : alpha;
  const double keep = 1 - a;
  Values y(x.size());
  y[0] = x[0];
  for (std::size_t i = 1; i < x.size(); ++i) y[i] = rt::fma(x[i], a, keep * y[i - 1]);
  return y;
}

// First differences x[i + 1] - x[i]. Fewer than 2 samples answer the empty list.
// Returns: len(x) - 1 differences in order.
Values diff(const Values& x) { return numeric::series_difference(x, 1); }

// Running sums of the signal from 0.0, in index order.
// Returns: the prefix sums, same length as x (empty for empty x).
Values cumsum(const Values& x) {
  Values y(x.size());
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = s += x[i];
  return y;
}

// Full discrete convolution of x with kernel k: every partial overlap is
// kept, none trimmed. Either list empty answers the empty list.
// Returns: len(x) + len(k) - 1 values, y[n] = sum of x[i] k[n - i].
Values convolve(const Values& x, const Values& k) {
  if (x.empty() || k.empty()) return {};
  const auto n = static_cast<int64_t>(x.size()), m = static_cast<int64_t>(k.size());
  guard::check_result_floats(static_cast<uint64_t>(n + m - 1));
  guard::check_allocation(numeric::convolution_scratch(x.size(), k.size()), sizeof(double));
  guard::charge(static_cast<uint64_t>(n), static_cast<uint64_t>(m) * guard::kOp);
  return numeric::full_convolution(x.data(), x.size(), k.data(), k.size());
}

// Sample autocorrelation at lags 0..max_lag: the sum over i of (x[i] - mean)
// (x[i + lag] - mean) divided by the lag-0 sum (the biased estimate, no
// per-lag rescaling), so lag 0 is 1.0. Lags past len(x) - 1 are dropped; a
// constant signal (sum of squares below 1e-15) answers max_lag + 1 values of
// 1.0. An empty signal or max_lag < 0 answers the empty list.
// Returns: the correlations in lag order, min(max_lag + 1, len(x)) of them (max_lag + 1 for a constant signal).
Values autocorrelation(const Values& x, int64_t max_lag) {
  if (x.empty() || max_lag < 0) return {};
  const auto n = static_cast<int64_t>(x.size());
  double sum = 0.0;
  for (double v : x) sum += v;
  const double mu = sum / static_cast<double>(n);
  double s = 0.0;
  for (double v : x) s = rt::fma(v - mu, v - mu, s);
  const uint64_t lags = static_cast<uint64_t>(max_lag) + 1;
  if (s < 1e-15) {
    guard::check_result_floats(lags);
    guard::check_allocation(lags, sizeof(double));
    return Values(static_cast<std::size_t>(lags), 1.0);
  }
  const int64_t count = lags < static_cast<uint64_t>(n) ? static_cast<int64_t>(lags) : n;
  guard::charge(lane_steps(static_cast<uint64_t>(n), static_cast<uint64_t>(count)));
  Values d(static_cast<std::size_t>(n + 2 * kBlock), 0.0);
  for (int64_t i = 0; i < n; ++i) d[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)] - mu;
  Values r(static_cast<std::size_t>(count));
  int64_t last[kBlock];
  double acc[kBlock];
  for (int64_t tau0 = 0; tau0 < count; tau0 += kBlock) {
    const int64_t lanes = count - tau0 < kBlock ? count - tau0 : kBlock;
    for (int64_t l = 0; l < kBlock; ++l) {
      last[l] = l < lanes ? n - 1 - (tau0 + l) : last[l - 1];
      acc[l] = 0.0;
    }
    lag_sums(d.data(), tau0, last, acc);
    for (int64_t l = 0; l < lanes; ++l) r[static_cast<std::size_t>(tau0 + l)] = acc[l] / s;
  }
  return r;
}

// Removes the least-squares straight line over sample index 0, 1, 2, ...
// from the signal (for one sample, or a degenerate fit, the mean). An empty
// signal answers the empty list.
// Returns: the residuals x[i] - (a + b i), same length as x.
Values detrend_linear(const Values& x) {
  const std::size_t n = x.size();
  if (n == 0) return {};
  double st = 0.0, sx = 0.0, stt = 0.0, stx = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    st += t;
    sx += x[i];
    stt = rt::fma(t, t, stt);
    stx = rt::fma(t, x[i], stx);
  }
  const double nd = static_cast<double>(n);
  const double dd = nd * stt - st * st;
  double b = 0.0, c = sx;
  if (std::fabs(dd) > 1e-15) {
    b = (nd * stx - st * sx) / dd;
    c = sx - b * st;
  }
  const double a = c / nd;
  Values y(n);
  for (std::size_t i = 0; i < n; ++i) y[i] = x[i] - rt::fma(b, static_cast<double>(i), a);
  return y;
}

// Rescales the signal linearly so its minimum maps to -1.0 and its maximum to
// 1.0. A signal whose range is below 1e-15 answers zeros; an empty one the
// empty list.
// Returns: the rescaled signal, same length as x.
Values normalize_signal(const Values& x) {
  if (x.empty()) return {};
  double lo = x[0], hi = x[0];
  for (double v : x) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  const double r = hi - lo;
  if (r < 1e-15) return Values(x.size(), 0.0);
  Values y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d = x[i] - lo;
    y[i] = (d + d) / r + -1.0;
  }
  return y;
}

// Counts zero crossings between neighbouring samples: a strict change of sign,
// or a step from a non-zero sample to exactly 0.0 (so touching zero counts
// once; steps away from zero do not).
// Returns: the number of crossings (0 for fewer than 2 samples).
int64_t zero_crossings(const Values& x) {
  int64_t count = 0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const double a = x[i], b = x[i + 1];
    if ((a > 0 && b < 0) || (a < 0 && b > 0) || (a != 0 && b == 0)) ++count;
  }
  return count;
}

// Finds strict local maxima: samples greater than both neighbours and at
// least threshold. The first and last samples, and flat tops of two or more
// equal samples, are never peaks.
// Returns: the peaks' 0-based indices, ascending.
Positions peak_detect(const Values& x, double threshold) {
  Positions peaks;
  for (std::size_t j = 1; j + 1 < x.size(); ++j)
    if (x[j] > x[j - 1] && x[j] > x[j + 1] && x[j] >= threshold) peaks.push_back(static_cast<int64_t>(j));
  return peaks;
}

const Module& module() {
  static const Module m{"signal.dsp",
                        {
                            fn("moving_average", &moving_average),
                            fn("exponential_moving_average", &exponential_moving_average),
                            fn("diff", &diff),
                            fn("cumsum", &cumsum),
                            fn("convolve", &convolve),
                            fn("autocorrelation", &autocorrelation),
                            fn("detrend_linear", &detrend_linear),
                            fn("normalize_signal", &normalize_signal),
                            fn("zero_crossings", &zero_crossings),
                            fn("peak_detect", &peak_detect),
                        }};
  return m;
}

}  // namespace vorn::lib::signal::dsp
