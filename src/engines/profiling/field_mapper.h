// The field-name vocabulary: byte-wise lowering, case-insensitive search and
// the polarity, unit and distribution guesses that the profiling engines read
// into field names and samples. Case folding touches only 'A' to 'Z'.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/rtmath.h"
#include "engines/profiling/reply.h"

namespace vorn::profiling {

std::string to_lower_ascii(std::string_view text);
// An empty pattern, or one longer than the text, is never found.
bool contains_ignore_case(std::string_view text, std::string_view pattern);
int64_t find_ignore_case(std::string_view text, std::string_view pattern);

// +1 when the earliest keyword in the name is a positive word (a tie goes to
// the positive side), -1 when it is a negative word, 0 when there is none.
int infer_polarity(std::string_view name);
inline int field_polarity(std::string_view name) { return infer_polarity(name); }

// "currency", "percentage", "count", "time", "rate", "weight" or empty.
std::string infer_unit(std::string_view name);

struct DistributionGuess {
  std::string name;    // bernoulli, beta, lognormal or normal
  std::string params;  // JSON object text
  bool finite = true;  // every figure in params is finite
};
DistributionGuess infer_distribution(const std::vector<double>& values);

// The same guess over the values walk(f) passes to f, in the same order on
// each call: walk is called twice at most, so a list read from text need
// not be held.
template <class Walk>
DistributionGuess infer_distribution_of(Walk&& walk) {
  DistributionGuess g;
  std::size_t n = 0;
  double sum = 0.0, mn = 0.0, mx = 0.0;
  bool zero_one = true, non_negative = true;
  walk([&](double v) {
    if (n++ == 0) mn = mx = v;
    sum += v;
    if (v < mn) mn = v;
    if (v > mx) mx = v;
    if (!(v == 0.0 || v == 1.0)) zero_one = false;
    if (v < 0) non_negative = false;
  });
  if (n == 0) {
    g.name = "normal";
    g.params = "{\"mean\":0,\"std\":1}";
    return g;
  }
  double dn = static_cast<double>(n);
  double mean = sum / dn;
  ParamsText p;
  if (zero_one) {
    g.name = "bernoulli";
    p.add("p", mean, true);
  } else if (mn >= 0 && mx <= 1) {
    g.name = "beta";
    g.params = "{\"alpha\":2,\"beta\":2}";
    return g;
  } else {
    double s2 = 0.0, s3 = 0.0;
    walk([&](double v) {
      double d = v - mean;
      double d2 = d * d;
      s2 += d2;
      s3 = rt::fma(d, d2, s3);
    });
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
