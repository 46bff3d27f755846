// Module image_morphology: erosion, dilation, opening, closing with a square
// window, hole filling, 4-connected labelling, the largest component's box,
// the city-block distance transform and the foreground share.
//
// Erosion and dilation are separable: erosion is 255 where the whole window
// lies inside the image and holds only foreground, dilation where the
// window's part inside the image holds any foreground. Columns are counted
// with sliding sums, rows too past 7 pixels wide, so the cost does not grow
// with the window.
#include "library/image_morphology.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/huge_pages.h"
#include "core/numtext.h"
#include "core/scratch.h"
#include "core/work_meter.h"

namespace vorn::lib::image_morphology {

using IntList = std::vector<int64_t>;

namespace {

constexpr double kPassThreshold = 128.0;

// Scratch slots (core/scratch.h) of the large intermediates.
constexpr int kRowCountsSlot = 14;
constexpr int kLabelSlot = 14;
constexpr int kParentSlot = 15;
constexpr int kDistanceSlot = 14;
constexpr int kMaskSlot = 13;

// Pixel count of a width x height image, refusing a side below 1 and a list
// shorter than the pixels (such an image does not exist). Every caller
// builds a width x height image; its result is that image, a list of values
// of at least least_each bytes, refused when that cannot fit a reply, or
// (least_each 0) a few values, refused only when the image's text alone
// could not fit.
uint64_t image_pixels(const Flat& image, int64_t width, int64_t height) {
  if (width < 1) fail("width must be at least 1, got " + num::format_int(width));
  if (height < 1) fail("height must be at least 1, got " + num::format_int(height));
  const uint64_t n = guard::saturating_product(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  if (image.size() < n) {
    fail("image has " + num::format_int(static_cast<int64_t>(image.size())) + " values, width * height = " +
         (n > static_cast<uint64_t>(INT64_MAX) ? std::string("past the Int range")
                                                : num::format_int(static_cast<int64_t>(n))));
  }
  return n;
}

uint64_t pixel_count(const Flat& image, int64_t width, int64_t height, uint64_t least_each) {
  const uint64_t n = image_pixels(image, width, height);
  if (least_each > 0)
    guard::check_result_text(guard::least_list_text(n, least_each));
  else
    guard::check_result_at_least(n, 2);
  guard::check_allocation(n, sizeof(int64_t));
  return n;
}

// 1 where pixel i of n is foreground, else 0, into fg: the baseline build
// and an AVX2 one, where the comparisons vectorise.
inline void mask_body(const double* image, uint64_t listed, double threshold, uint8_t* fg) {
  for (uint64_t i = 0; i < listed; ++i) fg[i] = image[i] >= threshold ? 1 : 0;
}
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void mask_avx2(const double* image, uint64_t listed, double threshold, uint8_t* fg) {
  mask_body(image, listed, threshold, fg);
}
#else
void mask_avx2(const double* image, uint64_t listed, double threshold, uint8_t* fg) {
  mask_body(image, listed, threshold, fg);
}
#endif
void mask_portable(const double* image, uint64_t listed, double threshold, uint8_t* fg) {
  mask_body(image, listed, threshold, fg);
}

void foreground_into(const Flat& image, uint64_t n, double threshold, uint8_t* fg) {
  const uint64_t listed = n < image.size() ? n : image.size();
  const bool avx2 = cpu::has_avx2_fma();
  if (avx2)
    mask_avx2(image.data(), listed, threshold, fg);
  else
    mask_portable(image.data(), listed, threshold, fg);
  const uint8_t missing = 0.0 >= threshold ? 1 : 0;
  for (std::size_t i = listed; i < n; ++i) fg[i] = missing;
}

std::vector<uint8_t> foreground(const Flat& image, uint64_t n, double threshold) {
  std::vector<uint8_t> fg;
  fg.reserve(n);
  for (uint64_t i = 0; i < n; ++i) fg.push_back((i < image.size() ? image[i] : 0.0) >= threshold ? 1 : 0);
  return fg;
}

int64_t half_width(int64_t size) { return (size < 1 ? 1 : size) / 2; }

// Square-window erosion and dilation, separably: a pass along each row
// finds whether the row window clipped to the image holds any foreground
// (dilation) or lies inside the image and holds only foreground (erosion),
// then a pass down the columns counts the row results in the column window
// with a sliding count. Dilation keeps a pixel whose clipped window holds
// any foreground; erosion one whose window lies inside the image and holds
// only foreground. The rows are made one at a time as the column window
// reaches them, into a ring of the last 2r + 2, and each 0/255 output row
// goes from a line in cache straight to the end of the result.
constexpr uint64_t kShiftRadius = 3;  // row windows up to 7 wide: shifted and/or

inline Flat square_pass_body(const Flat& image, uint64_t w, uint64_t h, uint64_t r, double threshold,
                             bool erosion) {
  const uint64_t side = 2 * r + 1;
  auto lo = [r](uint64_t k) { return k > r ? k - r : 0; };
  auto hi = [r](uint64_t k, uint64_t n) { return n - 1 - k > r ? k + r : n - 1; };
  const uint64_t listed = w * h < image.size() ? w * h : image.size();
  const uint8_t past = 0.0 >= threshold ? 1 : 0;
  const bool shifted = r <= kShiftRadius;
  // The row's foreground, after r background pixels when shifted.
  std::vector<uint8_t> padded(w + 2 * kShiftRadius, 0);
  uint8_t* fg = padded.data() + (shifted ? r : 0);
  const uint64_t slots = 2 * r + 2 < h ? 2 * r + 2 : h;
  const scratch::Lease<uint8_t> ring(kRowCountsSlot, slots * w);
  auto make_row = [&](uint64_t y) {
    const uint64_t begin = y * w;
    const uint64_t stop = listed < begin ? begin : (listed - begin < w ? listed : begin + w);
    if (stop > begin) mask_body(image.data() + begin, stop - begin, threshold, fg);
    for (uint64_t x = stop - begin; x < w; ++x) fg[x] = past;
    uint8_t* row = ring.get() + (y % slots) * w;
    if (shifted) {
      const uint8_t* p = padded.data();
      for (uint64_t x = 0; x < w; ++x) row[x] = p[x];
      for (uint64_t d = 1; d < side; ++d) {
        if (erosion)
          for (uint64_t x = 0; x < w; ++x) row[x] &= p[x + d];
        else
          for (uint64_t x = 0; x < w; ++x) row[x] |= p[x + d];
      }
      return row;
    }
    uint64_t count = 0;
    for (uint64_t x = 0; x <= hi(0, w); ++x) count += fg[x];
    for (uint64_t x = 0; x < w; ++x) {
      row[x] = erosion ? (x >= r && x + r < w && count == side) : count > 0;
      if (x + 1 < w) {
        if (hi(x + 1, w) > hi(x, w)) count += fg[hi(x + 1, w)];
        if (lo(x + 1) > lo(x)) count -= fg[lo(x)];
      }
    }
    return row;
  };
  Flat out;
  out.reserve(w * h);
  huge_pages::advise(out.data(), w * h * sizeof(double));
  std::vector<uint32_t> cols(w, 0);
  for (uint64_t y = 0; y <= hi(0, h); ++y) {
    const uint8_t* row = make_row(y);
    for (uint64_t x = 0; x < w; ++x) cols[x] += row[x];
  }
  std::vector<double> line(w);
  for (uint64_t y = 0; y < h; ++y) {
    guard::charge(w, guard::kFewOps);  // a row's window counts and its output, as it begins
    const bool inside = y >= r && y + r < h;
    if (erosion)
      for (uint64_t x = 0; x < w; ++x) line[x] = inside && cols[x] == side ? 255.0 : 0.0;
    else
      for (uint64_t x = 0; x < w; ++x) line[x] = cols[x] > 0 ? 255.0 : 0.0;
    out.insert(out.end(), line.begin(), line.end());
    if (y + 1 < h) {
      if (hi(y + 1, h) > hi(y, h)) {
        const uint8_t* row = make_row(hi(y + 1, h));
        for (uint64_t x = 0; x < w; ++x) cols[x] += row[x];
      }
      if (lo(y + 1) > lo(y)) {
        const uint8_t* row = ring.get() + (lo(y) % slots) * w;
        for (uint64_t x = 0; x < w; ++x) cols[x] -= row[x];
      }
    }
  }
  return out;
}
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2,fma")]] Flat square_pass_avx2(const Flat& image, uint64_t w, uint64_t h, uint64_t r,
                                                  double threshold, bool erosion) {
  return square_pass_body(image, w, h, r, threshold, erosion);
}
#else
Flat square_pass_avx2(const Flat& image, uint64_t w, uint64_t h, uint64_t r, double threshold, bool erosion) {
  return square_pass_body(image, w, h, r, threshold, erosion);
}
#endif
Flat square_pass_portable(const Flat& image, uint64_t w, uint64_t h, uint64_t r, double threshold, bool erosion) {
  return square_pass_body(image, w, h, r, threshold, erosion);
}

Flat square_pass(const Flat& image, uint64_t w, uint64_t h, int64_t size, double threshold, bool erosion) {
  const uint64_t r = static_cast<uint64_t>(half_width(size));
  if (erosion && (2 * r + 1 > w || 2 * r + 1 > h)) return Flat(w * h, 0.0);  // no window fits inside
  if (cpu::has_avx2_fma()) return square_pass_avx2(image, w, h, r, threshold, erosion);
  return square_pass_portable(image, w, h, r, threshold, erosion);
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

// 4-connected labels of the foreground mask, numbered in row-major order of
// each component's first pixel. One raster pass gives provisional labels
// (new where neither the left nor the upper neighbour is foreground) and
// joins their sets, each set's root its smallest label, that of its first
// pixel; the roots in increasing order are the components in order, and a
// last pass writes each pixel's final label. `on_component` sees every
// component's box, in label order, when `boxes` is set.
template <typename OnComponent>
IntList label(const Flat& image, uint64_t w, uint64_t h, double threshold, bool boxes, OnComponent on_component) {
  const uint64_t n = w * h;
  const scratch::Lease<uint8_t> mask(kMaskSlot, n);
  foreground_into(image, n, threshold, mask.get());
  const uint8_t* fg = mask.get();
  const scratch::Lease<uint32_t> lab(kLabelSlot, n);
  // At most one new label every other pixel of a row, plus one.
  const scratch::Lease<uint32_t> parent(kParentSlot, n / 2 + h + 2);
  uint32_t* L = lab.get();
  uint32_t* P = parent.get();
  auto find = [P](uint32_t a) {
    while (P[a] != a) {
      P[a] = P[P[a]];
      a = P[a];
    }
    return a;
  };
  uint32_t provisional = 0;
  P[0] = 0;
  // The labels' first writes, a piece of a row at a time, look at the clock
  // once a piece's worth of pixels has gone by.
  constexpr uint64_t kPiece = guard::kLookBytes / sizeof(uint32_t);
  uint64_t unlooked = 0;
  for (uint64_t y = 0; y < h; ++y) {
    const uint8_t* f = fg + y * w;
    uint32_t* row = L + y * w;
    const uint32_t* up = y > 0 ? row - w : nullptr;
    for (uint64_t x0 = 0; x0 < w; x0 += kPiece) {
      const uint64_t x1 = w - x0 < kPiece ? w : x0 + kPiece;
      for (uint64_t x = x0; x < x1; ++x) {
        if (!f[x]) {
          row[x] = 0;
          continue;
        }
        const uint32_t left = x > 0 ? row[x - 1] : 0;
        const uint32_t above = up ? up[x] : 0;
        if (left == 0 && above == 0) {
          ++provisional;
          P[provisional] = provisional;
          row[x] = provisional;
        } else if (left == 0 || above == 0 || left == above) {
          row[x] = left ? left : above;
        } else {
          const uint32_t a = find(left), b = find(above);
          const uint32_t m = a < b ? a : b;
          P[a] = m;
          P[b] = m;
          row[x] = m;
        }
      }
      unlooked += x1 - x0;
      if (unlooked >= kPiece) {
        guard::check_cpu_backstop_now();
        unlooked = 0;
      }
    }
  }
  // Final numbers: a root takes the next one, every other label its
  // parent's, a smaller label already numbered.
  uint32_t count = 0;
  for (uint32_t l = 1; l <= provisional; ++l) P[l] = P[l] == l ? ++count : P[P[l]];
  // The result is written once, a block at a time through the table (P[0]
  // stays 0), into a list advised for huge pages before its first touch.
  IntList labels;
  labels.reserve(n);
  huge_pages::advise(labels.data(), n * sizeof(int64_t));
  constexpr uint64_t kBlock = 512;
  int64_t block[kBlock];
  for (uint64_t i0 = 0; i0 < n; i0 += kBlock) {
    const uint64_t len = n - i0 < kBlock ? n - i0 : kBlock;
    for (uint64_t j = 0; j < len; ++j) block[j] = P[L[i0 + j]];
    labels.insert(labels.end(), block, block + len);
    if (i0 % kPiece == 0) guard::check_cpu_backstop_now();
  }
  if (boxes) {
    std::vector<Box> box(count + 1, Box{static_cast<int64_t>(w), static_cast<int64_t>(h), -1, -1, 0});
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) {
        const int64_t l = labels[y * w + x];
        if (l == 0) continue;
        Box& b = box[static_cast<std::size_t>(l)];
        const auto xi = static_cast<int64_t>(x), yi = static_cast<int64_t>(y);
        if (xi < b.min_x) b.min_x = xi;
        if (yi < b.min_y) b.min_y = yi;
        if (xi > b.max_x) b.max_x = xi;
        if (yi > b.max_y) b.max_y = yi;
        ++b.area;
      }
    for (uint32_t l = 1; l <= count; ++l) on_component(box[l]);
  }
  return labels;
}

// The two sweeps of the city-block transform on d (0 on background): each
// pixel takes the least of itself and its neighbour's value plus one, from
// the left and above going forwards, from the right and below going back.
// Background stays 0 (every candidate is at least 1), so the neighbour of the
// row already swept is taken for the whole row at once, then the neighbour
// along the row one pixel after another. Integer work: both builds (the
// baseline and AVX2) give the same values.
// The clock is read once a row ends past a piece's worth of pixels since
// the last look.
inline void cityblock_sweeps_body(int32_t* d, uint64_t w, uint64_t h) {
  constexpr uint64_t kPiece = guard::kLookBytes / sizeof(int32_t);
  uint64_t unlooked = 0;
  auto row_done = [&] {
    unlooked += w;
    if (unlooked >= kPiece) {
      guard::check_cpu_backstop_now();
      unlooked = 0;
    }
  };
  for (uint64_t y = 0; y < h; ++y) {
    int32_t* row = d + y * w;
    if (y > 0) {
      const int32_t* up = row - w;
      for (uint64_t x = 0; x < w; ++x) row[x] = std::min(row[x], up[x] + 1);
    }
    for (uint64_t x = 1; x < w; ++x) row[x] = std::min(row[x], row[x - 1] + 1);
    row_done();
  }
  for (uint64_t y = h; y-- > 0;) {
    int32_t* row = d + y * w;
    if (y + 1 < h) {
      const int32_t* down = row + w;
      for (uint64_t x = 0; x < w; ++x) row[x] = std::min(row[x], down[x] + 1);
    }
    for (uint64_t x = w - 1; x-- > 0;) row[x] = std::min(row[x], row[x + 1] + 1);
    row_done();
  }
}
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void cityblock_sweeps_avx2(int32_t* d, uint64_t w, uint64_t h) {
  cityblock_sweeps_body(d, w, h);
}
#else
void cityblock_sweeps_avx2(int32_t* d, uint64_t w, uint64_t h) { cityblock_sweeps_body(d, w, h); }
#endif
void cityblock_sweeps_portable(int32_t* d, uint64_t w, uint64_t h) { cityblock_sweeps_body(d, w, h); }

}  // namespace

// Binary erosion of a width x height image (flat, row-major) with a square window of side
// 2 floor(max(size, 1) / 2) + 1: foreground is a value at or above threshold, and an output pixel
// is 255 only when its whole window lies inside the image and holds only foreground (so a border r
// pixels wide is always 0), else 0. A side below 1, a list shorter than width * height or a
// negative size is refused.
// Returns: width * height values of 0 or 255, row-major.
Flat binary_erode_flat(const Flat& image, int64_t width, int64_t height, int64_t size, double threshold) {
  pixel_count(image, width, height, guard::kLeastFloatText);
  argument_checks::require_count("size", size);
  return square_pass(image, static_cast<uint64_t>(width), static_cast<uint64_t>(height), size, threshold, true);
}

// Binary dilation of a width x height image (flat, row-major) with a square window of side
// 2 floor(max(size, 1) / 2) + 1: an output pixel is 255 when the part of its window inside the
// image holds any foreground (a value at or above threshold), else 0. A side below 1, a list
// shorter than width * height or a negative size is refused.
// Returns: width * height values of 0 or 255, row-major.
Flat binary_dilate_flat(const Flat& image, int64_t width, int64_t height, int64_t size, double threshold) {
  pixel_count(image, width, height, guard::kLeastFloatText);
  argument_checks::require_count("size", size);
  return square_pass(image, static_cast<uint64_t>(width), static_cast<uint64_t>(height), size, threshold, false);
}

// Binary opening, erosion then dilation with the same square window (as
// `image_morphology.binary_erode_flat` and `image_morphology.binary_dilate_flat`), removing
// foreground specks smaller than the window. A side below 1, a list shorter than width * height or
// a negative size is refused.
// Returns: width * height values of 0 or 255, row-major.
//
// The second pass reads the first pass's 0/255 image at 128, which is the
// first pass's own foreground.
Flat binary_open_flat(const Flat& image, int64_t width, int64_t height, int64_t size, double threshold) {
  const Flat first = binary_erode_flat(image, width, height, size, threshold);
  return binary_dilate_flat(first, width, height, size, kPassThreshold);
}

// Binary closing, dilation then erosion with the same square window, filling background gaps
// smaller than the window; the erosion's in-image rule still clears a border r pixels wide. A side
// below 1, a list shorter than width * height or a negative size is refused.
// Returns: width * height values of 0 or 255, row-major.
Flat binary_close_flat(const Flat& image, int64_t width, int64_t height, int64_t size, double threshold) {
  const Flat first = binary_dilate_flat(image, width, height, size, threshold);
  return binary_erode_flat(first, width, height, size, kPassThreshold);
}

// Fills holes in a binary image (flat, row-major, width x height; foreground at or above
// threshold): background pixels not 4-connected to the image border become foreground. A side below
// 1 or a list shorter than width * height is refused.
// Returns: width * height values of 0 or 255, row-major.
Flat binary_fill_holes_flat(const Flat& image, int64_t width, int64_t height, double threshold) {
  const uint64_t n = pixel_count(image, width, height, guard::kLeastFloatText);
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
  // Each pixel enters the stack at most once, and each is written out once:
  // paid before they begin, both report as they run.
  guard::charge(n, guard::kFormula + guard::kOp);
  guard::PaidPasses filled(guard::kFormula), written(guard::kOp);
  while (!stack.empty()) {
    const uint64_t i = stack.back();
    stack.pop_back();
    neighbours(i, w, h, seed);
    filled.pass();
  }
  Flat out;
  out.reserve(n);
  for (uint64_t i = 0; i < n; ++i, written.pass()) out.push_back(fg[i] || !visited[i] ? 255.0 : 0.0);
  return out;
}

// Labels the 4-connected components of the foreground (values at or above threshold) of a width x
// height image given flat and row-major, numbered 1, 2, ... in row-major order of each component's
// first pixel. A side below 1 or a list shorter than width * height is refused.
// Returns: width * height labels, row-major, 0 for background.
IntList connected_components_4_flat(const Flat& image, int64_t width, int64_t height, double threshold) {
  pixel_count(image, width, height, guard::kLeastIntText);
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  return label(image, w, h, threshold, false, [](const Box&) {});
}

// Bounding box of the largest 4-connected foreground component (values at or above threshold) of a
// width x height image given flat and row-major; the first in label order wins ties; no foreground
// answers []. A side below 1 or a list shorter than width * height is refused.
// Returns: [min_x, min_y, max_x, max_y, area]: 0-based column and row bounds (inclusive) and the
// pixel count.
IntList largest_component_bbox_flat(const Flat& image, int64_t width, int64_t height, double threshold) {
  pixel_count(image, width, height, 0);
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  Box best{0, 0, 0, 0, 0};
  label(image, w, h, threshold, true, [&](const Box& b) {
    if (b.area > best.area) best = b;
  });
  if (best.area == 0) return {};
  return {best.min_x, best.min_y, best.max_x, best.max_y, best.area};
}

// City-block (L1, 4-neighbour) distance transform of a binary image (flat, row-major, width x
// height; foreground at or above threshold): each foreground pixel gets its distance to the nearest
// background pixel, background 0. With no background at all every pixel reads width + height + 1.
// A side below 1 or a list shorter than width * height is refused.
// Returns: width * height distances, row-major.
IntList distance_transform_cityblock_flat(const Flat& image, int64_t width, int64_t height, double threshold) {
  const uint64_t n = pixel_count(image, width, height, guard::kLeastIntText);
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  const int64_t sentinel = width + height + 1;  // both sides below 2^26 here
  // The two sweeps run on 32-bit distances in scratch; the result is written
  // once at the end.
  const scratch::Lease<int32_t> dist(kDistanceSlot, n);
  int32_t* d = dist.get();
  const auto far = static_cast<int32_t>(sentinel);
  const uint64_t listed = n < image.size() ? n : image.size();
  for (std::size_t i = 0; i < listed; ++i) d[i] = image[i] >= threshold ? far : 0;
  const int32_t missing = 0.0 >= threshold ? far : 0;
  for (std::size_t i = listed; i < n; ++i) d[i] = missing;
  if (cpu::has_avx2_fma())
    cityblock_sweeps_avx2(d, w, h);
  else
    cityblock_sweeps_portable(d, w, h);
  IntList out;
  out.reserve(n);
  huge_pages::advise(out.data(), n * sizeof(int64_t));
  out.insert(out.end(), d, d + n);
  return out;
}

// Share of the width x height pixels that are foreground, a value at or above threshold.
// A side below 1 or a list shorter than width * height is refused.
// Returns: the foreground fraction in [0, 1].
//
// Counts without building the image.
double foreground_area_ratio_flat(const Flat& image, int64_t width, int64_t height, double threshold) {
  const uint64_t n = image_pixels(image, width, height);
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
