// Binary morphology on grey flat images (module image_morphology).
//
// A pixel is foreground when its value is >= threshold; pixel (x, y) reads
// element y * width + x, 0.0 past the end of the list. A width or height
// below 1 gives an empty result. Results have exactly width * height
// elements; a pixel count whose reply could not fit one frame is refused
// with the generic failure.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::image_morphology {

using Flat = std::vector<double>;

// 255.0 where the (2h+1)-square window, h = max(size, 1) / 2, holds a
// foreground pixel inside the image; 0.0 elsewhere.
Flat binary_dilate_flat(const Flat& image, int64_t width, int64_t height, int64_t size, double threshold);

// 4-connected labels in row-major order of each component's first pixel:
// 0 for background, 1, 2, ... for the components.
std::vector<int64_t> connected_components_4_flat(const std::vector<double>& image, int64_t width,
                                                 int64_t height, double threshold);

// City-block steps from each foreground pixel to the nearest background
// pixel inside the image; width + height + 1 everywhere without background.
std::vector<int64_t> distance_transform_cityblock_flat(const Flat& image, int64_t width, int64_t height,
                                                       double threshold);

}  // namespace vorn::lib::image_morphology
