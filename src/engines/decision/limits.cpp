// The error object of the engines' size limits.
#include "engines/decision/decision.h"
#include "engines/size_reason.h"

namespace vorn::engines::decision {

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
