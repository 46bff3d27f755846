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
  if (pattern.empty() || pattern.size() > text.size()) return -1;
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

template <std::size_t N>
int64_t earliest(std::string_view name, const std::string_view (&words)[N]) {
  int64_t best = -1;
  for (std::string_view w : words) {
    int64_t p = find_ignore_case(name, w);
    if (p >= 0 && (best < 0 || p < best)) best = p;
  }
  return best;
}

struct UnitGroup {
  std::vector<std::string_view> words;
  std::string_view unit;
};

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
  int64_t p = earliest(name, kPositive);
  int64_t n = earliest(name, kNegative);
  if (p < 0 && n < 0) return 0;
  if (n < 0) return 1;
  if (p < 0) return -1;
  return p <= n ? 1 : -1;
}

std::string infer_unit(std::string_view name) {
  for (const UnitGroup& g : kUnitGroups)
    for (std::string_view w : g.words)
      if (contains_ignore_case(name, w)) return std::string(g.unit);
  return {};
}

DistributionGuess infer_distribution(const std::vector<double>& values) {
  DistributionGuess g;
  std::size_t n = values.size();
  if (n == 0) {
    g.name = "normal";
    g.params = "{\"mean\":0,\"std\":1}";
    return g;
  }
  double sum = 0.0, mn = values[0], mx = values[0];
  bool zero_one = true, non_negative = true;
  for (double v : values) {
    sum += v;
    if (v < mn) mn = v;
    if (v > mx) mx = v;
    if (!(v == 0.0 || v == 1.0)) zero_one = false;
    if (v < 0) non_negative = false;
  }
  double dn = static_cast<double>(n);
  double mean = sum / dn;
  double s2 = 0.0, s3 = 0.0;
  for (double v : values) {
    double d = v - mean;
    double d2 = d * d;
    s2 += d2;
    s3 = std::fma(d, d2, s3);
  }
  ParamsText p;
  if (zero_one) {
    g.name = "bernoulli";
    p.add("p", mean, true);
  } else if (mn >= 0 && mx <= 1) {
    g.name = "beta";
    g.params = "{\"alpha\":2,\"beta\":2}";
    return g;
  } else {
    double var = s2 / dn;
    double sd = std::sqrt(var);
    if (non_negative && var > 0 && (s3 / dn) / (sd * sd * sd) > 0.5) {
      g.name = "lognormal";
      p.add("mean", rt::ln(mean), true);
      p.add("std", std::sqrt(rt::ln(1.0 + var / (mean * mean))));
    } else {
      g.name = "normal";
      p.add("mean", mean, true);
      p.add("std", sd);
    }
  }
  p.close();
  g.params = std::move(p.text);
  g.finite = p.finite;
  return g;
}

}  // namespace vorn::profiling
