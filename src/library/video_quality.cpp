// Module video_quality: per-frame quality (brightness balance, histogram
// entropy, Laplacian sharpness) of sampled frames and clip scores from it
// and the brightness flicker. A frame's grid is its H rows of W pixel
// intensities, which is the intensity vector read row by row, so it is
// used in place. Every function refuses a width, height or channel count
// below 1 and a list that is not a whole number of frames
// (video::whole_frames); the clip scores refuse an empty list and a count of
// sampled frames below 1 (no frame to score).
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "library/video/frames.h"
#include "numeric/descriptive.h"
#include "core/rtmath.h"

namespace vorn::lib::video_quality {

using video::Geometry;
using Frames = std::vector<double>;

namespace {

double clamp01(double x) { return x > 1 ? 1.0 : (x < 0 ? 0.0 : x); }

// Shannon entropy in bits of the 256-bin histogram of the finite values,
// each truncated toward zero; below 0 counts in bin 0, 255 or more in 255.
double histogram_entropy(const std::vector<double>& v) {
  uint64_t bins[256] = {};
  uint64_t n = 0;
  for (double x : v) {
    if (!std::isfinite(x)) continue;
    const int bin = x < 0 ? 0 : (x >= 255 ? 255 : static_cast<int>(x));
    ++bins[bin];
    ++n;
  }
  if (n == 0) return 0.0;
  const double ln2 = std::log(2.0);
  double e = 0;
  for (uint64_t c : bins) {
    if (c == 0) continue;
    const double p = static_cast<double>(c) / static_cast<double>(n);
    e = rt::fma(-p, std::log(p) / ln2, e);
  }
  return e;
}

// Population variance of the valid 3 x 3 Laplacian responses (0 1 0, 1 -4 1,
// 0 1 0), each accumulated by fma in kernel order; 0 without a response.
double laplacian_variance(const std::vector<double>& grid, uint64_t w, uint64_t h) {
  if (w < 3 || h < 3) return 0.0;
  static constexpr double k[3][3] = {{0, 1, 0}, {1, -4, 1}, {0, 1, 0}};
  const uint64_t ow = w - 2, oh = h - 2;
  std::vector<double> out(ow * oh);
  double sum = 0;
  for (uint64_t r = 0; r < oh; ++r) {
    for (uint64_t c = 0; c < ow; ++c) {
      double acc = 0;
      for (uint64_t i = 0; i < 3; ++i) {
        const double* row = grid.data() + (r + i) * w + c;
        for (uint64_t j = 0; j < 3; ++j) acc = rt::fma(row[j], k[i][j], acc);
      }
      out[r * ow + c] = acc;
      sum += acc;
    }
  }
  const double count = static_cast<double>(out.size());
  const double mean = sum / count;
  double ss = 0;
  for (double x : out) ss = rt::fma(x - mean, x - mean, ss);
  return ss / count;
}

double frame_quality(const Frames& frames, const Geometry& g, uint64_t f) {
  const std::vector<double> grid = video::frame_intensity_vector(frames, g, f);
  double total = 0;
  for (double x : grid) total += x;
  const double brightness = total / static_cast<double>(grid.size());
  const double b = 1 + std::fabs(brightness - 128) * -0.0078125;
  const double e = histogram_entropy(grid) * 0.125;
  const double lap = laplacian_variance(grid, g.width, g.height);
  const double s = lap / (lap + 100) * 0.4;
  return clamp01(rt::fma(0.3, e, rt::fma(0.3, b, s)));
}

// Mean absolute change of the frame mean intensity between consecutive frames.
double flicker(const Frames& frames, const Geometry& g) {
  if (g.frames < 2) return 0.0;
  double sum = 0, prev = video::mean_intensity(frames, g, 0);
  for (uint64_t t = 1; t < g.frames; ++t) {
    const double m = video::mean_intensity(frames, g, t);
    sum += std::fabs(m - prev);
    prev = m;
  }
  return sum / static_cast<double>(g.frames - 1);
}

// A clip with at least one frame to score.
Geometry clip_of(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  const Geometry g = video::whole_frames(frames, "frames", width, height, channels);
  if (!video::has_frames(g)) fail("frames is empty: no frame to score");
  return g;
}

// A mean over the sampled frames needs at least one of them.
void require_sampled(int64_t count) {
  if (count < 1) fail("count = " + num::format_int(count) + " must be at least 1: no frame is sampled");
}

std::vector<double> qualities(const Frames& frames, const Geometry& g, const std::vector<int64_t>& idx) {
  std::vector<double> out;
  out.reserve(idx.size());
  for (int64_t f : idx) out.push_back(frame_quality(frames, g, static_cast<uint64_t>(f)));
  return out;
}

}  // namespace

// Quality score of count evenly sampled frames (sampling as `video_ops.sample_frame_indices` does)
// of a flat frame stack: 0.4 * L / (L + 100) for sharpness (L the population variance of the 3 x 3
// Laplacian over the intensity grid), + 0.3 * (1 - |mean - 128| / 128) for brightness balance, +
// 0.3 * H / 8 for the entropy H (bits) of the 256-bin intensity histogram, clamped to [0, 1].
// A width, height or channels below 1, or a list that is not a whole number of frames, is refused
// (the generic failure): no such frame; so is a negative count.
// Returns: one score per sampled frame, in frame order; an empty list for an empty list of samples
// or count 0.
std::vector<double> frame_quality_series(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                         int64_t count) {
  const Geometry g = video::whole_frames(frames, "frames", width, height, channels);
  argument_checks::require_count("count", count);
  const std::vector<int64_t> idx = video::sample_frames(g, count);
  guard::check_result_floats(idx.size());
  return qualities(frames, g, idx);
}

// Mean of the per-frame quality scores of count evenly sampled frames (see
// `video_quality.frame_quality_series` for the score and the sampling, and the dimensions and lists
// refused); an empty list and a count below 1 sample no frame and are refused.
// Returns: the mean quality, 0 to 1.
double average_frame_quality(const Frames& frames, int64_t width, int64_t height, int64_t channels, int64_t count) {
  const Geometry g = clip_of(frames, width, height, channels);
  require_sampled(count);
  return numeric::mean(qualities(frames, g, video::sample_frames(g, count)));
}

// Brightness flicker of a clip: the mean absolute change of the frame mean intensity (pixels the
// mean of their channels) between consecutive frames, on the sample scale. Dimensions and list are
// refused as in `video_quality.frame_quality_series`; an empty list is refused (no frame).
// Returns: the flicker, in sample units (0 for a steady clip); 0.0 for a single frame.
double brightness_flicker_score(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  return flicker(frames, clip_of(frames, width, height, channels));
}

// Temporal stability of a clip: 1 / (1 + flicker / 48), with the flicker of
// `video_quality.brightness_flicker_score` (dimensions and lists refused as there).
// Returns: the stability, 0 to 1 (1.0 for a steady clip, and for a single frame).
double temporal_stability_score(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  const double s = 1 / (brightness_flicker_score(frames, width, height, channels) / 48 + 1);
  return s < 0 ? 0.0 : (s > 1 ? 1.0 : s);
}

// Overall clip quality: 0.7 * the average frame quality of count sampled frames + 0.2 * the
// temporal stability + 0.1 (0.07 for a single-frame clip), clamped to [0, 1]. A width, height or
// channels below 1, or a list that is not a whole number of frames, is refused (the generic
// failure): no such frame; so are an empty list and a count below 1 (no frame to score).
// Returns: the score, 0 to 1.
double video_quality_score(const Frames& frames, int64_t width, int64_t height, int64_t channels, int64_t count) {
  const Geometry g = clip_of(frames, width, height, channels);
  require_sampled(count);
  const double quality = 0.7 * numeric::mean(qualities(frames, g, video::sample_frames(g, count)));
  const double t = 1 / (flicker(frames, g) / 48 + 1);
  const double stability = t < 0 ? 0.0 : 0.2 * (t > 1 ? 1.0 : t);
  const double base = g.frames >= 2 ? 0.1 : 0.7 * 0.1;
  return clamp01((stability + quality) + base);
}

// Whether a clip's overall score `video_quality.video_quality_score` (with count sampled frames)
// reaches minimum (dimensions and lists refused as there).
// Returns: true when the score >= minimum.
bool is_usable_video(const Frames& frames, int64_t width, int64_t height, int64_t channels, int64_t count,
                     double minimum) {
  return video_quality_score(frames, width, height, channels, count) >= minimum;
}

const Module& module() {
  static const Module m{"video_quality", {
      fn("frame_quality_series", &frame_quality_series),
      fn("average_frame_quality", &average_frame_quality),
      fn("brightness_flicker_score", &brightness_flicker_score),
      fn("temporal_stability_score", &temporal_stability_score),
      fn("video_quality_score", &video_quality_score),
      fn("is_usable_video", &is_usable_video),
  }};
  return m;
}

}  // namespace vorn::lib::video_quality
