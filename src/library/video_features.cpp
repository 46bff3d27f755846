// Module video_features: motion in a frame stack (library/video/frames.h).
// Pixels are the plain mean of all their channels, samples unclamped; D(t)
// is the mean absolute change of the pixels from frame t - 1 to frame t,
// divided by 255. A cut is a pair with D(t) strictly above the threshold.
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "library/video/frames.h"

namespace vorn::lib::video_features {

using video::frame_difference;
using video::frame_geometry;
using video::Geometry;
using Frames = std::vector<double>;

std::vector<double> scene_change_scores(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  return video::frame_difference_series(frames, width, height, channels);
}

int64_t scene_cut_count(const Frames& frames, int64_t width, int64_t height, int64_t channels, double threshold) {
  const Geometry g = frame_geometry(frames.size(), width, height, channels);
  if (!g.valid || g.frames < 2) return 0;
  int64_t cuts = 0;
  for (uint64_t t = 1; t < g.frames; ++t)
    if (frame_difference(frames, g, t - 1, t) / 255 > threshold) ++cuts;
  return cuts;
}

double scene_cut_rate(const Frames& frames, int64_t width, int64_t height, int64_t channels, double threshold) {
  const Geometry g = frame_geometry(frames.size(), width, height, channels);
  if (!g.valid || g.frames < 2) return 0.0;
  return static_cast<double>(scene_cut_count(frames, width, height, channels, threshold)) /
         static_cast<double>(g.frames - 1);
}

int64_t peak_motion_frame(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  const Geometry g = frame_geometry(frames.size(), width, height, channels);
  if (!video::has_frames(g)) return -1;
  if (g.frames == 1) return 0;
  double best = -1.0;
  int64_t answer = 1;
  for (uint64_t t = 1; t < g.frames; ++t) {
    const double m = frame_difference(frames, g, t - 1, t);
    if (m > best) {
      answer = static_cast<int64_t>(t);
      best = m;
    }
  }
  return answer;
}

std::vector<int64_t> keyframe_indices(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                      double threshold, int64_t max_keyframes) {
  const Geometry g = frame_geometry(frames.size(), width, height, channels);
  if (!video::has_frames(g) || max_keyframes < 1) return {};
  if (g.frames == 1 || max_keyframes == 1) return {0};
  const uint64_t cap = static_cast<uint64_t>(max_keyframes) < g.frames ? static_cast<uint64_t>(max_keyframes) : g.frames;
  guard::check_result_at_least(cap, 2);
  std::vector<int64_t> out{0};
  for (uint64_t t = 1; t < g.frames && out.size() < cap; ++t)
    if (frame_difference(frames, g, t - 1, t) / 255 > threshold) out.push_back(static_cast<int64_t>(t));
  const auto last = static_cast<int64_t>(g.frames - 1);
  if (out.size() < cap && out.back() != last) out.push_back(last);
  return out;
}

const Module& module() {
  static const Module m{"video_features", {
      fn("scene_change_scores", &scene_change_scores),
      fn("scene_cut_count", &scene_cut_count),
      fn("scene_cut_rate", &scene_cut_rate),
      fn("peak_motion_frame", &peak_motion_frame),
      fn("keyframe_indices", &keyframe_indices),
  }};
  return m;
}

}  // namespace vorn::lib::video_features
