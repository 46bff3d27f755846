// Module wavelet: the orthonormal Haar wavelet on Float64 lists.
//
// Every pair step divides by the double sqrt(2) (never multiplies by its
// reciprocal): sum (p + q) / sqrt2, difference (p - q) / sqrt2. One level
// of n values gives floor(n/2) approximations, then as many details; an odd
// leftover takes no part. The multilevel layout is [final approximation,
// coarsest details, ..., finest details] in a list of n values, positions
// no level writes (odd leftovers) holding 0.0. Element values are not
// checked on the way in; a non-finite result element fails the encoder.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"

namespace vorn::lib::wavelet {

namespace {

constexpr double kSqrt2 = 1.4142135623730951;

double sum_step(double p, double q) { return (p + q) / kSqrt2; }
double difference_step(double p, double q) { return (p - q) / kSqrt2; }

// Every list result holds at most as many values as its input: an input no
// reply could hold at "0.0," a value is refused. The wire forms hold their
// result to its exact least text.
void check_list_result(std::size_t n) { guard::check_result_at_least(n, 4); }

}  // namespace

// One level of the orthonormal Haar transform: for each pair (x[2i], x[2i+1]) the approximation (p
// + q) / sqrt 2 and the detail (p - q) / sqrt 2. An odd last value takes no part.
// Returns: 2 * floor(n / 2) coefficients: the floor(n / 2) approximations, then as many details.
std::vector<double> haar_forward(const std::vector<double>& x) {
  const std::size_t h = x.size() / 2;
  guard::check_result_floats(2 * h);
  std::vector<double> out(2 * h);
  for (std::size_t i = 0; i < h; ++i) out[i] = sum_step(x[2 * i], x[2 * i + 1]);
  for (std::size_t i = 0; i < h; ++i) out[h + i] = difference_step(x[2 * i], x[2 * i + 1]);
  return out;
}

// Inverts one level of the orthonormal Haar transform: approximations c[0..h-1] and details
// c[h..2h-1] (h = floor(n / 2)) give pairs ((a + d) / sqrt 2, (a - d) / sqrt 2).
// Returns: the 2h reconstructed values in order (an odd last coefficient is dropped).
std::vector<double> haar_inverse(const std::vector<double>& c) {
  const std::size_t h = c.size() / 2;
  guard::check_result_floats(2 * h);
  std::vector<double> out(2 * h);
  for (std::size_t i = 0; i < h; ++i) {
    out[2 * i] = sum_step(c[i], c[h + i]);
    out[2 * i + 1] = difference_step(c[i], c[h + i]);
  }
  return out;
}

// Each level halves the block, so at most about 64 levels run whatever k is.
std::vector<double> haar_multilevel(const std::vector<double>& x, int64_t levels) {
  const std::size_t n = x.size();
  check_list_result(n);
  if (n == 0) return {};
  if (levels < 1 || n == 1) return x;
  std::vector<double> out(n, 0.0);
  std::vector<double> block = x;
  std::vector<double> sums;
  for (int64_t done = 0;;) {
    const std::size_t m = block.size();
    const std::size_t h = m / 2;
    sums.resize(h);
    for (std::size_t i = 0; i < h; ++i) {
      sums[i] = sum_step(block[2 * i], block[2 * i + 1]);
      out[h + i] = difference_step(block[2 * i], block[2 * i + 1]);
    }
    block.swap(sums);
    ++done;
    if (done >= levels || m < 4) break;
  }
  for (std::size_t i = 0; i < block.size(); ++i) out[i] = block[i];
  return out;
}

// Inverts a multilevel Haar layout (as `wavelet.haar_multilevel` writes it) over levels levels: it
// starts from the first L = floor(n / 2^levels) values and at each level pairs them with the next
// block of details.
// Returns: L * 2^levels reconstructed values; the list unchanged for levels < 1; an empty list when
// 2^levels exceeds n.
//
// Reads the blocks at L * 2^j with L = floor(n / 2^k).
std::vector<double> haar_multilevel_inverse(const std::vector<double>& c, int64_t levels) {
  check_list_result(c.size());
  if (levels < 1) {
    guard::check_result_floats(c.size());
    return c;
  }
  std::size_t len = c.size();
  for (int64_t i = 0; i < levels && len > 0; ++i) len /= 2;
  if (len == 0) return {};
  // len doubled levels times.
  guard::check_result_floats(len << levels);
  // len > 0 here means 2^levels <= n, so levels < 64.
  std::vector<double> block(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(len));
  std::vector<double> next;
  for (int64_t level = 0; level < levels; ++level) {
    const std::size_t m = block.size();
    next.resize(2 * m);
    for (std::size_t i = 0; i < m; ++i) {
      next[2 * i] = sum_step(block[i], c[m + i]);
      next[2 * i + 1] = difference_step(block[i], c[m + i]);
    }
    block.swap(next);
  }
  return block;
}

// Hard thresholding of coefficients: values with |x| < t become 0.0, the rest are kept as they are.
// Returns: the thresholded list, same length.
std::vector<double> threshold_hard(const std::vector<double>& v, double t) {
  guard::check_result_floats(v.size());
  std::vector<double> out(v);
  for (double& x : out)
    if (std::fabs(x) < t) x = 0.0;
  return out;
}

// -0.0 counts as not negative; NaN stays NaN.
std::vector<double> threshold_soft(const std::vector<double>& v, double t) {
  check_list_result(v.size());
  std::vector<double> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double a = std::fabs(v[i]);
    if (a <= t) {
      out[i] = 0.0;
    } else {
      const double m = a - t;
      out[i] = v[i] < 0 ? -m : m;
    }
  }
  return out;
}

// Haar wavelet denoising: the multilevel transform of `wavelet.haar_multilevel` (levels default 1),
// soft thresholding of every coefficient at t (approximations included), then
// `wavelet.haar_multilevel_inverse` with the same levels.
// Returns: the denoised signal of floor(n / 2^levels) * 2^levels values (trailing values that do
// not fill a block are lost); an empty list when 2^levels exceeds n.
std::vector<double> denoise_haar(const std::vector<double>& x, double t, int64_t levels) {
  return haar_multilevel_inverse(threshold_soft(haar_multilevel(x, levels), t), levels);
}

// Share of a coefficient list's energy held by its second half (positions floor(n / 2) to n - 1,
// the details of a one-level transform): sum of squares there over the total sum of squares.
// An empty list (no energy to share) is refused.
// Returns: the ratio, 0 to 1; 0.0 for a total below 1e-15.
//
// Each sum is accumulated by fused steps in index order.
double energy_ratio(const std::vector<double>& v) {
  const std::size_t n = v.size();
  if (n == 0) fail("v is empty: no energy to share");
  double total = 0.0, part = 0.0;
  for (std::size_t i = 0; i < n; ++i) total = rt::fma(v[i], v[i], total);
  for (std::size_t i = n / 2; i < n; ++i) part = rt::fma(v[i], v[i], part);
  if (total < 1e-15) return 0.0;
  return part / total;
}

// The detail half of a one-level Haar coefficient list: its values from position floor(n / 2) on.
// Returns: the last n - floor(n / 2) values (the odd middle value included for odd n).
std::vector<double> detail_coefficients(const std::vector<double>& v) {
  check_list_result(v.size());
  return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
}

// The approximation half of a one-level Haar coefficient list: its first floor(n / 2) values (as
// `wavelet.haar_forward` lays them out).
// Returns: the first floor(n / 2) values; an empty list for fewer than 2 values.
std::vector<double> approx_coefficients(const std::vector<double>& v) {
  check_list_result(v.size());
  return std::vector<double>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2));
}

namespace {

// Multilevel orthonormal Haar transform: the approximations are transformed again, up to levels
// times or until fewer than 4 values remain, each level writing its details after the
// approximations.
// Returns: n values laid out [final approximations, coarsest details, ..., finest details],
// positions of odd leftovers holding 0.0; the list unchanged for levels < 1 or a single value;
// empty for an empty list.
//
// The wire forms of the two steps denoise_haar also takes.
std::vector<double> haar_multilevel_reply(const std::vector<double>& x, int64_t levels) {
  guard::check_result_floats(x.size());
  return haar_multilevel(x, levels);
}

// Soft thresholding (shrinkage) of coefficients: values with |x| <= t become 0.0, the rest move t
// towards zero, sign(x) * (|x| - t); NaN stays NaN.
// Returns: the shrunk list, same length.
std::vector<double> threshold_soft_reply(const std::vector<double>& v, double t) {
  guard::check_result_floats(v.size());
  return threshold_soft(v, t);
}

}  // namespace

const Module& module() {
  static const Module m{"wavelet", {
      fn("haar_forward", &haar_forward),
      fn("haar_inverse", &haar_inverse),
      fn("haar_multilevel", &haar_multilevel_reply),
      fn("haar_multilevel_inverse", &haar_multilevel_inverse),
      fn("threshold_hard", &threshold_hard),
      fn("threshold_soft", &threshold_soft_reply),
      fn("denoise_haar", &denoise_haar, int64_t{1}),
      fn("energy_ratio", &energy_ratio),
      fn("detail_coefficients", &detail_coefficients),
      fn("approx_coefficients", &approx_coefficients),
  }};
  return m;
}

}  // namespace vorn::lib::wavelet
