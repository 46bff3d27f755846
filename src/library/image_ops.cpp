// Module image_ops: kernel filtering, fixed kernels, histogram and the
// value-by-value adjustments of grey images. Value-by-value operations keep
// the input's exact shape, ragged rows included.
#include "library/image_ops.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::image_ops {

namespace {

template <class F>
Grid map_values(const Grid& image, F f) {
  Grid out(image.size());
  for (std::size_t y = 0; y < image.size(); ++y) {
    out[y].reserve(image[y].size());
    for (double v : image[y]) out[y].push_back(f(v));
  }
  return out;
}

double clamp_pixel(double v) {
  if (v > 255.0) return 255.0;
  if (v < 0.0) return 0.0;
  return v;
}

// Output row r of the valid convolution: its first term fma(s, k, 0.0)
// appended, every later one fused into it in place. Built twice: the
// baseline target (std::fma a library call) and AVX2+FMA (one instruction);
// the same bits either way.
[[gnu::always_inline]] inline void convolve_rows_body(const Grid& image, const Grid& kernel, Grid& out,
                                                      std::size_t cols) {
  const std::size_t kh = kernel.size(), kw = kernel[0].size();
  // The rows were paid before they began: each reports its steps as it ends.
  const uint64_t row_steps = guard::saturating_product(cols, guard::saturating_product(kh * kw, guard::kFewOps));
  for (std::size_t r = 0; r < out.size(); ++r) {
    std::vector<double>& row = out[r];
    row.reserve(cols);
    {
      const double k = kernel[0][0];
      const double* s = image[r].data();
      for (std::size_t c = 0; c < cols; ++c) row.push_back(std::fma(s[c], k, 0.0));
    }
    double* dst = row.data();
    for (std::size_t i = 0; i < kh; ++i) {
      const double* src = image[r + i].data();
      for (std::size_t j = i == 0 ? 1 : 0; j < kw; ++j) {
        const double k = kernel[i][j];
        const double* s = src + j;
        for (std::size_t c = 0; c < cols; ++c) dst[c] = std::fma(s[c], k, dst[c]);
      }
    }
    guard::settle_paid(row_steps);
  }
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2,fma")]] void convolve_rows_fma(const Grid& image, const Grid& kernel, Grid& out,
                                                    std::size_t cols) {
  convolve_rows_body(image, kernel, out, cols);
}
#else
void convolve_rows_fma(const Grid& image, const Grid& kernel, Grid& out, std::size_t cols) {
  convolve_rows_body(image, kernel, out, cols);
}
#endif
void convolve_rows_portable(const Grid& image, const Grid& kernel, Grid& out, std::size_t cols) {
  convolve_rows_body(image, kernel, out, cols);
}

// The correlation; as the whole reply its grid is refused at its least text,
// rows of "0.0" values. A caller's step answers something made from it, so
// there the grid is held to the allocation bound only.
Grid convolve(const Grid& image, const Grid& kernel, bool whole_reply) {
  if (image.empty() || kernel.empty()) return {};
  const std::size_t w = image[0].size(), kw = kernel[0].size();
  const std::size_t h = image.size(), kh = kernel.size();
  for (const auto& row : image)
    if (row.size() < w) return {};
  for (const auto& row : kernel)
    if (row.size() < kw) return {};
  if (kh > h) return {};
  const std::size_t rows = h - kh + 1;
  const std::size_t cols = kw <= w ? w - kw + 1 : 0;
  const uint64_t values = guard::saturating_product(rows, cols);
  if (whole_reply)
    guard::check_result_text(guard::least_list_text(rows, guard::least_list_text(cols, guard::kLeastFloatText)));
  guard::check_allocation(values, sizeof(double));
  const uint64_t cells = guard::saturating_product(kh, kw);
  // One fused step (a library call) per value and kernel cell.
  guard::charge(values, guard::saturating_product(cells > 0 ? cells : 1, guard::kFewOps));
  // Each output row takes its terms in the stated order (kernel rows, then
  // columns), all of its values one term at a time: the same sums, walked
  // along the image rows. The rows are made a block at a time, each block
  // reporting as it ends, so that the CPU backstop looks while millions of
  // them (empty ones included) are made.
  Grid out;
  out.reserve(rows);
  while (out.size() < rows) {
    const std::size_t block = rows - out.size() < guard::kChargeBatch ? rows - out.size() : guard::kChargeBatch;
    out.resize(out.size() + block);
    guard::settle_paid(block * guard::kOp);
  }
  if (cols == 0) return out;
  if (kw == 0) {  // no terms: every sum stays 0.0
    for (auto& row : out) row.assign(cols, 0.0);
    return out;
  }
  if (cpu::has_avx2_fma())
    convolve_rows_fma(image, kernel, out, cols);
  else
    convolve_rows_portable(image, kernel, out, cols);
  return out;
}

// Valid 2-D correlation of a grey image with a kernel (the kernel is not flipped; for the symmetric
// kernels here it equals convolution): output (r, c) = sum over kernel cells of image[r + i][c + j]
// * kernel[i][j], so the result shrinks by the kernel size minus one. Widths come from the first
// rows; a shorter row, an empty image or kernel, or a kernel taller than the image answers [] (one
// wider than the image gives empty rows).
// Returns: the filtered grid, (H - kh + 1) rows of (W - kw + 1) values.
Grid convolve_2d_reply(const Grid& image, const Grid& kernel) { return convolve(image, kernel, true); }

}  // namespace

Grid convolve_2d(const Grid& image, const Grid& kernel) { return convolve(image, kernel, false); }

// The 3 x 3 Sobel kernel for horizontal gradients (responding to vertical edges).
// Returns: [[-1, 0, 1], [-2, 0, 2], [-1, 0, 1]].
Grid sobel_x_kernel() { return {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}}; }
// The 3 x 3 Sobel kernel for vertical gradients (responding to horizontal edges).
// Returns: [[-1, -2, -1], [0, 0, 0], [1, 2, 1]].
Grid sobel_y_kernel() { return {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}}; }
// The normalised 3 x 3 binomial (Gaussian) blur kernel, [1 2 1]^T [1 2 1] / 16.
// Returns: [[0.0625, 0.125, 0.0625], [0.125, 0.25, 0.125], [0.0625, 0.125, 0.0625]].
Grid gaussian_kernel_3x3() {
  return {{0.0625, 0.125, 0.0625}, {0.125, 0.25, 0.125}, {0.0625, 0.125, 0.0625}};
}
// The 3 x 3 sharpening kernel (identity plus a negative Laplacian).
// Returns: [[0, -1, 0], [-1, 5, -1], [0, -1, 0]].
Grid sharpen_kernel() { return {{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}; }
Grid laplacian_kernel_3x3() { return {{0, 1, 0}, {1, -4, 1}, {0, 1, 0}}; }

// Histogram of a grey image's values over bins equal-width bins of the 0..256 range (at most
// 65,536 bins; more is refused with the generic failure rather than answered with 65,536): values
// at or past the last bin's start go to it, negatives to the first; non-finite values are skipped.
// Rows may be ragged. bins below 1 answers [].
// Returns: the count per bin, bin 0 first.
std::vector<int64_t> histogram(const Grid& image, int64_t bins) {
  if (bins < 1) return {};
  if (bins > 65536) fail("histogram: bins past 65,536");
  const int64_t n = bins;
  const double width = 256.0 / static_cast<double>(n);
  std::vector<int64_t> counts(static_cast<std::size_t>(n), 0);
  for (const auto& row : image)
    for (double v : row) {
      if (!std::isfinite(v)) continue;
      const double q = std::trunc(v / width);
      int64_t bin = 0;
      if (q >= static_cast<double>(n - 1))
        bin = n - 1;
      else if (q > 0)
        bin = static_cast<int64_t>(q);
      ++counts[static_cast<std::size_t>(bin)];
    }
  return counts;
}

// Binarises a grey image: values strictly above level become 255, the others 0, keeping the input's
// shape (ragged rows included).
// Returns: the thresholded grid.
Grid threshold(const Grid& image, double level) {
  return map_values(image, [level](double v) { return v > level ? 255.0 : 0.0; });
}

// Photographic negative of a grey image, 255 - v for every value (not clamped), keeping the shape.
// Returns: the inverted grid.
Grid invert(const Grid& image) {
  return map_values(image, [](double v) { return 255.0 - v; });
}

// Adds delta to every value of a grey image and clamps to [0, 255], keeping the shape.
// Returns: the adjusted grid.
Grid brightness(const Grid& image, double delta) {
  return map_values(image, [delta](double v) { return clamp_pixel(v + delta); });
}

// Scales every value's distance from mid-grey 128 by factor, 128 + (v - 128) factor, clamped to [0,
// 255], keeping the shape.
// Returns: the adjusted grid.
Grid contrast(const Grid& image, double factor) {
  return map_values(image, [factor](double v) { return clamp_pixel(rt::fma(v - 128.0, factor, 128.0)); });
}

// Mean of all values of a grey image (ragged rows allowed). An image with no values has no mean and
// is refused.
// Returns: the mean value.
double mean_pixel(const Grid& image) {
  double sum = 0.0;
  uint64_t count = 0;
  for (const auto& row : image) {
    for (double v : row) sum += v;
    count += row.size();
  }
  if (count == 0) fail("mean_pixel: the image has no pixels");
  return sum / static_cast<double>(count);
}

const Module& module() {
  static const Module m{"image_ops", {
      fn("convolve_2d", &convolve_2d_reply),
      fn("sobel_x_kernel", &sobel_x_kernel),
      fn("sobel_y_kernel", &sobel_y_kernel),
      fn("gaussian_kernel_3x3", &gaussian_kernel_3x3),
      fn("sharpen_kernel", &sharpen_kernel),
      fn("histogram", &histogram),
      fn("threshold", &threshold),
      fn("invert", &invert),
      fn("brightness", &brightness),
      fn("contrast", &contrast),
      fn("mean_pixel", &mean_pixel),
  }};
  return m;
}

}  // namespace vorn::lib::image_ops
