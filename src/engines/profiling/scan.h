// Byte scanners the profiling engines share: the request's own "columns"
// member (never one inside another object or a string) and its members,
// keys, numbers, and array elements walked one at a time.
#pragma once
#include <string_view>

#include "core/json_text.h"
#include "engines/profiling/string_distance.h"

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

// Calls f(name, value) for each member of a "columns" object text (from its
// '{' on), as the engines that read one walk it: members apart by newlines,
// spaces and commas, the name raw between its quotes, the value the
// bracketed text after its colon (empty for a last name without one), until
// f returns false.
template <class F>
void for_each_column_member(std::string_view t, F&& f) {
  const std::size_t n = t.size();
  std::size_t p = 1;
  while (p < n) {
    while (p < n && (t[p] == '\n' || t[p] == '\r' || t[p] == ' ' || t[p] == ',')) ++p;
    if (p >= n || t[p] != '"') return;
    const std::size_t e = key_end(t, p);
    const std::string_view name = t.substr(p + 1, e - p - 1);
    const std::size_t colon = e < n ? t.find(':', e + 1) : std::string_view::npos;
    std::string_view value;
    bool last = colon == std::string_view::npos;
    if (!last) {
      std::size_t v = colon + 1;
      while (v < n && t[v] == ' ') ++v;
      last = v >= n;
      if (!last) {
        const std::size_t ve = bracketed_value_end(t, v);
        value = t.substr(v, ve - v);
        p = ve;
      }
    }
    if (!f(name, value) || last) return;
  }
}

using json::for_each_element;

}  // namespace vorn::profiling
