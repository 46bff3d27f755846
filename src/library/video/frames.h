// Video frame stacks: a clip as one flat list of samples, frame after frame,
// rows top to bottom, pixels left to right, the channel values of a pixel
// consecutive. With S = width * height * channels there are floor(len / S)
// whole frames; trailing values are ignored.
//
// The dimensions are valid when each is at least 1 and width * height and S
// fit in int64. A product that would overflow, or a frame larger than the
// list, leaves no whole frame, so every caller gives its answer for invalid
// input and never reads the list.
//
// sized_frames(length, width, height, channels): frame_geometry for measures
// that refuse (vorn::fail) a dimension below 1, named with its value; their
// trailing values are ignored as above.
//
// whole_frames(frames, name, width, height, channels): the geometry, for
// measures that refuse (vorn::fail) what names no frame: a dimension below 1
// (named with its value), a frame size beyond the Int range, and a list that
// is not a whole number of frames (its argument name, its length and S). An
// empty list passes, with no frame.
//
// pixel_channel_mean(values, start, n): the sum of values[start .. start+n-1]
// in index order divided by n; 0.0 when n <= 0 or the range leaves the list.
// frame_difference(a, b): per pixel |mean of frame a's channels - mean of
// frame b's|, summed in row-major order and divided by width * height (the
// sample scale); frame_difference_series: D(t - 1, t) / 255 for t = 1 .. F-1.
//
// frame_intensities(g, f): the width * height pixel intensities of frame f in
// row-major order; mean_intensity(g, f): their sum in that order divided by
// width * height (M_f); frame_mean_intensities: M_f of every whole frame.
//
// component_boxes(mask, width, height, k, cut): the 4-connected regions of
// pixels whose mask value is >= cut (pixels past the end of the mask read
// 0.0, so with a cut <= 0 they are region pixels too) as flat boxes
// [x0, y0, x1, y1, area], largest area first, equal areas
// in the row-major order of their first pixel, at most k of them; [] when a
// dimension or k is below 1.
//
// sample_frame_indices: up to count indices spread evenly, strictly
// increasing: [] for invalid dimensions, count < 1 or no frame; [0] for
// count 1; 0 .. F-1 for count >= F; else floor(i (F-1) / (count-1)), raised
// past the previous index and capped at F - 1.
//
// Colour reads clamp every sample to [0, 255]; one channel is grey, two give
// G = B, channels after the third are not read. relative_luminance is the
// WCAG sRGB luminance with the 2.4 power of the C library, combined as
// fma(0.0722, B, fma(0.2126, R, 0.7152 G)); text_contrast_pair gives the
// contrast of black and of white text over a background of luminance L.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::video {

struct Geometry {
  uint64_t pixels = 0;      // width * height
  uint64_t channels = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t frame_size = 0;  // pixels * channels
  uint64_t frames = 0;      // whole frames in the list
  bool valid = false;       // dimensions >= 1 and no product overflows
};

Geometry frame_geometry(std::size_t length, int64_t width, int64_t height, int64_t channels);

Geometry sized_frames(std::size_t length, int64_t width, int64_t height, int64_t channels);

Geometry whole_frames(const std::vector<double>& frames_flat, const char* name, int64_t width, int64_t height,
                      int64_t channels);

// Valid dimensions and at least one whole frame.
inline bool has_frames(const Geometry& g) { return g.valid && g.frames > 0; }

std::vector<int64_t> sample_frame_indices(const std::vector<double>& frames_flat, int64_t width, int64_t height,
                                          int64_t channels, int64_t count);
// The same on a known geometry (count as passed).
std::vector<int64_t> sample_frames(const Geometry& g, int64_t count);

double pixel_channel_mean(const std::vector<double>& values, int64_t start, int64_t count);

// D(a, b) on the sample scale; a and b must be whole frames of g.
double frame_difference(const std::vector<double>& frames_flat, const Geometry& g, uint64_t a, uint64_t b);

std::vector<double> frame_difference_series(const std::vector<double>& frames_flat, int64_t width, int64_t height,
                                            int64_t channels);

// Intensities of frame f of g (a whole frame) into out[0 .. pixels - 1].
void frame_intensities(const std::vector<double>& frames_flat, const Geometry& g, uint64_t f, double* out);
std::vector<double> frame_intensity_vector(const std::vector<double>& frames_flat, const Geometry& g, uint64_t f);
double mean_intensity(const std::vector<double>& frames_flat, const Geometry& g, uint64_t f);
// M_f of every whole frame of g ([] without one).
std::vector<double> mean_intensities(const std::vector<double>& frames_flat, const Geometry& g);
std::vector<double> frame_mean_intensities(const std::vector<double>& frames_flat, int64_t width, int64_t height,
                                           int64_t channels);

std::vector<int64_t> component_boxes(const std::vector<double>& mask, int64_t width, int64_t height, int64_t max_boxes,
                                     double cut);

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// The clamped colour of the pixel whose first channel value is at px.
Rgb rgb_from_channels(const double* px, uint64_t channels);

double relative_luminance(double r, double g, double b);

struct ContrastPair {
  double black = 0, white = 0;
};
ContrastPair text_contrast_pair(double luminance);

// "#000000" when black >= white (a tie goes to black), else "#FFFFFF".
const char* preferred_text_color(const ContrastPair& p);
inline double preferred_contrast(const ContrastPair& p) { return p.black >= p.white ? p.black : p.white; }

}  // namespace vorn::lib::video
