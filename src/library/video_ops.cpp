// Module video_ops: frame counts, intensities and frame differences of a
// frame stack (library/video/frames.h). Samples are used unchanged; D(a, b)
// is on the sample scale.
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "library/video/frames.h"

namespace vorn::lib::video_ops {

using video::frame_difference;
using video::frame_geometry;
using video::Geometry;
using Frames = std::vector<double>;

// Number of whole frames in a flat frame stack: the list holds frame after frame, rows top to
// bottom, pixels left to right and a pixel's channel values consecutive, so there are floor(length
// / (width * height * channels)) frames; trailing values are ignored.
// Returns: the whole-frame count; 0 when a dimension is below 1 or the sizes overflow.
int64_t frame_count_from_flat(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  const Geometry g = frame_geometry(frames.size(), width, height, channels);
  return g.valid ? static_cast<int64_t>(g.frames) : 0;
}

// Mean intensity of one frame (0-based index) of a flat frame stack (layout as in
// `video_ops.frame_count_from_flat`): the mean over its pixels of each pixel's channel mean, on the
// sample scale.
// Returns: the frame's mean intensity; 0.0 for invalid dimensions, no whole frame, or an index out
// of range.
double frame_mean_intensity(const Frames& frames, int64_t width, int64_t height, int64_t channels, int64_t index) {
  const Geometry g = frame_geometry(frames.size(), width, height, channels);
  if (!video::has_frames(g) || index < 0 || static_cast<uint64_t>(index) >= g.frames) return 0.0;
  return video::mean_intensity(frames, g, static_cast<uint64_t>(index));
}

// Mean intensity of every whole frame of a flat frame stack (layout as in
// `video_ops.frame_count_from_flat`): each pixel's intensity is the mean of its channels, averaged
// over the frame's pixels in row-major order; samples are used unchanged.
// Returns: one mean per whole frame, in frame order; an empty list for invalid dimensions or no
// whole frame.
std::vector<double> frame_mean_intensities(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  return video::frame_mean_intensities(frames, width, height, channels);
}

// Mean absolute difference between two frames a and b (0-based) of a flat frame stack (layout as in
// `video_ops.frame_count_from_flat`): per pixel |mean of a's channels - mean of b's channels|,
// averaged over width * height pixels, on the sample scale (0 to 255 for 8-bit samples).
// Returns: the mean difference; 0.0 for invalid dimensions, no whole frame, or an index out of
// range.
double frame_mean_abs_diff(const Frames& frames, int64_t width, int64_t height, int64_t channels, int64_t a,
                           int64_t b) {
  const Geometry g = frame_geometry(frames.size(), width, height, channels);
  if (!video::has_frames(g) || a < 0 || b < 0) return 0.0;
  const auto ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  if (ua >= g.frames || ub >= g.frames) return 0.0;
  return frame_difference(frames, g, ua, ub);
}

// Average mean absolute difference between consecutive frames of a clip (each as
// `video_ops.frame_mean_abs_diff` measures it, on the sample scale): how much the clip moves
// overall.
// Returns: the mean over the F - 1 consecutive pairs; 0.0 for invalid dimensions or fewer than 2
// whole frames.
double temporal_mean_abs_diff(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  const Geometry g = frame_geometry(frames.size(), width, height, channels);
  if (!g.valid || g.frames < 2) return 0.0;
  double sum = 0;
  for (uint64_t t = 1; t < g.frames; ++t) sum += frame_difference(frames, g, t - 1, t);
  return sum / static_cast<double>(g.frames - 1);
}

// Largest mean absolute difference between consecutive frames of a clip (each as
// `video_ops.frame_mean_abs_diff` measures it, on the sample scale): the strongest cut or motion
// spike.
// Returns: the maximum over the F - 1 consecutive pairs; 0.0 for invalid dimensions or fewer than 2
// whole frames.
double temporal_max_abs_diff(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  const Geometry g = frame_geometry(frames.size(), width, height, channels);
  if (!g.valid || g.frames < 2) return 0.0;
  double best = 0.0;
  for (uint64_t t = 1; t < g.frames; ++t) {
    const double d = frame_difference(frames, g, t - 1, t);
    if (d > best) best = d;
  }
  return best;
}

// Share of frozen transitions in a clip: the consecutive frame pairs whose mean absolute difference
// (as `video_ops.frame_mean_abs_diff` measures it, on the sample scale) is at most threshold, over
// the F - 1 pairs.
// Returns: the frozen fraction, 0 to 1; 1.0 for invalid dimensions or fewer than 2 whole frames.
double freeze_frame_ratio(const Frames& frames, int64_t width, int64_t height, int64_t channels, double threshold) {
  const Geometry g = frame_geometry(frames.size(), width, height, channels);
  if (!g.valid || g.frames < 2) return 1.0;
  uint64_t frozen = 0;
  for (uint64_t t = 1; t < g.frames; ++t)
    if (threshold >= frame_difference(frames, g, t - 1, t)) ++frozen;
  return static_cast<double>(frozen) / static_cast<double>(g.frames - 1);
}

const Module& module() {
  static const Module m{"video_ops", {
      fn("frame_count_from_flat", &frame_count_from_flat),
      fn("frame_mean_intensity", &frame_mean_intensity),
      fn("frame_mean_intensities", &frame_mean_intensities),
      fn("frame_mean_abs_diff", &frame_mean_abs_diff),
      fn("temporal_mean_abs_diff", &temporal_mean_abs_diff),
      fn("temporal_max_abs_diff", &temporal_max_abs_diff),
      fn("freeze_frame_ratio", &freeze_frame_ratio),
      fn("sample_frame_indices", &video::sample_frame_indices),
  }};
  return m;
}

}  // namespace vorn::lib::video_ops
