// The numbers of a {"result":{"__corvane_struct":...,"v":[...]}} reply in
// field order, lists flattened, true and false read as 1 and 0; empty when
// the reply is not a record result.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

namespace vorn::testing {

inline std::vector<double> record_numbers(const std::string& reply) {
  std::vector<double> out;
  const std::size_t at = reply.find("\"v\":[");
  if (reply.rfind("{\"result\":{", 0) != 0 || at == std::string::npos) return out;
  const char* p = reply.c_str() + at + 4;
  while (*p) {
    if (*p == '[' || *p == ']' || *p == ',' || *p == '}') {
      ++p;
    } else if (std::string_view(p).rfind("true", 0) == 0) {
      out.push_back(1.0);
      p += 4;
    } else if (std::string_view(p).rfind("false", 0) == 0) {
      out.push_back(0.0);
      p += 5;
    } else {
      char* end = nullptr;
      out.push_back(std::strtod(p, &end));
      if (end == p) return {};
      p = end;
    }
  }
  return out;
}

}  // namespace vorn::testing
