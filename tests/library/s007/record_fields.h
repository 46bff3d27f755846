// The fields of a record reply whose fields are numbers and Bools (Bools
// as 1 and 0), for the evaluation tests; empty when the reply is not a
// record. Lists inside the record are not read.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vorn::testing {

inline std::vector<double> record_fields(const std::string& reply) {
  std::vector<double> out;
  const std::size_t at = reply.find("\"v\":[");
  if (reply.rfind("{\"result\":", 0) != 0 || at == std::string::npos) return out;
  for (const char* p = reply.c_str() + at + 5; *p && *p != ']';) {
    if (std::strncmp(p, "true", 4) == 0) {
      out.push_back(1), p += 4;
    } else if (std::strncmp(p, "false", 5) == 0) {
      out.push_back(0), p += 5;
    } else if (*p == ',') {
      ++p;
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
