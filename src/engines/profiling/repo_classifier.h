// The repo_classifier engine's list routines.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::profiling {

// The non-empty string elements of the member's array, decoded (a backslash
// before any byte other than \ " / n r t keeps only that byte).
std::vector<std::string> get_string_array(std::string_view object, std::string_view member);
bool string_list_contains(const std::vector<std::string>& list, std::string_view text);
int64_t count_token_hits(const std::vector<std::string>& tokens, const std::vector<std::string>& vocabulary);

std::string repo_classifier_reply(std::string_view request);

}  // namespace vorn::profiling
