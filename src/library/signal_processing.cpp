// Module signal_processing: the symmetric Hamming, Hann and Blackman
// windows, windowing, peaks and sign changes, and measures of a signal and
// of a magnitude spectrum.
//
// Sums run over ascending indices from 0.0, a product added to a running
// sum as one fused multiply-add. The windows use the C library's cos; the
// flatness uses the runtime's ln and exp. peak_detect and zero_crossings
// follow their own rules here (a peak strictly above the threshold; the
// positions where the class x >= 0 changes), not signal.dsp's.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "numeric/sums.h"

namespace vorn::lib::signal_processing {

using Values = std::vector<double>;
using Positions = std::vector<int64_t>;

namespace {

enum class Window { hamming, hann, blackman };

Values window(int64_t length, Window kind) {
  if (length <= 0) return {};
  const auto n = static_cast<uint64_t>(length);
  guard::check_result_floats(n);
  guard::check_allocation(n, sizeof(double));
  if (n == 1) return {1.0};
  Values w(n);
  const double denom = static_cast<double>(n - 1);
  for (uint64_t k = 0; k < n; ++k) {
    const double kd = static_cast<double>(k);
    const double c = std::cos(kd * 6.283185307179586 / denom);
    switch (kind) {
      case Window::hamming:
        w[k] = rt::fma(c, -0.46, 0.54);
        break;
      case Window::hann:
        w[k] = (1 - c) * 0.5;
        break;
      case Window::blackman:
        w[k] = rt::fma(std::cos(kd * 12.566370614359172 / denom), 0.08, rt::fma(c, -0.5, 0.42));
        break;
    }
  }
  return w;
}

}  // namespace

// The symmetric Hamming window of the given length, w[k] = 0.54 - 0.46 cos(2 pi k / (N - 1)).
// Length 1 answers [1.0]; length <= 0 answers []; a length past the reply limits is refused (the
// generic failure).
// Returns: the N window coefficients.
Values hamming_window(int64_t length) { return window(length, Window::hamming); }
// The symmetric Hann window of the given length, w[k] = (1 - cos(2 pi k / (N - 1))) / 2 (zero at
// both ends). Length 1 answers [1.0]; length <= 0 answers []; a length past the reply limits is
// refused (the generic failure).
// Returns: the N window coefficients.
Values hann_window(int64_t length) { return window(length, Window::hann); }
// The symmetric Blackman window of the given length, w[k] = 0.42 - 0.5 cos(2 pi k / (N - 1)) + 0.08
// cos(4 pi k / (N - 1)). Length 1 answers [1.0]; length <= 0 answers []; a length past the reply
// limits is refused (the generic failure).
// Returns: the N window coefficients.
Values blackman_window(int64_t length) { return window(length, Window::blackman); }

// Multiplies a signal by a window element by element, over the shorter of the two lengths.
// Returns: x[i] * w[i] for i below min(len x, len w).
Values apply_window(const Values& x, const Values& w) {
  const std::size_t n = x.size() < w.size() ? x.size() : w.size();
  Values y(n);
  for (std::size_t i = 0; i < n; ++i) y[i] = x[i] * w[i];
  return y;
}

// The local maxima of a signal strictly above a threshold: interior positions j with x[j] > x[j -
// 1], x[j] > x[j + 1] and x[j] > threshold (end points and flat tops are never peaks).
// Returns: the 0-based peak positions, ascending.
Positions peak_detect(const Values& x, double threshold) {
  Positions peaks;
  for (std::size_t j = 1; j + 1 < x.size(); ++j)
    if (x[j] > x[j - 1] && x[j] > x[j + 1] && x[j] > threshold) peaks.push_back(static_cast<int64_t>(j));
  return peaks;
}

// The positions where the signal changes between negative and non-negative (x >= 0 is one class, so
// 0 counts as positive): i is listed when x[i] and x[i + 1] lie in different classes.
// Returns: the 0-based indices i of the first sample of each crossing, ascending.
Positions zero_crossings(const Values& x) {
  Positions at;
  for (std::size_t i = 0; i + 1 < x.size(); ++i)
    if ((x[i] >= 0) != (x[i + 1] >= 0)) at.push_back(static_cast<int64_t>(i));
  return at;
}

// The energy of a magnitude spectrum (or any signal), the sum of its squared values. An empty list
// answers 0.0.
// Returns: sum m_i^2.
double spectral_energy(const Values& m) { return numeric::fused_sum_of_squares(m); }

// The spectral centroid of a magnitude spectrum of n bins covering 0 .. fs/2: bin i sits at i * fs
// / (2n) and the centroid is the |m|-weighted mean frequency. All-zero magnitudes answer 0.0; an
// empty list (no bins) is refused (the generic failure).
// Returns: the centroid frequency, in fs's unit (Hz).
double spectral_centroid(const Values& m, double fs) {
  if (m.empty()) fail("m is empty: a spectrum of no bins has no centroid");
  const double n = static_cast<double>(m.size());
  const double bin = fs / (n + n);
  double a = 0.0, w = 0.0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    const double v = std::fabs(m[i]);
    a += v;
    w = rt::fma(v, bin * static_cast<double>(i), w);
  }
  return a == 0 ? 0.0 : w / a;
}

// The spectral flatness (Wiener entropy) of a magnitude spectrum, geometric mean / arithmetic mean
// of |m| with each magnitude floored at 1e-20, clamped to [0, 1]. An empty list (means of no bins)
// is refused (the generic failure).
// Returns: the flatness, 1.0 for a flat spectrum, near 0 for a tonal one.
double spectral_flatness(const Values& m) {
  if (m.empty()) fail("m is empty: a spectrum of no bins has no flatness");
  double logs = 0.0, sum = 0.0;
  for (double x : m) {
    const double v = rt::max(std::fabs(x), 1e-20);
    logs += rt::ln(v);
    sum += v;
  }
  const double n = static_cast<double>(m.size());
  double r = rt::exp(logs / n) / (sum / n);
  if (r > 1) r = 1;
  if (r < 0) r = 0;
  return r;
}

// The mean power of a signal, the mean of its squared samples. An empty list (a mean of no
// samples) is refused (the generic failure).
// Returns: sum x_i^2 / n.
double signal_power(const Values& x) {
  if (x.empty()) fail("x is empty: no samples to average");
  return numeric::fused_sum_of_squares(x) / static_cast<double>(x.size());
}

const Module& module() {
  static const Module m{"signal_processing",
                        {
                            fn("hamming_window", &hamming_window),
                            fn("hann_window", &hann_window),
                            fn("blackman_window", &blackman_window),
                            fn("apply_window", &apply_window),
                            fn("peak_detect", &peak_detect),
                            fn("zero_crossings", &zero_crossings),
                            fn("spectral_energy", &spectral_energy),
                            fn("spectral_centroid", &spectral_centroid),
                            fn("spectral_flatness", &spectral_flatness),
                            fn("signal_power", &signal_power),
                        }};
  return m;
}

}  // namespace vorn::lib::signal_processing
