// Module image_palette: colours of an RGB flat image (three values per
// pixel, width x height pixels; values past them are not read). A side
// below 1 or a list shorter than 3 width height is refused; each channel is
// clamped to [0, 255].
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/hex_byte.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::image_palette {

using Flat = std::vector<double>;

namespace {

double clamp255(double v) { return v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v); }

// Number of pixels the scan reads: width x height, refusing a side below 1
// and a list shorter than the pixels' values (such an image does not exist).
uint64_t scanned(const Flat& image, int64_t width, int64_t height) {
  return argument_checks::require_flat_image("image", image.size(), width, height, 3);
}

void require_share(const char* name, double v) {
  if (!(v >= 0.0 && v <= 1.0)) fail(std::string(name) + " = " + num::format_float64(v) + " is outside [0, 1]");
}

struct Bin {
  int64_t count = 0;
  double r = 0.0, g = 0.0, b = 0.0;
};

struct BinTable {
  int64_t levels = 1;
  std::vector<Bin> bins;
  int64_t total = 0;
};

int64_t channel_bin(double channel, double bin_width, int64_t levels) {
  const auto k = static_cast<int64_t>(channel / bin_width);
  return k < levels - 1 ? k : levels - 1;
}

BinTable color_bin_table(const Flat& image, int64_t width, int64_t height, int64_t levels) {
  BinTable t;
  t.levels = levels < 2 ? 1 : levels;
  const auto L = static_cast<uint64_t>(t.levels);
  const uint64_t cells = guard::saturating_product(guard::saturating_product(L, L), L);
  guard::check_allocation(cells, sizeof(Bin));
  // The table is filled here and scanned by every caller.
  guard::charge(cells, guard::kFewOps);
  t.bins.resize(cells);
  const double bin_width = 256.0 / static_cast<double>(t.levels);
  const uint64_t n = scanned(image, width, height);
  for (uint64_t p = 0; p < n; ++p) {
    const double v[3] = {image[3 * p], image[3 * p + 1], image[3 * p + 2]};
    if (std::isnan(v[0]) || std::isnan(v[1]) || std::isnan(v[2])) fail("NaN channel value");
    const double r = clamp255(v[0]), g = clamp255(v[1]), b = clamp255(v[2]);
    const int64_t index =
        (channel_bin(r, bin_width, t.levels) * t.levels + channel_bin(g, bin_width, t.levels)) * t.levels +
        channel_bin(b, bin_width, t.levels);
    Bin& bin = t.bins[static_cast<std::size_t>(index)];
    ++bin.count;
    bin.r += r;
    bin.g += g;
    bin.b += b;
    ++t.total;
  }
  return t;
}

// Bins in the order the dominant palette takes them: count descending, the
// lower bin index first among equal counts; empty bins never.
std::vector<std::size_t> ranked_bins(const BinTable& t) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < t.bins.size(); ++i)
    if (t.bins[i].count > 0) order.push_back(i);
  guard::charge(order.size(), std::bit_width(order.size()) * guard::kFewOps);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return t.bins[a].count > t.bins[b].count; });
  return order;
}

struct Hsv {
  double hue, saturation;
};

Hsv hsv(double r255, double g255, double b255) {
  const double r = clamp255(r255) / 255.0, g = clamp255(g255) / 255.0, b = clamp255(b255) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double c = mx - mn;
  const double saturation = mx == 0.0 ? 0.0 : c / mx;
  if (mx == 0.0 || c == 0.0) return {0.0, saturation};
  double h;
  if (r == mx) {
    h = (g - b) / c;
    if (g < b) h += 6.0;
  } else if (g == mx) {
    h = (b - r) / c + 2.0;
  } else {
    h = (r - g) / c + 4.0;
  }
  return {60.0 * h, saturation};
}

double luminance_channel(double mean) {
  double c = mean / 255.0;
  c = c < 0.0 ? 0.0 : (c > 1.0 ? 1.0 : c);
  return c <= 0.04045 ? c / 12.92 : rt::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

// The k dominant colours of an RGB image given flat as r, g, b triples (0..255, each channel
// clamped): pixels are binned into levels^3
// colour cells (levels per channel, at least 1, each 256 / levels wide), cells are ranked by pixel
// count (the lower cell index first on ties), and each reports the mean colour of its pixels. A NaN
// channel, a negative k, a side below 1 or a list shorter than 3 width height is refused (the
// generic failure); k = 0 answers [].
// Returns: up to k groups of [r, g, b, share] (mean colour on 0..255, share of pixels), most common
// first.
Flat dominant_palette_rgb255(const Flat& image, int64_t width, int64_t height, int64_t levels, int64_t k) {
  const BinTable t = color_bin_table(image, width, height, levels);
  if (k < 0) fail("k must not be negative, got " + num::format_int(k));
  if (k == 0) return {};
  const std::vector<std::size_t> order = ranked_bins(t);
  const std::size_t keep = std::min(order.size(), static_cast<std::size_t>(std::min<int64_t>(k, INT32_MAX)));
  Flat out;
  out.reserve(keep * 4);
  for (std::size_t e = 0; e < keep; ++e) {
    const Bin& bin = t.bins[order[e]];
    const auto count = static_cast<double>(bin.count);
    out.insert(out.end(), {bin.r / count, bin.g / count, bin.b / count, count / static_cast<double>(t.total)});
  }
  return out;
}

// Number of distinct colours that matter in an RGB image: the colour cells (binned as
// `image_palette.dominant_palette_rgb255` with levels per channel) holding at least min_share of
// the pixels. A min_share outside [0, 1] is refused.
// Returns: the cell count.
int64_t palette_size_estimate(const Flat& image, int64_t width, int64_t height, int64_t levels, double min_share) {
  const BinTable t = color_bin_table(image, width, height, levels);
  require_share("min_share", min_share);
  int64_t size = 0;
  for (const Bin& bin : t.bins)
    if (bin.count > 0 && static_cast<double>(bin.count) / static_cast<double>(t.total) >= min_share) ++size;
  return size;
}

// Shannon entropy in bits of the image's colour distribution over levels^3 colour cells (binned as
// `image_palette.dominant_palette_rgb255`).
// Returns: the entropy (bits), between 0 and log2(levels^3).
double palette_entropy(const Flat& image, int64_t width, int64_t height, int64_t levels) {
  const BinTable t = color_bin_table(image, width, height, levels);
  double h = 0.0;
  for (const Bin& bin : t.bins) {
    if (bin.count <= 0) continue;
    const double p = static_cast<double>(bin.count) / static_cast<double>(t.total);
    h -= p * (rt::ln(p) / 0.6931471805599453);
  }
  return h;
}

// Mean HSV saturation (max - min) / max of an RGB image's pixels (flat r, g, b triples on 0..255,
// clamped), black counting as 0.
// Returns: the mean saturation in [0, 1].
double mean_saturation_rgb255(const Flat& image, int64_t width, int64_t height) {
  const uint64_t n = scanned(image, width, height);
  double sum = 0.0;
  for (uint64_t p = 0; p < n; ++p) sum += hsv(image[3 * p], image[3 * p + 1], image[3 * p + 2]).saturation;
  return sum / static_cast<double>(n);
}

// Share of an RGB image's pixels with a warm hue: HSV hue at or above 330 or at or below 90 degrees
// (reds, oranges, yellows) and saturation at least min_saturation.
// Returns: the warm fraction in [0, 1].
double warm_color_ratio_rgb255(const Flat& image, int64_t width, int64_t height, double min_saturation) {
  const uint64_t n = scanned(image, width, height);
  uint64_t warm = 0;
  for (uint64_t p = 0; p < n; ++p) {
    const Hsv c = hsv(image[3 * p], image[3 * p + 1], image[3 * p + 2]);
    if (c.saturation >= min_saturation && (c.hue >= 330.0 || c.hue <= 90.0)) ++warm;
  }
  return static_cast<double>(warm) / static_cast<double>(n);
}

// Luminance contrast among the k dominant colours (as `image_palette.dominant_palette_rgb255`): the
// share-weighted mean over colour pairs of (WCAG contrast ratio - 1) / 20, from sRGB relative
// luminance, clamped to [0, 1]. Fewer than 2 palette colours answer 0.0.
// Returns: the score in [0, 1].
double palette_contrast_score(const Flat& image, int64_t width, int64_t height, int64_t levels, int64_t k) {
  const Flat palette = dominant_palette_rgb255(image, width, height, levels, k);
  const std::size_t m = palette.size() / 4;
  if (m < 2) return 0.0;
  // Every pair of entries: a division and two products each (2.9 ns
  // measured).
  guard::charge(guard::saturating_product(m, m - 1) / 2, guard::kFewOps);
  std::vector<double> y(m);
  for (std::size_t i = 0; i < m; ++i)
    y[i] = 0.2126 * luminance_channel(palette[4 * i]) + 0.7152 * luminance_channel(palette[4 * i + 1]) +
           0.0722 * luminance_channel(palette[4 * i + 2]);
  double acc = 0.0, weight = 0.0;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i + 1; j < m; ++j) {
      const double w = palette[4 * i + 3] * palette[4 * j + 3];
      const double ratio = (std::max(y[i], y[j]) + 0.05) / (std::min(y[i], y[j]) + 0.05);
      acc += w * ((ratio - 1.0) / 20.0);
      weight += w;
    }
  if (weight <= 0.0) return 0.0;
  const double score = acc / weight;
  return score < 0.0 ? 0.0 : (score > 1.0 ? 1.0 : score);
}

// Accent colour of an RGB image: among its 5 dominant colours (as
// `image_palette.dominant_palette_rgb255` with levels per channel) the one with the highest (0.25 +
// 0.75 share) * saturation, the first on ties.
// Returns: the colour as "#RRGGBB" with upper-case hex digits.
std::string accent_color_hex(const Flat& image, int64_t width, int64_t height, int64_t levels) {
  const Flat palette = dominant_palette_rgb255(image, width, height, levels, 5);
  if (palette.empty()) return "#000000";
  std::size_t chosen = 0;
  double best = -1.0;
  for (std::size_t e = 0; e < palette.size() / 4; ++e) {
    const double* c = &palette[4 * e];
    const double score = (0.25 + 0.75 * c[3]) * hsv(c[0], c[1], c[2]).saturation;
    if (score > best) {
      best = score;
      chosen = e;
    }
  }
  std::string text = "#";
  for (int ch = 0; ch < 3; ++ch) {
    double unit = palette[4 * chosen + ch] / 255.0;
    unit = unit < 0.0 ? 0.0 : (unit > 1.0 ? 1.0 : unit);
    text += num::hex_byte(static_cast<int64_t>(std::floor(255.0 * unit + 0.5)));
  }
  return text;
}

// Whether an RGB image looks monochrome: its mean saturation is at most max_saturation, or fewer
// than 2 colour cells hold at least min_share of the pixels (as
// `image_palette.palette_size_estimate`). A min_share outside [0, 1] is refused.
// Returns: true when monochrome.
bool is_monochrome_palette(const Flat& image, int64_t width, int64_t height, int64_t levels, double min_share,
                           double max_saturation) {
  scanned(image, width, height);
  require_share("min_share", min_share);
  if (mean_saturation_rgb255(image, width, height) <= max_saturation) return true;
  return palette_size_estimate(image, width, height, levels, min_share) < 2;
}

const Module& module() {
  static const Module m{"image_palette",
                        {
                            fn("dominant_palette_rgb255", &dominant_palette_rgb255),
                            fn("palette_size_estimate", &palette_size_estimate),
                            fn("palette_entropy", &palette_entropy),
                            fn("mean_saturation_rgb255", &mean_saturation_rgb255),
                            fn("warm_color_ratio_rgb255", &warm_color_ratio_rgb255),
                            fn("palette_contrast_score", &palette_contrast_score),
                            fn("accent_color_hex", &accent_color_hex),
                            fn("is_monochrome_palette", &is_monochrome_palette),
                        }};
  return m;
}

}  // namespace vorn::lib::image_palette
