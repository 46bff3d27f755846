#include "library/video/frames.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::video {

namespace {

constexpr uint64_t kInt64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// a * b when it fits in int64, else 0.
uint64_t product_or_zero(uint64_t a, uint64_t b) {
  if (a != 0 && b > kInt64Max / a) return 0;
  return a * b;
}

double mean_of(const double* v, uint64_t n) {
  double sum = 0;
  for (uint64_t k = 0; k < n; ++k) sum += v[k];
  return sum / static_cast<double>(n);
}

double clamp255(double v) { return v < 0 ? 0.0 : (v > 255 ? 255.0 : v); }

double linear(double value) {
  double s = value / 255;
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
  if (g.pixels == 0 || g.frame_size == 0) return Geometry{};
  g.valid = true;
  g.frames = g.frame_size > length ? 0 : length / g.frame_size;
  return g;
}

Geometry sized_frames(std::size_t length, int64_t width, int64_t height, int64_t channels) {
  const std::pair<const char*, int64_t> sides[] = {{"width", width}, {"height", height}, {"channels", channels}};
  for (const auto& side : sides)
    if (side.second < 1) fail(std::string(side.first) + " must be at least 1, got " + num::format_int(side.second));
  return frame_geometry(length, width, height, channels);
}

Geometry whole_frames(const std::vector<double>& frames_flat, const char* name, int64_t width, int64_t height,
                      int64_t channels) {
  const std::pair<const char*, int64_t> sides[] = {{"width", width}, {"height", height}, {"channels", channels}};
  for (const auto& side : sides)
    if (side.second < 1)
      fail(std::string(side.first) + " = " + num::format_int(side.second) + " must be at least 1: no such frame");
  const Geometry g = frame_geometry(frames_flat.size(), width, height, channels);
  auto shape = [&] {
    return "width * height * channels = " + num::format_int(width) + " * " + num::format_int(height) + " * " +
           num::format_int(channels);
  };
  if (!g.valid) fail(shape() + " is beyond the Int range: no such frame");
  if (frames_flat.size() % g.frame_size != 0)
    fail(std::string(name) + " holds " + std::to_string(frames_flat.size()) +
         " values, not a whole number of frames of " + shape() + " = " + std::to_string(g.frame_size));
  return g;
}

std::vector<int64_t> sample_frames(const Geometry& g, int64_t count) {
  if (!has_frames(g) || count <= 0) return {};
  const uint64_t frames = g.frames;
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
    const auto q = static_cast<int64_t>(i == steps ? span : i * span / steps);
    int64_t index = q > prev ? q : prev + 1;
    if (index >= static_cast<int64_t>(frames)) index = static_cast<int64_t>(frames) - 1;
    out.push_back(index);
    prev = index;
  }
  return out;
}

// Up to count frame indices spread evenly over a clip's whole frames (flat stack layout as in
// `video_ops.frame_count_from_flat`): floor(i (F - 1) / (count - 1)) for i = 0..count - 1, each
// raised past the previous one and capped at F - 1.
// Returns: strictly increasing 0-based indices; [0] for count 1; 0..F-1 when count >= F; an empty
// list for invalid dimensions, count < 1 or no whole frame.
std::vector<int64_t> sample_frame_indices(const std::vector<double>& frames_flat, int64_t width, int64_t height,
                                          int64_t channels, int64_t count) {
  const Geometry g = frame_geometry(frames_flat.size(), width, height, channels);
  if (has_frames(g) && count > 1)
    guard::check_result_ints(static_cast<uint64_t>(count) < g.frames ? static_cast<uint64_t>(count) : g.frames);
  return sample_frames(g, count);
}

double pixel_channel_mean(const std::vector<double>& values, int64_t start, int64_t count) {
  if (count <= 0 || start < 0) return 0.0;
  const auto s = static_cast<uint64_t>(start), n = static_cast<uint64_t>(count);
  if (s > values.size() || n > values.size() - s) return 0.0;
  return mean_of(values.data() + s, n);
}

double frame_difference(const std::vector<double>& frames_flat, const Geometry& g, uint64_t a, uint64_t b) {
  const double* fa = frames_flat.data() + a * g.frame_size;
  const double* fb = frames_flat.data() + b * g.frame_size;
  double sum = 0;
  for (uint64_t p = 0, at = 0; p < g.pixels; ++p, at += g.channels)
    sum += std::fabs(mean_of(fa + at, g.channels) - mean_of(fb + at, g.channels));
  return sum / static_cast<double>(g.pixels);
}

std::vector<double> frame_difference_series(const std::vector<double>& frames_flat, int64_t width, int64_t height,
                                            int64_t channels) {
  const Geometry g = frame_geometry(frames_flat.size(), width, height, channels);
  if (!g.valid || g.frames < 2) return {};
  guard::check_result_floats(g.frames - 1);
  std::vector<double> out;
  out.reserve(g.frames - 1);
  for (uint64_t t = 1; t < g.frames; ++t) out.push_back(frame_difference(frames_flat, g, t - 1, t) / 255);
  return out;
}

void frame_intensities(const std::vector<double>& frames_flat, const Geometry& g, uint64_t f, double* out) {
  const double* px = frames_flat.data() + f * g.frame_size;
  if (g.channels == 1) {
    for (uint64_t p = 0; p < g.pixels; ++p) out[p] = (0.0 + px[p]) / 1.0;  // the mean of one value, as mean_of
    return;
  }
  for (uint64_t p = 0; p < g.pixels; ++p, px += g.channels) out[p] = mean_of(px, g.channels);
}

std::vector<double> frame_intensity_vector(const std::vector<double>& frames_flat, const Geometry& g, uint64_t f) {
  std::vector<double> out(g.pixels);
  frame_intensities(frames_flat, g, f, out.data());
  return out;
}

double mean_intensity(const std::vector<double>& frames_flat, const Geometry& g, uint64_t f) {
  const double* px = frames_flat.data() + f * g.frame_size;
  double sum = 0;
  for (uint64_t p = 0; p < g.pixels; ++p, px += g.channels) sum += mean_of(px, g.channels);
  return sum / static_cast<double>(g.pixels);
}

std::vector<double> mean_intensities(const std::vector<double>& frames_flat, const Geometry& g) {
  if (!has_frames(g)) return {};
  guard::check_result_floats(g.frames);
  std::vector<double> out;
  out.reserve(g.frames);
  for (uint64_t f = 0; f < g.frames; ++f) out.push_back(mean_intensity(frames_flat, g, f));
  return out;
}

std::vector<double> frame_mean_intensities(const std::vector<double>& frames_flat, int64_t width, int64_t height,
                                           int64_t channels) {
  return mean_intensities(frames_flat, frame_geometry(frames_flat.size(), width, height, channels));
}

namespace {

// Foreground runs [x0, x1] of one row; rows are kept in order, so run
// indices follow the row-major order of the runs' first pixels.
struct Run {
  uint32_t x0, x1, y;
};

uint32_t find_root(std::vector<uint32_t>& parent, uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

struct Region {
  uint64_t area;
  uint32_t x0, y0, x1, y1;
};

}  // namespace

// Two passes over runs: runs of consecutive rows that share a column are
// joined (4-connectivity) in a union-find whose root is always the lowest run
// index, so a region's root is its first run and regions are numbered in the
// row-major order of their first pixels, as a flood fill from a row-major
// scan numbers them.
std::vector<int64_t> component_boxes(const std::vector<double>& mask, int64_t width, int64_t height, int64_t max_boxes,
                                     double cut) {
  if (width < 1 || height < 1 || max_boxes < 1) return {};
  const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  const uint64_t pixels = guard::saturating_product(w, h);
  // Pixels past the mask read 0.0, so they take part only when 0.0 reaches the cut.
  const bool tail = 0.0 >= cut && mask.size() < pixels;
  if (tail) guard::check_allocation(pixels, sizeof(double));
  const uint64_t len = tail || pixels < mask.size() ? pixels : mask.size();
  if (len == 0) return {};
  if (len > std::numeric_limits<uint32_t>::max()) fail("mask too large");
  const double* data = mask.data();
  const uint64_t size = mask.size();
  auto m = [data, size](uint64_t i) { return i < size ? data[i] : 0.0; };
  std::vector<Run> runs;
  std::vector<uint32_t> parent;
  uint64_t prev_begin = 0, prev_end = 0;  // runs of the previous row
  for (uint64_t y = 0, base = 0; y < h && base < len; ++y, base += w) {
    const uint64_t row = len - base < w ? len - base : w;
    const uint64_t begin = runs.size();
    uint64_t j = prev_begin;
    for (uint64_t x = 0; x < row;) {
      if (!(m(base + x) >= cut)) {
        ++x;
        continue;
      }
      const uint64_t x0 = x;
      while (x < row && m(base + x) >= cut) ++x;
      const uint64_t x1 = x - 1;
      const auto id = static_cast<uint32_t>(runs.size());
      runs.push_back({static_cast<uint32_t>(x0), static_cast<uint32_t>(x1), static_cast<uint32_t>(y)});
      parent.push_back(id);
      // Runs of the row above that share a column with [x0, x1].
      while (j < prev_end && runs[j].x1 < x0) ++j;
      for (uint64_t k = j; k < prev_end && runs[k].x0 <= x1; ++k) {
        const uint32_t a = find_root(parent, static_cast<uint32_t>(k)), b = find_root(parent, id);
        if (a < b)
          parent[b] = a;
        else if (b < a)
          parent[a] = b;
      }
    }
    prev_begin = begin;
    prev_end = runs.size();
  }
  if (runs.empty()) return {};
  // Every parent has a lower index, so one ascending pass leaves each run's
  // root in parent[]; roots take labels in index order.
  std::vector<Region> regions;
  std::vector<uint32_t> label(runs.size());
  for (uint32_t i = 0; i < runs.size(); ++i) {
    const Run& r = runs[i];
    parent[i] = parent[parent[i]];
    const uint64_t n = uint64_t{r.x1} - r.x0 + 1;
    if (parent[i] == i) {
      label[i] = static_cast<uint32_t>(regions.size());
      regions.push_back({n, r.x0, r.y, r.x1, r.y});
      continue;
    }
    Region& g = regions[label[parent[i]]];
    g.area += n;
    g.x0 = std::min(g.x0, r.x0);
    g.x1 = std::max(g.x1, r.x1);
    g.y1 = r.y;  // rows come in order
  }
  const uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(max_boxes), regions.size());
  guard::check_result_ints(k * 5);  // five numbers a box
  std::vector<int64_t> out;
  out.reserve(k * 5);
  auto put = [&out](const Region& g) {
    out.insert(out.end(), {int64_t{g.x0}, int64_t{g.y0}, int64_t{g.x1}, int64_t{g.y1}, static_cast<int64_t>(g.area)});
  };
  if (k == 1) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < regions.size(); ++i)
      if (regions[i].area > regions[best].area) best = i;
    put(regions[best]);
    return out;
  }
  std::vector<uint32_t> order(regions.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto larger = [&regions](uint32_t a, uint32_t b) { return regions[a].area > regions[b].area; };
  if (k < order.size())
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end(),
                      [&](uint32_t a, uint32_t b) { return larger(a, b) || (!larger(b, a) && a < b); });
  else
    std::stable_sort(order.begin(), order.end(), larger);
  for (uint64_t i = 0; i < k; ++i) put(regions[order[i]]);
  return out;
}

Rgb rgb_from_channels(const double* px, uint64_t channels) {
  const double r = clamp255(px[0]);
  if (channels == 1) return {r, r, r};
  const double g = clamp255(px[1]);
  if (channels == 2) return {r, g, g};
  return {r, g, clamp255(px[2])};
}

double relative_luminance(double r, double g, double b) {
  return rt::fma(0.0722, linear(b), rt::fma(0.2126, linear(r), 0.7152 * linear(g)));
}

ContrastPair text_contrast_pair(double l) {
  const double black = l > 0 ? (l + 0.05) / 0.05 : 0.05 / (l + 0.05);
  const double white = l > 1 ? (l + 0.05) / 1.05 : 1.05 / (l + 0.05);
  return {black, white};
}

const char* preferred_text_color(const ContrastPair& p) { return p.black >= p.white ? "#000000" : "#FFFFFF"; }

}  // namespace vorn::lib::video
