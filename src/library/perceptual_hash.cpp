// Module perceptual_hash: 64-bit average, difference and DCT hashes of a
// grey image given as rows or as a flat row-major list, and their Hamming
// comparison.
//
// Each hash block-averages the image to a fixed size first (box_downscale;
// a row shorter than row 0 fails the call) and sets its bits in a fixed
// cell order from bit 63 down. Images too small to reduce (no rows, an empty
// row 0, a flat width or height below 1) hash to 0. Pixels are not checked
// for finiteness; the DCT threshold sorts with a NaN-safe stable order.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/numtext.h"
#include "library/image_resize.h"
#include "numeric/sort.h"
#include "core/rtmath.h"

namespace vorn::lib::perceptual_hash {

using Grid = std::vector<std::vector<double>>;

namespace {

// A side below 1 describes no image.
void require_sides(int64_t width, int64_t height) {
  if (width < 1) fail("width must be at least 1, got " + num::format_int(width));
  if (height < 1) fail("height must be at least 1, got " + num::format_int(height));
}

bool has_shape(const Grid& s, std::size_t width, std::size_t height) {
  return s.size() >= height && s[0].size() >= width;
}

uint64_t average_bits(const Grid& s) {
  if (!has_shape(s, 8, 8)) return 0;
  double sum = 0.0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) sum += s[r][c];
  const double mean = sum * 0.015625;
  uint64_t h = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) h = (h << 1) | (s[r][c] >= mean ? 1u : 0u);
  return h;
}

uint64_t difference_bits(const Grid& s) {
  if (!has_shape(s, 9, 8)) return 0;
  uint64_t h = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) h = (h << 1) | (s[r][c + 1] > s[r][c] ? 1u : 0u);
  return h;
}

uint64_t dct_bits(const Grid& s) {
  if (!has_shape(s, 32, 32)) return 0;
  constexpr double kPi = 3.141592653589793;
  double cosines[8][32];
  for (int u = 0; u < 8; ++u)
    for (int x = 0; x < 32; ++x)
      cosines[u][x] = std::cos(((static_cast<double>(2 * x + 1) * static_cast<double>(u)) * kPi) * 0.015625);
  double cols[8][32];
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 32; ++x) {
      double t = 0.0;
      for (int y = 0; y < 32; ++y) t = rt::fma(s[y][x], cosines[v][y], t);
      cols[v][x] = t;
    }
  double d[64];
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      double t = 0.0;
      for (int x = 0; x < 32; ++x) t = rt::fma(cols[v][x], cosines[u][x], t);
      d[8 * u + v] = t;
    }
  double rest[63];
  for (int k = 0; k < 63; ++k) rest[k] = d[k + 1];
  numeric::nan_segment_sort(rest);
  const double threshold = rest[31];
  uint64_t h = 0;
  for (int k = 0; k < 64; ++k) h = (h << 1) | (d[k] > threshold ? 1u : 0u);
  return h;
}

}  // namespace

// Average hash of a grey image given as rows (row 0 sets the width; a shorter later row is refused
// with the generic failure): the image is block-averaged to 8 x 8 and each cell gives a 1 bit when
// it is at least the mean of the 64 cells, row by row from bit 63 down. No rows or an empty row 0
// answers 0.
// Returns: the 64-bit hash.
uint64_t ahash(const Grid& grid) { return average_bits(image_resize::box_downscale(grid, 8, 8)); }
// Difference hash of a grey image given as rows (row 0 sets the width): block-averaged to 9 x 8,
// each row gives 8 bits, 1 where a cell is brighter than its left neighbour, row by row from bit 63
// down. No rows or an empty row 0 answers 0.
// Returns: the 64-bit hash.
uint64_t dhash(const Grid& grid) { return difference_bits(image_resize::box_downscale(grid, 9, 8)); }
// DCT (perceptual) hash of a grey image given as rows (row 0 sets the width): block-averaged to 32
// x 32, the 8 x 8 lowest-frequency coefficients of its 2-D DCT-II are taken, and each gives a 1 bit
// when it is above the median of the 63 coefficients other than the DC term, in row-major order
// from bit 63 down. No rows or an empty row 0 answers 0.
// Returns: the 64-bit hash.
uint64_t phash(const Grid& grid) { return dct_bits(image_resize::box_downscale(grid, 32, 32)); }

// Number of bits in which two 64-bit hashes differ.
// Returns: the Hamming distance, 0 to 64.
int64_t hamming_distance(uint64_t a, uint64_t b) { return std::popcount(a ^ b); }

// Tests whether two 64-bit hashes are near duplicates: their Hamming distance at most threshold.
// Returns: true when the hashes differ in at most threshold bits.
bool is_duplicate(uint64_t a, uint64_t b, int64_t threshold) { return hamming_distance(a, b) <= threshold; }

// `perceptual_hash.ahash` of an image given as a flat row-major list of width x height pixels;
// missing pixels read as 0.0 and surplus ones are ignored. A width or height below 1 is refused.
// Returns: the 64-bit hash.
uint64_t ahash_flat(const std::vector<double>& pixels, int64_t width, int64_t height) {
  require_sides(width, height);
  return average_bits(image_resize::box_downscale_flat(pixels, width, height, 8, 8));
}
// `perceptual_hash.dhash` of an image given as a flat row-major list of width x height pixels;
// missing pixels read as 0.0 and surplus ones are ignored. A width or height below 1 is refused.
// Returns: the 64-bit hash.
uint64_t dhash_flat(const std::vector<double>& pixels, int64_t width, int64_t height) {
  require_sides(width, height);
  return difference_bits(image_resize::box_downscale_flat(pixels, width, height, 9, 8));
}
// `perceptual_hash.phash` of an image given as a flat row-major list of width x height pixels;
// missing pixels read as 0.0 and surplus ones are ignored. A width or height below 1 is refused.
// Returns: the 64-bit hash.
uint64_t phash_flat(const std::vector<double>& pixels, int64_t width, int64_t height) {
  require_sides(width, height);
  return dct_bits(image_resize::box_downscale_flat(pixels, width, height, 32, 32));
}

const Module& module() {
  static const Module m{"perceptual_hash", {
      fn("ahash", &ahash),
      fn("dhash", &dhash),
      fn("phash", &phash),
      fn("hamming_distance", &hamming_distance),
      fn("is_duplicate", &is_duplicate),
      fn("ahash_flat", &ahash_flat),
      fn("dhash_flat", &dhash_flat),
      fn("phash_flat", &phash_flat),
  }};
  return m;
}

}  // namespace vorn::lib::perceptual_hash
