// Turning flat images into grids and resampling grids, shared by the image
// modules and other builds.
//
// What callers rely on:
// - reshape_to_grid(flat, width, height): height rows of width values,
//   value (y, x) = flat[y * width + x] when that index lies in the list, else
//   0.0; surplus values ignored; width < 1 or height < 1 gives an empty grid.
// - box_downscale(image, width, height): block averages to height rows of
//   width values. H rows, W = first row's length; output row r reads rows
//   [floor(r*H/height), min(H, max(floor((r+1)*H/height), y0 + 1))), columns
//   likewise; each block summed in scan order by plain addition, divided by
//   its count. Also enlarges (pixels repeat). width < 1, height < 1, no rows
//   or an empty first row gives an empty grid.
// - box_downscale_flat(flat, width, height, out_width, out_height): the same
//   bits as box_downscale(reshape_to_grid(flat, width, height), out_width,
//   out_height), read straight from the list: the padding zeros are never
//   built or added (a sum that starts at +0.0 is unchanged by +0.0), so
//   width * height is not bounded by the list's length, only the pixels
//   read are (against image_ops::image_work_budget()).
// - flatten_grid: the rows concatenated, each at its own length.
// Both fail (vorn::fail) on a result of more than 2^24 values (it could not
// travel in one reply) or beyond image_ops::image_work_budget() steps;
// box_downscale also when a row it reads is shorter than the first row.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::image_resize {

using Grid = std::vector<std::vector<double>>;

Grid reshape_to_grid(const std::vector<double>& flat, int64_t width, int64_t height);
std::vector<double> flatten_grid(const Grid& image);
Grid box_downscale(const Grid& image, int64_t width, int64_t height);
Grid box_downscale_flat(const std::vector<double>& flat, int64_t width, int64_t height, int64_t out_width,
                        int64_t out_height);

}  // namespace vorn::lib::image_resize
