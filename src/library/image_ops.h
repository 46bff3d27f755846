// Basic operations on grey images held as grids (rows top to bottom, values
// left to right, 0 to 255), shared by the image modules.
//
// What callers rely on:
// - convolve_2d(image, kernel): a correlation over the valid region only.
//   W and kw are the first rows' lengths; an empty image or kernel, a row
//   shorter than its first row, or a kernel taller than the image gives an
//   empty grid. Otherwise H - kh + 1 rows of max(W - kw + 1, 0) values, each
//   summed from 0.0 by std::fma, kernel rows ascending and columns ascending
//   within a row. Values beyond W (kw) of longer rows are not read. Refused
//   (the guard's generic failure) past the allocation bound, whatever the
//   caller answers: a caller whose reply is the grid checks its size; its
//   work (values x kernel cells) is charged to the call's meter first.
// - histogram(image, bins): min(bins, 65536) counts of width 256 / n; NaN and
//   infinite values skipped, the rest truncated into [0, n - 1]; bins < 1
//   gives no counts.
// - mean_pixel: plain sum in scan order over the value count, 0.0 when empty.
// - The kernels return fresh 3 x 3 grids.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::image_ops {

using Grid = std::vector<std::vector<double>>;

Grid convolve_2d(const Grid& image, const Grid& kernel);
Grid sobel_x_kernel();
Grid sobel_y_kernel();
Grid gaussian_kernel_3x3();
Grid sharpen_kernel();
Grid laplacian_kernel_3x3();
std::vector<int64_t> histogram(const Grid& image, int64_t bins);
double mean_pixel(const Grid& image);

}  // namespace vorn::lib::image_ops
