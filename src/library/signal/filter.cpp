// Module signal.filter: time-domain filters and measures of a sampled
// signal.
//
// Sums run over ascending indices from 0.0; a product added to a running
// value (sums of squares, the recursions, the trapezoid steps) is one fused
// multiply-add. The smoothing factors are used as given, never clamped.
// moving_average_filter and diff_filter are signal.dsp's moving_average and
// diff.
//
// median_filter gives what sorting every window by stable insertion would,
// without sorting windows: the signal is cut into blocks as long as a
// window, each block sorted once by (value, position) with -0.0 equal to
// +0.0; a window then lies within two neighbouring blocks, whose merged
// order ranks its samples, and a Fenwick tree of the ranks in the window
// finds its order statistic as the window slides.
#include "library/signal/filter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "library/signal/dsp.h"
#include "numeric/sums.h"

namespace vorn::lib::signal::filter {

using Values = std::vector<double>;

namespace {

// A sample in window order: -0.0 is stored as +0.0 (they compare equal),
// ties broken by position as a stable sort leaves them.
struct Key {
  double value;
  int64_t pos;
};

bool key_less(const Key& a, const Key& b) { return a.value < b.value || (a.value == b.value && a.pos < b.pos); }

// Counts of window samples by rank, with the k-th smallest found by descent.
class RankCounts {
 public:
  void reset(int64_t size) {
    size_ = size;
    tree_.assign(static_cast<std::size_t>(size + 1), 0);
    top_ = 1;
    while (top_ * 2 <= size) top_ *= 2;
  }
  void add(int64_t rank, int64_t delta) {
    for (int64_t p = rank + 1; p <= size_; p += p & -p) tree_[static_cast<std::size_t>(p)] += delta;
  }
  // The rank of the (k + 1)-th smallest sample present.
  int64_t kth(int64_t k) const {
    int64_t pos = 0, rem = k + 1;
    for (int64_t step = top_; step > 0; step /= 2) {
      const int64_t next = pos + step;
      if (next <= size_ && tree_[static_cast<std::size_t>(next)] < rem) {
        pos = next;
        rem -= tree_[static_cast<std::size_t>(next)];
      }
    }
    return pos;
  }

 private:
  int64_t size_ = 0, top_ = 1;
  std::vector<int64_t> tree_;
};

Values lowpass(const Values& x, double alpha) {
  if (x.empty()) return {};
  const double keep = 1 - alpha;
  Values y(x.size());
  y[0] = x[0];
  for (std::size_t i = 1; i < x.size(); ++i) y[i] = rt::fma(y[i - 1], keep, alpha * x[i]);
  return y;
}

}  // namespace

// First-order low-pass (exponential smoothing) y[0] = x[0], y[i] = alpha x[i]
// + (1 - alpha) y[i - 1]. alpha is used as given, not clamped (outside [0, 1]
// the filter overshoots or grows). An empty signal answers the empty list.
// Returns: the filtered signal, same length as x.
Values lowpass_ema(const Values& x, double alpha) { return lowpass(x, alpha); }

// First-order high-pass: the signal minus its `signal.filter.lowpass_ema`
// with the same alpha (not clamped), so the first output is 0.0.
// Returns: x[i] - lowpass[i], same length as x.
Values highpass_ema(const Values& x, double alpha) {
  Values y = lowpass(x, alpha);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = x[i] - y[i];
  return y;
}

// Band-pass as the difference of two exponential low-passes: lowpass_ema
// with alpha1 minus lowpass_ema with alpha2 (neither clamped; alpha1 > alpha2
// keeps the band between their corners with a positive sign).
// Returns: the filtered signal, same length as x (the first output 0.0).
Values bandpass(const Values& x, double alpha1, double alpha2) {
  Values y = lowpass(x, alpha1);
  const Values l2 = lowpass(x, alpha2);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = y[i] - l2[i];
  return y;
}

// Running median over a centred window of half-width h = w / 2 (integer
// division, so an even w acts as w + 1), the window cut at both ends. A
// window of an even number of samples (at the ends) takes the upper of its
// two middle values. A w below 1 (a window of no samples) is refused; an
// empty signal answers the empty list.
// Returns: one median per sample, same length as x.
Values median_filter(const Values& x, int64_t w) {
  const auto n = static_cast<int64_t>(x.size());
  if (w < 1) fail("w = " + num::format_int(w) + " must be at least 1: a window holds at least one sample");
  if (n == 0) return {};
  const int64_t h = static_cast<int64_t>(static_cast<uint64_t>(w) / 2 < static_cast<uint64_t>(n)
                                             ? static_cast<uint64_t>(w) / 2
                                             : static_cast<uint64_t>(n));
  const int64_t span = 2 * h + 1 < n ? 2 * h + 1 : n;  // a window never holds more
  guard::check_allocation(static_cast<uint64_t>(n), sizeof(Key));
  std::vector<Key> keys(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const double v = x[static_cast<std::size_t>(i)];
    if (std::isnan(v)) fail("median_filter of a NaN");  // the codec never gives one
    keys[static_cast<std::size_t>(i)] = {v + 0.0, i};
  }
  for (int64_t b0 = 0; b0 < n; b0 += span)
    std::sort(keys.begin() + b0, keys.begin() + (b0 + span < n ? b0 + span : n), key_less);

  Values y(static_cast<std::size_t>(n));
  std::vector<int64_t> order(static_cast<std::size_t>(2 * span)), rank(static_cast<std::size_t>(2 * span));
  RankCounts counts;
  // Group b: the outputs whose window starts in block b; their windows lie
  // in blocks b and b + 1.
  for (int64_t u0 = 0; u0 < n; u0 += span) {
    const int64_t first = u0 == 0 ? 0 : u0 + h;
    if (first > n - 1) break;
    const int64_t mid = u0 + span < n ? u0 + span : n;
    const int64_t u1 = mid + span < n ? mid + span : n;
    const int64_t last = mid - 1 + h < n - 1 ? mid - 1 + h : n - 1;
    // Merged order of the two blocks; on equal values the first block's
    // samples come first, as their positions are smaller.
    int64_t a = u0, c = mid, r = 0;
    while (a < mid || c < u1) {
      const bool take_a =
          c == u1 || (a < mid && !(keys[static_cast<std::size_t>(c)].value < keys[static_cast<std::size_t>(a)].value));
      const Key& k = keys[static_cast<std::size_t>(take_a ? a++ : c++)];
      order[static_cast<std::size_t>(r)] = k.pos;
      rank[static_cast<std::size_t>(k.pos - u0)] = r;
      ++r;
    }
    counts.reset(u1 - u0);
    int64_t lo = first - h > 0 ? first - h : 0, hi = lo - 1;
    for (int64_t i = first; i <= last; ++i) {
      const int64_t nlo = i - h > 0 ? i - h : 0, nhi = i + h < n - 1 ? i + h : n - 1;
      while (hi < nhi) counts.add(rank[static_cast<std::size_t>(++hi - u0)], 1);
      while (lo < nlo) counts.add(rank[static_cast<std::size_t>(lo++ - u0)], -1);
      const int64_t pick = counts.kth((hi - lo + 1) / 2);
      y[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(order[static_cast<std::size_t>(pick)])];
    }
  }
  return y;
}

// Savitzky-Golay smoothing with a 5-point quadratic fit, weights (-3, 12, 17,
// 12, -3) / 35. The first and last two samples are passed through unchanged
// (all of a signal shorter than 5).
// Returns: the smoothed signal, same length as x.
Values savitzky_golay_3(const Values& x) {
  Values y = x;
  for (std::size_t i = 2; i + 2 < x.size(); ++i) {
    double s = rt::fma(-3.0, x[i - 2], 12.0 * x[i - 1]);
    s = rt::fma(17.0, x[i], s);
    s = rt::fma(12.0, x[i + 1], s);
    s = rt::fma(-3.0, x[i + 2], s);
    y[i] = s / 35.0;
  }
  return y;
}

// First-order recursive filter y[0] = gain x[0], y[i] = feedback y[i - 1] +
// gain x[i], coefficients used as given (|feedback| >= 1 is not stable). An
// empty signal answers the empty list.
// Returns: the filtered signal, same length as x.
Values iir_filter_1st(const Values& x, double feedback, double gain) {
  if (x.empty()) return {};
  Values y(x.size());
  y[0] = gain * x[0];
  for (std::size_t i = 1; i < x.size(); ++i) y[i] = rt::fma(y[i - 1], feedback, gain * x[i]);
  return y;
}

// Running integral by the trapezoid rule with sample spacing dt (default
// 1.0): y[0] = 0.0, y[i] = y[i - 1] + dt (x[i - 1] + x[i]) / 2. An empty
// signal answers the empty list.
// Returns: the cumulative integral at each sample, same length as x.
Values integrate_filter(const Values& x, double dt) {
  if (x.empty()) return {};
  Values y(x.size());
  y[0] = 0.0;
  for (std::size_t i = 1; i < x.size(); ++i) y[i] = rt::fma((x[i - 1] + x[i]) * 0.5, dt, y[i - 1]);
  return y;
}

// Signal-to-noise ratio in decibels, 10 log10 of the sum of squares of the
// signal over the sum of squares of the noise. The sums are not divided by
// the lengths, so signal and noise should be of equal length. Empty or
// all-zero noise (an infinite ratio) and an empty or all-zero signal (minus
// infinity in dB) are refused (the generic failure), not answered as 1e30 or
// -1e30.
// Returns: the ratio in dB.
double snr(const Values& s, const Values& v) {
  const double ps = numeric::fused_sum_of_squares(s);
  if (v.empty()) fail("no noise: v is empty, so the ratio is infinite");
  const double pn = numeric::fused_sum_of_squares(v);
  if (pn == 0) {
    fail("no noise: the " + std::to_string(v.size()) + " values of v square-sum to 0, so the ratio is infinite");
  }
  const double r = ps / pn;
  if (r <= 0) {
    if (ps == 0) {
      fail(s.empty() ? std::string("no signal: s is empty, so the ratio is minus infinity in dB")
                     : "no signal: the " + std::to_string(s.size()) +
                           " values of s square-sum to 0, so the ratio is minus infinity in dB");
    }
    fail("the power of s, " + num::format_float64(ps) + ", over that of v, " + num::format_float64(pn) +
         ", underflows to 0");
  }
  return 10 * rt::ln(r) / rt::kLn10Exact;
}

// Root mean square of the signal, sqrt(sum of x^2 / n). An empty signal,
// a mean of no samples, is refused.
// Returns: the RMS value, in the signal's units.
double rms(const Values& x) {
  if (x.empty()) fail("x is empty: no samples to average");
  return std::sqrt(numeric::fused_sum_of_squares(x) / static_cast<double>(x.size()));
}

const Module& module() {
  static const Module m{"signal.filter",
                        {
                            fn("lowpass_ema", &lowpass_ema),
                            fn("highpass_ema", &highpass_ema),
                            fn("bandpass", &bandpass),
                            fn("median_filter", &median_filter),
                            fn("savitzky_golay_3", &savitzky_golay_3),
                            fn("moving_average_filter", &dsp::moving_average),
                            fn("iir_filter_1st", &iir_filter_1st),
                            fn("diff_filter", &dsp::diff),
                            fn("integrate_filter", &integrate_filter, 1.0),
                            fn("snr", &snr),
                            fn("rms", &rms),
                        }};
  return m;
}

}  // namespace vorn::lib::signal::filter
