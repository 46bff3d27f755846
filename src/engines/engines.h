// Entry points of the built-in engines that the engine router selects.
// Profiling engines read the request text themselves; the simulation and
// decision engines receive it too and parse it into their request model.
#pragma once
#include <string>
#include <string_view>

namespace vorn::engines {

// Data profiling engines: never fail.
std::string run_field_map(std::string_view request);
std::string run_column_rank(std::string_view request);
std::string run_column_profile(std::string_view request);
std::string run_column_match(std::string_view request);
std::string run_join_detect(std::string_view request);
std::string run_relation_detect(std::string_view request);
std::string run_repo_classifier(std::string_view request);
std::string run_string_similarity(std::string_view request);

}  // namespace vorn::engines
