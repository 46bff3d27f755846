// The column_profile engine and the array lookup it cuts column texts with.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::profiling {

// From the first '[' after the first occurrence of "<key>" (quotes
// included, plain byte search) to the end of the text; empty when either is
// missing.
std::string array_tail_after_key(std::string_view text, std::string_view key);
inline std::string find_column_values(std::string_view text, std::string_view key) {
  return array_tail_after_key(text, key);
}

// h = 5381, h = h * 33 xor byte (wrapping), then |h| mod 1000000007; for
// h = -2^63 the non-negative remainder of h itself.
int64_t value_hash(std::string_view text);

std::string column_profile_reply(std::string_view request);

}  // namespace vorn::profiling
