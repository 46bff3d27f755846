// Otsu foreground mask of a grey flat image, shared by the image modules and
// the document-vision builds.
//
// What callers rely on:
// - otsu_bin(v): the histogram bin of a grey value, 0 below 0, 255 above
//   255, else the integer part (254.9 -> 254). A NaN value fails the call
//   (vorn::fail): it has no bin.
// - otsu_threshold(image, n): the bin t of the 256-bin histogram of pixels
//   0..n-1 (0.0 past the end of the list) that maximises the score
//   ((w0 * w1) * (mu0 - mu1)) * (mu0 - mu1), rounded in that order, over
//   the splits "bins <= t" / "bins > t" with pixel counts w0, w1 (as
//   Float64); the smallest t among equal scores; 0 when every pixel falls
//   in one bin. Positions past the list are counted, not visited; n above
//   2^55 fails.
// - otsu_mask(image, width, height): width * height values, 255.0 where the
//   pixel's bin is <= the threshold (dark pixels are the foreground), 0.0
//   elsewhere; empty for a side below 1. otsu_ink(v, t) is that test.
//   Comparing bins rather than raw values keeps a bin whole: 100.5 and
//   200.5 separate at t = 100.
//   Refuses (vorn::fail) a mask that could not travel in one reply.
// - check_mask_reply(mask): fails when a list of 0.0 and 255.0 values
//   ("0.0," and "255.0," each) would pass the 64 MB reply frame.
#pragma once
#include <cstdint>
#include <vector>

#include "core/error.h"
#include "core/guard.h"

namespace vorn::numeric {

inline int otsu_bin(double v) {
  if (v != v) fail("NaN pixel value");
  if (v < 0.0) return 0;
  if (v > 255.0) return 255;
  return static_cast<int>(v);
}

// Whether a pixel of value v is foreground under the threshold t.
inline bool otsu_ink(double v, int t) { return otsu_bin(v) <= t; }

inline int otsu_threshold(const std::vector<double>& image, uint64_t n) {
  if (n > (uint64_t{1} << 55)) fail("pixel count out of range");  // keeps bin * count exact
  int64_t count[256] = {};
  const uint64_t listed = n < image.size() ? n : image.size();
  for (uint64_t i = 0; i < listed; ++i) ++count[otsu_bin(image[i])];
  count[0] += static_cast<int64_t>(n - listed);
  double total = 0.0;
  for (int k = 0; k < 256; ++k) total += static_cast<double>(k * count[k]);
  const auto N = static_cast<int64_t>(n);
  int64_t w0 = 0;
  double sum0 = 0.0, best = -1.0;
  int threshold = 0;
  for (int t = 0; t < 256; ++t) {
    w0 += count[t];
    sum0 += static_cast<double>(t * count[t]);
    if (w0 == 0) continue;
    if (w0 == N) break;
    const int64_t w1 = N - w0;
    const double d = sum0 / static_cast<double>(w0) - (total - sum0) / static_cast<double>(w1);
    const double score = static_cast<double>(w0) * static_cast<double>(w1) * d * d;
    if (score > best) {
      best = score;
      threshold = t;
    }
  }
  return threshold;
}

inline void check_mask_reply(const std::vector<double>& mask) {
  uint64_t ink = 0;
  for (double v : mask) ink += v == 255.0;
  guard::check_result_at_least(uint64_t{4} * mask.size() + 2 * ink + 16, 1);
}

inline std::vector<double> otsu_mask(const std::vector<double>& image, int64_t width, int64_t height) {
  if (width < 1 || height < 1) return {};
  const uint64_t n = guard::saturating_product(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  guard::check_result_at_least(n, 4);
  guard::check_allocation(n, sizeof(double));
  const int t = otsu_threshold(image, n);
  std::vector<double> mask(n);
  for (uint64_t i = 0; i < n; ++i) mask[i] = otsu_ink(i < image.size() ? image[i] : 0.0, t) ? 255.0 : 0.0;
  check_mask_reply(mask);
  return mask;
}

}  // namespace vorn::numeric
