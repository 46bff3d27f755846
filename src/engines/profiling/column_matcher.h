// Column descriptors of the column_match engine and the canonical form of
// the names it compares.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::profiling {

struct MatchColumn {
  std::string name;
  std::string semantic_type;
  int64_t polarity = 0;
  std::string distribution;
  double mean = 0.0;
  double std = 0.0;
};

// Lowered, without ' ', '-' and '_', whole-name abbreviations expanded.
std::string normalize_column_name(std::string_view name);
// The descriptors of the array opened by the text's first '[', the list
// member key: each member read as the type it is, and an element that is
// not an object refused (core/members.h); anything after that array's
// closing ']' is not read. Unnamed descriptors dropped.
std::vector<MatchColumn> parse_match_columns(std::string_view text, std::string_view key);

std::string column_match_reply(std::string_view request);

}  // namespace vorn::profiling
