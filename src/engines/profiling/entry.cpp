#include "engines/engines.h"

namespace vorn::engines {

std::string run_field_map(std::string_view) { return engine_not_built("field_map"); }
std::string run_column_rank(std::string_view) { return engine_not_built("column_rank"); }
std::string run_column_profile(std::string_view) { return engine_not_built("column_profile"); }
std::string run_column_match(std::string_view) { return engine_not_built("column_match"); }
std::string run_join_detect(std::string_view) { return engine_not_built("join_detect"); }
std::string run_relation_detect(std::string_view) { return engine_not_built("relation_detect"); }
std::string run_repo_classifier(std::string_view) { return engine_not_built("repo_classifier"); }
std::string run_string_similarity(std::string_view) { return engine_not_built("string_similarity"); }

}  // namespace vorn::engines
