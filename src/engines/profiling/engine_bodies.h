// The profiling engines' reply builders; the engine entry points wrap them.
#pragma once
#include <string>
#include <string_view>

namespace vorn::profiling {

std::string field_map_reply(std::string_view request);
std::string column_rank_reply(std::string_view request);
std::string column_profile_reply(std::string_view request);
std::string column_match_reply(std::string_view request);
std::string join_detect_reply(std::string_view request);
std::string relation_detect_reply(std::string_view request);
std::string repo_classifier_reply(std::string_view request);
std::string string_similarity_reply(std::string_view request);

}  // namespace vorn::profiling
