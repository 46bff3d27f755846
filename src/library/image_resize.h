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
//   read are (charged to the call's meter).
// - flatten_grid: the rows concatenated, each at its own length.
// Both fail (vorn::fail) on a result of more than 2^24 values (it could not
// travel in one reply), and charge the values they fill and the pixels they
// read to the call's meter; box_downscale also fails when a row it reads is
// shorter than the first row.
// - require_complete_flat(count, width, height): refuses (vorn::fail) a flat
//   image of count values shorter than width * height when both sides are at
//   least 1, for measures that must not read missing pixels as 0.0.
// - fill_grid(flat, width, height): the grid reshape_to_grid builds, for
//   callers that bound width * height themselves and keep the grid to
//   themselves; only the allocation guard applies (at most 2^27 values).
// - integral_image(image): H + 1 rows of W + 1 values (W = first row's
//   length), row 0 and column 0 zero, entry (y + 1, x + 1) =
//   ((image[y][x] + S[y][x + 1]) + S[y + 1][x]) - S[y][x] in that order;
//   an empty grid gives an empty grid; a row shorter than the first fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/guard.h"
#include "core/work_meter.h"

namespace vorn::lib::image_resize {

using Grid = std::vector<std::vector<double>>;

// A grid of h rows of w values built a row at a time: fill(y, row) writes
// row y and gives the steps it took besides the row's allocation. Each row
// reports as it is built (guard::settle_paid: the backstop's clock only,
// nothing taken from the budget), so that the CPU backstop looks however
// tall the grid.
template <class Fill>
Grid build_rows(std::size_t h, std::size_t w, Fill fill) {
  Grid out;
  out.reserve(h);
  for (std::size_t y = 0; y < h; ++y) {
    const uint64_t steps = fill(y, out.emplace_back(w, 0.0));
    guard::settle_paid(guard::saturating_sum(guard::kFormula + w, steps));
  }
  return out;
}

inline void require_complete_flat(std::size_t count, int64_t width, int64_t height) {
  if (width < 1 || height < 1) return;
  if (count / static_cast<uint64_t>(height) >= static_cast<uint64_t>(width)) return;
  fail("image must hold width * height = " + std::to_string(width) + " * " + std::to_string(height) +
       " values, got " + std::to_string(count));
}

inline Grid fill_grid(const std::vector<double>& flat, int64_t width, int64_t height) {
  if (width < 1 || height < 1) return {};
  guard::check_allocation(guard::saturating_product(static_cast<uint64_t>(width), static_cast<uint64_t>(height)),
                          sizeof(double));
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  return build_rows(h, w, [&](std::size_t y, std::vector<double>& row) -> uint64_t {
    const std::size_t start = y * w;
    const std::size_t n = start >= flat.size() ? 0 : flat.size() - start < w ? flat.size() - start : w;
    for (std::size_t x = 0; x < n; ++x) row[x] = flat[start + x];
    return 0;
  });
}

Grid reshape_to_grid(const std::vector<double>& flat, int64_t width, int64_t height);
Grid integral_image(const Grid& image);
std::vector<double> flatten_grid(const Grid& image);
Grid box_downscale(const Grid& image, int64_t width, int64_t height);
Grid box_downscale_flat(const std::vector<double>& flat, int64_t width, int64_t height, int64_t out_width,
                        int64_t out_height);

}  // namespace vorn::lib::image_resize
