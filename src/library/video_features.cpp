// Module video_features: motion in a frame stack (library/video/frames.h).
// Pixels are the plain mean of all their channels, samples unclamped; D(t)
// is the mean absolute change of the pixels from frame t - 1 to frame t,
// divided by 255. A cut is a pair with D(t) strictly above the threshold.
// Every function refuses a width, height or channel count below 1 and a
// list that is not a whole number of frames (video::whole_frames).
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "library/video/frames.h"

namespace vorn::lib::video_features {

using video::frame_difference;
using video::Geometry;
using Frames = std::vector<double>;

// Scene-change score of every consecutive frame pair: D(t) = mean absolute pixel change from frame
// t - 1 to t (pixels the mean of their channels, samples unclamped) divided by 255.
// A width, height or channels below 1, or a list that is not a whole number of frames, is refused
// (the generic failure): no such frame.
// Returns: F - 1 scores for t = 1..F-1, about 0 to 1 for 8-bit samples; an empty list for fewer
// than 2 frames.
std::vector<double> scene_change_scores(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  video::whole_frames(frames, "frames", width, height, channels);
  return video::frame_difference_series(frames, width, height, channels);
}

// Counts scene cuts: consecutive frame pairs whose change score D(t) (as
// `video_features.scene_change_scores` computes it) is strictly above threshold. Dimensions and
// list are refused as there.
// Returns: the number of cuts; 0 for fewer than 2 frames.
int64_t scene_cut_count(const Frames& frames, int64_t width, int64_t height, int64_t channels, double threshold) {
  const Geometry g = video::whole_frames(frames, "frames", width, height, channels);
  if (g.frames < 2) return 0;
  int64_t cuts = 0;
  for (uint64_t t = 1; t < g.frames; ++t)
    if (frame_difference(frames, g, t - 1, t) / 255 > threshold) ++cuts;
  return cuts;
}

// Share of frame transitions that are scene cuts: the cut count of `video_features.scene_cut_count`
// over the F - 1 transitions. Dimensions and list are refused as in
// `video_features.scene_change_scores`.
// Fewer than 2 frames (no transition) are refused.
// Returns: the cut rate, 0 to 1.
double scene_cut_rate(const Frames& frames, int64_t width, int64_t height, int64_t channels, double threshold) {
  const Geometry g = video::whole_frames(frames, "frames", width, height, channels);
  if (g.frames < 2)
    fail("frames holds " + num::format_int(static_cast<int64_t>(g.frames)) +
         (g.frames == 1 ? " frame" : " frames") + ": a cut rate needs at least 2");
  return static_cast<double>(scene_cut_count(frames, width, height, channels, threshold)) /
         static_cast<double>(g.frames - 1);
}

// The frame with the most motion: the t maximising the mean absolute pixel change from frame t - 1
// to t (ties keep the earliest). Dimensions and list are refused as in
// `video_features.scene_change_scores`.
// An empty list (no frame) is refused.
// Returns: the 0-based index of the later frame of that pair; 0 for a single frame.
int64_t peak_motion_frame(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  const Geometry g = video::whole_frames(frames, "frames", width, height, channels);
  if (!video::has_frames(g)) fail("frames holds no frame");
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

// Keyframes of a clip: frame 0, then every frame t whose change from frame t - 1 (mean absolute
// pixel change, pixels the mean of their channels, divided by 255) is strictly above threshold,
// then the last frame, at most max_keyframes in all (the last frame only when room is left).
// Dimensions and list are refused as in `video_features.scene_change_scores`.
// Returns: 0-based indices in increasing order; [0] for a single frame or max_keyframes 1; an empty
// list for an empty clip or max_keyframes < 1.
std::vector<int64_t> keyframe_indices(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                      double threshold, int64_t max_keyframes) {
  const Geometry g = video::whole_frames(frames, "frames", width, height, channels);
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
