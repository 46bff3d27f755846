// Byte scanners the profiling engines share: the request's own "columns"
// member (never one inside another object or a string), keys, numbers, and
// array elements walked one at a time.
#pragma once
#include <string_view>

#include "core/json_text.h"

namespace vorn::profiling {

struct ColumnsObject {
  bool key_found = false;
  bool brace_found = false;
  std::string_view text;  // from the '{' to the end of the request
};

inline ColumnsObject find_columns_object(std::string_view request) {
  ColumnsObject c;
  const std::size_t at = json::find_member(request, "columns");
  if (at == json::npos || at >= request.size()) return c;
  c.key_found = true;
  if (request[at] != '{') return c;
  c.brace_found = true;
  c.text = request.substr(at);
  return c;
}

// End of the quoted key whose opening quote is at p: the first quote not
// escaped by a backslash, or the end of the text.
inline std::size_t key_end(std::string_view t, std::size_t p) {
  std::size_t n = t.size(), e = p + 1;
  while (e < n && t[e] != '"') e += t[e] == '\\' ? 2 : 1;
  return e > n ? n : e;
}

// End of the number token that starts at p: an optional '-', digits, an
// optional fraction and an optional exponent, each part as far as it goes.
inline std::size_t number_end(std::string_view t, std::size_t p) {
  const std::size_t n = t.size();
  auto digits = [&] {
    while (p < n && t[p] >= '0' && t[p] <= '9') ++p;
  };
  if (p < n && t[p] == '-') ++p;
  digits();
  if (p < n && t[p] == '.') {
    ++p;
    digits();
  }
  if (p < n && (t[p] == 'e' || t[p] == 'E')) {
    ++p;
    if (p < n && (t[p] == '+' || t[p] == '-')) ++p;
    digits();
  }
  return p;
}

using json::for_each_element;

}  // namespace vorn::profiling
