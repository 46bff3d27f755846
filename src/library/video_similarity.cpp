// Module video_similarity: two clips of one frame format compared frame t
// with frame t for t below the smaller frame count (duplicate scores from
// correlation, a global structural term and mismatched pixels; 64-bit
// difference hashes), over time (brightness, motion and length), and as a
// blended clip score. Every function refuses a width, height or channel
// count below 1 and a clip that is not a whole number of frames
// (video::whole_frames); an empty clip has no frame.
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "library/image_resize.h"
#include "library/video/frames.h"
#include "core/rtmath.h"

namespace vorn::lib::video_similarity {

using video::Geometry;
using Frames = std::vector<double>;

namespace {

struct Pair {
  Geometry a, b;
  uint64_t n = 0;  // frames compared
};

Pair pair_of(const Frames& a, const Frames& b, int64_t width, int64_t height, int64_t channels) {
  Pair p;
  p.a = video::whole_frames(a, "a", width, height, channels);
  p.b = video::whole_frames(b, "b", width, height, channels);
  p.n = p.a.frames < p.b.frames ? p.a.frames : p.b.frames;
  return p;
}

// The clip-level answer when a clip has no frame: `neither` for two empty
// clips, `one` when only one is.
bool without_frames(const Pair& p, double neither, double one, double& answer) {
  if (p.n >= 1) return false;
  answer = p.a.frames < 1 && p.b.frames < 1 ? neither : one;
  return true;
}

double clamp01(double x) { return x > 1 ? 1.0 : (x < 0 ? 0.0 : x); }
double held(double x) { return x < 0 ? 0.0 : (x > 1 ? 1.0 : x); }  // NaN passes

double duplicate_score(const std::vector<double>& u, const std::vector<double>& v) {
  const std::size_t n = u.size();
  const double count = static_cast<double>(n);
  double su_sum = 0, sv_sum = 0;
  for (std::size_t p = 0; p < n; ++p) {
    su_sum += u[p];
    sv_sum += v[p];
  }
  const double mu = su_sum / count, mv = sv_sum / count;
  double su = 0, sv = 0, cuv = 0, abs_sum = 0;
  uint64_t mismatched = 0;
  for (std::size_t p = 0; p < n; ++p) {
    const double du = u[p] - mu, dv = v[p] - mv;
    su = rt::fma(du, du, su);
    sv = rt::fma(dv, dv, sv);
    cuv = rt::fma(du, dv, cuv);
    const double diff = std::fabs(u[p] - v[p]);
    abs_sum += diff;
    mismatched += diff > 12.0;
  }
  const double var_u = su / count, var_v = sv / count, cov = cuv / count;
  const double s = (rt::fma(mv, 2 * mu, 6.5025) * rt::fma(cov, 2, 58.5225)) /
                   ((rt::fma(mu, mu, mv * mv) + 6.5025) * (var_u + var_v + 58.5225));
  const double d = std::sqrt(sv * su);
  double rho;
  if (d > 1e-12)
    rho = cuv / d;
  else
    rho = abs_sum / count <= 1e-12 ? 1.0 : 0.0;
  const double r = (rho + 1) * 0.5;
  const double m = static_cast<double>(mismatched) / count;
  return clamp01(rt::fma(0.2, 1 - m, 0.25 * held(r) + 0.55 * held(s)));
}

uint64_t frame_hash(const Frames& frames, const Geometry& g, uint64_t f) {
  const image_resize::Grid cells = image_resize::box_downscale_flat(
      video::frame_intensity_vector(frames, g, f), static_cast<int64_t>(g.width), static_cast<int64_t>(g.height), 9, 8);
  uint64_t hash = 0;
  for (const auto& row : cells)
    for (std::size_t k = 0; k < 8; ++k) hash = hash << 1 | (row[k + 1] > row[k] ? 1u : 0u);
  return hash;
}

double pair_score(const Frames& a, const Frames& b, const Pair& p, uint64_t t) {
  return duplicate_score(video::frame_intensity_vector(a, p.a, t), video::frame_intensity_vector(b, p.b, t));
}

int64_t pair_distance(const Frames& a, const Frames& b, const Pair& p, uint64_t t) {
  return std::popcount(frame_hash(a, p.a, t) ^ frame_hash(b, p.b, t));
}

}  // namespace

// Duplicate score of each pair of matching frames t of two clips given as flat frame stacks of one
// format (frame after frame, rows top to bottom, pixels left to right, channels consecutive;
// intensity the mean of a pixel's channels): 0.55 * a global SSIM-style structural term (constants
// 6.5025 and 58.5225) + 0.25 * (correlation + 1) / 2 + 0.2 * the share of pixels differing by at
// most 12, clamped to [0, 1]. A width, height or channels below 1, or a clip that is not a whole
// number of frames, is refused (the generic failure): no such frame.
// Returns: one score per frame for t = 0..n - 1 (n the smaller frame count); an empty list when
// either clip is empty.
std::vector<double> frame_duplicate_scores(const Frames& a, const Frames& b, int64_t width, int64_t height,
                                           int64_t channels) {
  const Pair p = pair_of(a, b, width, height, channels);
  if (p.n < 1) return {};
  guard::check_result_floats(p.n);
  std::vector<double> out;
  out.reserve(p.n);
  for (uint64_t t = 0; t < p.n; ++t)
    out.push_back(pair_score(a, b, p, t));
  return out;
}

// Mean of the per-frame duplicate scores of two clips of one frame format (see
// `video_similarity.frame_duplicate_scores`), over frames 0..n - 1 with n the smaller frame count.
// Dimensions and clips are refused as there.
// Returns: the mean score, 0 to 1; 1.0 when both clips are empty, 0.0 when only one is.
double average_frame_duplicate_score(const Frames& a, const Frames& b, int64_t width, int64_t height,
                                     int64_t channels) {
  const Pair p = pair_of(a, b, width, height, channels);
  double answer;
  if (without_frames(p, 1.0, 0.0, answer)) return answer;
  double sum = 0;
  for (uint64_t t = 0; t < p.n; ++t) sum += pair_score(a, b, p, t);
  return sum / static_cast<double>(p.n);
}

// Hamming distance between the 64-bit difference hashes (dHash: the frame's intensities
// box-downscaled to 9 x 8 cells, one bit per cell pair saying whether the right cell is brighter)
// of matching frames t of two clips of one format. Dimensions and clips are refused as in
// `video_similarity.frame_duplicate_scores`.
// Returns: one distance, 0 to 64, per frame for t = 0..n - 1 (n the smaller frame count); an empty
// list when either clip is empty.
std::vector<int64_t> frame_hash_hamming_series(const Frames& a, const Frames& b, int64_t width, int64_t height,
                                               int64_t channels) {
  const Pair p = pair_of(a, b, width, height, channels);
  if (p.n < 1) return {};
  guard::check_result_ints(p.n);
  std::vector<int64_t> out;
  out.reserve(p.n);
  for (uint64_t t = 0; t < p.n; ++t) out.push_back(pair_distance(a, b, p, t));
  return out;
}

// Mean Hamming distance between the 64-bit difference hashes of matching frames of two clips (see
// `video_similarity.frame_hash_hamming_series`). Dimensions and clips are refused as in
// `video_similarity.frame_duplicate_scores`.
// Returns: the mean number of differing hash bits, 0 to 64; 0.0 when both clips are empty, 64.0
// when only one is.
double average_frame_hash_hamming(const Frames& a, const Frames& b, int64_t width, int64_t height,
                                  int64_t channels) {
  const Pair p = pair_of(a, b, width, height, channels);
  double answer;
  if (without_frames(p, 0.0, 64.0, answer)) return answer;
  double sum = 0;
  for (uint64_t t = 0; t < p.n; ++t) sum += static_cast<double>(pair_distance(a, b, p, t));
  return sum / static_cast<double>(p.n);
}

// Temporal distance of two clips of one frame format: 0.55 * the mean |difference of frame mean
// intensities| / 255 + 0.3 * the mean |difference of their consecutive-frame change scores| over
// the common length + 0.15 * |F_a - F_b| / max(F_a, F_b), clamped to [0, 1]. Dimensions and clips
// are refused as in `video_similarity.frame_duplicate_scores`.
// Returns: the distance, 0 (same brightness, motion and length) to 1; 0.0 when both clips are
// empty, 1.0 when only one is.
double temporal_signature_distance(const Frames& a, const Frames& b, int64_t width, int64_t height,
                                   int64_t channels) {
  const Pair p = pair_of(a, b, width, height, channels);
  double answer;
  if (without_frames(p, 0.0, 1.0, answer)) return answer;
  double brightness = 0;
  for (uint64_t t = 0; t < p.n; ++t)
    brightness += std::fabs(video::mean_intensity(a, p.a, t) - video::mean_intensity(b, p.b, t)) / 255;
  brightness /= static_cast<double>(p.n);
  // The two clips' normalised frame-difference series over their common length.
  const uint64_t k = p.n - 1;
  double motion = 0;
  if (k > 0) {
    for (uint64_t j = 1; j <= k; ++j)
      motion += std::fabs(video::frame_difference(a, p.a, j - 1, j) / 255 - video::frame_difference(b, p.b, j - 1, j) / 255);
    motion = motion / static_cast<double>(k) * 0.3;
  }
  const double fa = static_cast<double>(p.a.frames), fb = static_cast<double>(p.b.frames);
  const double length = std::fabs(fa - fb) / (fa > fb ? fa : fb);
  return clamp01(rt::fma(length, 0.15, rt::fma(brightness, 0.55, motion)));
}

// Blended duplicate score of two clips of one frame format: 0.55 * the average frame duplicate
// score + 0.25 * (1 - average hash distance / 64) + 0.2 * (1 - the temporal signature distance),
// clamped to [0, 1]. Dimensions and clips are refused as in
// `video_similarity.frame_duplicate_scores`.
// Returns: the score, 0 to 1 (1 for identical clips); 1.0 when both clips are empty, 0.0 when only
// one is.
double clip_duplicate_score_flat(const Frames& a, const Frames& b, int64_t width, int64_t height, int64_t channels) {
  double answer;
  if (without_frames(pair_of(a, b, width, height, channels), 1.0, 0.0, answer)) return answer;
  const double d = average_frame_duplicate_score(a, b, width, height, channels);
  const double h = average_frame_hash_hamming(a, b, width, height, channels);
  const double g = temporal_signature_distance(a, b, width, height, channels);
  const double e = held(h * -0.015625 + 1);
  return clamp01(rt::fma(0.2, 1 - g, rt::fma(0.55, d, 0.25 * e)));
}

// Whether two clips are duplicates: the blended `video_similarity.clip_duplicate_score_flat`
// reaches threshold (dimensions and clips refused as there).
// Returns: true when the score >= threshold.
bool is_duplicate_clip_flat(const Frames& a, const Frames& b, int64_t width, int64_t height, int64_t channels,
                            double threshold) {
  return clip_duplicate_score_flat(a, b, width, height, channels) >= threshold;
}

const Module& module() {
  static const Module m{"video_similarity", {
      fn("frame_duplicate_scores", &frame_duplicate_scores),
      fn("average_frame_duplicate_score", &average_frame_duplicate_score),
      fn("frame_hash_hamming_series", &frame_hash_hamming_series),
      fn("average_frame_hash_hamming", &average_frame_hash_hamming),
      fn("temporal_signature_distance", &temporal_signature_distance),
      fn("clip_duplicate_score_flat", &clip_duplicate_score_flat),
      fn("is_duplicate_clip_flat", &is_duplicate_clip_flat),
  }};
  return m;
}

}  // namespace vorn::lib::video_similarity
