// Module image_quality: scalar ratings of grey images (Laplacian sharpness,
// brightness, contrast, histogram entropy, uniformity, robust noise) and the
// tests and combined score built on them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "library/image_ops.h"
#include "library/image_resize.h"
#include "numeric/quantile.h"
#include "numeric/sort.h"

namespace vorn::lib::image_quality {

using Grid = std::vector<std::vector<double>>;

namespace {

std::vector<double> laplacian_values(const Grid& image) {
  const Grid response = image_ops::convolve_2d(image, image_ops::laplacian_kernel_3x3());
  std::vector<double> v;
  for (const auto& row : response) v.insert(v.end(), row.begin(), row.end());
  return v;
}

// The median as a stable insertion sort defines it: a NaN never moves and
// stops every later value from passing it, so the list sorts as its
// NaN-separated segments, each ascending on its own.
double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  numeric::nan_segment_sort(v);
  return numeric::median_midpoint(v);
}

// An image of no values has no brightness, spread or histogram to rate.
void require_values(const Grid& image) {
  for (const auto& row : image)
    if (!row.empty()) return;
  fail("image has no values");
}

// A side below 1 describes no image.
void require_side(const char* name, int64_t v) {
  if (v < 1) fail(std::string(name) + " must be at least 1, got " + num::format_int(v));
}

}  // namespace

// Sharpness of a grey image (a list of rows) by the variance of its Laplacian: the 4-neighbour
// Laplacian kernel [[0, 1, 0], [1, -4, 1], [0, 1, 0]] applied by valid correlation (as
// `image_ops.convolve_2d`), then the population variance of the responses; low values mean blur. An
// image too small for the kernel answers 0.0; an image of no values is refused.
// Returns: the Laplacian variance.
double blur_score(const Grid& image) {
  require_values(image);
  const std::vector<double> v = laplacian_values(image);
  if (v.empty()) return 0.0;
  double sum = 0.0;
  for (double x : v) sum += x;
  const double k = static_cast<double>(v.size());
  const double mean = sum / k;
  double ss = 0.0;
  for (double x : v) ss = rt::fma(x - mean, x - mean, ss);
  return ss / k;
}

// Whether a grey image is blurry: its Laplacian variance (as `image_quality.blur_score`) is
// strictly below threshold (so an image too small for the kernel, scoring 0, counts as blurry for
// any positive threshold).
// Returns: true when blur_score < threshold.
bool is_blurry(const Grid& image, double threshold) { return threshold > blur_score(image); }

// Mean brightness of a grey image, the mean of all its values (ragged rows allowed; no values are
// refused).
// Returns: the mean value (0..255 for 8-bit data).
double brightness_mean(const Grid& image) {
  require_values(image);
  return image_ops::mean_pixel(image);
}

// RMS contrast of a grey image, the population standard deviation of all its values (ragged rows
// allowed). No values are refused.
// Returns: the standard deviation.
double contrast_std(const Grid& image) {
  require_values(image);
  double sum = 0.0;
  uint64_t count = 0;
  for (const auto& row : image) {
    for (double x : row) sum += x;
    count += row.size();
  }
  if (count == 0) return 0.0;
  const double k = static_cast<double>(count);
  const double mean = sum / k;
  double ss = 0.0;
  for (const auto& row : image)
    for (double x : row) ss = rt::fma(x - mean, x - mean, ss);
  return std::sqrt(ss / k);
}

// Shannon entropy in bits of a grey image's 256-bin histogram (as `image_ops.histogram`; non-finite
// values skipped, out-of-range ones in the end bins). No values are refused.
// Returns: the entropy, 0..8 bits.
double shannon_entropy(const Grid& image) {
  require_values(image);
  const std::vector<int64_t> c = image_ops::histogram(image, 256);
  int64_t total = 0;
  for (int64_t n : c) total += n;
  if (total == 0) return 0.0;
  double acc = 0.0;
  for (int64_t n : c)
    if (n >= 1) {
      const double p = static_cast<double>(n) / static_cast<double>(total);
      acc = rt::fma(-p, rt::log2(p), acc);
    }
  return acc;
}

// Whether a grey image is nearly blank: its standard deviation (as `image_quality.contrast_std`) is
// strictly below threshold.
// Returns: true when contrast_std < threshold.
bool is_near_blank(const Grid& image, double threshold) { return threshold > contrast_std(image); }

// Uniformity of a grey image, the share of its values in the fullest bin of a 16-bin histogram over
// 0..256. No values are refused.
// Returns: the share in [0, 1] (1 for a flat image).
double uniformity(const Grid& image) {
  require_values(image);
  const std::vector<int64_t> c = image_ops::histogram(image, 16);
  int64_t total = 0, top = 0;
  for (int64_t n : c) {
    total += n;
    if (n > top) top = n;
  }
  return total == 0 ? 0.0 : static_cast<double>(top) / static_cast<double>(total);
}

// Robust noise estimate: the median absolute deviation of the image's Laplacian responses (valid
// correlation with the 4-neighbour kernel) times 1.4826, a consistent estimate of their standard
// deviation. An image too small for the kernel answers 0.0; an image of no values is refused.
// Returns: the noise level, in the Laplacian's units.
double noise_estimate(const Grid& image) {
  require_values(image);
  std::vector<double> v = laplacian_values(image);
  if (v.empty()) return 0.0;
  const double med = median(v);
  for (double& x : v) x = std::fabs(x - med);
  return median(std::move(v)) * 1.4826;
}

// Whether a grey image's mean value lies outside [low, high], i.e. strictly below low or strictly
// above high.
// An image of no values is refused.
// Returns: true when badly exposed.
bool is_over_or_under_exposed(const Grid& image, double low, double high) {
  require_values(image);
  const double m = image_ops::mean_pixel(image);
  return m < low || m > high;
}

// Combined quality of a grey image in [0, 1]: 0.3 exposure (1 - |mean - 128| / 128) + 0.4 sharpness
// (v / (v + 100) with v the Laplacian variance) + 0.3 entropy / 8, clamped to [0, 1]. An image of
// no values is refused.
// Returns: the score in [0, 1].
double quality_score(const Grid& image) {
  require_values(image);
  const double b = 1.0 - std::fabs(image_ops::mean_pixel(image) - 128.0) * 0.0078125;
  const double e = shannon_entropy(image) * 0.125;
  const double beta = blur_score(image);
  const double s = beta / (beta + 100.0);
  double score = 0.3 * b;
  score = rt::fma(0.4, s, score);
  score = rt::fma(0.3, e, score);
  if (score < 0) return 0.0;
  return rt::min(1.0, score);
}

namespace {

double on_flat(double (*measure)(const Grid&), const std::vector<double>& image, int64_t width, int64_t height) {
  require_side("width", width);
  require_side("height", height);
  image_resize::require_complete_flat(image.size(), width, height);
  return measure(image_resize::reshape_to_grid(image, width, height));
}

}  // namespace

// Laplacian-variance sharpness (as `image_quality.blur_score`) of a grey image given flat and
// row-major, width x height values (extra values ignored). A side below 1 (no image) or a list
// shorter than width * height is refused.
// Returns: the Laplacian variance.
double blur_score_flat(const std::vector<double>& image, int64_t width, int64_t height) {
  return on_flat(&blur_score, image, width, height);
}
// Mean brightness (as `image_quality.brightness_mean`) of a grey image given flat and row-major,
// width x height values. A side below 1 or a short list is refused.
// Returns: the mean value.
double brightness_flat(const std::vector<double>& image, int64_t width, int64_t height) {
  return on_flat(&brightness_mean, image, width, height);
}
// Histogram entropy in bits (as `image_quality.shannon_entropy`) of a grey image given flat and
// row-major, width x height values. A side below 1 or a short list is refused.
// Returns: the entropy, 0..8 bits.
double entropy_flat(const std::vector<double>& image, int64_t width, int64_t height) {
  return on_flat(&shannon_entropy, image, width, height);
}
// RMS contrast (as `image_quality.contrast_std`) of a grey image given flat and row-major, width x
// height values. A side below 1 or a short list is refused.
// Returns: the standard deviation.
double contrast_flat(const std::vector<double>& image, int64_t width, int64_t height) {
  return on_flat(&contrast_std, image, width, height);
}
// Combined quality score (as `image_quality.quality_score`) of a grey image given flat and
// row-major, width x height values. A side below 1 or a short list is refused.
// Returns: the score in [0, 1].
double quality_score_flat(const std::vector<double>& image, int64_t width, int64_t height) {
  return on_flat(&quality_score, image, width, height);
}

const Module& module() {
  static const Module m{"image_quality", {
      fn("blur_score", &blur_score),
      fn("is_blurry", &is_blurry),
      fn("brightness_mean", &brightness_mean),
      fn("contrast_std", &contrast_std),
      fn("shannon_entropy", &shannon_entropy),
      fn("is_near_blank", &is_near_blank),
      fn("uniformity", &uniformity),
      fn("noise_estimate", &noise_estimate),
      fn("is_over_or_under_exposed", &is_over_or_under_exposed),
      fn("quality_score", &quality_score),
      fn("blur_score_flat", &blur_score_flat),
      fn("brightness_flat", &brightness_flat),
      fn("entropy_flat", &entropy_flat),
      fn("contrast_flat", &contrast_flat),
      fn("quality_score_flat", &quality_score_flat),
  }};
  return m;
}

}  // namespace vorn::lib::image_quality
