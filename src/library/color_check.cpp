// Module color_check: WCAG luminance, contrast ratios, the level-AA
// requirement for a text size, black-or-white text choice, and the same
// questions for the dominant colour of an image given as raw pixels.
//
// Colours come as three 0..255 channels or as strict hex text (an optional
// '#' and exactly six hex digits; anything else fails the call). Out-of-range
// channels are clamped, never refused.
//
// Images: red, green, blue per pixel, row after row. The width * height
// pixels are read in order (values past them are not; a side below 1 or a
// list shorter than 3 width height is refused); the
// dominant colour is the fullest cell of a bins^3 histogram, ties to the
// lowest cell (lowest red bin, then green, then blue). Only occupied cells
// are kept, so any bin count is answered the same way and in linear memory.
#include "library/color_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "library/color.h"

namespace vorn::lib::color_check {

using Pixels = std::vector<double>;

double relative_luminance(double r, double g, double b) {
  auto linear = [](double c) {
    c = c < 0 ? 0.0 : std::min(c, 1.0);
    return c <= 0.04045 ? c / 12.92 : rt::pow((c + 0.055) / 1.055, 2.4);
  };
  return rt::fma(linear(b), 0.0722, rt::fma(linear(r), 0.2126, linear(g) * 0.7152));
}

double contrast_ratio(double luminance1, double luminance2) {
  return (rt::max(luminance1, luminance2) + 0.05) / (rt::min(luminance1, luminance2) + 0.05);
}

namespace {

double unit_of_255(double channel) { return channel < 0 ? 0.0 : std::min(channel, 255.0) / 255; }

double luminance_255(double r, double g, double b) {
  return relative_luminance(unit_of_255(r), unit_of_255(g), unit_of_255(b));
}

double required_contrast(double size, bool bold) {
  argument_checks::require_non_negative("size", size);
  return size >= 18 || (bold && size >= 14) ? 3.0 : 4.5;
}

// Pixels of a width x height image, refusing a side below 1 and a list
// shorter than its 3 width height values (such an image does not exist).
uint64_t image_pixels(const Pixels& pixels, int64_t width, int64_t height) {
  return argument_checks::require_flat_image("pixels", pixels.size(), width, height, 3);
}

// The strict hex form: an optional '#' and exactly six hex digits; `name` is the argument's.
color::RGB parse_hex_rgb(const char* name, const std::string& text) {
  std::string_view t = text;
  if (!t.empty() && t[0] == '#') t.remove_prefix(1);
  if (t.size() != 6)
    fail(std::string(name) + " must be a 6-digit RGB hex string, received length " + std::to_string(t.size()) + ".");
  for (char c : t)
    if (color::hex_digit(c) < 0) fail(std::string(name) + " contains a non-hexadecimal character.");
  return color::hex_to_rgb(t);
}

// Contrast of a background of luminance l with black and with white text.
double contrast_with_black(double l) { return contrast_ratio(l, 0.0); }
double contrast_with_white(double l) { return contrast_ratio(l, relative_luminance(1, 1, 1)); }

std::string preferred_for_luminance(double l) {
  return contrast_with_black(l) >= contrast_with_white(l) ? "#000000" : "#FFFFFF";
}

struct Cell {
  int64_t r, g, b;
  bool operator<(const Cell& o) const { return r != o.r ? r < o.r : g != o.g ? g < o.g : b < o.b; }
  bool operator==(const Cell& o) const { return r == o.r && g == o.g && b == o.b; }
};

double clamp255(double channel) { return channel < 0 ? 0.0 : std::min(channel, 255.0); }

}  // namespace

// WCAG 2 relative luminance of a colour given as three 0..255 channels (clamped): each channel
// linearised from sRGB, then 0.2126 R + 0.7152 G + 0.0722 B.
// Returns: the luminance, 0 for black to 1 for white.
double wcag_relative_luminance_rgb255(double r, double g, double b) { return luminance_255(r, g, b); }

// WCAG 2 relative luminance, as `color_check.wcag_relative_luminance_rgb255`, of a colour in strict
// hex ("#RRGGBB" or "RRGGBB", exactly six hex digits; any other text is refused).
// Returns: the luminance in [0, 1].
double wcag_relative_luminance_hex(const std::string& hex) {
  const color::RGB c = parse_hex_rgb("hex", hex);
  return relative_luminance(c.r, c.g, c.b);
}

// Contrast ratio WCAG 2 level AA requires for text of a size in points: 3.0 for large text (18 pt
// or more, or 14 pt or more when bold), 4.5 otherwise. A negative size is refused.
// Returns: 3.0 or 4.5.
double wcag_aa_required_contrast(double size, bool bold) { return required_contrast(size, bold); }

// WCAG contrast ratio (L_lighter + 0.05) / (L_darker + 0.05) of two colours given as 0..255
// channels (clamped); the order of the colours does not matter.
// Returns: the ratio, from 1 (equal) to 21 (black on white).
double wcag_contrast_ratio_rgb255(double r1, double g1, double b1, double r2, double g2, double b2) {
  return contrast_ratio(luminance_255(r1, g1, b1), luminance_255(r2, g2, b2));
}

namespace {
// The contrast of two hex colours, each refused by its argument's name.
double contrast_ratio_hex(const char* name1, const std::string& hex1, const char* name2, const std::string& hex2) {
  const color::RGB a = parse_hex_rgb(name1, hex1), b = parse_hex_rgb(name2, hex2);
  return contrast_ratio(relative_luminance(a.r, a.g, a.b), relative_luminance(b.r, b.g, b.b));
}
}  // namespace

// WCAG contrast ratio of two colours in strict hex ("#RRGGBB", six digits; other text is refused),
// as in `color_check.wcag_contrast_ratio_rgb255`.
// Returns: the ratio, from 1 to 21.
double wcag_contrast_ratio_hex(const std::string& hex1, const std::string& hex2) {
  return contrast_ratio_hex("hex1", hex1, "hex2", hex2);
}

// Whether a foreground and a background colour (0..255 channels) meet WCAG level AA for text of the
// given size in points and weight (ratio at least 3.0 for large text, else 4.5).
// Returns: true when the contrast is sufficient.
bool wcag_text_pass_rgb255(double r1, double g1, double b1, double r2, double g2, double b2, double size, bool bold) {
  return wcag_contrast_ratio_rgb255(r1, g1, b1, r2, g2, b2) >= required_contrast(size, bold);
}

// Whether two colours in strict hex meet WCAG level AA for text of the given size in points and
// weight, as `color_check.wcag_text_pass_rgb255`; malformed hex is refused.
// Returns: true when the contrast is sufficient.
bool wcag_text_pass_hex(const std::string& fg, const std::string& bg, double size, bool bold) {
  return contrast_ratio_hex("fg", fg, "bg", bg) >= required_contrast(size, bold);
}

// Black or white text for a background given as 0..255 channels: whichever has the higher WCAG
// contrast against it (black on a tie).
// Returns: "#000000" or "#FFFFFF".
std::string preferred_text_color_rgb255(double r, double g, double b) {
  return preferred_for_luminance(luminance_255(r, g, b));
}

// Black or white text for a background in strict hex, as `color_check.preferred_text_color_rgb255`;
// malformed hex is refused.
// Returns: "#000000" or "#FFFFFF".
std::string preferred_text_color_hex(const std::string& hex) {
  const color::RGB c = parse_hex_rgb("hex", hex);
  return preferred_text_color_rgb255(c.r * 255, c.g * 255, c.b * 255);
}

// Dominant colour of an image given as raw pixels (r, g, b per pixel in 0..255, clamped, row after
// row): the channels are binned into a bins^3 histogram (bins below 2 means one cell), the fullest
// cell wins (ties to the lowest red, then green, then blue bin) and its pixels are averaged. The
// width * height pixels are read; a side below 1 or a list shorter than 3 width height is refused.
// Returns: [mean red, mean green, mean blue, share of the examined pixels in the winning cell].
Pixels dominant_background_rgb255(const Pixels& pixels, int64_t width, int64_t height, int64_t bins) {
  const int64_t n = bins >= 2 ? bins : 1;
  const uint64_t examined = image_pixels(pixels, width, height);
  guard::check_allocation(examined, 2 * sizeof(Cell));
  const double width_of_bin = 256.0 / static_cast<double>(n);
  const double last = static_cast<double>(n - 1);
  auto bin = [&](double c) {
    const double q = std::trunc(clamp255(c) / width_of_bin);
    return q >= last ? n - 1 : static_cast<int64_t>(q);
  };
  std::vector<Cell> cells(examined);
  for (uint64_t p = 0; p < examined; ++p)
    cells[p] = {bin(pixels[3 * p]), bin(pixels[3 * p + 1]), bin(pixels[3 * p + 2])};
  std::vector<Cell> sorted = cells;
  std::sort(sorted.begin(), sorted.end());
  // Ascending cells, replaced only on a strictly larger count.
  Cell best = sorted[0];
  uint64_t best_count = 0;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    if (j - i > best_count) {
      best_count = j - i;
      best = sorted[i];
    }
    i = j;
  }
  double sr = 0, sg = 0, sb = 0;
  for (uint64_t p = 0; p < examined; ++p)
    if (cells[p] == best) {
      sr += clamp255(pixels[3 * p]);
      sg += clamp255(pixels[3 * p + 1]);
      sb += clamp255(pixels[3 * p + 2]);
    }
  const double k = static_cast<double>(best_count);
  return {sr / k, sg / k, sb / k, k / static_cast<double>(examined)};
}

// The dominant colour of `color_check.dominant_background_rgb255` as hex text.
// Returns: "#RRGGBB" (upper case).
std::string dominant_background_hex(const Pixels& pixels, int64_t width, int64_t height, int64_t bins) {
  const Pixels d = dominant_background_rgb255(pixels, width, height, bins);
  return color::rgb_to_hex({unit_of_255(d[0]), unit_of_255(d[1]), unit_of_255(d[2])});
}

// WCAG contrast ratio of a text colour in strict hex against the dominant background colour of an
// image (pixels and binning as in `color_check.dominant_background_rgb255`); malformed hex is
// refused.
// Returns: the ratio, from 1 to 21.
double dominant_background_contrast_ratio_hex(const Pixels& pixels, int64_t width, int64_t height, int64_t bins,
                                              const std::string& text) {
  const Pixels d = dominant_background_rgb255(pixels, width, height, bins);
  const color::RGB t = parse_hex_rgb("text", text);
  return contrast_ratio(luminance_255(t.r * 255, t.g * 255, t.b * 255), luminance_255(d[0], d[1], d[2]));
}

// Whether a text colour in strict hex meets WCAG level AA, for the given size in points and weight,
// against an image's dominant background colour (as
// `color_check.dominant_background_contrast_ratio_hex`).
// Returns: true when the contrast is sufficient.
bool dominant_background_wcag_pass_hex(const Pixels& pixels, int64_t width, int64_t height, int64_t bins,
                                       const std::string& text, double size, bool bold) {
  return dominant_background_contrast_ratio_hex(pixels, width, height, bins, text) >= required_contrast(size, bold);
}

// Black or white text for an image: the better-contrasting of the two against its dominant
// background colour (as `color_check.dominant_background_rgb255`), black on a tie.
// Returns: "#000000" or "#FFFFFF".
std::string preferred_text_color_for_image(const Pixels& pixels, int64_t width, int64_t height, int64_t bins) {
  const Pixels d = dominant_background_rgb255(pixels, width, height, bins);
  return preferred_text_color_rgb255(d[0], d[1], d[2]);
}

// Contrast that the preferred text colour (black or white) achieves against an image's dominant
// background colour.
// Returns: the higher of the two WCAG ratios, from about 4.58 to 21.
double preferred_text_contrast_for_image(const Pixels& pixels, int64_t width, int64_t height, int64_t bins) {
  const Pixels d = dominant_background_rgb255(pixels, width, height, bins);
  const double l = luminance_255(d[0], d[1], d[2]);
  const double black = contrast_with_black(l), white = contrast_with_white(l);
  return white > black ? white : black;
}

// Whether the preferred black-or-white text meets WCAG level AA on an image's dominant background,
// for the given size in points and weight.
// Returns: true when the contrast is sufficient.
bool preferred_text_pass_for_image(const Pixels& pixels, int64_t width, int64_t height, int64_t bins, double size,
                                   bool bold) {
  return preferred_text_contrast_for_image(pixels, width, height, bins) >= required_contrast(size, bold);
}

const Module& module() {
  static const Module m{"color_check", {
      fn("wcag_relative_luminance_rgb255", &wcag_relative_luminance_rgb255),
      fn("wcag_relative_luminance_hex", &wcag_relative_luminance_hex),
      fn("wcag_aa_required_contrast", &wcag_aa_required_contrast),
      fn("wcag_contrast_ratio_rgb255", &wcag_contrast_ratio_rgb255),
      fn("wcag_contrast_ratio_hex", &wcag_contrast_ratio_hex),
      fn("wcag_text_pass_rgb255", &wcag_text_pass_rgb255),
      fn("wcag_text_pass_hex", &wcag_text_pass_hex),
      fn("preferred_text_color_rgb255", &preferred_text_color_rgb255),
      fn("preferred_text_color_hex", &preferred_text_color_hex),
      fn("dominant_background_rgb255", &dominant_background_rgb255),
      fn("dominant_background_hex", &dominant_background_hex),
      fn("dominant_background_contrast_ratio_hex", &dominant_background_contrast_ratio_hex),
      fn("dominant_background_wcag_pass_hex", &dominant_background_wcag_pass_hex),
      fn("preferred_text_color_for_image", &preferred_text_color_for_image),
      fn("preferred_text_contrast_for_image", &preferred_text_contrast_for_image),
      fn("preferred_text_pass_for_image", &preferred_text_pass_for_image),
  }};
  return m;
}

}  // namespace vorn::lib::color_check
