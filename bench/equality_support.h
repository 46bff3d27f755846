// The side-by-side harness of the equality programs: two copies of one file
// (an earlier revision and the working tree) linked into one program, each
// call's reply and the work-meter charges it makes, in order, compared, then
// the same calls under budgets around those charges. Include it before the
// copies: their meter charge reports to regex_trace.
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
inline thread_local std::vector<uint64_t>* t_trace = nullptr;
}
inline void regex_trace(uint64_t amount) {
  if (equality::t_trace != nullptr) equality::t_trace->push_back(amount);
}

namespace equality {

inline std::string show(const std::vector<std::string>& v) {
  std::string s = "[";
  for (const auto& x : v) s += "\"" + x + "\",";
  return s + "]";
}

// One function of one copy applied to the case, its reply as text.
using Call = std::function<std::string()>;

struct Outcome {
  std::string reply;
  std::vector<uint64_t> charges;
  bool operator==(const Outcome&) const = default;
};

inline Outcome traced(const Call& f) {
  Outcome out;
  t_trace = &out.charges;
  try {
    out.reply = "ok " + f();
  } catch (const std::exception& e) {
    out.reply = std::string("fail ") + e.what();
  }
  t_trace = nullptr;
  return out;
}

inline std::string budgeted(const Call& f, uint64_t budget) {
  vorn::guard::CallScope scope(budget);
  std::string r;
  try {
    r = "ok " + f();
  } catch (const std::exception& e) {
    r = std::string("fail ") + e.what();
  }
  return r + " left " + std::to_string(vorn::guard::call_steps_left());
}

struct Stats {
  uint64_t compared = 0, charges = 0, budgets = 0, decodes = 0, failures = 0;
};

// Both copies' replies and charges must agree; then budgets at, one below
// and one above a few prefix sums of the charges (each `steps_per_charge`
// steps a unit), and random ones below the total.
inline void compare(const char* fn, const std::string& pattern, const std::string& text, const Call& a, const Call& b,
                    uint64_t steps_per_charge, std::mt19937_64& rng, Stats& st) {
  const Outcome x = traced(a), y = traced(b);
  ++st.compared;
  st.charges += x.charges.size();
  if (!(x == y)) {
    ++st.failures;
    std::fprintf(stderr, "DIFFER %s pattern=%s text(%zu)=%.60s\n  old %.200s (%zu charges)\n  new %.200s (%zu charges)\n",
                 fn, pattern.c_str(), text.size(), text.c_str(), x.reply.c_str(), x.charges.size(), y.reply.c_str(),
                 y.charges.size());
    return;
  }
  std::vector<uint64_t> budgets = {0, 1};
  uint64_t sum = 0;
  std::vector<uint64_t> prefix;
  for (uint64_t u : x.charges) prefix.push_back(sum += steps_per_charge * u);
  for (int i = 0; i < 4 && !prefix.empty(); ++i) {
    const uint64_t s = prefix[rng() % prefix.size()];
    budgets.insert(budgets.end(), {s - 1, s, s + 1});
  }
  if (!prefix.empty()) budgets.insert(budgets.end(), {prefix.back() - 1, prefix.back(), prefix.back() + 1});
  for (int i = 0; i < 3; ++i) budgets.push_back(rng() % (sum + 2));
  for (uint64_t bgt : budgets) {
    ++st.budgets;
    const std::string u = budgeted(a, bgt), v = budgeted(b, bgt);
    if (u != v) {
      ++st.failures;
      std::fprintf(stderr, "DIFFER under budget %llu: %s pattern=%s\n  old %.200s\n  new %.200s\n",
                   static_cast<unsigned long long>(bgt), fn, pattern.c_str(), u.c_str(), v.c_str());
      return;
    }
  }
}

}  // namespace equality
