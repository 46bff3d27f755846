// WCAG relative luminance and contrast ratio, shared by the contrast checks
// and the colour-science formulas.
//
// relative_luminance(r, g, b) on the 0..1 scale: each channel clamped to
// [0, 1], linearised as c / 12.92 up to 0.04045 and otherwise as
// ((c + 0.055) / 1.055)^2.4 through the runtime's pow, then combined as
// fma(B, 0.0722, fma(R, 0.2126, G * 0.7152)). White gives exactly 1.
// contrast_ratio(luminance1, luminance2) = (max + 0.05) / (min + 0.05), luminances unclamped.
#pragma once

namespace vorn::lib::color_check {

double relative_luminance(double r, double g, double b);
double contrast_ratio(double luminance1, double luminance2);

}  // namespace vorn::lib::color_check
