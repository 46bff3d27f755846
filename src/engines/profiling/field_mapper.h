// The field-name vocabulary: byte-wise lowering, case-insensitive search and
// the polarity, unit and distribution guesses that the profiling engines read
// into field names and samples. Case folding touches only 'A' to 'Z'.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace vorn::profiling
