// Module document_vision: binarisation, ink projections, the ink box and the
// skew, text-line and scan-quality scores of grey document pages.
//
// Pages are flat row-major images (library/document_vision.h). Ink in the
// masks made here is 255.0, background 0.0; the counting functions take a
// pixel as ink when it is >= their threshold. The library's functions read a
// page only when it is one: a side below 1, or a list of other than
// width * height values, is refused (page_pixels).
#include "library/document_vision.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/reply_text.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/image_ops.h"
#include "library/image_resize.h"
#include "numeric/otsu.h"

namespace vorn::lib::document_vision {

using IntList = std::vector<int64_t>;
using Grid = image_resize::Grid;

namespace {

// A pass over a page's pixels, paid as it begins: a page is at most 2^26
// pixels, so the backstop's clock is read at least every such pass.
void pay_page_pass(uint64_t pixels, uint64_t each = guard::kOp) { guard::charge(pixels, each); }

// The pixel count of a page that is one: a side below 1 names no page, and a
// list of other than width * height values disagrees with its size; both are
// refused, as pixel_count refuses a page past 2^26 pixels.
uint64_t page_pixels(const Flat& flat, int64_t width, int64_t height) {
  if (width < 1) fail("width = " + num::format_int(width) + " must be at least 1: no such page");
  if (height < 1) fail("height = " + num::format_int(height) + " must be at least 1: no such page");
  const uint64_t n = pixel_count(width, height);
  if (flat.size() != n)
    fail("flat holds " + std::to_string(flat.size()) + " values, not width * height = " + num::format_int(width) +
         " * " + num::format_int(height) + " = " + std::to_string(n));
  return n;
}

}  // namespace

Flat row_ink(const Flat& flat, int64_t width, int64_t height, double threshold) {
  if (pixel_count(width, height) == 0) return {};
  pay_page_pass(pixel_count(width, height));
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  Flat rows(h, 0.0);
  guard::PaidPasses read(guard::kOp);
  for (uint64_t y = 0; y < h; ++y) {
    double count = 0.0;
    for (uint64_t x = 0; x < w; ++x, read.pass())
      if (pixel(flat, y * w + x) >= threshold) count += 1.0;
    rows[y] = count;
  }
  return rows;
}

Flat column_ink(const Flat& flat, int64_t width, int64_t height, double threshold) {
  if (pixel_count(width, height) == 0) return {};
  pay_page_pass(pixel_count(width, height));
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  Flat cols(w, 0.0);
  guard::PaidPasses read(guard::kOp);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x, read.pass())
      if (pixel(flat, y * w + x) >= threshold) cols[x] += 1.0;
  return cols;
}

namespace {

double clamp01(double v) {
  if (v < 0.0) return 0.0;
  if (v > 1.0) return 1.0;
  return v;
}

// Population standard deviation over the mean; 0 when the mean is not
// positive.
double variation(const Flat& p) {
  const auto m = static_cast<double>(p.size());
  double sum = 0.0;
  for (double v : p) sum += v;
  const double mean = sum / m;
  if (mean <= 0.0) return 0.0;
  double ss = 0.0;
  for (double v : p) ss += (v - mean) * (v - mean);
  return std::sqrt(ss / m) / mean;
}

// Population variance of the valid 3 x 3 Laplacian responses (kernel
// 0 1 0 / 1 -4 1 / 0 1 0, every kernel cell taken in row order); 0 when the
// page is narrower or lower than 3. The responses are formed twice rather
// than held.
double laplacian_variance(const Grid& g) {
  static constexpr double kernel[3][3] = {{0, 1, 0}, {1, -4, 1}, {0, 1, 0}};
  const std::size_t h = g.size(), w = h > 0 ? g[0].size() : 0;
  if (h < 3 || w < 3) return 0.0;
  const auto response = [&](std::size_t y, std::size_t x) {
    double acc = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) acc += kernel[i][j] * g[y + i][x + j];
    return acc;
  };
  // Each of the two passes forms every response: nine products.
  pay_page_pass(h * w, guard::kFormula);
  double sum = 0.0;
  for (std::size_t y = 0; y + 2 < h; ++y)
    for (std::size_t x = 0; x + 2 < w; ++x) sum += response(y, x);
  const auto count = static_cast<double>((h - 2) * (w - 2));
  const double mean = sum / count;
  pay_page_pass(h * w, guard::kFormula);
  double ss = 0.0;
  for (std::size_t y = 0; y + 2 < h; ++y)
    for (std::size_t x = 0; x + 2 < w; ++x) {
      const double d = response(y, x) - mean;
      ss += d * d;
    }
  return ss / count;
}

// The image-quality part of the scan score: exposure, grey-level entropy and
// Laplacian sharpness of the page as a grid, weighted to at most 0.45.
double image_quality_term(const Flat& flat, int64_t width, int64_t height) {
  // The grid's copy, the mean's pass and the histogram's (a division a pixel).
  const uint64_t n = pixel_count(width, height);
  pay_page_pass(n);
  const Grid g = image_resize::fill_grid(flat, width, height);
  pay_page_pass(n);
  const double m = image_ops::mean_pixel(g);
  pay_page_pass(n, guard::kFewOps);
  const std::vector<int64_t> bins = image_ops::histogram(g, 256);
  int64_t counted = 0;
  for (int64_t c : bins) counted += c;
  double entropy = 0.0;
  if (counted > 0)
    for (int64_t c : bins)
      if (c >= 1) {
        const double p = static_cast<double>(c) / static_cast<double>(counted);
        entropy -= p * rt::log2(p);
      }
  const double sharp = laplacian_variance(g);
  const double e = 1.0 + std::fabs(m - 128.0) * -0.0078125;
  double s = (sharp / (sharp + 100.0)) * 0.4;
  s = rt::fma(0.3, e, s);
  s = rt::fma(0.3, entropy * 0.125, s);
  if (s < 0.0) return 0.0;
  return 0.45 * (s > 1.0 ? 1.0 : s);
}

}  // namespace

// Otsu's threshold of a grey page (a flat row-major list of width * height values, pixel (x, y) at
// y * width + x, values 0 to 255): the bin t of the 256-bin histogram that maximises the
// between-class variance of the split "bin <= t" / "bin > t", the smallest t on ties, 0 when every
// pixel falls in one bin. A side below 1, a list of other than width * height values, a NaN pixel
// and a page of more than 2^26 pixels are refused (the generic failure).
// Returns: the threshold bin, 0 to 255, as Float64.
double otsu_threshold_flat(const Flat& flat, int64_t width, int64_t height) {
  const uint64_t n = page_pixels(flat, width, height);
  return static_cast<double>(numeric::otsu_threshold(flat, n));
}

// Binarises a grey page (flat row-major, width x height) at its Otsu threshold
// (`document_vision.otsu_threshold_flat`): dark pixels, whose bin is at or below the threshold,
// become ink. A side below 1, a list of other than width * height values, a NaN pixel and an
// oversized page are refused (the generic failure).
// Returns: the mask, width * height values in row-major order: 255.0 for ink, 0.0 for background.
Flat binarize_otsu_flat(const Flat& flat, int64_t width, int64_t height) {
  page_pixels(flat, width, height);
  return numeric::otsu_mask(flat, width, height);
}

// Adaptive mean binarisation of a grey page (flat row-major, width x height): a pixel is ink when
// it is at or below the mean of the (2 radius + 1)-square window around it (clipped at the page
// edges; radius clamped to 0 .. the longer side) minus offset. A side below 1, a list of other
// than width * height values and an oversized page are refused (the generic failure).
// Returns: the mask, width * height values in row-major order: 255.0 for ink, 0.0 for background.
Flat adaptive_mean_binarize_flat(const Flat& flat, int64_t width, int64_t height, int64_t radius, double offset) {
  const uint64_t n = page_pixels(flat, width, height);
  guard::check_result_floats(n);
  const Grid g = image_resize::fill_grid(flat, width, height);
  const Grid sums = image_resize::integral_image(g);
  // A window wider than the page is the whole page.
  const int64_t side = width > height ? width : height;
  const int64_t r = radius < 0 ? 0 : (radius > side ? side : radius);
  Flat out(n);
  for (int64_t y = 0; y < height; ++y) {
    const int64_t y0 = y - r > 0 ? y - r : 0, y1 = y + r < height - 1 ? y + r : height - 1;
    const auto& top = sums[static_cast<std::size_t>(y0)];
    const auto& bottom = sums[static_cast<std::size_t>(y1 + 1)];
    for (int64_t x = 0; x < width; ++x) {
      const int64_t x0 = x - r > 0 ? x - r : 0, x1 = x + r < width - 1 ? x + r : width - 1;
      const auto a = static_cast<std::size_t>(x0), b = static_cast<std::size_t>(x1 + 1);
      const double window = ((bottom[b] - top[b]) - bottom[a]) + top[a];
      const auto area = static_cast<double>((y1 - y0 + 1) * (x1 - x0 + 1));
      const double limit = window / area - offset;
      out[static_cast<std::size_t>(y * width + x)] =
          g[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] <= limit ? 255.0 : 0.0;
    }
    // The row reports as it ends (the backstop's clock only), as the grids do.
    guard::settle_paid(guard::saturating_product(static_cast<uint64_t>(width), guard::kFewOps));
  }
  numeric::check_mask_reply(out);
  return out;
}

// Ink per row of a page (flat row-major, width x height): the number of pixels at or above
// threshold in each row. A side below 1, or a list of other than width * height values, is refused
// (the generic failure): no such page.
// Returns: height counts, top row first, as whole Float64 values.
Flat horizontal_projection(const Flat& flat, int64_t width, int64_t height, double threshold) {
  page_pixels(flat, width, height);
  guard::check_result_floats(static_cast<uint64_t>(height));
  Flat counts = row_ink(flat, width, height, threshold);
  reply::check_float64_reply(counts);
  return counts;
}

// Ink per column of a page (flat row-major, width x height): the number of pixels at or above
// threshold in each column. A side below 1, or a list of other than width * height values, is refused
// (the generic failure): no such page.
// Returns: width counts, left column first, as whole Float64 values.
Flat vertical_projection(const Flat& flat, int64_t width, int64_t height, double threshold) {
  page_pixels(flat, width, height);
  guard::check_result_floats(static_cast<uint64_t>(width));
  Flat counts = column_ink(flat, width, height, threshold);
  reply::check_float64_reply(counts);
  return counts;
}

// Bounding box of the ink (pixels at or above threshold) of a page (flat row-major, width x
// height), 0-based pixel coordinates. A page without ink answers an empty list. A side below 1, or
// a list of other than width * height values, is refused (the generic failure): no such page.
// Returns: [x_min, y_min, x_max, y_max, ink pixel count], bounds inclusive.
IntList mask_content_bbox_flat(const Flat& flat, int64_t width, int64_t height, double threshold) {
  pay_page_pass(page_pixels(flat, width, height));
  int64_t x_min = width, y_min = height, x_max = -1, y_max = -1, count = 0;
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      if (!(pixel(flat, static_cast<uint64_t>(y * width + x)) >= threshold)) continue;
      ++count;
      if (x < x_min) x_min = x;
      if (y < y_min) y_min = y;
      if (x > x_max) x_max = x;
      if (y > y_max) y_max = y;
    }
  if (count == 0) return {};
  return {x_min, y_min, x_max, y_max, count};
}

// Skew estimate of a page (flat row-major, width x height): the least-squares slope of the midpoint
// of each ink row's leftmost and rightmost ink pixel (ink at or above threshold) against the row
// index, as an angle. Fewer than two ink rows, or a degenerate fit, answers 0.0. A side below 1, or
// a list of other than width * height values, is refused (the generic failure): no such page.
// Returns: the skew angle in degrees (positive when the ink drifts right going down).
double skew_angle_estimate_flat(const Flat& flat, int64_t width, int64_t height, double threshold) {
  pay_page_pass(page_pixels(flat, width, height));
  double k = 0.0, sy = 0.0, syy = 0.0, sc = 0.0, scy = 0.0;
  for (int64_t y = 0; y < height; ++y) {
    int64_t left = -1, right = -1;
    for (int64_t x = 0; x < width; ++x)
      if (pixel(flat, static_cast<uint64_t>(y * width + x)) >= threshold) {
        if (left < 0) left = x;
        right = x;
      }
    if (left < 0) continue;
    const auto fy = static_cast<double>(y);
    const double c = static_cast<double>(left + right) * 0.5;
    k += 1.0;
    sy += fy;
    syy = rt::fma(fy, fy, syy);
    sc += c;
    scy = rt::fma(c, fy, scy);
  }
  if (k < 2.0) return 0.0;
  const double d = rt::fma(k, syy, -(sy * sy));
  if (d == 0.0) return 0.0;
  const double slope = rt::fma(k, scy, -(sy * sc)) / d;
  return std::atan2(slope, 1.0) * 180.0 / 3.141592653589793;
}

// How much a page's ink looks like horizontal text lines: vr / (vr + vc), vr and vc the
// coefficients of variation (population sd over mean) of the row and column ink counts (ink at or
// above threshold). No ink answers 0.0; two zero variations answer 0.5. A side below 1, or a list
// of other than width * height values, is refused (the generic failure): no such page.
// Returns: the score from 0 to 1 (high for line-structured text).
double horizontal_text_score_flat(const Flat& flat, int64_t width, int64_t height, double threshold) {
  page_pixels(flat, width, height);
  const Flat rows = row_ink(flat, width, height, threshold);
  double total = 0.0;
  for (double v : rows) total += v;
  if (total <= 0.0) return 0.0;
  const double vr = variation(rows);
  const double vc = variation(column_ink(flat, width, height, threshold));
  if (vr <= 0.0 && vc <= 0.0) return 0.5;
  return clamp01(vr / (vr + vc));
}

// Heuristic scan-quality score of a grey page (flat row-major, width x height, values 0 to 255): up
// to 0.45 from exposure, grey-level entropy and Laplacian sharpness, plus 0.2 for an ink share near
// the usual range (Otsu mask), 0.2 for straightness (skew under 15 degrees) and 0.15 for the
// horizontal-text score, clamped to [0, 1]. A page without Otsu ink answers 0.0. A side below 1, a
// list of other than width * height values and a NaN pixel are refused (the generic failure).
// Returns: the quality score from 0 (unusable) to 1.
double document_scan_quality_flat(const Flat& flat, int64_t width, int64_t height) {
  const uint64_t n = page_pixels(flat, width, height);
  const double quality = image_quality_term(flat, width, height);
  pay_page_pass(n);  // the histogram
  const int t = numeric::otsu_threshold(flat, n);
  pay_page_pass(n);
  Flat mask(n);
  for (uint64_t i = 0; i < n; ++i) mask[i] = numeric::otsu_ink(pixel(flat, i), t) ? 255.0 : 0.0;
  const IntList box = mask_content_bbox_flat(mask, width, height, 128.0);
  if (box.size() < 5) return 0.0;
  const double ratio = static_cast<double>(box[4]) / static_cast<double>(n);
  const double ink = clamp01(ratio > 0.45 ? (0.95 - ratio) * 2.0 : ratio / 0.18);
  const double straight = clamp01(1.0 - std::fabs(skew_angle_estimate_flat(mask, width, height, 128.0)) / 15.0);
  const double text = horizontal_text_score_flat(mask, width, height, 128.0);
  double score = rt::fma(0.2, ink, quality);
  score = score + 0.2 * straight;
  score = rt::fma(0.15, text, score);
  return clamp01(score);
}

const Module& module() {
  static const Module m{"document_vision",
                        {
                            fn("otsu_threshold_flat", &otsu_threshold_flat),
                            fn("binarize_otsu_flat", &binarize_otsu_flat),
                            fn("adaptive_mean_binarize_flat", &adaptive_mean_binarize_flat),
                            fn("horizontal_projection", &horizontal_projection),
                            fn("vertical_projection", &vertical_projection),
                            fn("mask_content_bbox_flat", &mask_content_bbox_flat),
                            fn("skew_angle_estimate_flat", &skew_angle_estimate_flat),
                            fn("horizontal_text_score_flat", &horizontal_text_score_flat),
                            fn("document_scan_quality_flat", &document_scan_quality_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::document_vision
