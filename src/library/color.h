// Colour records and the hexadecimal reader and writer that the contrast
// checks share with the colour module.
//
// hex_to_rgb: one leading '#' skipped; the next six bytes must be hex digits
// of either case (later bytes ignored), else black; each pair / 255.
// rgb_to_hex: "#" and two upper-case digits per channel, each 0 when the
// channel is negative, else trunc(255 * min(channel, 1) + 0.5).
#pragma once
#include <string>
#include <string_view>

#include "core/bind.h"

namespace vorn::lib::color {

struct RGB {
  double r = 0, g = 0, b = 0;
};
VORN_RECORD(RGB, r, g, b)

RGB hex_to_rgb(std::string_view text);
std::string rgb_to_hex(const RGB& c);

// The value of a hex digit of either case, -1 for any other byte.
int hex_digit(char c);

}  // namespace vorn::lib::color
