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

Values hamming_window(int64_t length) { return window(length, Window::hamming); }
Values hann_window(int64_t length) { return window(length, Window::hann); }
Values blackman_window(int64_t length) { return window(length, Window::blackman); }

Values apply_window(const Values& x, const Values& w) {
  const std::size_t n = x.size() < w.size() ? x.size() : w.size();
  Values y(n);
  for (std::size_t i = 0; i < n; ++i) y[i] = x[i] * w[i];
  return y;
}

Positions peak_detect(const Values& x, double threshold) {
  Positions peaks;
  for (std::size_t j = 1; j + 1 < x.size(); ++j)
    if (x[j] > x[j - 1] && x[j] > x[j + 1] && x[j] > threshold) peaks.push_back(static_cast<int64_t>(j));
  return peaks;
}

Positions zero_crossings(const Values& x) {
  Positions at;
  for (std::size_t i = 0; i + 1 < x.size(); ++i)
    if ((x[i] >= 0) != (x[i + 1] >= 0)) at.push_back(static_cast<int64_t>(i));
  return at;
}

double spectral_energy(const Values& m) { return numeric::fused_sum_of_squares(m); }

double spectral_centroid(const Values& m, double fs) {
  if (m.empty()) return 0;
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

double spectral_flatness(const Values& m) {
  if (m.empty()) return 0;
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

double signal_power(const Values& x) {
  if (x.empty()) return 0;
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
