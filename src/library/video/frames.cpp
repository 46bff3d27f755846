/*
 * Reads a flat list of samples as a stack of frames and computes sampling positions, differences
 * between frames and text contrast from it. The frame functions that take raw dimensions pass them
 * through one geometry step first, and its result decides whether any sample is read. The frame
 * difference takes that geometry as given and does no bounds check of its own. The colour
 * functions chain separately: a clamped pixel becomes a luminance, then a pair of contrasts, then
 * a text colour.
 */
#include "library/video/frames.h"

#include <cmath>
#include <limits>

#include "core/guard.h"

namespace vorn::lib::video {

namespace {

constexpr uint64_t kInt64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// a * b when it fits in int64, else 0.
uint64_t product_or_zero(uint64_t a, uint64_t b) {
  // Dividing first keeps the test itself from overflowing; the zero check on a prevents a division
  // by zero.
  if (a != 0 && b > kInt64Max / a) return 0;
  return a * b;
}

// n must be at least 1, which callers ensure through a valid geometry or their own count check.
double mean_of(const double* v, uint64_t n) {
  double sum = 0;
  for (uint64_t k = 0; k < n; ++k) sum += v[k];
  return sum / static_cast<double>(n);
}

double clamp255(double v) { return v < 0 ? 0.0 : (v > 255 ? 255.0 : v); }

double linear(double value) {
  double s = value / 255;
  // Clamping keeps the base of the power positive and the result within 0 to 1.
  s = s < 0 ? 0.0 : (s > 1 ? 1.0 : s);
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

}  // namespace

Geometry frame_geometry(std::size_t length, int64_t width, int64_t height, int64_t channels) {
  Geometry g;
  if (width < 1 || height < 1 || channels < 1) return g;
  g.width = static_cast<uint64_t>(width);
  g.height = static_cast<uint64_t>(height);
  g.channels = static_cast<uint64_t>(channels);
  g.pixels = product_or_zero(g.width, g.height);
  g.frame_size = product_or_zero(g.pixels, g.channels);
  // An overflowing pixel count also makes frame_size 0; a fresh Geometry drops the fields already
  // filled in.
  if (g.pixels == 0 || g.frame_size == 0) return Geometry{};
  g.valid = true;
  g.frames = g.frame_size > length ? 0 : length / g.frame_size;
  return g;
}

std::vector<int64_t> sample_frames(const Geometry& g, int64_t count) {
  if (!has_frames(g) || count <= 0) return {};
  const uint64_t frames = g.frames;
  // Must precede the spread below, where steps would be 0 and the single pick would be the last
  // frame.
  if (count == 1) return {0};
  const uint64_t n = static_cast<uint64_t>(count) >= frames ? frames : static_cast<uint64_t>(count);
  guard::check_allocation(n, sizeof(int64_t));
  std::vector<int64_t> out;
  out.reserve(n);
  if (n == frames) {
    for (uint64_t i = 0; i < frames; ++i) out.push_back(static_cast<int64_t>(i));
    return out;
  }
  // 1 < n < frames, and frames fits in memory, so i * (frames - 1) < frames^2 fits in 64 bits.
  const uint64_t span = frames - 1, steps = n - 1;
  int64_t prev = -1;
  for (uint64_t i = 0; i < n; ++i) {
    // With 10 frames and n = 5, span is 9 and steps is 4, giving 0, 2, 4, 6, 9.
    const auto q = static_cast<int64_t>(i == steps ? span : i * span / steps);
    int64_t index = q > prev ? q : prev + 1;
    if (index >= static_cast<int64_t>(frames)) index = static_cast<int64_t>(frames) - 1;
    out.push_back(index);
    prev = index;
  }
  return out;
}

std::vector<int64_t> sample_frame_indices(const std::vector<double>& frames_flat, int64_t width, int64_t height,
                                          int64_t channels, int64_t count) {
  const Geometry g = frame_geometry(frames_flat.size(), width, height, channels);
  if (has_frames(g) && count > 1) guard::check_result(static_cast<uint64_t>(count) < g.frames ? static_cast<uint64_t>(count) : g.frames, 2);
  return sample_frames(g, count);
}

double pixel_channel_mean(const std::vector<double>& values, int64_t start, int64_t count) {
  if (count <= 0 || start < 0) return 0.0;
  const auto s = static_cast<uint64_t>(start), n = static_cast<uint64_t>(count);
  // Testing s first keeps the subtraction from wrapping: 10 values with start 8 leave 2, so a
  // count of 3 returns 0.0.
  if (s > values.size() || n > values.size() - s) return 0.0;
  return mean_of(values.data() + s, n);
}

double frame_difference(const std::vector<double>& frames_flat, const Geometry& g, uint64_t a, uint64_t b) {
  const double* fa = frames_flat.data() + a * g.frame_size;
  const double* fb = frames_flat.data() + b * g.frame_size;
  double sum = 0;
  // Channels are averaged before subtracting, so opposite changes cancel: (10, 20) against (20,
  // 10) adds 0.
  for (uint64_t p = 0, at = 0; p < g.pixels; ++p, at += g.channels)
    sum += std::fabs(mean_of(fa + at, g.channels) - mean_of(fb + at, g.channels));
  return sum / static_cast<double>(g.pixels);
}

std::vector<double> frame_difference_series(const std::vector<double>& frames_flat, int64_t width, int64_t height,
                                            int64_t channels) {
  const Geometry g = frame_geometry(frames_flat.size(), width, height, channels);
  // Fewer than two frames form no pair, and g.frames - 1 would wrap at zero frames.
  if (!g.valid || g.frames < 2) return {};
  guard::check_result(g.frames - 1, 4);
  std::vector<double> out;
  out.reserve(g.frames - 1);
  for (uint64_t t = 1; t < g.frames; ++t) out.push_back(frame_difference(frames_flat, g, t - 1, t) / 255);
  return out;
}

Rgb rgb_from_channels(const double* px, uint64_t channels) {
  const double r = clamp255(px[0]);
  // Returning before each further read keeps px within its own pixel.
  if (channels == 1) return {r, r, r};
  const double g = clamp255(px[1]);
  if (channels == 2) return {r, g, g};
  return {r, g, clamp255(px[2])};
}

double relative_luminance(double r, double g, double b) {
  // The weights sum to 1, so white gives about 1 and black 0.
  return std::fma(0.0722, linear(b), std::fma(0.2126, linear(r), 0.7152 * linear(g)));
}

ContrastPair text_contrast_pair(double l) {
  // The lighter luminance goes on top, so ratios stay at least 1; l = 0.18 gives black 4.6 and
  // white about 4.57.
  const double black = l > 0 ? (l + 0.05) / 0.05 : 0.05 / (l + 0.05);
  const double white = l > 1 ? (l + 0.05) / 1.05 : 1.05 / (l + 0.05);
  return {black, white};
}

const char* preferred_text_color(const ContrastPair& p) { return p.black >= p.white ? "#000000" : "#FFFFFF"; }

}  // namespace vorn::lib::video
