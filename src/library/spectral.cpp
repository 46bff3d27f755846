// Module spectral: one-sided power spectra of a real signal, bin-by-bin
// comparison of two signals, and single-number features of a given power
// spectrum.
//
// The spectra come from the mixed-radix FFT of numeric/dft.h (any length,
// O(N log N)). There is no window, no averaging and no factor 2 on the inner
// bins; the sample rate only divides.
//
// A signal of N samples has K = N/2 + 1 bins. The whole call is charged its
// transforms' N log N steps before anything is computed; a spectrum whose
// reply could not fit is refused.
//
// The feature functions take a power list and the bins' frequencies as
// parallel lists; lists of different lengths are refused, and so is a
// feature that has no value (no bins, no power).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/dft.h"

namespace vorn::lib::spectral {

using Vec = std::vector<double>;

namespace {

// Parallel lists (two signals, or powers and their frequencies) must pair up.
void require_same_length(const std::vector<double>& a, const std::vector<double>& b, const char* names) {
  if (a.size() != b.size())
    fail(std::string(names) + " must have the same length, got " + std::to_string(a.size()) + " and " +
         std::to_string(b.size()));
}

void require_bins(const std::vector<double>& p) {
  if (p.empty()) fail("powers p must not be empty");
}

// The powers a feature of total power `total` reads. A total not above 0
// leaves nothing to weight or normalise by and is refused. Below 1e-30 the
// powers are scaled (into `rescaled`) by the power of two at or above their
// largest magnitude: each feature is a ratio to the total, so the scale
// cancels, and powers near the bottom of the double range keep their digits.
const Vec& powers_over(const Vec& p, double total, Vec& rescaled) {
  if (total <= 0) fail("the powers p must sum to more than 0, got " + num::format_float64(total));
  if (!(total < 1e-30)) return p;
  double largest = 0.0;
  for (double x : p) largest = std::fmax(largest, std::fabs(x));
  int k = 0;
  std::frexp(largest, &k);
  rescaled.resize(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) rescaled[i] = std::ldexp(p[i], -k);
  return rescaled;
}

struct Spectrum {
  Vec re, im;
};

// Refuses K bins whose reply could not fit or that could not be held,
// then charges before any work the `transforms` transforms of n samples.
void check_transforms(std::size_t n, uint64_t transforms) {
  const uint64_t bins = n / 2 + 1;
  guard::check_result_at_least(bins, 4);
  guard::check_allocation(guard::saturating_product(bins, transforms + 1), 2 * sizeof(double));
  guard::check_allocation(numeric::real_transform_scratch(n), sizeof(double));
  guard::charge(numeric::real_transform_work(n), transforms, guard::kOp);
}

Spectrum dft(const Vec& x) {
  const std::size_t bins = x.size() / 2 + 1;
  Spectrum s;
  s.re.resize(bins);
  s.im.resize(bins);
  numeric::real_transform(x.data(), x.size(), s.re.data(), s.im.data());
  return s;
}

Vec power_of(const Spectrum& s, std::size_t n, double fs) {
  const double d = static_cast<double>(n) * fs;
  Vec p(s.re.size());
  for (std::size_t k = 0; k < p.size(); ++k) p[k] = rt::fma(s.re[k], s.re[k], s.im[k] * s.im[k]) / d;
  return p;
}

Vec cross_of(const Spectrum& x, const Spectrum& y, std::size_t n, double fs) {
  const double g = static_cast<double>(n) * fs;
  Vec c(x.re.size());
  for (std::size_t k = 0; k < c.size(); ++k) {
    const double a = rt::fma(x.re[k], y.re[k], x.im[k] * y.im[k]) / g;
    const double b = rt::fma(x.re[k], y.im[k], -(x.im[k] * y.re[k])) / g;
    c[k] = std::sqrt(a * a + b * b);
  }
  return c;
}

// |X conj(Y)|^2 / (|X|^2 |Y|^2) of one bin of two non-zero transforms, each
// scaled by a power of two near its largest part so that no square
// underflows; n and fs cancel.
double bin_coherence(double xr, double xi, double yr, double yi) {
  int kx = 0, ky = 0;
  std::frexp(std::fmax(std::fabs(xr), std::fabs(xi)), &kx);
  std::frexp(std::fmax(std::fabs(yr), std::fabs(yi)), &ky);
  xr = std::ldexp(xr, -kx);
  xi = std::ldexp(xi, -kx);
  yr = std::ldexp(yr, -ky);
  yi = std::ldexp(yi, -ky);
  const double a = rt::fma(xr, yr, xi * yi);
  const double b = rt::fma(xr, yi, -(xi * yr));
  const double px = rt::fma(xr, xr, xi * xi);
  const double py = rt::fma(yr, yr, yi * yi);
  return (a * a + b * b) / (px * py);
}

double plain_sum(const Vec& v) {
  double s = 0.0;
  for (double x : v) s = s + x;
  return s;
}

}  // namespace

// The one-sided periodogram of a real signal (no window, no averaging, no factor 2 on inner
// bins): P[k] = |X[k]|^2 / (N fs) for the K = N/2 + 1 bins k = 0 .. N/2, bin k at frequency
// k fs / N, X the DFT by a mixed-radix FFT of any N. Against numpy.fft.rfft (N from 1 to 262,144:
// powers of two, primes, odd composites) the RMS relative difference over the bins is at most
// 1.5e-14 (about 2e-15 typically), and each bin lies within 8e-15 sqrt(P[k] mean(P)) of NumPy's:
// about 1e-15 relative near the mean power, 1e-15 of the largest bin at worst. Against the exact
// DFT (mpmath) it is as close as NumPy.
// An empty signal answers []; a spectrum whose reply could not fit is refused (the generic
// failure).
// Returns: the K power values, bin 0 first.
Vec power_spectral_density(const Vec& signal, double fs) {
  if (signal.empty()) return {};
  check_transforms(signal.size(), 1);
  return power_of(dft(signal), signal.size(), fs);
}

// The magnitude of the one-sided cross spectrum of two equally long signals, |X[k] conj(Y[k])| / (N
// fs) per bin k = 0 .. N/2 (mixed-radix FFT, no window; within about 1e-15 of numpy.fft.rfft's,
// relative to the largest bin). Different lengths, and spectra whose reply could not fit, are
// refused (the generic failure); two empty signals answer [].
// Returns: the N/2 + 1 cross-spectral magnitudes, bin 0 first.
Vec cross_spectral_density(const Vec& x, const Vec& y, double fs) {
  require_same_length(x, y, "x and y");
  if (x.empty()) return {};
  check_transforms(x.size(), 2);
  return cross_of(dft(x), dft(y), x.size(), fs);
}

// The magnitude-squared coherence |Pxy|^2 / (Pxx Pyy) per bin of two equally long signals, from
// single unaveraged periodograms (so it is 1 wherever both spectra are non-zero), capped at 1; a
// bin where either transform is 0 answers 0, and where Pxx Pyy is below 1e-30 the quotient is
// taken on the bin's transforms scaled near 1. Different lengths, and spectra whose reply could
// not fit, are refused (the generic failure); two empty signals answer [].
// Returns: the N/2 + 1 coherence values in [0, 1], bin 0 first.
//
// Each signal is transformed once; the cross and power spectra are formed
// from the same bins, exactly as separate transforms would give them.
Vec coherence(const Vec& x, const Vec& y, double fs) {
  require_same_length(x, y, "x and y");
  if (x.empty()) return {};
  check_transforms(x.size(), 2);
  const Spectrum sx = dft(x), sy = dft(y);
  const Vec c = cross_of(sx, sy, x.size(), fs);
  const Vec pxx = power_of(sx, x.size(), fs);
  const Vec pyy = power_of(sy, y.size(), fs);
  Vec out(c.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double l = pxx[i] * pyy[i];
    if (!(l < 1e-30)) {
      out[i] = rt::min(1.0, (c[i] * c[i]) / l);
    } else if ((sx.re[i] == 0 && sx.im[i] == 0) || (sy.re[i] == 0 && sy.im[i] == 0)) {
      out[i] = 0.0;  // no power in the bin
    } else {
      out[i] = rt::min(1.0, bin_coherence(sx.re[i], sx.im[i], sy.re[i], sy.im[i]));
    }
  }
  return out;
}

// The frequency of the largest power in a spectrum given as parallel power and frequency lists
// (ties to the lowest index; a NaN never becomes the peak). Different lengths or no bins are
// refused.
// Returns: the peak's frequency, in f's unit.
//
// Ties go to the lowest index; a NaN never becomes the peak.
double peak_frequency(const Vec& p, const Vec& f) {
  require_same_length(p, f, "powers p and frequencies f");
  require_bins(p);
  double best = p[0];
  std::size_t at = 0;
  for (std::size_t i = 1; i < p.size(); ++i)
    if (p[i] > best) {
      best = p[i];
      at = i;
    }
  return f[at];
}

// The energy of a frequency band: the sum of the squares of the first list over the bins with lo <=
// f <= hi (so a power list gives the sum of squared powers). Lists of different lengths are
// refused.
// Returns: the band's sum of squares.
//
// Sums the squares of the first list over the bins in [lo, hi].
double band_energy(const Vec& p, const Vec& f, double lo, double hi) {
  require_same_length(p, f, "powers p and frequencies f");
  double e = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (lo <= f[i] && f[i] <= hi) e = rt::fma(p[i], p[i], e);
  return e;
}

// The spectral centroid sum p f / sum p of a power spectrum given as parallel power and frequency
// lists. Different lengths, or a total power not above 0, are refused.
// Returns: the centroid frequency, in f's unit.
double spectral_centroid(const Vec& p, const Vec& f) {
  require_same_length(p, f, "powers p and frequencies f");
  Vec rescaled;
  const Vec& q = powers_over(p, plain_sum(p), rescaled);
  const double s = plain_sum(q);
  double b = 0.0;
  for (std::size_t i = 0; i < q.size(); ++i) b = rt::fma(q[i], f[i], b);
  return b / s;
}

// The spectral bandwidth around a given centre, sqrt(sum p (f - centre)^2 / sum p). Different
// lengths, or a total power not above 0, are refused.
// Returns: the bandwidth, in f's unit.
//
// The spread around the caller's centre.
double spectral_bandwidth(const Vec& p, const Vec& f, double centre) {
  require_same_length(p, f, "powers p and frequencies f");
  Vec rescaled;
  const Vec& q = powers_over(p, plain_sum(p), rescaled);
  const double s = plain_sum(q);
  double acc = 0.0;
  for (std::size_t i = 0; i < q.size(); ++i) {
    const double d = f[i] - centre;
    acc = rt::fma(d, d * q[i], acc);
  }
  return std::sqrt(acc / s);
}

// The Shannon entropy of a power spectrum normalised to a distribution, -sum q ln q with q = p /
// sum p (terms with q <= 1e-30 skipped), in nats. An empty list or a total not above 0 (no
// distribution to normalise to) is refused.
// Returns: the entropy in nats.
//
// In nats.
double spectral_entropy(const Vec& p) {
  require_bins(p);
  Vec rescaled;
  const Vec& powers = powers_over(p, plain_sum(p), rescaled);
  const double s = plain_sum(powers);
  double h = 0.0;
  for (double x : powers) {
    const double q = x / s;
    if (q > 1e-30) h = rt::fma(-q, rt::ln(q), h);
  }
  return h;
}

// The spectral flatness (geometric over arithmetic mean) of a power spectrum. A power of 0 (or
// below 0) makes the geometric mean 0 and answers 0.0; an empty list is refused. The flatness does
// not depend on scale: with a power at or below 1e-30 and all below 1/2 it is taken on the powers
// scaled up by the power of two at or above the largest.
// Returns: the flatness, 1.0 for a flat spectrum.
double spectral_flatness(const Vec& p) {
  require_bins(p);
  bool tiny = false;
  double largest = 0.0;
  for (double x : p) {
    if (!(x > 0)) return 0.0;
    if (!(x > 1e-30)) tiny = true;
    largest = std::fmax(largest, x);
  }
  int k = 0;
  if (tiny) std::frexp(largest, &k);
  if (k > 0) k = 0;  // scaled up only: scaling down could round a subnormal power to 0
  double l = 0.0, s = 0.0;
  for (double v : p) {
    const double x = tiny ? std::ldexp(v, -k) : v;
    l = l + rt::ln(x);
    s = s + x;
  }
  const auto n = static_cast<double>(p.size());
  return rt::exp(l / n) / (s / n);
}

// The roll-off frequency: the first frequency at which the running power sum reaches r times the
// total (r = 0.85 for the usual 85% roll-off); the last frequency when none does. Different lengths
// or no bins are refused.
// Returns: the roll-off frequency, in f's unit.
//
// The first frequency whose running power sum reaches r times the total;
// the last frequency when none does.
double spectral_rolloff(const Vec& p, const Vec& f, double r) {
  require_same_length(p, f, "powers p and frequencies f");
  require_bins(p);
  const double t = r * plain_sum(p);
  double cum = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    cum = cum + p[i];
    if (cum >= t) return f[i];
  }
  return f.back();
}

const Module& module() {
  static const Module m{"spectral",
                        {
                            fn("power_spectral_density", &power_spectral_density),
                            fn("cross_spectral_density", &cross_spectral_density),
                            fn("coherence", &coherence),
                            fn("peak_frequency", &peak_frequency),
                            fn("band_energy", &band_energy),
                            fn("spectral_centroid", &spectral_centroid),
                            fn("spectral_bandwidth", &spectral_bandwidth),
                            fn("spectral_entropy", &spectral_entropy),
                            fn("spectral_flatness", &spectral_flatness),
                            fn("spectral_rolloff", &spectral_rolloff),
                        }};
  return m;
}

}  // namespace vorn::lib::spectral
