// Module video_color: colour statistics of a frame stack
// (library/video/frames.h), every sample clamped to [0, 255] and read as
// R, G, B. The dominant colour is the fullest cell of a k^3 histogram
// (k = bins when bins >= 2, else 1) over evenly sampled frames, ties to the
// lowest cell number (iR k + iG) k + iB; only occupied cells are kept, and
// bins above 2,097,151 (whose cell numbers would not fit 63 bits) are
// refused. Hue and saturation as in HSV, ties of the maximum in r, g, b
// order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "library/video/frames.h"
#include "core/rtmath.h"

namespace vorn::lib::video_color {

using video::sized_frames;
using video::Geometry;
using video::Rgb;
using Frames = std::vector<double>;

namespace {

constexpr int64_t kMaxBins = 2097151;


// The geometry of a clip that has a colour to measure: at least one whole frame.
Geometry clip_of(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  const Geometry g = sized_frames(frames.size(), width, height, channels);
  if (g.frames == 0) {
    fail("frames holds no whole frame: " + num::format_int(static_cast<int64_t>(frames.size())) +
         " values, width * height * channels = " +
         (g.valid ? num::format_int(static_cast<int64_t>(g.frame_size)) : std::string("past the Int range")));
  }
  return g;
}

Rgb frame_mean(const Frames& frames, const Geometry& g, uint64_t f) {
  const double* px = frames.data() + f * g.frame_size;
  double r = 0, gr = 0, b = 0;
  for (uint64_t p = 0; p < g.pixels; ++p, px += g.channels) {
    const Rgb c = video::rgb_from_channels(px, g.channels);
    r += c.r;
    gr += c.g;
    b += c.b;
  }
  const double n = static_cast<double>(g.pixels);
  return {r / n, gr / n, b / n};
}

struct HueSat {
  double hue = 0, saturation = 0;
};

HueSat hue_saturation(double r, double g, double b) {
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double d = mx - mn;
  if (mx == 0) return {};
  const double s = d / mx;
  if (d == 0) return {0.0, s};
  double h;
  if (mx == r) {
    h = (g - b) / d;
    if (g < b) h += 6;
  } else if (mx == g) {
    h = (b - r) / d + 2;
  } else {
    h = (r - g) / d + 4;
  }
  return {60 * h, s};
}

// The sampled frames of a clip with at least one whole frame.
std::vector<int64_t> sampled(const Geometry& g, int64_t sample_count) {
  const int64_t frames = static_cast<int64_t>(g.frames);
  return video::sample_frames(g, sample_count >= 1 && sample_count < frames ? sample_count : frames);
}

}  // namespace

// Mean colour of one frame (0-based index) of a flat frame stack, samples clamped to [0, 255] and
// read as R, G, B (one channel grey, two with G = B, channels after the third ignored).
// A dimension below 1, no whole frame or an index out of range is refused.
// Returns: [mean R, mean G, mean B], each 0 to 255.
std::vector<double> frame_mean_rgb255(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                      int64_t frame_index) {
  const Geometry g = clip_of(frames, width, height, channels);
  if (frame_index < 0) fail("frame_index must not be negative, got " + num::format_int(frame_index));
  if (static_cast<uint64_t>(frame_index) >= g.frames) {
    fail("frame_index = " + num::format_int(frame_index) + " is past the clip's " +
         num::format_int(static_cast<int64_t>(g.frames)) + " whole frames");
  }
  const Rgb c = frame_mean(frames, g, static_cast<uint64_t>(frame_index));
  return {c.r, c.g, c.b};
}

// Mean colour of every whole frame of a flat frame stack, samples clamped to [0, 255] and read as
// R, G, B. A dimension below 1 is refused.
// Returns: a flat list of 3 values per frame, [R0, G0, B0, R1, G1, B1, ...] in frame order; an
// empty list for no whole frame.
std::vector<double> frame_mean_rgb_series(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  const Geometry g = sized_frames(frames.size(), width, height, channels);
  if (!video::has_frames(g)) return {};
  guard::check_result_floats(guard::saturating_product(g.frames, 3));
  std::vector<double> out;
  out.reserve(3 * g.frames);
  for (uint64_t f = 0; f < g.frames; ++f) {
    const Rgb c = frame_mean(frames, g, f);
    out.insert(out.end(), {c.r, c.g, c.b});
  }
  return out;
}

// Mean colour of a whole clip over every pixel of every whole frame of a flat frame stack (frame
// after frame, rows top to bottom, pixels left to right, channels consecutive). Samples are clamped
// to [0, 255]; one channel is read as grey, two give G = B, channels after the third are ignored.
// A dimension below 1 or no whole frame is refused.
// Returns: [mean R, mean G, mean B], each 0 to 255.
std::vector<double> clip_mean_rgb255(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  const Geometry g = clip_of(frames, width, height, channels);
  double r = 0, gr = 0, b = 0;
  const uint64_t n = g.frames * g.pixels;
  for (uint64_t p = 0; p < n; ++p) {
    const Rgb c = video::rgb_from_channels(frames.data() + p * g.channels, g.channels);
    r += c.r;
    gr += c.g;
    b += c.b;
  }
  const double count = static_cast<double>(n);
  return {r / count, gr / count, b / count};
}

// Dominant colour of a clip: over evenly sampled frames (sample_count of them, every frame when
// sample_count < 1 or >= F), each pixel (clamped to [0, 255], read as R, G, B) falls in a cell of a
// k x k x k histogram (k = bins when bins >= 2, else 1); the fullest cell wins, ties to the lowest
// cell number (iR k + iG) k + iB. bins above 2,097,151, a dimension below 1 and a clip of no whole
// frame are refused with the generic failure.
// Returns: [mean R, mean G, mean B of the pixels in the winning cell, that cell's share of the
// sampled pixels (0 to 1)].
std::vector<double> dominant_clip_color_rgb255(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                               int64_t bins, int64_t sample_count) {
  if (bins > kMaxBins) fail("bins above 2097151 are not supported");
  const Geometry g = clip_of(frames, width, height, channels);
  const auto k = static_cast<uint64_t>(bins >= 2 ? bins : 1);
  const double bin_width = 256.0 / static_cast<double>(k);
  auto bin = [&](double v) {
    const double q = std::trunc(v / bin_width);
    return q >= static_cast<double>(k - 1) ? k - 1 : static_cast<uint64_t>(q);
  };
  auto cell_of = [&](const Rgb& c) { return (bin(c.r) * k + bin(c.g)) * k + bin(c.b); };
  const std::vector<int64_t> picks = sampled(g, sample_count);
  const uint64_t total = picks.size() * g.pixels;
  guard::check_allocation(total, 2 * sizeof(uint64_t));
  std::vector<uint64_t> cells;
  cells.reserve(total);
  for (int64_t f : picks) {
    const double* px = frames.data() + static_cast<uint64_t>(f) * g.frame_size;
    for (uint64_t p = 0; p < g.pixels; ++p, px += g.channels) cells.push_back(cell_of(video::rgb_from_channels(px, g.channels)));
  }
  if (cells.empty()) return {0, 0, 0, 0};
  std::vector<uint64_t> sorted = cells;
  std::sort(sorted.begin(), sorted.end());
  // Cells in ascending number, replaced only on a strictly larger count.
  uint64_t best = sorted[0], best_count = 0;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    if (j - i > best_count) {
      best_count = j - i;
      best = sorted[i];
    }
    i = j;
  }
  double r = 0, gr = 0, b = 0;
  std::size_t at = 0;
  for (int64_t f : picks) {
    const double* px = frames.data() + static_cast<uint64_t>(f) * g.frame_size;
    for (uint64_t p = 0; p < g.pixels; ++p, px += g.channels, ++at)
      if (cells[at] == best) {
        const Rgb c = video::rgb_from_channels(px, g.channels);
        r += c.r;
        gr += c.g;
        b += c.b;
      }
  }
  const double count = static_cast<double>(best_count);
  return {r / count, gr / count, b / count, count / static_cast<double>(total)};
}

// Mean HSV saturation over every pixel of every whole frame of a flat frame stack, samples clamped
// to [0, 255] and read as R, G, B (one channel grey, two with G = B): saturation (max - min) / max
// of each pixel, 0 for black. A dimension below 1 or no whole frame is refused.
// Returns: the mean saturation, 0 to 1.
double clip_mean_saturation_rgb255(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  const Geometry g = clip_of(frames, width, height, channels);
  const uint64_t n = g.frames * g.pixels;
  double sum = 0;
  for (uint64_t p = 0; p < n; ++p) {
    const Rgb c = video::rgb_from_channels(frames.data() + p * g.channels, g.channels);
    sum += hue_saturation(c.r / 255, c.g / 255, c.b / 255).saturation;
  }
  return sum / static_cast<double>(n);
}

// Share of warm-toned frames: frames whose mean colour (samples clamped to [0, 255]) has HSV
// saturation >= min_saturation and a hue at or above 330 degrees or at most 90 (reds, oranges,
// yellows). A dimension below 1 or no whole frame is refused.
// Returns: the warm fraction of the whole frames, 0 to 1.
double warm_frame_ratio_rgb255(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                               double min_saturation) {
  const Geometry g = clip_of(frames, width, height, channels);
  uint64_t warm = 0;
  for (uint64_t f = 0; f < g.frames; ++f) {
    const Rgb c = frame_mean(frames, g, f);
    const HueSat hs = hue_saturation(c.r / 255, c.g / 255, c.b / 255);
    if (hs.saturation >= min_saturation && (hs.hue >= 330 || hs.hue <= 90)) ++warm;
  }
  return static_cast<double>(warm) / static_cast<double>(g.frames);
}

// Colour drift of a clip: the Euclidean distance between consecutive frames' mean RGB colours
// (samples clamped to [0, 255]), averaged over the F - 1 transitions and divided by the RGB cube's
// diagonal 441.67 (255 sqrt 3). A dimension below 1 or no whole frame is refused.
// Returns: the drift score, 0 to 1; 0.0 for a single frame.
double color_drift_score_rgb255(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  const Geometry g = clip_of(frames, width, height, channels);
  if (g.frames < 2) return 0.0;
  double sum = 0;
  Rgb prev = frame_mean(frames, g, 0);
  for (uint64_t t = 1; t < g.frames; ++t) {
    const Rgb next = frame_mean(frames, g, t);
    const double dr = next.r - prev.r, dg = next.g - prev.g, db = next.b - prev.b;
    sum += std::sqrt(rt::fma(db, db, rt::fma(dr, dr, dg * dg)));
    prev = next;
  }
  const double score = (sum / static_cast<double>(g.frames - 1)) / 441.67295593006367;
  return score < 0 ? 0.0 : (score > 1 ? 1.0 : score);
}

namespace {

video::ContrastPair dominant_pair(const Frames& frames, int64_t width, int64_t height, int64_t channels, int64_t bins,
                                  int64_t sample_count) {
  const std::vector<double> d = dominant_clip_color_rgb255(frames, width, height, channels, bins, sample_count);
  return video::text_contrast_pair(video::relative_luminance(d[0], d[1], d[2]));
}

}  // namespace

// WCAG contrast ratio that the preferred caption colour reaches against a clip's dominant colour
// (found as `video_color.dominant_clip_color_rgb255` finds it): the larger of black text's (L +
// 0.05) / 0.05 and white text's 1.05 / (L + 0.05), with L the dominant colour's relative luminance.
// Returns: the contrast ratio, 1 to 21.
double preferred_text_contrast_for_video(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                         int64_t bins, int64_t sample_count) {
  return video::preferred_contrast(dominant_pair(frames, width, height, channels, bins, sample_count));
}

// Picks black or white text for captions over a clip: the WCAG contrast of black text ((L + 0.05) /
// 0.05) and of white text (1.05 / (L + 0.05)) against the relative luminance L of the clip's
// dominant colour (as `video_color.dominant_clip_color_rgb255` finds it with bins and
// sample_count).
// Returns: "#000000" when black contrasts at least as well (a tie goes to black), else "#FFFFFF".
std::string preferred_text_color_for_video(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                           int64_t bins, int64_t sample_count) {
  return video::preferred_text_color(dominant_pair(frames, width, height, channels, bins, sample_count));
}

const Module& module() {
  static const Module m{"video_color", {
      fn("frame_mean_rgb255", &frame_mean_rgb255),
      fn("frame_mean_rgb_series", &frame_mean_rgb_series),
      fn("clip_mean_rgb255", &clip_mean_rgb255),
      fn("dominant_clip_color_rgb255", &dominant_clip_color_rgb255),
      fn("clip_mean_saturation_rgb255", &clip_mean_saturation_rgb255),
      fn("warm_frame_ratio_rgb255", &warm_frame_ratio_rgb255),
      fn("color_drift_score_rgb255", &color_drift_score_rgb255),
      fn("preferred_text_contrast_for_video", &preferred_text_contrast_for_video),
      fn("preferred_text_color_for_video", &preferred_text_color_for_video),
  }};
  return m;
}

}  // namespace vorn::lib::video_color
