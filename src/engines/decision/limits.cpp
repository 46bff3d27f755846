// The error object of the engines' size limits.
#include <cmath>

#include "core/numtext.h"
#include "engines/decision/decision.h"

namespace vorn::engines::decision {

namespace {

// Whole figures as integers; anything else (never NaN here) as a float.
void append_figure(std::string& s, double v) {
  if (v == std::trunc(v) && std::fabs(v) < 9e18) num::append_int(s, static_cast<int64_t>(v));
  else num::append_float64(s, v);
}

}  // namespace

std::string limit_error(std::string_view figure, double value, double limit) {
  std::string s = "{\"error\":\"";
  s.append(figure).append(" ");
  append_figure(s, value);
  s.append(" exceeds the limit of ");
  append_figure(s, limit);
  s.append("\"}");
  return s;
}

}  // namespace vorn::engines::decision
