// Module video_accessibility: whether black or white text stays readable
// over a frame stack (library/video/frames.h), under the WCAG contrast
// rules. A band's pair is the least contrast of black text and the least of
// white text over its pixels (minima from 1e9); a frame prefers the larger.
// The per-frame questions let every sampled frame pick its own colour; the
// subtitle-band questions (the bottom band_rows rows) pick one colour for
// the whole clip from the minima over all sampled frames.
//
// Every function refuses a width, height or channel count below 1 and a
// list that is not a whole number of frames (video::whole_frames); an empty
// list is a clip without frames.
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "library/video/frames.h"

namespace vorn::lib::video_accessibility {

using video::ContrastPair;
using video::Geometry;
using Frames = std::vector<double>;

namespace {

constexpr double kStart = 1000000000.0;

double required_contrast_ratio(double font_size_pt, bool bold) {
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

// The pair of frame_index over the whole frame; [0, 0] when it is no frame.
ContrastPair frame_pair(const Frames& frames, int64_t width, int64_t height, int64_t channels, int64_t frame_index) {
  const Geometry g = video::whole_frames(frames, "frames", width, height, channels);
  if (!video::has_frames(g) || frame_index < 0 || static_cast<uint64_t>(frame_index) >= g.frames) return {0.0, 0.0};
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
  bool valid = false;
  ContrastPair least{kStart, kStart};
  uint64_t passes = 0, frames = 0;
};

BandScan scan_bands(const Frames& frames, int64_t width, int64_t height, int64_t channels, int64_t sample_count,
                    int64_t band_rows, double r) {
  BandScan scan;
  const Geometry g = video::whole_frames(frames, "frames", width, height, channels);
  if (!video::has_frames(g) || band_rows < 1) return scan;
  scan.valid = true;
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
// not a whole number of frames, is refused (the generic failure): no such frame.
// Returns: the contrast ratio the better text colour keeps everywhere on the frame, 1 to 21; 0.0
// for an empty list or an index out of range.
double frame_min_preferred_text_contrast_for_video(const Frames& frames, int64_t width, int64_t height,
                                                   int64_t channels, int64_t frame_index) {
  return video::preferred_contrast(frame_pair(frames, width, height, channels, frame_index));
}

// The text colour (black or white) that stays most readable over one whole frame (0-based index):
// the one whose least WCAG contrast over the frame's pixels is larger, as in
// `video_accessibility.frame_min_preferred_text_contrast_for_video`, which refuses the same
// dimensions and lists.
// Returns: "#000000" or "#FFFFFF" (a tie, an empty list and an index out of range give "#000000").
std::string frame_preferred_text_color_for_video(const Frames& frames, int64_t width, int64_t height,
                                                 int64_t channels, int64_t frame_index) {
  return video::preferred_text_color(frame_pair(frames, width, height, channels, frame_index));
}

// Worst frame for caption readability: over sample_count evenly spread frames (all when
// sample_count < 1 or >= F), each frame's preferred-colour worst-case contrast as
// `video_accessibility.frame_min_preferred_text_contrast_for_video` computes it, and the minimum of
// those. Dimensions and list are refused as there.
// Returns: the lowest contrast ratio among the sampled frames; 0.0 for an empty list.
double sampled_video_min_text_contrast(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                       int64_t sample_count) {
  const Geometry g = video::whole_frames(frames, "frames", width, height, channels);
  if (!video::has_frames(g)) return 0.0;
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
// height or channels below 1, or a list that is not a whole number of frames, is refused (the
// generic failure): no such frame.
// Returns: the passing fraction, 0 to 1; 0.0 for an empty list.
double sampled_video_wcag_safe_ratio(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                     int64_t sample_count, double font_size_pt, bool bold) {
  const double r = required_contrast_ratio(font_size_pt, bold);
  const Geometry g = video::whole_frames(frames, "frames", width, height, channels);
  if (!video::has_frames(g)) return 0.0;
  const std::vector<int64_t> picks = sampled(g, sample_count);
  uint64_t passes = 0;
  for (int64_t f : picks)
    if (video::preferred_contrast(whole_frame(frames, g, static_cast<uint64_t>(f))) >= r) ++passes;
  return static_cast<double>(passes) / static_cast<double>(picks.size());
}

// Whether captions need a backplate: true when some sampled frame fails the WCAG contrast
// requirement, i.e. `video_accessibility.sampled_video_wcag_safe_ratio` is below 1 (3.0 for text of
// 18 pt or more, or bold 14 pt or more; 4.5 otherwise). Dimensions and list are refused as there.
// Returns: true when a backplate is needed; true for an empty list.
bool needs_text_backplate_for_video(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                    int64_t sample_count, double font_size_pt, bool bold) {
  return sampled_video_wcag_safe_ratio(frames, width, height, channels, sample_count, font_size_pt, bold) < 1.0;
}

// Readability of one caption colour for the whole clip in its subtitle band (the bottom band_rows
// rows): the least black-text and least white-text WCAG contrast over the band's pixels of all
// sampled frames (sample_count spread evenly; all when < 1 or >= F), then the larger of the two. A
// width, height or channels below 1, or a list that is not a whole number of frames, is refused
// (the generic failure): no such frame.
// Returns: the contrast ratio the chosen colour keeps throughout, 1 to 21; 0.0 for an empty list or
// band_rows < 1.
double subtitle_band_min_preferred_text_contrast_for_video(const Frames& frames, int64_t width, int64_t height,
                                                           int64_t channels, int64_t sample_count, int64_t band_rows) {
  const BandScan scan = scan_bands(frames, width, height, channels, sample_count, band_rows, 0.0);
  return scan.valid ? video::preferred_contrast(scan.least) : 0.0;
}

// One caption colour for the whole clip: black or white, whichever keeps the larger least WCAG
// contrast over the subtitle bands (bottom band_rows rows) of all sampled frames, as in
// `video_accessibility.subtitle_band_min_preferred_text_contrast_for_video`, which refuses the same
// dimensions and lists.
// Returns: "#000000" or "#FFFFFF" (a tie, an empty list and band_rows < 1 give "#000000").
std::string subtitle_band_preferred_text_color_for_video(const Frames& frames, int64_t width, int64_t height,
                                                         int64_t channels, int64_t sample_count, int64_t band_rows) {
  const BandScan scan = scan_bands(frames, width, height, channels, sample_count, band_rows, 0.0);
  return scan.valid ? video::preferred_text_color(scan.least) : "#000000";
}

// Share of sampled frames whose subtitle band (the bottom band_rows rows, the whole frame when
// band_rows exceeds the height) keeps the required WCAG contrast with its own better text colour:
// ratio 3.0 for text of 18 pt or more or bold 14 pt or more, 4.5 otherwise. sample_count frames are
// spread evenly (all frames when sample_count < 1 or >= F). Dimensions and list are refused as in
// `video_accessibility.sampled_video_wcag_safe_ratio`.
// Returns: the passing fraction, 0 to 1; 0.0 for an empty list or band_rows < 1.
double sampled_subtitle_band_wcag_safe_ratio(const Frames& frames, int64_t width, int64_t height, int64_t channels,
                                             int64_t sample_count, int64_t band_rows, double font_size_pt,
                                             bool bold) {
  const double r = required_contrast_ratio(font_size_pt, bold);
  const BandScan scan = scan_bands(frames, width, height, channels, sample_count, band_rows, r);
  return scan.valid ? static_cast<double>(scan.passes) / static_cast<double>(scan.frames) : 0.0;
}

// Whether subtitles need a backplate: true when some sampled frame's subtitle band fails the
// required WCAG contrast, i.e. `video_accessibility.sampled_subtitle_band_wcag_safe_ratio` is below
// 1 (dimensions and list refused as there).
// Returns: true when a backplate is needed; true for an empty list or band_rows < 1.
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
