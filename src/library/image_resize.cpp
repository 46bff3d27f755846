// Module image_resize: grid <-> flat image, block and bilinear resampling,
// hash-sized grids and summed-area tables.
//
// A row below the first that is shorter than the first row, where a function
// would read past its end, fails the call (the generic failure).
#include "library/image_resize.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::image_resize {

namespace {

// A side below 1 describes no image (on the wire; the shared routines answer
// an empty grid, as image_resize.h says).
void require_side(const char* name, int64_t v) {
  if (v < 1) fail(std::string(name) + " must be at least 1, got " + num::format_int(v));
}

// Output sizes of a request: the result must fit one reply, and filling it
// is charged to the call's meter, as is each pixel a block sum reads (an add,
// 0.9 ns measured). As the whole reply, height rows of width "0.0" values at
// least; as a caller's step, only roughly.
void check_output(int64_t width, int64_t height, bool whole_reply) {
  const uint64_t values = guard::saturating_product(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  if (whole_reply)
    guard::check_result_text(guard::least_list_text(static_cast<uint64_t>(height),
                                                    guard::least_list_text(static_cast<uint64_t>(width),
                                                                           guard::kLeastFloatText)));
  else
    guard::check_result_at_least(values, 4);
  guard::charge(values, guard::kOp);
}

void check_rows(const Grid& image, std::size_t w) {
  for (const auto& row : image)
    if (row.size() < w) fail("grid row shorter than the first row");
}

// Block bounds [lo, hi) of output index i out of n over a source length len,
// in exact integer arithmetic (len, n <= 2^24 here, so no product overflows).
struct Span {
  std::size_t lo, hi;
};
Span block(uint64_t i, uint64_t n, uint64_t len) {
  const uint64_t lo = i * len / n;
  uint64_t hi = (i + 1) * len / n;
  if (hi < lo + 1) hi = lo + 1;
  if (hi > len) hi = len;
  return {static_cast<std::size_t>(lo), static_cast<std::size_t>(hi)};
}

// Bilinear sample position of output index i out of n over len source cells.
struct Sample {
  std::size_t i0, i1;
  double f;
};
Sample sample(int64_t i, int64_t n, std::size_t len) {
  double s = (static_cast<double>(i) + 0.5) * static_cast<double>(len) / static_cast<double>(n) - 0.5;
  if (s < 0.0) s = 0.0;
  const auto i0 = static_cast<std::size_t>(s);
  const std::size_t i1 = i0 + 1 < len - 1 ? i0 + 1 : len - 1;
  return {i0, i1, s - static_cast<double>(i0)};
}

}  // namespace

namespace {

Grid reshape(const std::vector<double>& flat, int64_t width, int64_t height, bool whole_reply) {
  if (width < 1 || height < 1) return {};
  check_output(width, height, whole_reply);
  return fill_grid(flat, width, height);
}

// Turns a flat row-major image into a grid of height rows of width values: value (y, x) is flat[y *
// width + x], 0.0 where the list is too short; surplus values are ignored. A width or height below
// 1, or a grid too large for one reply, is refused.
// Returns: the grid, height rows of width values, top row first.
Grid reshape_to_grid_reply(const std::vector<double>& flat, int64_t width, int64_t height) {
  require_side("width", width);
  require_side("height", height);
  return reshape(flat, width, height, true);
}

}  // namespace

Grid reshape_to_grid(const std::vector<double>& flat, int64_t width, int64_t height) {
  return reshape(flat, width, height, false);
}

// Concatenates the rows of a grid, top row first, each at its own length (rows need not be equally
// long); the inverse of `image_resize.reshape_to_grid`. An empty grid answers an empty list.
// Returns: all the grid's values in row-major order.
std::vector<double> flatten_grid(const Grid& image) {
  uint64_t total = 0;
  for (const auto& row : image) total += row.size();
  std::vector<double> out;
  out.reserve(total);
  for (const auto& row : image) out.insert(out.end(), row.begin(), row.end());
  return out;
}

namespace {

Grid box_downscale_to(const Grid& image, int64_t width, int64_t height, bool whole_reply) {
  if (width < 1 || height < 1 || image.empty() || image[0].empty()) return {};
  check_output(width, height, whole_reply);
  const std::size_t h = image.size(), w = image[0].size();
  check_rows(image, w);
  // The row blocks together span at most H + height rows, the column blocks
  // W + width columns: their product bounds the pixels read.
  guard::charge(guard::saturating_product(h + static_cast<uint64_t>(height), w + static_cast<uint64_t>(width)),
                guard::kOp);
  const auto ow = static_cast<std::size_t>(width), oh = static_cast<std::size_t>(height);
  std::vector<Span> cols(ow);
  for (std::size_t c = 0; c < ow; ++c) cols[c] = block(c, ow, w);
  return build_rows(oh, ow, [&](std::size_t r, std::vector<double>& row) -> uint64_t {
    const Span rs = block(r, oh, h);
    for (std::size_t c = 0; c < ow; ++c) {
      const Span cs = cols[c];
      double sum = 0.0;
      for (std::size_t y = rs.lo; y < rs.hi; ++y)
        for (std::size_t x = cs.lo; x < cs.hi; ++x) sum += image[y][x];
      row[c] = sum / static_cast<double>((rs.hi - rs.lo) * (cs.hi - cs.lo));
    }
    return guard::saturating_product(rs.hi - rs.lo, w + ow);
  });
}

// Resamples a grid to height rows of width values by block averaging: output row r averages source
// rows floor(r * H / height) up to floor((r + 1) * H / height) (at least one row), columns alike,
// with H the row count and the first row's length the source width; enlarging repeats pixels. No
// rows or an empty first row answer an empty grid; a width or height below 1, a row shorter than
// the first, or a result too large for one reply, is refused.
// Returns: the resampled grid, height rows of width block means, top row first.
Grid box_downscale_reply(const Grid& image, int64_t width, int64_t height) {
  require_side("width", width);
  require_side("height", height);
  return box_downscale_to(image, width, height, true);
}

}  // namespace

Grid box_downscale(const Grid& image, int64_t width, int64_t height) {
  return box_downscale_to(image, width, height, false);
}

namespace {

// Block bounds for sources of any Int length: the products take 128 bits.
struct WideSpan {
  uint64_t lo, hi;
};
WideSpan wide_block(uint64_t i, uint64_t n, uint64_t len) {
  using u128 = unsigned __int128;
  const auto lo = static_cast<uint64_t>(static_cast<u128>(i) * len / n);
  auto hi = static_cast<uint64_t>(static_cast<u128>(i + 1) * len / n);
  if (hi < lo + 1) hi = lo + 1;
  if (hi > len) hi = len;
  return {lo, hi};
}

}  // namespace

Grid box_downscale_flat(const std::vector<double>& flat, int64_t width, int64_t height, int64_t out_width,
                        int64_t out_height) {
  if (width < 1 || height < 1 || out_width < 1 || out_height < 1) return {};
  check_output(out_width, out_height, false);
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  const uint64_t len = flat.size();
  // Rows holding list values: y * w < len.
  const uint64_t data_rows = len == 0 ? 0 : ((len - 1) / w + 1 < h ? (len - 1) / w + 1 : h);
  guard::charge(guard::saturating_product(data_rows + static_cast<uint64_t>(out_height),
                                          (w < len ? w : len) + static_cast<uint64_t>(out_width)),
                guard::kOp);
  const auto ow = static_cast<std::size_t>(out_width), oh = static_cast<std::size_t>(out_height);
  std::vector<WideSpan> cols(ow);
  for (std::size_t c = 0; c < ow; ++c) cols[c] = wide_block(c, ow, w);
  return build_rows(oh, ow, [&](std::size_t r, std::vector<double>& row) -> uint64_t {
    const WideSpan rs = wide_block(r, oh, h);
    const uint64_t y_end = rs.hi < data_rows ? rs.hi : data_rows;
    for (std::size_t c = 0; c < ow; ++c) {
      const WideSpan cs = cols[c];
      double sum = 0.0;
      for (uint64_t y = rs.lo; y < y_end; ++y) {
        const uint64_t base = y * w;  // < len
        const uint64_t x_end = cs.hi < len - base ? cs.hi : len - base;
        for (uint64_t x = cs.lo; x < x_end; ++x) sum += flat[base + x];
      }
      const auto cells = static_cast<unsigned __int128>(rs.hi - rs.lo) * (cs.hi - cs.lo);
      row[c] = sum / static_cast<double>(cells);
    }
    return guard::saturating_product(y_end > rs.lo ? y_end - rs.lo : 0, (w < len ? w : len) + ow);
  });
}

// Resamples a grid to height rows of width values by bilinear interpolation with pixel-centre
// alignment: output index i samples source position (i + 0.5) * len / n - 0.5, clamped to the first
// and last pixel, and blends the two neighbouring pixels in each direction. The source width is the
// first row's length. No rows or an empty first row answer an empty grid; a width or height below
// 1, a row too short for a sample, or a result too large for one reply, is refused.
// Returns: the resampled grid, height rows of width interpolated values, top row first.
Grid bilinear_downscale(const Grid& image, int64_t width, int64_t height) {
  require_side("width", width);
  require_side("height", height);
  if (width < 1 || height < 1 || image.empty() || image[0].empty()) return {};
  check_output(width, height, true);
  const std::size_t h = image.size(), w = image[0].size();
  const auto ow = static_cast<std::size_t>(width), oh = static_cast<std::size_t>(height);
  std::vector<Sample> cols(ow);
  for (std::size_t c = 0; c < ow; ++c) cols[c] = sample(static_cast<int64_t>(c), width, w);
  return build_rows(oh, ow, [&](std::size_t r, std::vector<double>& row) -> uint64_t {
    const Sample ys = sample(static_cast<int64_t>(r), height, h);
    const auto& row0 = image[ys.i0];
    const auto& row1 = image[ys.i1];
    for (std::size_t c = 0; c < ow; ++c) {
      const Sample xs = cols[c];
      if (xs.i1 >= row0.size() || xs.i1 >= row1.size()) fail("grid row shorter than the first row");
      const double top = rt::fma(1.0 - xs.f, row0[xs.i0], xs.f * row0[xs.i1]);
      const double bottom = rt::fma(1.0 - xs.f, row1[xs.i0], xs.f * row1[xs.i1]);
      row[c] = rt::fma(1.0 - ys.f, top, bottom * ys.f);
    }
    return 4 * ow;
  });
}

// Block-averages a grid to a size x size square, the grid an average hash compares against its
// mean; the same resampling as `image_resize.box_downscale`, with its empty answers and refusals
// (a size below 1 is refused).
// Returns: the size x size grid of block means, top row first.
Grid resize_for_hash(const Grid& image, int64_t size) {
  require_side("size", size);
  return box_downscale_reply(image, size, size);
}

// Block-averages a grid to height rows of width + 1 values, the extra column giving a difference
// hash its width horizontal neighbour comparisons per row; the same resampling as
// `image_resize.box_downscale`, with its empty answers and refusals (a width or height below 1 is
// refused).
// Returns: the grid of block means, height rows of width + 1 values, top row first.
Grid resize_for_dhash(const Grid& image, int64_t width, int64_t height) {
  require_side("width", width);
  require_side("height", height);
  if (width == INT64_MAX) fail("width out of range");
  return box_downscale_reply(image, width + 1, height);
}

// Builds the summed-area table of a grid (row width from the first row): entry (y + 1, x + 1) is
// the sum of every value at rows 0..y and columns 0..x, with a zero row and zero column in front.
// An empty grid answers an empty grid; a row shorter than the first is refused.
// Returns: the table, H + 1 rows of W + 1 values; row 0 and column 0 are zeros.
Grid integral_image(const Grid& image) {
  if (image.empty()) return {};
  const std::size_t w = image[0].size();
  check_rows(image, w);
  Grid out;
  out.reserve(image.size() + 1);
  out.emplace_back(w + 1, 0.0);
  for (const auto& row : image) {
    const std::vector<double>& s = out.back();
    std::vector<double> next(w + 1, 0.0);
    for (std::size_t x = 0; x < w; ++x) next[x + 1] = ((row[x] + s[x + 1]) + next[x]) - s[x];
    out.push_back(std::move(next));
    guard::settle_paid(guard::kFormula + w);
  }
  return out;
}

// Sums the source values in the inclusive rectangle rows top..bottom, columns left..right (0-based
// source coordinates) from a summed-area table made by `image_resize.integral_image`, with four
// lookups. The rectangle is first clipped to the source image; an empty table or a rectangle left
// empty by clipping answers 0.0; a table row shorter than the first is refused.
// Returns: the sum of the source values inside the clipped rectangle.
double box_sum(const Grid& integral, int64_t top, int64_t left, int64_t bottom, int64_t right) {
  if (integral.empty()) return 0.0;
  const auto rows = static_cast<int64_t>(integral.size());
  const auto cols = static_cast<int64_t>(integral[0].size());
  if (bottom > rows - 2) bottom = rows - 2;
  if (right > cols - 2) right = cols - 2;
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom < top || right < left) return 0.0;
  const auto at = [&integral](int64_t y, int64_t x) {
    const auto& row = integral[static_cast<std::size_t>(y)];
    if (static_cast<std::size_t>(x) >= row.size()) fail("integral row shorter than the first row");
    return row[static_cast<std::size_t>(x)];
  };
  return ((at(bottom + 1, right + 1) - at(top, right + 1)) - at(bottom + 1, left)) + at(top, left);
}

// Block-averages a flat row-major image of width * height values to out_width x out_height, as
// `image_resize.reshape_to_grid` followed by `image_resize.box_downscale`. Any side below 1, or a
// list shorter than width * height, is refused.
// Returns: the out_width * out_height block means in row-major order.
std::vector<double> downscale_flat(const std::vector<double>& flat, int64_t width, int64_t height,
                                   int64_t out_width, int64_t out_height) {
  require_side("width", width);
  require_side("height", height);
  require_side("out_width", out_width);
  require_side("out_height", out_height);
  const uint64_t n = guard::saturating_product(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  if (flat.size() < n) {
    fail("flat has " + num::format_int(static_cast<int64_t>(flat.size())) + " values, width * height = " +
         (n > static_cast<uint64_t>(INT64_MAX) ? std::string("past the Int range")
                                                : num::format_int(static_cast<int64_t>(n))));
  }
  return flatten_grid(box_downscale(reshape_to_grid(flat, width, height), out_width, out_height));
}

const Module& module() {
  static const Module m{"image_resize", {
      fn("reshape_to_grid", &reshape_to_grid_reply),
      fn("flatten_grid", &flatten_grid),
      fn("box_downscale", &box_downscale_reply),
      fn("bilinear_downscale", &bilinear_downscale),
      fn("resize_for_hash", &resize_for_hash),
      fn("resize_for_dhash", &resize_for_dhash),
      fn("integral_image", &integral_image),
      fn("box_sum", &box_sum),
      fn("downscale_flat", &downscale_flat),
  }};
  return m;
}

}  // namespace vorn::lib::image_resize
