// Byte-wise string distances of the profiling engines. Bytes compare
// exactly; callers lower or normalise names first where case must not count.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::profiling {

// Bytes from max(start, 0) up to min(end, length); empty when that range is.
std::string substring(std::string_view text, int64_t start, int64_t end);
inline std::string column_matcher_substring(std::string_view t, int64_t s, int64_t e) { return substring(t, s, e); }
inline std::string column_profiler_substring(std::string_view t, int64_t s, int64_t e) { return substring(t, s, e); }
inline std::string join_detector_substring(std::string_view t, int64_t s, int64_t e) { return substring(t, s, e); }
inline std::string relation_detector_substring(std::string_view t, int64_t s, int64_t e) { return substring(t, s, e); }

// End (just after the closing byte) of the value that starts at p: outside
// strings '{' and '[' open a level and '}' and ']' close one, and the closer
// met at level 1 ends the value; the text length when none does. Inside a
// string a backslash steps over the next byte.
std::size_t bracketed_value_end(std::string_view text, std::size_t p);

std::vector<std::string> char_bigrams(std::string_view text);
// Bigrams of a matched with equal bigrams of b, each used once (the size of
// the multisets' intersection); both texts at least two bytes long.
std::size_t bigram_matches(std::string_view a, std::string_view b);
// Sorensen-Dice over the bigram multisets, in [0, 1].
double dice_coefficient(std::string_view a, std::string_view b);
// Steps dice_coefficient takes for texts of a and b bytes: a table of 2^16
// counts cleared and both walked, or two code lists allocated and sorted.
uint64_t dice_coefficient_steps(std::size_t a, std::size_t b);

}  // namespace vorn::profiling
