// Long formula texts for the formula tests.
#pragma once
#include <string>

namespace vorn::testing {

// term, then n - 1 times op and term.
inline std::string joined(const std::string& term, const std::string& op, int n) {
  std::string s = term;
  for (int k = 1; k < n; ++k) s += op + term;
  return s;
}

// inner inside `levels` pairs of open and close.
inline std::string wrapped(int levels, const std::string& open, const std::string& inner, const std::string& close) {
  std::string s;
  for (int k = 0; k < levels; ++k) s += open;
  s += inner;
  for (int k = 0; k < levels; ++k) s += close;
  return s;
}

}  // namespace vorn::testing
