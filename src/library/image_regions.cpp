// Module image_regions: rectangular regions of a grey flat image. Boxes are
// five Ints min_x, min_y, max_x, max_y, area with inclusive coordinates.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/numtext.h"
#include "core/error.h"
#include "core/guard.h"
#include "library/image_features.h"
#include "library/image_resize.h"
#include "library/video/frames.h"
#include "numeric/otsu.h"

namespace vorn::lib::image_regions {

using Flat = std::vector<double>;
using IntList = std::vector<int64_t>;

namespace {

// A side below 1 describes no image.
void require_sides(int64_t width, int64_t height) {
  if (width < 1) fail("width must be at least 1, got " + num::format_int(width));
  if (height < 1) fail("height must be at least 1, got " + num::format_int(height));
}

// A width x height image whose list holds every pixel.
void require_image(const Flat& image, int64_t width, int64_t height) {
  require_sides(width, height);
  image_resize::require_complete_flat(image.size(), width, height);
}

}  // namespace

// Splits a grey image (flat row-major list, width * height values in 0..255, surplus values
// ignored) into foreground and background at Otsu's threshold over a 256-bin histogram (values
// truncated to their bin, clamped to 0..255); dark pixels, those whose bin is at or below the
// threshold, are the foreground. A width or height below 1, a list shorter than width * height, a
// NaN pixel or a mask too large for one reply is refused.
// Returns: the mask, width * height values in row-major order: 255.0 for a foreground pixel, 0.0
// elsewhere.
Flat foreground_mask_otsu_flat(const Flat& image, int64_t width, int64_t height) {
  require_image(image, width, height);
  return numeric::otsu_mask(image, width, height);
}

// Finds the 4-connected regions of pixels whose value is at or above threshold in a flat row-major
// image of width * height values (surplus values ignored) and boxes the largest max_boxes of them. A
// max_boxes below 1 answers an empty list; a width or height below 1 or a list shorter than width *
// height is refused.
// Returns: the boxes concatenated, five Ints each [min_x, min_y, max_x, max_y, area] with inclusive
// 0-based coordinates and area the region's pixel count, largest area first (ties in row-major
// order of their first pixel).
IntList connected_component_boxes_flat(const Flat& image, int64_t width, int64_t height, double threshold,
                                       int64_t max_boxes) {
  require_image(image, width, height);
  if (max_boxes < 1) return {};
  // The label image this answer is defined by must fit, whatever the mask's length.
  const uint64_t n = guard::saturating_product(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  guard::check_result_at_least(n, 2);
  guard::check_allocation(n, sizeof(int64_t));
  return video::component_boxes(image, width, height, max_boxes, threshold);
}

// Thresholds a grey flat row-major image with Otsu's method (dark pixels are the foreground, as
// `image_regions.foreground_mask_otsu_flat`) and boxes the largest 4-connected foreground region. A
// width or height below 1 or a list shorter than width * height is refused.
// Returns: [min_x, min_y, max_x, max_y, area] of that region, inclusive 0-based coordinates and its
// pixel count; empty when there is none.
IntList largest_foreground_box_flat(const Flat& image, int64_t width, int64_t height) {
  require_image(image, width, height);
  const Flat mask = numeric::otsu_mask(image, width, height);
  return connected_component_boxes_flat(mask, width, height, 128.0, 1);
}

// Splits a grey flat row-major image into a rows x cols grid of cells, scores each cell by its mean
// Sobel gradient magnitude, and boxes the highest-scoring cell (the first in row-major order on a
// tie). Cell edges are floor(k * width / cols) and floor(k * height / rows). An image too small for
// a Sobel response (under 3 x 3) answers an empty list; a width, height, rows or cols below 1, or a
// list shorter than width * height, is refused.
// Returns: [min_x, min_y, max_x, max_y, area] of the winning cell in pixel coordinates of the image
// (inclusive, 0-based), area its pixel count.
IntList saliency_box_flat(const Flat& image, int64_t width, int64_t height, int64_t rows, int64_t cols) {
  require_image(image, width, height);
  if (rows < 1) fail("rows must be at least 1, got " + num::format_int(rows));
  if (cols < 1) fail("cols must be at least 1, got " + num::format_int(cols));
  const auto grid = image_resize::reshape_to_grid(image, width, height);
  const int64_t index = image_features::most_salient_cell(image_features::saliency_grid(grid, rows, cols));
  if (index < 0) return {};
  const int64_t r = index / cols, c = index % cols;
  // Cell edges as exact products; the image side is below 2^24 here, the
  // cell index below rows and cols.
  auto edge = [](int64_t k, int64_t side, int64_t parts) {
    return static_cast<int64_t>(static_cast<__int128>(k) * side / parts);
  };
  const int64_t x0 = edge(c, width, cols), y0 = edge(r, height, rows);
  const int64_t x1 = std::max(x0, edge(c + 1, width, cols) - 1);
  const int64_t y1 = std::max(y0, edge(r + 1, height, rows) - 1);
  return {x0, y0, x1, y1, (x1 - x0 + 1) * (y1 - y0 + 1)};
}

// Copies the pixels of the inclusive rectangle x0..x1, y0..y1 (0-based) out of a flat row-major
// image of width * height values, the rectangle first clipped to the image. An empty rectangle
// after clipping answers an empty list; a width or height below 1 is refused, and so is a clipped
// rectangle that reaches past the end of the list (the generic failure), naming the box and the
// pixel count, rather than read as 0.0.
// Returns: the (x1 - x0 + 1) * (y1 - y0 + 1) pixel values of the clipped rectangle in row-major
// order.
Flat extract_box_flat(const Flat& image, int64_t width, int64_t height, int64_t x0, int64_t y0, int64_t x1,
                      int64_t y1) {
  require_sides(width, height);
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > width - 1) x1 = width - 1;
  if (y1 > height - 1) y1 = height - 1;
  if (x1 < x0 || y1 < y0) return {};
  // The last pixel read is (x1, y1); y1 < height and x1 < width, so the index fits in 128 bits.
  const unsigned __int128 last = static_cast<unsigned __int128>(y1) * static_cast<uint64_t>(width) +
                                 static_cast<uint64_t>(x1);
  if (last >= image.size())
    fail("extract_box_flat: the box x " + std::to_string(x0) + " .. " + std::to_string(x1) + ", y " +
         std::to_string(y0) + " .. " + std::to_string(y1) + " (clipped to the " + std::to_string(width) + " x " +
         std::to_string(height) + " image) reads past the " + std::to_string(image.size()) + " pixels given");
  const uint64_t cols = static_cast<uint64_t>(x1 - x0) + 1, rows = static_cast<uint64_t>(y1 - y0) + 1;
  const uint64_t count = guard::saturating_product(cols, rows);
  guard::check_result_floats(count);
  guard::check_allocation(count, sizeof(double));
  Flat out;
  out.reserve(count);
  for (int64_t y = y0; y <= y1; ++y) {
    const uint64_t row = static_cast<uint64_t>(y) * static_cast<uint64_t>(width);  // below the list's length
    for (int64_t x = x0; x <= x1; ++x) out.push_back(image[row + static_cast<uint64_t>(x)]);
  }
  return out;
}

namespace {

// Inclusive pixel count low..high, refused beyond the Int range.
int64_t span(int64_t low, int64_t high) {
  int64_t d = 0;
  if (__builtin_sub_overflow(high, low, &d) || d == INT64_MAX) fail("box side out of range");
  return d + 1;
}

int64_t area(int64_t w, int64_t h) {
  int64_t a = 0;
  if (__builtin_mul_overflow(w, h, &a)) fail("box area out of range");
  return a;
}

}  // namespace

// Intersection over union of two pixel boxes given as [x0, y0, x1, y1] (further elements such as an
// area are ignored), corners in either order, coordinates inclusive so a box counts (x1 - x0 + 1) *
// (y1 - y0 + 1) pixels. Boxes that do not overlap answer 0.0; a box with fewer than 4 elements, or
// a side or area beyond the Int range, is refused.
// Returns: the shared pixel count over the pixel count of the union, in [0, 1].
double box_iou(const IntList& a, const IntList& b) {
  if (a.size() < 4) fail("box a must hold 4 corners [x0, y0, x1, y1], got " + std::to_string(a.size()) + " values");
  if (b.size() < 4) fail("box b must hold 4 corners [x0, y0, x1, y1], got " + std::to_string(b.size()) + " values");
  const int64_t ax0 = std::min(a[0], a[2]), ax1 = std::max(a[0], a[2]);
  const int64_t ay0 = std::min(a[1], a[3]), ay1 = std::max(a[1], a[3]);
  const int64_t bx0 = std::min(b[0], b[2]), bx1 = std::max(b[0], b[2]);
  const int64_t by0 = std::min(b[1], b[3]), by1 = std::max(b[1], b[3]);
  const int64_t ix0 = std::max(ax0, bx0), ix1 = std::min(ax1, bx1);
  const int64_t iy0 = std::max(ay0, by0), iy1 = std::min(ay1, by1);
  if (ix1 < ix0 || iy1 < iy0) return 0.0;
  const auto inter = static_cast<double>(area(span(ix0, ix1), span(iy0, iy1)));
  const auto area_a = static_cast<double>(area(span(ax0, ax1), span(ay0, ay1)));
  const auto area_b = static_cast<double>(area(span(bx0, bx1), span(by0, by1)));
  return inter / (area_a + area_b - inter);
}

const Module& module() {
  static const Module m{"image_regions",
                        {
                            fn("foreground_mask_otsu_flat", &foreground_mask_otsu_flat),
                            fn("connected_component_boxes_flat", &connected_component_boxes_flat),
                            fn("largest_foreground_box_flat", &largest_foreground_box_flat),
                            fn("saliency_box_flat", &saliency_box_flat),
                            fn("extract_box_flat", &extract_box_flat),
                            fn("box_iou", &box_iou),
                        }};
  return m;
}

}  // namespace vorn::lib::image_regions
