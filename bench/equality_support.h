// The side-by-side harness of the equality programs: two copies of one file
// (an earlier revision and the working tree) linked into one program, each
// call's reply (its value, or its failure's text) compared, under the whole
// call budget. A copy's charges are the work it does, so a faster copy may
// charge less: only what the call answers must agree.
#pragma once
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/work_meter.h"

namespace equality {

inline std::string show(const std::vector<std::string>& v) {
  std::string s = "[";
  for (const auto& x : v) s += "\"" + x + "\",";
  return s + "]";
}

// One function of one copy applied to the case, its reply as text.
using Call = std::function<std::string()>;

inline std::string reply(const Call& f) {
  vorn::guard::CallScope scope;
  try {
    return "ok " + f();
  } catch (const std::exception& e) {
    return std::string("fail ") + e.what();
  }
}

struct Stats {
  uint64_t compared = 0, decodes = 0, failures = 0;
};

// Both copies' replies must agree.
inline void compare(const char* fn, const std::string& pattern, const std::string& text, const Call& a, const Call& b,
                    Stats& st) {
  const std::string x = reply(a), y = reply(b);
  ++st.compared;
  if (x != y) {
    ++st.failures;
    std::fprintf(stderr, "DIFFER %s pattern=%s text(%zu)=%.60s\n  old %.200s\n  new %.200s\n", fn, pattern.c_str(),
                 text.size(), text.c_str(), x.c_str(), y.c_str());
  }
}

}  // namespace equality
