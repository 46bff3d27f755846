// The profiling engines' reply builders and member checks; the engine entry
// points wrap them.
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

// Each refuses (invalid_arguments) a member its engine does not read, in the
// request (the router's members and the engine's own) or in an object of it
// the engine reads, before the engine runs.
void check_field_map_members(std::string_view request);
void check_column_rank_members(std::string_view request);
void check_column_profile_members(std::string_view request);
void check_column_match_members(std::string_view request);
void check_join_detect_members(std::string_view request);
void check_relation_detect_members(std::string_view request);
void check_repo_classifier_members(std::string_view request);
void check_string_similarity_members(std::string_view request);

}  // namespace vorn::profiling
