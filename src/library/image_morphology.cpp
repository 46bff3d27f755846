// Module image_morphology: erosion, dilation, opening, closing with a square
// window, hole filling, 4-connected labelling, the largest component's box,
// the city-block distance transform and the foreground share.
//
// Erosion and dilation count the window with sliding sums, so their cost
// does not grow with the window: erosion is 255 where the whole window lies
// inside the image and holds only foreground, dilation where the window's
// part inside the image holds any foreground.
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

int64_t half_width(int64_t size) { return (size < 1 ? 1 : size) / 2; }

// Square-window erosion and dilation, separably: a pass along each row
// counts the foreground in the row window clipped to the image, then a pass
// down the columns counts the row results in the column window, each with a
// sliding count. Dilation keeps a pixel whose clipped window holds any
// foreground; erosion one whose window lies inside the image and holds only
// foreground. The 0/255 result is written directly.
Flat square_pass(const Flat& image, uint64_t w, uint64_t h, int64_t size, double threshold, bool erosion) {
  const uint64_t r = static_cast<uint64_t>(half_width(size));
  Flat out(w * h, 0.0);
  auto fg = [&](uint64_t i) { return (i < image.size() ? image[i] : 0.0) >= threshold; };
  if (r == 0) {
    for (uint64_t i = 0; i < w * h; ++i) out[i] = fg(i) ? 255.0 : 0.0;
    return out;
  }
  if (erosion && (2 * r + 1 > w || 2 * r + 1 > h)) return out;  // no window fits inside
  const uint64_t side = 2 * r + 1;
  auto lo = [r](uint64_t k) { return k > r ? k - r : 0; };
  auto hi = [r](uint64_t k, uint64_t n) { return n - 1 - k > r ? k + r : n - 1; };
  std::vector<uint8_t> rows(w * h);
  for (uint64_t y = 0; y < h; ++y) {
    const uint64_t base = y * w;
    uint64_t count = 0;
    for (uint64_t x = 0; x <= hi(0, w); ++x) count += fg(base + x);
    for (uint64_t x = 0; x < w; ++x) {
      rows[base + x] = erosion ? (x >= r && x + r < w && count == side) : count > 0;
      if (x + 1 < w) {
        if (hi(x + 1, w) > hi(x, w)) count += fg(base + hi(x + 1, w));
        if (lo(x + 1) > lo(x)) count -= fg(base + lo(x));
      }
    }
  }
  std::vector<uint32_t> cols(w, 0);
  for (uint64_t y = 0; y <= hi(0, h); ++y)
    for (uint64_t x = 0; x < w; ++x) cols[x] += rows[y * w + x];
  for (uint64_t y = 0; y < h; ++y) {
    const bool inside = y >= r && y + r < h;
    for (uint64_t x = 0; x < w; ++x) {
      const bool keep = erosion ? (inside && cols[x] == side) : cols[x] > 0;
      out[y * w + x] = keep ? 255.0 : 0.0;
    }
    if (y + 1 < h) {
      if (hi(y + 1, h) > hi(y, h))
        for (uint64_t x = 0; x < w; ++x) cols[x] += rows[hi(y + 1, h) * w + x];
      if (lo(y + 1) > lo(y))
        for (uint64_t x = 0; x < w; ++x) cols[x] -= rows[lo(y) * w + x];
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
  return square_pass(image, static_cast<uint64_t>(width), static_cast<uint64_t>(height), size, threshold, true);
}

Flat binary_dilate_flat(const Flat& image, int64_t width, int64_t height, int64_t size, double threshold) {
  const uint64_t n = pixel_count(width, height, 4);
  if (n == 0) return {};
  return square_pass(image, static_cast<uint64_t>(width), static_cast<uint64_t>(height), size, threshold, false);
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
