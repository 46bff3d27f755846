// Module video_accessibility: whether black or white text stays readable
// over a frame stack (library/video/frames.h), under the WCAG contrast
// rules. A band's pair is the least contrast of black text and the least of
// white text over its pixels (minima from 1e9); a frame prefers the larger.
// The per-frame questions let every sampled frame pick its own colour; the
// subtitle-band questions (the bottom band_rows rows) pick one colour for
// the whole clip from the minima over all sampled frames.
//
// Every function refuses a width, height or channel count below 1, a list
// that is not a whole number of frames (video::whole_frames), an empty list
// (no frame to read), a band of fewer than 1 row and a font size that is not
// positive. A sample_count below 1 samples every frame.
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "library/video/frames.h"

namespace vorn::lib::video_accessibility {

using video::ContrastPair;
using video::Geometry;
using Frames = std::vector<double>;

namespace {

constexpr double kStart = 1000000000.0;

double required_contrast_ratio(double font_size_pt, bool bold) {
  argument_checks::require_positive("font_size_pt", font_size_pt);
  return font_size_pt >= 18 || (bold && font_size_pt >= 14) ? 3.0 : 4.5;
}

// Rows [row_start, row_end) of a whole frame f, clipped to the frame.
ContrastPair band_text_contrasts(const Frames& frames, const Geometry& g, uint64_t f, int64_t row_start,
                                 int64_t row_end) {
  const uint64_t first = row_start < 0 ? 0 : static_cast<uint64_t>(row_start);
  const uint64_t end = row_end < 0 ? 0 : (static_cast<uint64_t>(row_end) > g.height ? g.height : static_cast<uint64_t>(row_end));
  if (first >= end) return {0.0, 0.0};
  ContrastPair least{kStart, kStart};
  const double* px = frames.data() + f * g.frame_size + first * g.width * g.channels;
  for (uint64_t n = (end - first) * g.width; n > 0; --n, px += g.channels) {
    const video::Rgb c = video::rgb_from_channels(px, g.channels);
    const ContrastPair p = video::text_contrast_pair(video::relative_luminance(c.r, c.g, c.b));
    if (p.black < least.black) least.black = p.black;
    if (p.white < least.white) least.white = p.white;
  }
  return least;
}

ContrastPair whole_frame(const Frames& frames, const Geometry& g, uint64_t f) {
  return band_text_contrasts(frames, g, f, 0, static_cast<int64_t>(g.height));
}

// The geometry of a clip with at least one frame; an empty list is refused.
Geometry clip_of(const Frames& frames, int64_t width, int64_t height, int64_t channels) {
  const Geometry g = video::whole_frames(frames, "frames", width, height, channels);
  if (!video::has_frames(g)) fail("frames is empty: no frame to read");
  return g;
}

// The pair of frame_index over the whole frame; an index past the clip is refused.
ContrastPair frame_pair(const Frames& frames, int64_t width, int64_t height, int64_t channels, int64_t frame_index) {
  const Geometry g = clip_of(frames, width, height, channels);
  if (frame_index < 0 || static_cast<uint64_t>(frame_index) >= g.frames) {
    fail("frame_index = " + num::format_int(frame_index) + " is outside the clip's " +
         num::format_int(static_cast<int64_t>(g.frames)) + " frames");
  }
  return whole_frame(frames, g, static_cast<uint64_t>(frame_index));
}

std::vector<int64_t> sampled(const Geometry& g, int64_t sample_count) {
  const auto frames = static_cast<int64_t>(g.frames);
  return video::sample_frames(g, sample_count >= 1 && sample_count < frames ? sample_count : frames);
}

// The subtitle bands of the sampled frames: the least black and least white
// contrast over all of them, and how many frames' own preferred contrast
// reaches the ratio r.
struct BandScan {
  ContrastPair least{kStart, kStart};
  uint64_t passes = 0, frames = 0;
};

BandScan scan_bands(const Frames& frames, int64_t width, int64_t height, int64_t channels, int64_t sample_count,
                    int64_t band_rows, double r) {
  const Geometry g = clip_of(frames, width, height, channels);
  if (band_rows < 1) fail("band_rows = " + num::format_int(band_rows) + " must be at least 1: the band has no pixels");
  BandScan scan;
  const auto rows = static_cast<int64_t>(g.height);
  const int64_t start = band_rows > rows ? 0 : rows - band_rows;
  for (int64_t f : sampled(g, sample_count)) {
    const ContrastPair p = band_text_contrasts(frames, g, static_cast<uint64_t>(f), start, rows);
    if (p.black < scan.least.black) scan.least.black = p.black;
    if (p.white < scan.least.white) scan.least.white = p.white;
    if (video::preferred_contrast(p) >= r) ++scan.passes;
    ++scan.frames;
  }
  return scan;
}

}  // namespace

// Worst-case readability of caption text over one frame (0-based index) of a flat frame stack
// (frame after frame, rows top to bottom, pixels left to right, channels consecutive; samples
// clamped to [0, 255]): the least WCAG contrast of black text and the least of white text over all
// its pixels, then the larger of those two. A width, height or channels below 1, or a list that is
// not a whole number of frames, is refused (the generic failure): no such frame; so are an empty
// list and a frame_index outside [0, F).
// Returns: the contrast ratio the better text colour keeps everywhere on the frame, 1 to 21.
double frame_min_preferred_text_contrast_for_video(const Frames& frames, int64_t width, int64_t height,
                                                   int64_t channels, int64_t frame_index) {
  return video::preferred_contrast(frame_pair(frames, width, height, channels, frame_index));
}

// The text colour (black or white) that stays most readable over one whole frame (0-based index):
// the one whose least WCAG contrast over the frame's pixels is larger, as in
// `video_accessibility.frame_min_preferred_text_contrast_for_video`, which refuses the same
// dimensions, lists and indices.
// Returns: "#000000" or "#FFFFFF" (a tie gives "#000000").
std::string frame_preferred_text_color_for_video(const Frames& frames, int64_t width, int64_t height,
                                                 int64_t channels, int64_t frame_index) {
  return video::preferred_text_color(frame_pair(frames, width, height, channels, frame_index));
}

// Worst frame for caption readability: over sample_count evenly spread frames (all when
// sample_count < 1 or >= F), each frame's preferred-colour worst-case contrast as
// `video_accessibility.frame_min_preferred_text_contrast_for_video` computes it, and the minimum of
// those. Dimensions and lists (an empty one too) are refused as there.
// Returns: the lowest contrast ratio among the sampled frames.
double sampled_video_min_text_contrast(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                       int64_t sample_count) {
  const Geometry g = clip_of(frames, width, height, channels);
  double least = kStart;
  for (int64_t f : sampled(g, sample_count)) {
    const double c = video::preferred_contrast(whole_frame(frames, g, static_cast<uint64_t>(f)));
    if (c < least) least = c;
  }
  return least;
}

// Share of sampled frames on which the better of black or white text keeps the required WCAG
// contrast over every pixel: ratio 3.0 for text of 18 pt or more or bold 14 pt or more, 4.5
// otherwise. sample_count frames are spread evenly (all when sample_count < 1 or >= F). A width,
// height or channels below 1, a list that is not a whole number of frames or is empty, and a
// font_size_pt that is not positive are refused (the generic failure).
// Returns: the passing fraction, 0 to 1.
double sampled_video_wcag_safe_ratio(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                     int64_t sample_count, double font_size_pt, bool bold) {
  const double r = required_contrast_ratio(font_size_pt, bold);
  const Geometry g = clip_of(frames, width, height, channels);
  const std::vector<int64_t> picks = sampled(g, sample_count);
  uint64_t passes = 0;
  for (int64_t f : picks)
    if (video::preferred_contrast(whole_frame(frames, g, static_cast<uint64_t>(f))) >= r) ++passes;
  return static_cast<double>(passes) / static_cast<double>(picks.size());
}

// Whether captions need a backplate: true when some sampled frame fails the WCAG contrast
// requirement, i.e. `video_accessibility.sampled_video_wcag_safe_ratio` is below 1 (3.0 for text of
// 18 pt or more, or bold 14 pt or more; 4.5 otherwise). Dimensions, lists and font sizes are
// refused as there.
// Returns: true when a backplate is needed.
bool needs_text_backplate_for_video(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                    int64_t sample_count, double font_size_pt, bool bold) {
  return sampled_video_wcag_safe_ratio(frames, width, height, channels, sample_count, font_size_pt, bold) < 1.0;
}

// Readability of one caption colour for the whole clip in its subtitle band (the bottom band_rows
// rows): the least black-text and least white-text WCAG contrast over the band's pixels of all
// sampled frames (sample_count spread evenly; all when < 1 or >= F), then the larger of the two. A
// width, height or channels below 1, a list that is not a whole number of frames or is empty, and
// a band_rows below 1 are refused (the generic failure).
// Returns: the contrast ratio the chosen colour keeps throughout, 1 to 21.
double subtitle_band_min_preferred_text_contrast_for_video(const Frames& frames, int64_t width, int64_t height,
                                                           int64_t channels, int64_t sample_count, int64_t band_rows) {
  return video::preferred_contrast(scan_bands(frames, width, height, channels, sample_count, band_rows, 0.0).least);
}

// One caption colour for the whole clip: black or white, whichever keeps the larger least WCAG
// contrast over the subtitle bands (bottom band_rows rows) of all sampled frames, as in
// `video_accessibility.subtitle_band_min_preferred_text_contrast_for_video`, which refuses the same
// dimensions, lists and band sizes.
// Returns: "#000000" or "#FFFFFF" (a tie gives "#000000").
std::string subtitle_band_preferred_text_color_for_video(const Frames& frames, int64_t width, int64_t height,
                                                         int64_t channels, int64_t sample_count, int64_t band_rows) {
  return video::preferred_text_color(scan_bands(frames, width, height, channels, sample_count, band_rows, 0.0).least);
}

// Share of sampled frames whose subtitle band (the bottom band_rows rows, the whole frame when
// band_rows exceeds the height) keeps the required WCAG contrast with its own better text colour:
// ratio 3.0 for text of 18 pt or more or bold 14 pt or more, 4.5 otherwise. sample_count frames are
// spread evenly (all frames when sample_count < 1 or >= F). Dimensions, lists and font sizes are
// refused as in `video_accessibility.sampled_video_wcag_safe_ratio`, and a band_rows below 1 as in
// `video_accessibility.subtitle_band_min_preferred_text_contrast_for_video`.
// Returns: the passing fraction, 0 to 1.
double sampled_subtitle_band_wcag_safe_ratio(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                             int64_t sample_count, int64_t band_rows, double font_size_pt,
                                             bool bold) {
  const double r = required_contrast_ratio(font_size_pt, bold);
  const BandScan scan = scan_bands(frames, width, height, channels, sample_count, band_rows, r);
  return static_cast<double>(scan.passes) / static_cast<double>(scan.frames);
}

// Whether subtitles need a backplate: true when some sampled frame's subtitle band fails the
// required WCAG contrast, i.e. `video_accessibility.sampled_subtitle_band_wcag_safe_ratio` is below
// 1 (dimensions, lists, band sizes and font sizes refused as there).
// Returns: true when a backplate is needed.
bool subtitle_band_needs_backplate_for_video(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                             int64_t sample_count, int64_t band_rows, double font_size_pt,
                                             bool bold) {
  return sampled_subtitle_band_wcag_safe_ratio(frames, width, height, channels, sample_count, band_rows,
                                               font_size_pt, bold) < 1.0;
}

const Module& module() {
  static const Module m{"video_accessibility", {
      fn("frame_min_preferred_text_contrast_for_video", &frame_min_preferred_text_contrast_for_video),
      fn("frame_preferred_text_color_for_video", &frame_preferred_text_color_for_video),
      fn("sampled_video_min_text_contrast", &sampled_video_min_text_contrast),
      fn("sampled_video_wcag_safe_ratio", &sampled_video_wcag_safe_ratio),
      fn("needs_text_backplate_for_video", &needs_text_backplate_for_video),
      fn("subtitle_band_min_preferred_text_contrast_for_video", &subtitle_band_min_preferred_text_contrast_for_video),
      fn("subtitle_band_preferred_text_color_for_video", &subtitle_band_preferred_text_color_for_video),
      fn("sampled_subtitle_band_wcag_safe_ratio", &sampled_subtitle_band_wcag_safe_ratio),
      fn("subtitle_band_needs_backplate_for_video", &subtitle_band_needs_backplate_for_video),
  }};
  return m;
}

}  // namespace vorn::lib::video_accessibility
