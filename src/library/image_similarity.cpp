// Module image_similarity: two grey flat images of one width and height
// compared pixel by pixel. Each list must hold at least width x height values
// (a shorter one is refused; values past those are not read); every measure
// walks all width x height positions in order, and charges those passes to
// the call's meter before it starts.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::image_similarity {

using Flat = std::vector<double>;

namespace {

constexpr double kC1 = 6.5025;
constexpr double kC2 = 58.5225;
constexpr double kTiny = 1e-12;
constexpr double kLn10 = 2.3025850927331404;

// Pixel count, refusing a side below 1 (such an image does not exist).
uint64_t pixel_count(int64_t width, int64_t height) {
  if (width < 1) fail("width must be at least 1, got " + std::to_string(width));
  if (height < 1) fail("height must be at least 1, got " + std::to_string(height));
  return guard::saturating_product(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
}

// Refuses an image list too short for its width x height.
void check_image(const Flat& v, const char* name, uint64_t n, int64_t width, int64_t height) {
  if (v.size() >= n) return;
  fail(std::string("image ") + name + " holds " + std::to_string(v.size()) + " values, too few for a " +
       std::to_string(width) + " x " + std::to_string(height) + " image");
}

// The pixel count of two images of width x height, both lists checked to
// hold it; a side below 1 is refused.
uint64_t checked_pixels(const Flat& a, const Flat& b, int64_t width, int64_t height) {
  const uint64_t n = pixel_count(width, height);
  check_image(a, "a", n, width, height);
  check_image(b, "b", n, width, height);
  return n;
}

// A measure charges its passes over all n positions before the first one, a
// read of each list and a dependent add or fused step each (2.7 ns measured
// with a bounds test on each read).
void charge_passes(uint64_t n, uint64_t passes) { guard::charge(n, passes * guard::kFewOps); }

double mse(const Flat& a, const Flat& b, uint64_t n) {
  charge_passes(n, 1);
  double sum = 0.0;
  guard::PaidPasses paid(guard::kFewOps);
  for (uint64_t i = 0; i < n; ++i) {
    const double d = a[i] - b[i];
    sum = rt::fma(d, d, sum);
    paid.pass();
  }
  return sum / static_cast<double>(n);
}

double mean_of(const Flat& v, uint64_t n) {
  double sum = 0.0;
  guard::PaidPasses paid(guard::kFewOps);
  for (uint64_t i = 0; i < n; ++i) {
    sum += v[i];
    paid.pass();
  }
  return sum / static_cast<double>(n);
}

double mean_abs_diff(const Flat& a, const Flat& b, uint64_t n) {
  double sum = 0.0;
  guard::PaidPasses paid(guard::kFewOps);
  for (uint64_t i = 0; i < n; ++i) {
    sum += std::fabs(a[i] - b[i]);
    paid.pass();
  }
  return sum / static_cast<double>(n);
}

double ncc(const Flat& a, const Flat& b, uint64_t n) {
  if (n == 0) return 0.0;
  charge_passes(n, 3);
  const double ma = mean_of(a, n), mb = mean_of(b, n);
  double num = 0.0, sa = 0.0, sb = 0.0;
  guard::PaidPasses paid(guard::kFewOps);
  for (uint64_t i = 0; i < n; ++i) {
    const double da = a[i] - ma, db = b[i] - mb;
    num = rt::fma(da, db, num);
    sa = rt::fma(da, da, sa);
    sb = rt::fma(db, db, sb);
    paid.pass();
  }
  const double den = std::sqrt(sa * sb);
  if (den > kTiny) return num / den;
  charge_passes(n, 1);
  return mean_abs_diff(a, b, n) <= kTiny ? 1.0 : 0.0;
}

// Global SSIM; `fused` forms every sum of products and product-plus-constant
// with one rounding (the duplicate score's variant).
double ssim(const Flat& a, const Flat& b, uint64_t n, bool fused) {
  charge_passes(n, 3);
  const double ma = mean_of(a, n), mb = mean_of(b, n);
  double sab = 0.0, saa = 0.0, sbb = 0.0;
  guard::PaidPasses paid(guard::kFewOps);
  for (uint64_t i = 0; i < n; ++i) {
    paid.pass();
    const double da = a[i] - ma, db = b[i] - mb;
    if (fused) {
      sab = rt::fma(da, db, sab);
      saa = rt::fma(da, da, saa);
    } else {
      sab += da * db;
      saa += da * da;
    }
    sbb = rt::fma(db, db, sbb);
  }
  const double nd = static_cast<double>(n);
  const double cov = sab / nd, va = saa / nd, vb = sbb / nd;
  if (fused) {
    const double num = rt::fma(2.0 * ma, mb, kC1) * rt::fma(2.0, cov, kC2);
    const double den = rt::fma(ma, ma, rt::fma(mb, mb, kC1)) * ((va + vb) + kC2);
    return num / den;
  }
  const double num = (2.0 * ma * mb + kC1) * (2.0 * cov + kC2);
  const double den = (ma * ma + mb * mb + kC1) * (va + vb + kC2);
  return num / den;
}

uint64_t count_above(const Flat& a, const Flat& b, uint64_t n, double threshold) {
  charge_passes(n, 1);
  uint64_t count = 0;
  guard::PaidPasses paid(guard::kFewOps);
  for (uint64_t i = 0; i < n; ++i) {
    if (std::fabs(a[i] - b[i]) > threshold) ++count;
    paid.pass();
  }
  return count;
}

}  // namespace

// Mean of the squared pixel differences a - b over all width * height positions of two flat
// row-major grey images. A list holding fewer than width * height values is refused (the generic
// failure); values past those are not read. A width or height below 1 is refused.
// Returns: the mean squared difference, in squared pixel units.
double mean_squared_error_flat(const Flat& a, const Flat& b, int64_t width, int64_t height) {
  const uint64_t n = checked_pixels(a, b, width, height);
  return n == 0 ? 0.0 : mse(a, b, n);
}

// Mean of the absolute pixel differences |a - b| over all width * height positions of two flat
// row-major grey images. A list holding fewer than width * height values is refused (the generic
// failure); values past those are not read. A width or height below 1 is refused.
// Returns: the mean absolute difference, in pixel units.
double mean_abs_error_flat(const Flat& a, const Flat& b, int64_t width, int64_t height) {
  const uint64_t n = checked_pixels(a, b, width, height);
  charge_passes(n, 1);
  return n == 0 ? 0.0 : mean_abs_diff(a, b, n);
}

// Peak signal-to-noise ratio of two flat row-major grey images of width * height positions, 10
// log10(peak^2 / MSE). A list holding fewer than width * height values is refused (the generic
// failure); values past those are not read. Identical images (MSE 0) have no finite ratio and
// answer non_finite_result; a width or height below 1 leaves no pixel to compare and is refused. A
// peak at or below 0 answers 0.0.
// Returns: the PSNR in decibels.
double psnr_flat(const Flat& a, const Flat& b, int64_t width, int64_t height, double peak) {
  const uint64_t n = checked_pixels(a, b, width, height);
  if (peak <= 0.0) return 0.0;
  if (n == 0) fail("no pixels: width and height must be at least 1");
  const double m = mse(a, b, n);
  if (m == 0.0) return std::numeric_limits<double>::infinity();
  return rt::ln(peak * peak / m) / kLn10 * 10.0;
}

// Zero-mean normalised cross-correlation (Pearson correlation of the pixels) of two flat row-major
// grey images over width * height positions. A list holding fewer than width * height values is
// refused (the generic failure); values past those are not read. When either image is flat (the
// product of the deviation sums at most 1e-12) it answers 1.0 if the images are identical and 0.0
// otherwise; a width or height below 1 is refused.
// Returns: the correlation, in [-1, 1].
double normalized_cross_correlation_flat(const Flat& a, const Flat& b, int64_t width, int64_t height) {
  return ncc(a, b, checked_pixels(a, b, width, height));
}

// Structural similarity of two flat row-major grey images computed once over the whole image (no
// sliding window), from the means, population variances and covariance of all width * height
// positions, with C1 = (0.01 * 255)^2 and C2 = (0.03 * 255)^2 for 0..255 pixels. A list holding
// fewer than width * height values is refused (the generic failure); values past those are not
// read. A width or height below 1 is refused.
// Returns: the global SSIM index, 1.0 for identical images.
double ssim_global_flat(const Flat& a, const Flat& b, int64_t width, int64_t height) {
  const uint64_t n = checked_pixels(a, b, width, height);
  return n == 0 ? 0.0 : ssim(a, b, n, false);
}

// Fraction of the width * height positions of two flat row-major grey images whose absolute
// difference exceeds threshold (strictly). A list holding fewer than width * height values is
// refused (the generic failure); values past those are not read. A width or height below 1 is
// refused.
// Returns: the changed-pixel count over width * height, in [0, 1].
double diff_fraction_flat(const Flat& a, const Flat& b, int64_t width, int64_t height, double threshold) {
  const uint64_t n = checked_pixels(a, b, width, height);
  if (n == 0) return 0.0;
  return static_cast<double>(count_above(a, b, n, threshold)) / static_cast<double>(n);
}

// Similarity of two flat row-major grey images (0..255) inside the inclusive box x0..x1, y0..y1
// (0-based, clipped to the image): 1 - (mean absolute difference in the box) / 255, clamped to [0,
// 1]. A list holding fewer than width * height values, or a width or height below 1, is refused
// (the generic failure); a box left empty by clipping answers 0.0.
// Returns: the similarity in [0, 1], 1.0 for identical regions.
double crop_region_similarity_flat(const Flat& a, const Flat& b, int64_t width, int64_t height, int64_t x0,
                                   int64_t y0, int64_t x1, int64_t y1) {
  checked_pixels(a, b, width, height);
  if (width <= 0 || height <= 0) return 0.0;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 >= width) x1 = width - 1;
  if (y1 >= height) y1 = height - 1;
  if (x1 < x0 || y1 < y0) return 0.0;
  // The clipped box lies inside the image, whose width x height values
  // both lists hold.
  const uint64_t cols = static_cast<uint64_t>(x1 - x0) + 1, rows = static_cast<uint64_t>(y1 - y0) + 1;
  charge_passes(guard::saturating_product(cols, rows), 1);
  double sum = 0.0;
  uint64_t count = 0;
  for (int64_t y = y0; y <= y1; ++y) {
    const uint64_t row = static_cast<uint64_t>(y) * static_cast<uint64_t>(width);
    for (int64_t x = x0; x <= x1; ++x) {
      const uint64_t i = row + static_cast<uint64_t>(x);
      sum += std::fabs(a[i] - b[i]);
      ++count;
    }
  }
  const double m = (sum / static_cast<double>(count)) / -255.0 + 1.0;
  if (m < 0.0) return 0.0;
  return rt::min(1.0, m);
}

// Near-duplicate score of two flat row-major grey images (0..255) of width * height positions,
// blending three measures: 0.55 * global SSIM (fused variant, clamped to [0, 1]) + 0.25 * (NCC + 1)
// / 2 (clamped) + 0.2 * (1 - fraction of pixels differing by more than 12), the sum clamped to [0,
// 1]. A list holding fewer than width * height values is refused (the generic failure); values past
// those are not read. A width or height below 1 is refused.
// Returns: the score in [0, 1]; 1.0 for identical images.
double duplicate_score_flat(const Flat& a, const Flat& b, int64_t width, int64_t height) {
  const uint64_t n = checked_pixels(a, b, width, height);
  const double c = ncc(a, b, n);
  double s = 0.0, f = 0.0;
  if (n != 0) {
    s = ssim(a, b, n, true);
    f = static_cast<double>(count_above(a, b, n, 12.0)) / static_cast<double>(n);
  }
  const double ts = s < 0.0 ? 0.0 : rt::min(1.0, s) * 0.55;
  const double half = (c + 1.0) * 0.5;
  const double tc = half < 0.0 ? 0.0 : rt::min(1.0, half) * 0.25;
  const double score = rt::fma(1.0 - f, 0.2, ts + tc);
  if (score < 0.0) return 0.0;
  return rt::min(1.0, score);
}

const Module& module() {
  static const Module m{"image_similarity",
                        {
                            fn("mean_squared_error_flat", &mean_squared_error_flat),
                            fn("mean_abs_error_flat", &mean_abs_error_flat),
                            fn("psnr_flat", &psnr_flat),
                            fn("normalized_cross_correlation_flat", &normalized_cross_correlation_flat),
                            fn("ssim_global_flat", &ssim_global_flat),
                            fn("diff_fraction_flat", &diff_fraction_flat),
                            fn("crop_region_similarity_flat", &crop_region_similarity_flat),
                            fn("duplicate_score_flat", &duplicate_score_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::image_similarity
