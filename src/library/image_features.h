// Gradient-based image features shared by the image modules.
//
// What callers rely on:
// - sobel_magnitude(image): sqrt(fma(gx, gx, gy * gy)) over the valid-region
//   Sobel responses (image_ops::convolve_2d); shape of the responses.
// - saliency_grid(image, rows, cols): rows x cols means of the magnitude grid
//   over bands y0 = floor(r * H' / rows), y1 = floor((r + 1) * H' / rows)
//   raised to y0 + 1 and limited to H' (columns alike); 0.0 for a band with
//   no value; empty when rows or cols < 1 or the magnitude grid has no rows.
//   Fails (vorn::fail) on a result that could not travel in one reply;
//   charges the pixels its bands read to the call's meter.
// - most_salient_cell(scores): r * W0 + c of the first value above every
//   earlier one and above -1.0 (W0 = first row's length), scanning each row
//   over its own length; -1 for no rows, an empty first row or no winner.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::image_features {

using Grid = std::vector<std::vector<double>>;

Grid sobel_magnitude(const Grid& image);
Grid saliency_grid(const Grid& image, int64_t rows, int64_t cols);
int64_t most_salient_cell(const Grid& scores);

}  // namespace vorn::lib::image_features
