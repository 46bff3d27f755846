/*
 * Answers with one fixed JSON error object, leaving request and datasets untouched.
 */
#include "query/query.h"

namespace vorn::query {

std::string handle_query_execute(std::string_view, worker::DatasetStore&) {
  return "{\"error\":\"request kind 'query_execute' is not built in this worker yet\"}";
}

}  // namespace vorn::query
