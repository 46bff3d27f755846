/*
 * Matches field names against fixed word lists to guess a polarity and a unit, and passes samples
 * held in a vector to the header's distribution template. Names are lowered first and words match
 * anywhere in them, not just at word boundaries. The tables are constant, so calls do not depend
 * on one another.
 */
#include "engines/profiling/field_mapper.h"

#include <cmath>

#include "core/rtmath.h"
#include "engines/profiling/reply.h"

namespace vorn::profiling {

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

int64_t find_ignore_case(std::string_view text, std::string_view pattern) {
  // An empty pattern must be turned away here, because std::string::find would report it at
  // position 0.
  if (pattern.empty() || pattern.size() > text.size()) return -1;
  // Lowering keeps the length, so the position found in the copy is also the byte offset in the
  // original text.
  std::string t = to_lower_ascii(text);
  std::string p = to_lower_ascii(pattern);
  std::size_t pos = t.find(p);
  return pos == std::string::npos ? -1 : static_cast<int64_t>(pos);
}

bool contains_ignore_case(std::string_view text, std::string_view pattern) {
  return find_ignore_case(text, pattern) >= 0;
}

namespace {

constexpr std::string_view kPositive[] = {"revenue", "profit", "income",  "sales",   "growth",  "return",      "gain",
                                          "value",   "benefit", "upside", "savings", "yield",   "appreciation"};
constexpr std::string_view kNegative[] = {"cost",    "expense", "loss",    "risk",     "churn",    "debt",   "liability",
                                          "depreciation", "penalty", "fee", "overhead", "downside", "deficit"};

// The words are lower case: the name is lowered once for all of them.
template <std::size_t N>
int64_t earliest(std::string_view lowered, const std::string_view (&words)[N]) {
  // The result is the smallest offset over the whole list, so the order of the words does not
  // matter; -1 means no word occurs.
  int64_t best = -1;
  for (std::string_view w : words) {
    std::size_t p = w.size() > lowered.size() ? std::string_view::npos : lowered.find(w);
    if (p != std::string_view::npos && (best < 0 || static_cast<int64_t>(p) < best)) best = static_cast<int64_t>(p);
  }
  return best;
}

struct UnitGroup {
  std::vector<std::string_view> words;
  std::string_view unit;
};

// Order decides here: the first group with a matching word wins, wherever that word stands in the
// name. "revenue_count" is "currency", not "count".
const UnitGroup kUnitGroups[] = {
    {{"price", "cost", "revenue", "profit", "salary", "budget", "amount", "fee", "value", "income"}, "currency"},
    {{"ratio", "probability", "chance", "percent", "pct", "margin"}, "percentage"},
    {{"count", "number", "quantity", "units", "items", "users", "customers"}, "count"},
    {{"days", "hours", "minutes", "duration", "period", "horizon"}, "time"},
    {{"rate"}, "percentage"},
    {{"yield"}, "percentage"},
    {{"speed", "throughput", "frequency", "velocity"}, "rate"},
    {{"weight", "mass", "kg", "lb"}, "weight"},
};

}  // namespace

int infer_polarity(std::string_view name) {
  const std::string lowered = to_lower_ascii(name);
  int64_t p = earliest(lowered, kPositive);
  int64_t n = earliest(lowered, kNegative);
  if (p < 0 && n < 0) return 0;
  if (n < 0) return 1;
  if (p < 0) return -1;
  // Both kinds occur, so the one that starts first wins: "value_at_risk" has "value" at 0 and
  // "risk" at 9, giving 1, while "cost_value" gives -1.
  return p <= n ? 1 : -1;
}

std::string infer_unit(std::string_view name) {
  const std::string lowered = to_lower_ascii(name);  // the words are lower case
  for (const UnitGroup& g : kUnitGroups)
    for (std::string_view w : g.words)
      if (w.size() <= lowered.size() && lowered.find(w) != std::string::npos) return std::string(g.unit);
  return {};
}

DistributionGuess infer_distribution(const std::vector<double>& values) {
  // The lambda may be run a second time for the spread and skew, and the vector yields the same
  // values in the same order each time.
  return infer_distribution_of([&](auto&& f) {
    for (double v : values) f(v);
  });
}

}  // namespace vorn::profiling
