// Module video_storyboard: scenes of a frame stack and a storyboard of their
// middle frames. A scene starts at frame 0 and at every frame t + 1 whose
// normalised difference from frame t (frame_difference_series) is strictly
// above the threshold; scene j runs from its start to the next start, the
// last one to the frame count. Lists are sized by the real scene count.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "library/video/frames.h"

namespace vorn::lib::video_storyboard {

using Frames = std::vector<double>;
using Ints = std::vector<int64_t>;

namespace {

struct Scenes {
  Ints starts;
  int64_t frames = 0;
  int64_t end(std::size_t j) const { return j + 1 < starts.size() ? starts[j + 1] : frames; }
};

// A frame of a width, height or channel count below 1 does not exist.
void require_dimension(const char* name, int64_t v) {
  if (v < 1) fail(std::string(name) + " must be at least 1, got " + num::format_int(v));
}

Scenes scenes_of(const Frames& stack, int64_t width, int64_t height, int64_t channels, double threshold) {
  require_dimension("width", width);
  require_dimension("height", height);
  require_dimension("channels", channels);
  Scenes s;
  const video::Geometry g = video::frame_geometry(stack.size(), width, height, channels);
  if (!video::has_frames(g)) return s;
  s.frames = static_cast<int64_t>(g.frames);
  s.starts.push_back(0);
  for (uint64_t t = 1; t < g.frames; ++t)
    if (video::frame_difference(stack, g, t - 1, t) / 255 > threshold) s.starts.push_back(static_cast<int64_t>(t));
  return s;
}

// A list of one number per scene, refused before it is built when it could
// not fit a reply.
void check_per_scene(const Scenes& s) { guard::check_result_ints(s.starts.size()); }

Ints representatives(const Scenes& s) {
  Ints out;
  out.reserve(s.starts.size());
  for (std::size_t j = 0; j < s.starts.size(); ++j) out.push_back((s.starts[j] + s.end(j) - 1) / 2);
  return out;
}

int64_t longest(const Scenes& s) {
  int64_t best = -1, best_length = 0;
  for (std::size_t j = 0; j < s.starts.size(); ++j) {
    const int64_t length = s.end(j) - s.starts[j];
    if (best < 0 || length > best_length) {
      best = static_cast<int64_t>(j);
      best_length = length;
    }
  }
  return best;
}

}  // namespace

// First frame of every scene of a flat frame stack (frame after frame, rows top to bottom, pixels
// left to right, channels consecutive): frame 0, and every frame t whose mean absolute intensity
// change from frame t - 1, divided by 255, is strictly above threshold.
// A dimension below 1 is refused.
// Returns: the scene starts as 0-based frame indices, increasing; an empty list for no whole frame.
Ints scene_start_indices(const Frames& stack, int64_t width, int64_t height, int64_t channels, double threshold) {
  Scenes s = scenes_of(stack, width, height, channels, threshold);
  check_per_scene(s);
  return std::move(s.starts);
}

// Last frame of every scene of a clip (scenes cut where the change score from the previous frame is
// strictly above threshold; see `video_storyboard.scene_start_indices`).
// A dimension below 1 is refused.
// Returns: one 0-based frame index per scene, in order (the last is F - 1); an empty list for no
// whole frame.
Ints scene_end_indices(const Frames& stack, int64_t width, int64_t height, int64_t channels, double threshold) {
  const Scenes s = scenes_of(stack, width, height, channels, threshold);
  check_per_scene(s);
  Ints out;
  out.reserve(s.starts.size());
  for (std::size_t j = 0; j < s.starts.size(); ++j) out.push_back(s.end(j) - 1);
  return out;
}

// Length of every scene of a clip, scenes cut where the change score (mean absolute intensity
// change from the previous frame / 255) is strictly above threshold.
// A dimension below 1 is refused.
// Returns: one frame count per scene, in order, summing to F; an empty list for no whole frame.
Ints scene_lengths_frames(const Frames& stack, int64_t width, int64_t height, int64_t channels, double threshold) {
  const Scenes s = scenes_of(stack, width, height, channels, threshold);
  check_per_scene(s);
  Ints out;
  out.reserve(s.starts.size());
  for (std::size_t j = 0; j < s.starts.size(); ++j) out.push_back(s.end(j) - s.starts[j]);
  return out;
}

// Middle frame of every scene of a clip: floor((start + end) / 2) of its first and last frame,
// scenes cut where the change score from the previous frame is strictly above threshold.
// A dimension below 1 is refused.
// Returns: one 0-based frame index per scene, in order; an empty list for no whole frame.
Ints scene_representative_frames(const Frames& stack, int64_t width, int64_t height, int64_t channels,
                                 double threshold) {
  const Scenes s = scenes_of(stack, width, height, channels, threshold);
  check_per_scene(s);
  return representatives(s);
}

// Index of the longest scene of a clip: scenes start at frame 0 and at every frame t whose change
// score from frame t - 1 (mean absolute intensity change / 255) is strictly above threshold; ties
// keep the earliest scene.
// A dimension below 1 or a clip of no whole frame (which has no scene) is refused.
// Returns: the 0-based scene index.
int64_t longest_scene_index(const Frames& stack, int64_t width, int64_t height, int64_t channels, double threshold) {
  const Scenes s = scenes_of(stack, width, height, channels, threshold);
  if (s.starts.empty()) {
    fail("stack holds no whole frame, so no scene: " + num::format_int(static_cast<int64_t>(stack.size())) +
         " values for frames of width " + num::format_int(width) + ", height " + num::format_int(height) +
         " and " + num::format_int(channels) + " channels");
  }
  return longest(s);
}

// A storyboard of count frames: the scenes' middle frames (as
// `video_storyboard.scene_representative_frames`), all of them when count >= the scene count, the
// longest scene's for count 1, else count of them picked evenly across the scenes (positions
// floor(i (m - 1) / (count - 1)), kept strictly increasing).
// A dimension below 1 or a negative count is refused.
// Returns: 0-based frame indices in scene order; an empty list for count 0 or no whole frame.
Ints storyboard_frame_indices(const Frames& stack, int64_t width, int64_t height, int64_t channels, double threshold,
                              int64_t count) {
  const Scenes s = scenes_of(stack, width, height, channels, threshold);
  if (count < 0) fail("count must not be negative, got " + num::format_int(count));
  if (count < 1) return {};
  const Ints r = representatives(s);
  if (r.empty()) return {};
  const auto m = static_cast<int64_t>(r.size());
  if (count >= m) {
    check_per_scene(s);
    return r;
  }
  if (count == 1) return {r[static_cast<std::size_t>(longest(s))]};
  // 1 < count < m: every product below m * m, which fits (m frames are in memory).
  Ints out;
  out.reserve(static_cast<std::size_t>(count));
  int64_t prev = -1;
  for (int64_t i = 0; i < count; ++i) {
    int64_t p = i * (m - 1) / (count - 1);
    if (p <= prev) p = prev + 1;
    if (p > m - 1) p = m - 1;
    out.push_back(r[static_cast<std::size_t>(p)]);
    prev = p;
  }
  return out;
}

const Module& module() {
  static const Module m{"video_storyboard", {
      fn("scene_start_indices", &scene_start_indices),
      fn("scene_end_indices", &scene_end_indices),
      fn("scene_lengths_frames", &scene_lengths_frames),
      fn("scene_representative_frames", &scene_representative_frames),
      fn("longest_scene_index", &longest_scene_index),
      fn("storyboard_frame_indices", &storyboard_frame_indices),
  }};
  return m;
}

}  // namespace vorn::lib::video_storyboard
