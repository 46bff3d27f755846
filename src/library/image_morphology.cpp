// Module image_morphology: erosion, dilation, opening, closing with a square
// window, hole filling, 4-connected labelling, the largest component's box,
// the city-block distance transform and the foreground share.
//
// Erosion and dilation answer from a summed-area table of the foreground, so
// their cost does not grow with the window: erosion is 255 where the whole
// window lies inside the image and holds only foreground, dilation where the
// window's part inside the image holds any foreground.
#include "library/image_morphology.h"

#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"

namespace vorn::lib::image_morphology {

using IntList = std::vector<int64_t>;

namespace {

constexpr double kPassThreshold = 128.0;

// Pixel count of a width x height image, 0 when a side is below 1. Every
// caller builds a width x height result whose text takes at least
// min_bytes_each bytes per value.
uint64_t pixel_count(int64_t width, int64_t height, uint64_t min_bytes_each) {
  if (width < 1 || height < 1) return 0;
  const uint64_t n = guard::saturating_product(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  guard::check_result(n, min_bytes_each);
  guard::check_allocation(n, sizeof(int64_t));
  return n;
}

std::vector<uint8_t> foreground(const Flat& image, uint64_t n, double threshold) {
  std::vector<uint8_t> fg(n);
  for (uint64_t i = 0; i < n; ++i) fg[i] = (i < image.size() ? image[i] : 0.0) >= threshold ? 1 : 0;
  return fg;
}

Flat to_flat(const std::vector<uint8_t>& fg) {
  Flat out(fg.size());
  for (std::size_t i = 0; i < fg.size(); ++i) out[i] = fg[i] ? 255.0 : 0.0;
  return out;
}

int64_t half_width(int64_t size) { return (size < 1 ? 1 : size) / 2; }

// Summed-area table with a zero first row and column: s[(y+1)(w+1) + x+1]
// is the foreground count of columns 0..x of rows 0..y.
struct Sums {
  uint64_t w, h;
  std::vector<uint32_t> s;
  Sums(const std::vector<uint8_t>& fg, uint64_t width, uint64_t height)
      : w(width), h(height), s((width + 1) * (height + 1), 0) {
    for (uint64_t y = 0; y < h; ++y) {
      uint32_t row = 0;
      for (uint64_t x = 0; x < w; ++x) {
        row += fg[y * w + x];
        s[(y + 1) * (w + 1) + x + 1] = s[y * (w + 1) + x + 1] + row;
      }
    }
  }
  // Count over the inclusive box, the box inside the image.
  uint64_t box(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) const {
    const uint64_t W = w + 1;
    return uint64_t{s[(y1 + 1) * W + x1 + 1]} + s[y0 * W + x0] - s[y0 * W + x1 + 1] - s[(y1 + 1) * W + x0];
  }
};

std::vector<uint8_t> erode(const std::vector<uint8_t>& fg, uint64_t w, uint64_t h, int64_t size) {
  const uint64_t r = static_cast<uint64_t>(half_width(size));
  std::vector<uint8_t> out(fg.size(), 0);
  if (r == 0) return fg;
  if (2 * r + 1 > w || 2 * r + 1 > h) return out;  // no window fits inside
  const Sums sums(fg, w, h);
  const uint64_t full = (2 * r + 1) * (2 * r + 1);
  for (uint64_t y = r; y + r < h; ++y)
    for (uint64_t x = r; x + r < w; ++x) out[y * w + x] = sums.box(x - r, y - r, x + r, y + r) == full ? 1 : 0;
  return out;
}

std::vector<uint8_t> dilate(const std::vector<uint8_t>& fg, uint64_t w, uint64_t h, int64_t size) {
  const uint64_t r = static_cast<uint64_t>(half_width(size));
  if (r == 0) return fg;
  const Sums sums(fg, w, h);
  std::vector<uint8_t> out(fg.size(), 0);
  for (uint64_t y = 0; y < h; ++y) {
    const uint64_t y0 = y > r ? y - r : 0, y1 = h - 1 - y > r ? y + r : h - 1;
    for (uint64_t x = 0; x < w; ++x) {
      const uint64_t x0 = x > r ? x - r : 0, x1 = w - 1 - x > r ? x + r : w - 1;
      out[y * w + x] = sums.box(x0, y0, x1, y1) > 0 ? 1 : 0;
    }
  }
  return out;
}

// The 4-neighbours of i in the order left, right, up, down, inside the image.
template <typename Visit>
void neighbours(uint64_t i, uint64_t w, uint64_t h, Visit visit) {
  const uint64_t x = i % w, y = i / w;
  if (x > 0) visit(i - 1);
  if (x + 1 < w) visit(i + 1);
  if (y > 0) visit(i - w);
  if (y + 1 < h) visit(i + w);
}

struct Box {
  int64_t min_x, min_y, max_x, max_y, area;
};

// Labels every component (explicit stack, a pixel labelled when pushed);
// `on_component` sees each finished component's box.
template <typename OnComponent>
IntList label(const std::vector<uint8_t>& fg, uint64_t w, uint64_t h, OnComponent on_component) {
  IntList labels(fg.size(), 0);
  std::vector<uint64_t> stack;
  int64_t next = 1;
  for (uint64_t seed = 0; seed < fg.size(); ++seed) {
    if (!fg[seed] || labels[seed] != 0) continue;
    const int64_t current = next++;
    Box box{static_cast<int64_t>(w), static_cast<int64_t>(h), -1, -1, 0};
    labels[seed] = current;
    stack.push_back(seed);
    while (!stack.empty()) {
      const uint64_t i = stack.back();
      stack.pop_back();
      const int64_t x = static_cast<int64_t>(i % w), y = static_cast<int64_t>(i / w);
      if (x < box.min_x) box.min_x = x;
      if (y < box.min_y) box.min_y = y;
      if (x > box.max_x) box.max_x = x;
      if (y > box.max_y) box.max_y = y;
      ++box.area;
      neighbours(i, w, h, [&](uint64_t j) {
        if (fg[j] && labels[j] == 0) {
          labels[j] = current;
          stack.push_back(j);
        }
      });
    }
    on_component(box);
  }
  return labels;
}

}  // namespace

Flat binary_erode_flat(const Flat& image, int64_t width, int64_t height, int64_t size, double threshold) {
  const uint64_t n = pixel_count(width, height, 4);
  if (n == 0) return {};
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  return to_flat(erode(foreground(image, n, threshold), w, h, size));
}

Flat binary_dilate_flat(const Flat& image, int64_t width, int64_t height, int64_t size, double threshold) {
  const uint64_t n = pixel_count(width, height, 4);
  if (n == 0) return {};
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  return to_flat(dilate(foreground(image, n, threshold), w, h, size));
}

// The second pass reads the first pass's 0/255 image at 128, which is the
// first pass's own foreground.
Flat binary_open_flat(const Flat& image, int64_t width, int64_t height, int64_t size, double threshold) {
  const Flat first = binary_erode_flat(image, width, height, size, threshold);
  if (first.empty()) return {};
  return binary_dilate_flat(first, width, height, size, kPassThreshold);
}

Flat binary_close_flat(const Flat& image, int64_t width, int64_t height, int64_t size, double threshold) {
  const Flat first = binary_dilate_flat(image, width, height, size, threshold);
  if (first.empty()) return {};
  return binary_erode_flat(first, width, height, size, kPassThreshold);
}

Flat binary_fill_holes_flat(const Flat& image, int64_t width, int64_t height, double threshold) {
  const uint64_t n = pixel_count(width, height, 4);
  if (n == 0) return {};
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  const std::vector<uint8_t> fg = foreground(image, n, threshold);
  std::vector<uint8_t> visited(n, 0);
  std::vector<uint64_t> stack;
  auto seed = [&](uint64_t i) {
    if (!fg[i] && !visited[i]) {
      visited[i] = 1;
      stack.push_back(i);
    }
  };
  for (uint64_t x = 0; x < w; ++x) {
    seed(x);
    seed((h - 1) * w + x);
  }
  for (uint64_t y = 0; y < h; ++y) {
    seed(y * w);
    seed(y * w + w - 1);
  }
  while (!stack.empty()) {
    const uint64_t i = stack.back();
    stack.pop_back();
    neighbours(i, w, h, seed);
  }
  Flat out(n);
  for (uint64_t i = 0; i < n; ++i) out[i] = fg[i] || !visited[i] ? 255.0 : 0.0;
  return out;
}

IntList connected_components_4_flat(const Flat& image, int64_t width, int64_t height, double threshold) {
  const uint64_t n = pixel_count(width, height, 2);
  if (n == 0) return {};
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  return label(foreground(image, n, threshold), w, h, [](const Box&) {});
}

IntList largest_component_bbox_flat(const Flat& image, int64_t width, int64_t height, double threshold) {
  const uint64_t n = pixel_count(width, height, 2);
  if (n == 0) return {};
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  Box best{0, 0, 0, 0, 0};
  label(foreground(image, n, threshold), w, h, [&](const Box& b) {
    if (b.area > best.area) best = b;
  });
  if (best.area == 0) return {};
  return {best.min_x, best.min_y, best.max_x, best.max_y, best.area};
}

IntList distance_transform_cityblock_flat(const Flat& image, int64_t width, int64_t height, double threshold) {
  const uint64_t n = pixel_count(width, height, 2);
  if (n == 0) return {};
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  const int64_t sentinel = width + height + 1;  // both sides below 2^26 here
  IntList d(n);
  for (uint64_t i = 0; i < n; ++i) d[i] = (i < image.size() ? image[i] : 0.0) >= threshold ? sentinel : 0;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      int64_t& v = d[y * w + x];
      if (v == 0) continue;
      if (x > 0 && d[y * w + x - 1] + 1 < v) v = d[y * w + x - 1] + 1;
      if (y > 0 && d[(y - 1) * w + x] + 1 < v) v = d[(y - 1) * w + x] + 1;
    }
  for (uint64_t y = h; y-- > 0;)
    for (uint64_t x = w; x-- > 0;) {
      int64_t& v = d[y * w + x];
      if (v == 0) continue;
      if (x + 1 < w && d[y * w + x + 1] + 1 < v) v = d[y * w + x + 1] + 1;
      if (y + 1 < h && d[(y + 1) * w + x] + 1 < v) v = d[(y + 1) * w + x] + 1;
    }
  return d;
}

// Counts without building the image: positions past the list read 0.0 and
// are counted together.
double foreground_area_ratio_flat(const Flat& image, int64_t width, int64_t height, double threshold) {
  if (width < 1 || height < 1) return 0.0;
  const uint64_t n = guard::saturating_product(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  if (n > static_cast<uint64_t>(INT64_MAX)) fail("pixel count out of range");
  const uint64_t listed = n < image.size() ? n : image.size();
  uint64_t count = 0;
  for (uint64_t i = 0; i < listed; ++i)
    if (image[i] >= threshold) ++count;
  if (0.0 >= threshold) count += n - listed;
  return static_cast<double>(count) / static_cast<double>(n);
}

const Module& module() {
  static const Module m{"image_morphology",
                        {
                            fn("binary_erode_flat", &binary_erode_flat),
                            fn("binary_dilate_flat", &binary_dilate_flat),
                            fn("binary_open_flat", &binary_open_flat),
                            fn("binary_close_flat", &binary_close_flat),
                            fn("binary_fill_holes_flat", &binary_fill_holes_flat),
                            fn("connected_components_4_flat", &connected_components_4_flat),
                            fn("largest_component_bbox_flat", &largest_component_bbox_flat),
                            fn("distance_transform_cityblock_flat", &distance_transform_cityblock_flat),
                            fn("foreground_area_ratio_flat", &foreground_area_ratio_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::image_morphology
