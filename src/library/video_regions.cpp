// Module video_regions: motion masks between frames of a frame stack and
// boxes of their 4-connected motion regions (library/video/frames.h). A
// pixel moves between frames a and b when |I_a(p) - I_b(p)| >= threshold;
// masks hold 255.0 there and 0.0 elsewhere, and a mask pixel counts as
// motion from 128.0 on.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "library/video/frames.h"

namespace vorn::lib::video_regions {

using video::sized_frames;
using video::Geometry;
using Frames = std::vector<double>;

namespace {

constexpr double kMotionLevel = 128.0;


bool valid_pair(const Geometry& g, int64_t a, int64_t b) {
  return video::has_frames(g) && a >= 0 && b >= 0 && static_cast<uint64_t>(a) < g.frames &&
         static_cast<uint64_t>(b) < g.frames;
}

// Moving pixels of frames a and b: moving[p] = 1 or 0; intensities of both
// frames are computed into the scratch rows first.
struct PairScratch {
  std::vector<double> ia, ib;
  explicit PairScratch(const Geometry& g) : ia(g.pixels), ib(g.pixels) {}
};

void pair_mask(const Frames& frames, const Geometry& g, uint64_t a, uint64_t b, double threshold, PairScratch& s,
               std::vector<double>& mask) {
  video::frame_intensities(frames, g, a, s.ia.data());
  video::frame_intensities(frames, g, b, s.ib.data());
  mask.resize(g.pixels);
  for (uint64_t p = 0; p < g.pixels; ++p) mask[p] = std::fabs(s.ia[p] - s.ib[p]) >= threshold ? 255.0 : 0.0;
}

uint64_t motion_pixels(const std::vector<double>& mask) {
  uint64_t n = 0;
  for (double v : mask) n += v >= kMotionLevel;
  return n;
}

std::vector<double> mask_of(const Frames& frames, const Geometry& g, int64_t a, int64_t b, double threshold) {
  if (!valid_pair(g, a, b)) return {};
  PairScratch s(g);
  std::vector<double> mask;
  pair_mask(frames, g, static_cast<uint64_t>(a), static_cast<uint64_t>(b), threshold, s, mask);
  return mask;
}

// The union of the moving pixels of all consecutive pairs (1 where moving).
std::vector<uint8_t> union_of_pairs(const Frames& frames, const Geometry& g, double threshold) {
  std::vector<uint8_t> marked(g.pixels, 0);
  PairScratch s(g);
  std::vector<double> mask;
  for (uint64_t t = 1; t < g.frames; ++t) {
    pair_mask(frames, g, t - 1, t, threshold, s, mask);
    for (uint64_t p = 0; p < g.pixels; ++p) marked[p] |= mask[p] >= kMotionLevel;
  }
  return marked;
}

}  // namespace

// Motion mask between frames a and b (0-based) of a flat frame stack (frame after frame, rows top
// to bottom, pixels left to right, channels consecutive): a pixel moves when |I_a - I_b| >=
// threshold, its intensity I being the mean of its channels.
// Returns: width * height values in row-major order, 255.0 where the pixel moves and 0.0 elsewhere;
// an empty list for no whole frame or an index out of range. A dimension below 1 is refused.
std::vector<double> frame_diff_mask_flat(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                         int64_t a, int64_t b, double threshold) {
  const Geometry g = sized_frames(frames.size(), width, height, channels);
  if (valid_pair(g, a, b)) guard::check_result_floats(g.pixels);
  return mask_of(frames, g, a, b, threshold);
}

// Bounding boxes of the 4-connected regions of moving pixels between frames a and b (motion as in
// `video_regions.frame_diff_mask_flat`), at most max_boxes of them.
// Returns: a flat list of 5 values per box, [x0, y0, x1, y1, area, ...] (inclusive 0-based corners,
// pixel count), largest area first and equal areas in the row-major order of their first pixel; an
// empty list when nothing moves, max_boxes < 1 or a frame index is out of range. A dimension below
// 1 is refused.
std::vector<int64_t> motion_boxes_between_frames(const Frames& frames, int64_t width, int64_t height,
                                                 int64_t channels, int64_t a, int64_t b, double threshold,
                                                 int64_t max_boxes) {
  const Geometry g = sized_frames(frames.size(), width, height, channels);
  if (max_boxes < 1) return {};
  return video::component_boxes(mask_of(frames, g, a, b, threshold), width, height, max_boxes, kMotionLevel);
}

// Bounding box of the largest 4-connected region of moving pixels between frames a and b (motion as
// in `video_regions.frame_diff_mask_flat`).
// Returns: [x0, y0, x1, y1, area] with inclusive 0-based pixel corners (x across, y down) and the
// region's pixel count; an empty list when nothing moves or a frame index is out of range. A
// dimension below 1 is refused.
std::vector<int64_t> largest_motion_box_between_frames(const Frames& frames, int64_t width, int64_t height,
                                                       int64_t channels, int64_t a, int64_t b, double threshold) {
  return motion_boxes_between_frames(frames, width, height, channels, a, b, threshold, 1);
}

// Moving share of the frame for every consecutive frame pair: the pixels whose intensity (mean of
// channels) changes by at least threshold from frame t - 1 to t, over width * height.
// A dimension below 1 is refused.
// Returns: F - 1 fractions (0 to 1) for t = 1..F-1; an empty list for fewer than 2 frames.
std::vector<double> temporal_motion_area_series(const Frames& frames, int64_t width, int64_t height,
                                                int64_t channels, double threshold) {
  const Geometry g = sized_frames(frames.size(), width, height, channels);
  if (!g.valid || g.frames < 2) return {};
  guard::check_result_floats(g.frames - 1);
  std::vector<double> out;
  out.reserve(g.frames - 1);
  PairScratch s(g);
  std::vector<double> mask;
  for (uint64_t t = 1; t < g.frames; ++t) {
    pair_mask(frames, g, t - 1, t, threshold, s, mask);
    out.push_back(static_cast<double>(motion_pixels(mask)) / static_cast<double>(g.pixels));
  }
  return out;
}

// Bounding box of the largest motion region in the consecutive frame pair with the most moving
// pixels (the earliest such pair on ties; motion as in `video_regions.frame_diff_mask_flat`).
// Returns: [x0, y0, x1, y1, area] (inclusive 0-based corners, pixel count); an empty list when
// nothing moves, or for fewer than 2 frames. A dimension below 1 is refused.
std::vector<int64_t> peak_motion_box_flat(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                          double threshold) {
  const Geometry g = sized_frames(frames.size(), width, height, channels);
  if (!g.valid || g.frames < 2) return {};
  PairScratch s(g);
  std::vector<double> mask;
  uint64_t best_pair = 1, best = 0;
  for (uint64_t t = 1; t < g.frames; ++t) {
    pair_mask(frames, g, t - 1, t, threshold, s, mask);
    const uint64_t n = motion_pixels(mask);
    if (t == 1 || n > best) {
      best = n;
      best_pair = t;
    }
  }
  if (best == 0) return {};
  pair_mask(frames, g, best_pair - 1, best_pair, threshold, s, mask);
  return video::component_boxes(mask, width, height, 1, kMotionLevel);
}

// One bounding box around all motion in a clip: the union over consecutive frame pairs of the
// moving pixels (|intensity change| >= threshold), boxed as a whole (not split into regions).
// Returns: [x0, y0, x1, y1, count] with inclusive 0-based corners and the number of pixels that
// ever moved; an empty list when nothing moves, or for fewer than 2 frames. A dimension below 1 is
// refused.
std::vector<int64_t> temporal_union_motion_box_flat(const Frames& frames, int64_t width, int64_t height,
                                                    int64_t channels, double threshold) {
  const Geometry g = sized_frames(frames.size(), width, height, channels);
  if (!g.valid || g.frames < 2) return {};
  const std::vector<uint8_t> marked = union_of_pairs(frames, g, threshold);
  uint64_t n = 0, x0 = g.width, y0 = g.height, x1 = 0, y1 = 0;
  for (uint64_t p = 0; p < g.pixels; ++p) {
    if (!marked[p]) continue;
    const uint64_t x = p % g.width, y = p / g.width;
    if (x < x0) x0 = x;
    if (y < y0) y0 = y;
    if (x > x1) x1 = x;
    if (y > y1) y1 = y;
    ++n;
  }
  if (n == 0) return {};
  return {static_cast<int64_t>(x0), static_cast<int64_t>(y0), static_cast<int64_t>(x1), static_cast<int64_t>(y1),
          static_cast<int64_t>(n)};
}

// Share of the frame area that moves at some point: the union over all consecutive frame pairs of
// the moving pixels (|intensity change| >= threshold), over width * height.
// A dimension below 1 or a clip of no whole frame is refused.
// Returns: the covered fraction, 0 to 1; 0.0 for a single frame.
double motion_coverage_ratio_flat(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                  double threshold) {
  const Geometry g = sized_frames(frames.size(), width, height, channels);
  if (g.frames == 0) {
    fail("frames holds no whole frame: " + num::format_int(static_cast<int64_t>(frames.size())) +
         " values, width * height * channels = " +
         (g.valid ? num::format_int(static_cast<int64_t>(g.frame_size)) : std::string("past the Int range")));
  }
  if (g.frames < 2) return 0.0;
  const std::vector<uint8_t> marked = union_of_pairs(frames, g, threshold);
  uint64_t n = 0;
  for (uint8_t m : marked) n += m;
  return static_cast<double>(n) / static_cast<double>(g.pixels);
}

const Module& module() {
  static const Module m{"video_regions", {
      fn("frame_diff_mask_flat", &frame_diff_mask_flat),
      fn("motion_boxes_between_frames", &motion_boxes_between_frames),
      fn("largest_motion_box_between_frames", &largest_motion_box_between_frames),
      fn("motion_coverage_ratio_flat", &motion_coverage_ratio_flat),
      fn("peak_motion_box_flat", &peak_motion_box_flat),
      fn("temporal_motion_area_series", &temporal_motion_area_series),
      fn("temporal_union_motion_box_flat", &temporal_union_motion_box_flat),
  }};
  return m;
}

}  // namespace vorn::lib::video_regions
