/*
 * Formats a refused size beside its bound, sending both figures through append_figure so they
 * follow the same number rule.
 */
#include "engines/size_reason.h"

#include <cmath>

#include "core/numtext.h"

namespace vorn::engines {

void append_figure(std::string& s, double v) {
  // The limit keeps the int64_t cast in range; NaN fails the equality and infinities the limit, so
  // both are written as floats.
  if (v == std::trunc(v) && std::fabs(v) < 9e18) num::append_int(s, static_cast<int64_t>(v));
  else num::append_float64(s, v);
}

std::string size_reason(std::string_view what, double value, std::string_view unit, double bound) {
  std::string s(what);
  s.append(": ");
  append_figure(s, value);
  s.append(" ").append(unit).append(", at most ");
  append_figure(s, bound);
  return s;
}

}  // namespace vorn::engines
