// Reading record replies ({"result":{"__corvane_struct":T,"v":[...]}}) in
// tests, and writing Int lists into request texts.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"

namespace vorn::testing {

// The "v" fields of a record reply as texts (empty when the reply is not one).
inline std::vector<std::string> record_fields(const std::string& reply) {
  std::vector<std::string> out;
  for (std::string_view f : json::split_array(json::get_array_text(json::get_object_text(reply, "result"), "v")))
    out.emplace_back(f);
  return out;
}

// An Int list as request text: [1,2,3].
template <class Int>
std::string int_list_text(const std::vector<Int>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// Every number of a record reply in order: lists flattened, true and false
// as 1 and 0, strings skipped.
inline std::vector<double> record_numbers(const std::string& reply) {
  std::vector<double> out;
  std::size_t at = reply.find("\"v\":[");
  if (reply.rfind("{\"result\":", 0) != 0 || at == std::string::npos) return out;
  const char* p = reply.c_str() + at + 4;
  while (*p) {
    if (*p == '"') {
      ++p;
      while (*p && *p != '"') p += *p == '\\' && p[1] ? 2 : 1;
      if (*p) ++p;
    } else if (std::strncmp(p, "true", 4) == 0) {
      out.push_back(1);
      p += 4;
    } else if (std::strncmp(p, "false", 5) == 0) {
      out.push_back(0);
      p += 5;
    } else if (*p == '-' || (*p >= '0' && *p <= '9')) {
      char* end = nullptr;
      out.push_back(std::strtod(p, &end));
      p = end;
    } else {
      ++p;
    }
  }
  return out;
}

// The status (first field) of a record reply; -1 when it is not one.
inline int record_status(const std::string& reply) {
  const std::vector<double> v = record_numbers(reply);
  return v.empty() ? -1 : static_cast<int>(v[0]);
}

}  // namespace vorn::testing
