// Module image_features: Sobel gradients, edge density, joint RGB histograms
// and their dominant colours, histogram comparisons and saliency cells.
#include "library/image_features.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "library/image_ops.h"
#include "library/image_resize.h"
#include "core/rtmath.h"

namespace vorn::lib::image_features {

namespace {

constexpr int64_t kMaxCells = 1024;

// Bins per channel of the RGB histogram.
int64_t channel_bins(int64_t bins) {
  if (bins < 2) return 1;
  return bins < 64 ? bins : 64;
}

std::size_t channel_bin(double v, int64_t n, double step) {
  const double q = std::trunc(v / step);
  if (q >= static_cast<double>(n - 1)) return static_cast<std::size_t>(n - 1);
  if (q > 0) return static_cast<std::size_t>(q);
  return 0;
}

// A side below 1 describes no image.
void require_sides(int64_t width, int64_t height) {
  if (width < 1) fail("width must be at least 1, got " + num::format_int(width));
  if (height < 1) fail("height must be at least 1, got " + num::format_int(height));
}

// The width x height pixels of an RGB list, refusing a side below 1 and a
// list shorter than their 3 width height values (such an image does not
// exist).
std::size_t rgb_pixels(const std::vector<double>& image, int64_t width, int64_t height) {
  return static_cast<std::size_t>(argument_checks::require_flat_image("image", image.size(), width, height, 3));
}

void require_grid_sides(int64_t rows, int64_t cols, int64_t least) {
  if (rows < least) fail("rows must be at least " + num::format_int(least) + ", got " + num::format_int(rows));
  if (cols < least) fail("cols must be at least " + num::format_int(least) + ", got " + num::format_int(cols));
}

struct Band {
  std::size_t lo, hi;
};
Band band(uint64_t i, uint64_t n, uint64_t len) {
  const uint64_t lo = i * len / n;
  uint64_t hi = (i + 1) * len / n;
  if (hi <= lo) hi = lo + 1;
  if (hi > len) hi = len;
  return {static_cast<std::size_t>(lo), static_cast<std::size_t>(hi)};
}

}  // namespace

Grid sobel_magnitude(const Grid& image) {
  Grid gx = image_ops::convolve_2d(image, image_ops::sobel_x_kernel());
  const Grid gy = image_ops::convolve_2d(image, image_ops::sobel_y_kernel());
  for (std::size_t i = 0; i < gx.size(); ++i)
    for (std::size_t j = 0; j < gx[i].size(); ++j) {
      const double x = gx[i][j], y = gy[i][j];
      gx[i][j] = std::sqrt(rt::fma(x, x, y * y));
    }
  return gx;
}

namespace {

// Gradient magnitude of a grey image (a list of rows, width from the first row; a shorter row
// answers []): the Sobel x and y responses by valid correlation (as `image_ops.convolve_2d`, so the
// result loses one pixel on each border) combined as sqrt(gx^2 + gy^2). Fewer than 3 rows answer []
// (fewer than 3 columns give empty rows).
// Returns: the magnitude grid, (H - 2) rows of (W - 2) values.
//
// The wire form: the magnitude grid, as the whole reply, at its least text
// (rows of "0.0" values); edge_density and the saliency grids answer far less.
Grid sobel_magnitude_reply(const Grid& image) {
  Grid m = sobel_magnitude(image);
  if (!m.empty()) {
    const uint64_t row_text = guard::least_list_text(m[0].size(), guard::kLeastFloatText);
    guard::check_result_text(guard::least_list_text(m.size(), row_text));
  }
  return m;
}

}  // namespace

// Share of pixels whose Sobel gradient magnitude (as `image_features.sobel_magnitude`) exceeds
// threshold, over the (H - 2) x (W - 2) interior. An image too small for the filter answers 0.0;
// an image of no pixels (no rows, or an empty first row) is refused.
// Returns: the edge fraction in [0, 1].
double edge_density(const Grid& image, double threshold) {
  if (image.empty() || image[0].empty()) fail("image has no pixels");
  const Grid m = sobel_magnitude(image);
  uint64_t total = 0, edges = 0;
  for (const auto& row : m) {
    total += row.size();
    for (double v : row)
      if (v > threshold) ++edges;
  }
  return total == 0 ? 0.0 : static_cast<double>(edges) / static_cast<double>(total);
}

// Joint RGB histogram of an image given flat as r, g, b triples, row-major, width x height pixels
// (extra values ignored; a side below 1 or a list shorter than 3 width height is refused): bins per
// channel (at most 64; a
// value below 1 counts as 1) of width 256 / bins, values at or past 255 in the last bin, negatives
// in the first. Pixels with a non-finite channel are skipped; shares are over the counted pixels.
// More than 64 bins is refused with the generic failure rather than answered with 64.
// Returns: bins^3 shares summing to 1 (all 0 when nothing was counted), index (r_bin * bins +
// g_bin) * bins + b_bin.
std::vector<double> color_histogram(const std::vector<double>& image, int64_t width, int64_t height, int64_t bins) {
  if (bins > 64) fail("color_histogram: bins past 64");
  const int64_t n = channel_bins(bins);
  const double step = 256.0 / static_cast<double>(n);
  const auto nn = static_cast<std::size_t>(n);
  std::vector<double> shares(nn * nn * nn, 0.0);
  const std::size_t pixels = rgb_pixels(image, width, height);
  uint64_t counted = 0;
  for (std::size_t p = 0; p < pixels; ++p) {
    const double r = image[3 * p], g = image[3 * p + 1], b = image[3 * p + 2];
    if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) continue;
    const std::size_t index = (channel_bin(r, n, step) * nn + channel_bin(g, n, step)) * nn + channel_bin(b, n, step);
    shares[index] += 1.0;
    ++counted;
  }
  if (counted >= 1)
    for (double& s : shares) s /= static_cast<double>(counted);
  return shares;
}

// The three most common colours of an RGB image (flat r, g, b triples, width x height), from its
// joint histogram (as `image_features.color_histogram`, bins per channel at most 64, a value below
// 1 counting as 1, more refused): the three fullest bins, the first on ties, each reported at its
// bin centre.
// Returns: 12 values, three groups of [r, g, b, share] (centres on the 0..255 scale), most common
// first.
std::vector<double> dominant_colors(const std::vector<double>& image, int64_t width, int64_t height, int64_t bins) {
  if (bins > 64) fail("dominant_colors: bins past 64");
  const int64_t n = channel_bins(bins);
  const double step = 256.0 / static_cast<double>(n);
  std::vector<double> h = color_histogram(image, width, height, n);
  const auto nn = static_cast<std::size_t>(n);
  std::vector<double> out;
  out.reserve(12);
  for (int pass = 0; pass < 3; ++pass) {
    double best = -1.0;
    std::size_t o = 0;
    for (std::size_t i = 0; i < h.size(); ++i)
      if (h[i] > best) {
        best = h[i];
        o = i;
      }
    out.push_back((static_cast<double>(o / (nn * nn) % nn) + 0.5) * step);
    out.push_back((static_cast<double>(o / nn % nn) + 0.5) * step);
    out.push_back((static_cast<double>(o % nn) + 0.5) * step);
    out.push_back(best > 0.0 ? best : 0.0);
    h[o] = -1.0;
  }
  return out;
}

// Histogram intersection similarity, sum of min(a_i, b_i) over the common length (1 for identical
// normalised histograms).
// Returns: the intersection.
double histogram_intersection(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t k = a.size() < b.size() ? a.size() : b.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < k; ++i) sum += a[i] < b[i] ? a[i] : b[i];
  return sum;
}

// Chi-square distance between two histograms over their common length, 0.5 sum (a_i - b_i)^2 / (a_i
// + b_i), bins where both are 0 skipped.
// Returns: the distance (0 for identical histograms).
double histogram_chi_square(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t k = a.size() < b.size() ? a.size() : b.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    const double s = a[i] + b[i];
    if (s > 0) {
      const double d = a[i] - b[i];
      sum += d * d / s;
    }
  }
  return sum * 0.5;
}

// Pearson correlation between two histograms over their common length (OpenCV's HISTCMP_CORREL).
// A constant histogram answers 0.0; no common bin (an empty a or b) is refused.
// Returns: the correlation in [-1, 1].
double histogram_correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t k = a.size() < b.size() ? a.size() : b.size();
  if (k == 0) {
    fail(std::string(a.empty() ? "a" : "b") + " is empty: the histograms have no common bin to correlate");
  }
  double sum_a = 0.0, sum_b = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    sum_a += a[i];
    sum_b += b[i];
  }
  const double mean_a = sum_a / static_cast<double>(k), mean_b = sum_b / static_cast<double>(k);
  double num = 0.0, sa = 0.0, sb = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    const double da = a[i] - mean_a, db = b[i] - mean_b;
    num += da * db;
    sa = rt::fma(da, da, sa);
    sb = rt::fma(db, db, sb);
  }
  const double den = sa * sb;
  return den != 0 ? num / std::sqrt(den) : 0.0;
}

namespace {

// The scores; as the whole reply their grid, once the image has a magnitude,
// is refused at its least text, rows of "0.0" values.
Grid saliency(const Grid& image, int64_t rows, int64_t cols, bool whole_reply) {
  if (rows < 1 || cols < 1) return {};
  const auto r_count = static_cast<uint64_t>(rows), c_count = static_cast<uint64_t>(cols);
  // A caller's step (the most salient cell) answers far less than the grid,
  // which is then held to the allocation bound only: its rows and values.
  if (whole_reply)
    guard::check_result_at_least(guard::saturating_product(r_count, c_count), 4);
  else
    guard::check_allocation(r_count, sizeof(std::vector<double>) +
                                         guard::heap_block_bytes(guard::saturating_product(c_count, sizeof(double))));
  const Grid m = sobel_magnitude(image);
  if (m.empty()) return {};
  if (whole_reply)
    guard::check_result_text(guard::least_list_text(r_count, guard::least_list_text(c_count, guard::kLeastFloatText)));
  const std::size_t h = m.size(), w = m[0].size();
  // Bands overlap only where there are more bands than magnitude rows
  // (columns): the row spans sum to at most H' + rows, the column spans to
  // W' + cols. A pixel read is an add.
  guard::charge(guard::saturating_product(h + r_count, w + c_count), guard::kOp);
  // Paid above: each band and each cell reports as it is made.
  guard::PaidPasses scored(guard::kOp);
  std::vector<Band> col_bands(static_cast<std::size_t>(cols));
  for (std::size_t c = 0; c < col_bands.size(); ++c, scored.pass()) col_bands[c] = band(c, c_count, w);
  Grid out;
  out.reserve(static_cast<std::size_t>(rows));
  for (std::size_t r = 0; r < r_count; ++r, scored.pass()) {
    out.emplace_back(static_cast<std::size_t>(cols), 0.0);
    const Band rb = band(r, r_count, h);
    for (std::size_t c = 0; c < col_bands.size(); ++c, scored.pass()) {
      const Band cb = col_bands[c];
      double sum = 0.0;
      for (std::size_t y = rb.lo; y < rb.hi; ++y)
        for (std::size_t x = cb.lo; x < cb.hi; ++x) sum += m[y][x];
      const std::size_t count = (rb.hi - rb.lo) * (cb.hi - cb.lo);
      out[r][c] = count == 0 ? 0.0 : sum / static_cast<double>(count);
    }
  }
  return out;
}

// Edge-based saliency on a rows x cols grid of cells: the Sobel magnitude (as
// `image_features.sobel_magnitude`) is cut into rows bands by cols bands of near-equal size, and
// each cell scores the mean magnitude over its band. rows or cols of 0, or an image too small for
// the filter, answer []; a negative rows or cols is refused.
// Returns: rows lists of cols mean magnitudes.
Grid saliency_grid_reply(const Grid& image, int64_t rows, int64_t cols) {
  require_grid_sides(rows, cols, 0);
  return saliency(image, rows, cols, true);
}

}  // namespace

Grid saliency_grid(const Grid& image, int64_t rows, int64_t cols) { return saliency(image, rows, cols, false); }

int64_t most_salient_cell(const Grid& scores) {
  if (scores.empty() || scores[0].empty()) return -1;
  const auto w0 = static_cast<int64_t>(scores[0].size());
  double best = -1.0;
  int64_t result = -1;
  for (std::size_t r = 0; r < scores.size(); ++r) {
    guard::charge(scores[r].size() + 1, guard::kOp);  // a row's scan, as it begins
    for (std::size_t c = 0; c < scores[r].size(); ++c)
      if (scores[r][c] > best) {
        best = scores[r][c];
        result = static_cast<int64_t>(r) * w0 + static_cast<int64_t>(c);
      }
  }
  return result;
}

namespace {

// The cell with the highest score in a score grid (as `image_features.saliency_grid` answers it),
// the first in row-major order on ties, numbered with the first row's width. A grid of no rows, or
// of an empty first row (which leaves the cells no numbering), is refused.
// Returns: its row-major index r * width + c (0-based); -1 when no score is above -1.
int64_t most_salient_cell_reply(const Grid& scores) {
  if (scores.empty() || scores[0].empty()) fail("scores has no first row of cells to number them by");
  return most_salient_cell(scores);
}

}  // namespace

// Edge density (as `image_features.edge_density`) of a grey image given flat and row-major, width x
// height values (extra values ignored). A side below 1 or a list shorter than width * height is
// refused.
// Returns: the edge fraction in [0, 1].
double edge_density_flat(const std::vector<double>& image, int64_t width, int64_t height, double threshold) {
  require_sides(width, height);
  image_resize::require_complete_flat(image.size(), width, height);
  return edge_density(image_resize::reshape_to_grid(image, width, height), threshold);
}

// Most salient cell of a grey image given flat and row-major (width x height values): its saliency
// grid of rows x cols cells (each at most 1,024) as `image_features.saliency_grid`, then
// `image_features.most_salient_cell`. An image too small for the filter answers -1; rows or cols
// below 1 (a grid of no cell), a side below 1 or a list shorter than width * height is refused, and
// so are rows or cols past 1,024 rather than answered on a smaller grid, whose index would name
// another cell.
// Returns: the 0-based row-major cell index r * cols + c, or -1.
int64_t most_salient_cell_flat(const std::vector<double>& image, int64_t width, int64_t height, int64_t rows,
                               int64_t cols) {
  require_sides(width, height);
  image_resize::require_complete_flat(image.size(), width, height);
  require_grid_sides(rows, cols, 1);
  if (rows > kMaxCells || cols > kMaxCells) fail("most_salient_cell_flat: rows or cols past 1,024");
  return most_salient_cell(saliency_grid(image_resize::reshape_to_grid(image, width, height), rows, cols));
}

const Module& module() {
  static const Module m{"image_features", {
      fn("sobel_magnitude", &sobel_magnitude_reply),
      fn("edge_density", &edge_density),
      fn("color_histogram", &color_histogram),
      fn("histogram_intersection", &histogram_intersection),
      fn("histogram_chi_square", &histogram_chi_square),
      fn("histogram_correlation", &histogram_correlation),
      fn("dominant_colors", &dominant_colors),
      fn("saliency_grid", &saliency_grid_reply),
      fn("most_salient_cell", &most_salient_cell_reply),
      fn("edge_density_flat", &edge_density_flat),
      fn("most_salient_cell_flat", &most_salient_cell_flat),
  }};
  return m;
}

}  // namespace vorn::lib::image_features
