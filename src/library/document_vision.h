// Flat document images: the document-vision module's pages, which the
// layout module reads too.
//
// What callers rely on:
// - A page is a row-major List[Float64], pixel (x, y) at y * width + x; a
//   pixel at or past the end of the list reads as 0.0 (pixel), elements
//   past width * height are never read.
// - pixel_count(width, height): width * height, 0 when a side is below 1;
//   a page of more than 2^26 pixels fails (vorn::fail) without overflow.
// - row_ink / column_ink(flat, width, height, threshold): per row (per
//   column) the number of pixels >= threshold, as whole Float64 counts;
//   empty for an unusable size. The library's projections are these, also
//   refused when the list could not travel in one reply.
#pragma once
#include <cstdint>
#include <vector>

#include "core/error.h"

namespace vorn::lib::document_vision {

using Flat = std::vector<double>;

inline constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

inline uint64_t pixel_count(int64_t width, int64_t height) {
  if (width < 1 || height < 1) return 0;
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  if (w > kMaxPixels || h > kMaxPixels || w * h > kMaxPixels) fail("page beyond 2^26 pixels");
  return w * h;
}

inline double pixel(const Flat& flat, uint64_t i) { return i < flat.size() ? flat[i] : 0.0; }

Flat row_ink(const Flat& flat, int64_t width, int64_t height, double threshold);
Flat column_ink(const Flat& flat, int64_t width, int64_t height, double threshold);

}  // namespace vorn::lib::document_vision
