// Module color: conversions between RGB, HSV, HSL and hex text, blending,
// distance, grey and complement. Channels are nominally 0..1 and hues in
// degrees, but nothing is range-checked: out-of-range values flow through
// the formulas (rgb_to_hex clamps while it converts). Fused steps are
// std::fma exactly where they stand below.
#include "library/color.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/hex_byte.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::color {

struct HSV {
  double h = 0, s = 0, v = 0;
};
VORN_RECORD(HSV, h, s, v)

struct HSL {
  double h = 0, s = 0, l = 0;
};
VORN_RECORD(HSL, h, s, l)

namespace {

// The hue of a non-grey colour: the sector of the largest channel (ties
// prefer red, then green), in degrees. A near-red colour on the blue side
// whose hue rounds up to 360 reads as 0.
double hue_of(double r, double g, double b, double mx, double delta) {
  double h;
  if (mx == r) {
    h = (g - b) / delta;
    if (g < b) h += 6;
  } else if (mx == g) {
    h = (b - r) / delta + 2;
  } else {
    h = (r - g) / delta + 4;
  }
  h *= 60;
  return h == 360 ? 0.0 : h;
}

double hsl_part(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return rt::fma(6 * (q - p), t, p);
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return rt::fma((2.0 / 3 - t) * (q - p), 6, p);
  return p;
}

}  // namespace

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

RGB hex_to_rgb(std::string_view text) {
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  if (text.size() < 6) return {};
  double ch[3];
  for (int k = 0; k < 3; ++k) {
    const int hi = hex_digit(text[2 * k]), lo = hex_digit(text[2 * k + 1]);
    if (hi < 0 || lo < 0) return {};
    ch[k] = (16 * hi + lo) / 255.0;
  }
  return {ch[0], ch[1], ch[2]};
}

// Formats RGB channels as "#RRGGBB" in upper case: each channel clamped to [0, 1], scaled by 255
// and rounded half up.
// Returns: the hex text, such as "#FF8000".
std::string rgb_to_hex(const RGB& c) {
  std::string out = "#";
  for (double x : {c.r, c.g, c.b}) {
    const int64_t n = x < 0 ? 0 : static_cast<int64_t>(255 * std::min(x, 1.0) + 0.5);
    out += num::hex_byte(n);
  }
  return out;
}

// Clamps a value to [0, 1].
// Returns: 0 below 0, 1 above 1, else x.
double clamp01(double x) { return x < 0 ? 0.0 : std::min(x, 1.0); }

// Converts RGB (channels nominally in [0, 1], not checked) to HSL. A grey colour has hue and
// saturation 0.
// Returns: an HSL record: h in degrees [0, 360), s and l in [0, 1].
HSL rgb_to_hsl(const RGB& c) {
  const double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
  const double l = (mx + mn) * 0.5;
  if (mx == mn) return {0, 0, l};
  const double d = mx - mn;
  const double s = l > 0.5 ? d / ((2 - mx) - mn) : d / (mx + mn);
  return {hue_of(c.r, c.g, c.b, mx, d), s, l};
}

// Converts HSL (h in degrees, s and l in [0, 1], not checked or reduced) to RGB. Zero saturation
// gives the grey (l, l, l).
// Returns: an RGB record: r, g, b.
RGB hsl_to_rgb(const HSL& c) {
  if (c.s == 0) return {c.l, c.l, c.l};
  const double q = c.l < 0.5 ? c.l * (c.s + 1) : rt::fma(-c.l, c.s, c.s + c.l);
  const double p = rt::fma(c.l, 2, -q);
  const double k = c.h / 360;
  return {hsl_part(p, q, k + 1.0 / 3), hsl_part(p, q, k), hsl_part(p, q, k - 1.0 / 3)};
}

// Converts RGB (channels nominally in [0, 1]) to HSV. Black and greys have hue and saturation 0.
// Returns: an HSV record: h in degrees [0, 360), s and v in [0, 1].
HSV rgb_to_hsv(const RGB& c) {
  const double v = std::max({c.r, c.g, c.b});
  if (v == 0) return {0, 0, v};
  const double d = v - std::min({c.r, c.g, c.b});
  if (d == 0) return {0, 0, v};
  return {hue_of(c.r, c.g, c.b, v, d), d / v, v};
}

// Converts HSV (h in degrees, s and v in [0, 1]) to RGB; the hue is not reduced, so h at or above
// 360 falls into the last sector. Zero saturation gives the grey (v, v, v).
// Returns: an RGB record: r, g, b.
RGB hsv_to_rgb(const HSV& c) {
  const double v = c.v, s = c.s;
  if (s == 0) return {v, v, v};
  const double x = c.h / 60;
  const double i = std::trunc(x);  // the sector; the hue is not reduced
  const double f = x - i;
  const double p = v * (1 - s), q = v * rt::fma(-s, f, 1.0), t = v * rt::fma(-s, 1 - f, 1.0);
  if (i == 0) return {v, t, p};
  if (i == 1) return {q, v, p};
  if (i == 2) return {p, v, t};
  if (i == 3) return {p, q, v};
  if (i == 4) return {t, p, v};
  return {v, p, q};
}

// Linear interpolation a + t (b - a) of two RGB colours channel by channel, t clamped to [0, 1].
// Returns: the blended RGB record.
RGB rgb_lerp(const RGB& a, const RGB& b, double t) {
  const double u = t < 0 ? 0.0 : std::min(t, 1.0);
  return {rt::fma(b.r - a.r, u, a.r), rt::fma(b.g - a.g, u, a.g), rt::fma(b.b - a.b, u, a.b)};
}

// Euclidean distance between two RGB colours in channel space (not a perceptual Delta E).
// Returns: the distance (up to sqrt(3) for channels in [0, 1]).
double color_distance(const RGB& a, const RGB& b) {
  const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  double sum = dg * dg;
  sum = rt::fma(dr, dr, sum);
  sum = rt::fma(db, db, sum);
  return std::sqrt(sum);
}

// Grey of an RGB colour by luma Y = 0.299 r + 0.587 g + 0.114 b (Rec. 601), on all three channels.
// Returns: an RGB record (Y, Y, Y).
RGB grayscale(const RGB& c) {
  const double y = rt::fma(c.b, 0.114, rt::fma(c.r, 0.299, c.g * 0.587));
  return {y, y, y};
}

// Complementary colour: each channel subtracted from 1.
// Returns: an RGB record (1 - r, 1 - g, 1 - b).
RGB complement(const RGB& c) { return {1 - c.r, 1 - c.g, 1 - c.b}; }

namespace {
// Parses a hex colour "#RRGGBB" (the "#" optional, either case; characters after the first six
// digits ignored) into RGB channels in [0, 1]. Fewer than six digits, or a non-hex character among
// the first six, is refused: such text names no colour, and black would read as one.
// Returns: an RGB record: r, g, b in [0, 1].
RGB hex_to_rgb_text(const std::string& text) {
  std::string_view t = text;
  std::size_t at = 0;
  if (!t.empty() && t[0] == '#') {
    t.remove_prefix(1);
    at = 1;
  }
  if (t.size() < 6)
    fail("text has " + num::format_int(static_cast<int64_t>(t.size())) +
         " bytes after the optional '#', fewer than six hex digits");
  for (std::size_t i = 0; i < 6; ++i)
    if (hex_digit(t[i]) < 0)
      fail("text has a byte that is not a hexadecimal digit at position " +
           num::format_int(static_cast<int64_t>(at + i)));
  return hex_to_rgb(text);
}
}  // namespace

const Module& module() {
  static const Module m{"color", {
      fn("clamp01", &clamp01),
      fn("rgb_to_hsl", &rgb_to_hsl),
      fn("hsl_to_rgb", &hsl_to_rgb),
      fn("rgb_to_hsv", &rgb_to_hsv),
      fn("hsv_to_rgb", &hsv_to_rgb),
      fn("rgb_to_hex", &rgb_to_hex),
      fn("hex_to_rgb", &hex_to_rgb_text),
      fn("rgb_lerp", &rgb_lerp),
      fn("color_distance", &color_distance),
      fn("grayscale", &grayscale),
      fn("complement", &complement),
  }};
  return m;
}

}  // namespace vorn::lib::color
