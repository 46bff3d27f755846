/*
 * Counts the pixels at or above a threshold along each row or each column of a page stored row by
 * row, so pixel (x, y) sits at y * w + x.
 */
#include "library/detail/document_page.h"

#include <cstdint>
#include <vector>

namespace vorn::lib::document_vision {

Flat row_ink(const Flat& flat, int64_t width, int64_t height, double threshold) {
  // Leaves before the casts below, which would turn a negative size into a huge unsigned one.
  if (pixel_count(width, height) == 0) return {};
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  Flat rows(h, 0.0);
  for (uint64_t y = 0; y < h; ++y) {
    double count = 0.0;
    for (uint64_t x = 0; x < w; ++x)
      if (pixel(flat, y * w + x) >= threshold) count += 1.0;
    rows[y] = count;
  }
  return rows;
}

Flat column_ink(const Flat& flat, int64_t width, int64_t height, double threshold) {
  if (pixel_count(width, height) == 0) return {};
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  Flat cols(w, 0.0);
  // Walks in storage order, adding to all column counts in turn.
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      if (pixel(flat, y * w + x) >= threshold) cols[x] += 1.0;
  return cols;
}

}  // namespace vorn::lib::document_vision
