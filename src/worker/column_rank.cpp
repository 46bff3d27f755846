#include "worker/column_rank.h"

namespace vorn::worker {

static std::string not_built(std::string_view kind) {
  return "{\"error\":\"request kind '" + std::string(kind) + "' is not built in this worker yet\"}";
}

std::string handle_column_rank_init(std::string_view, ColumnRankTable&) { return not_built("column_rank_init"); }
std::string handle_column_rank_query(std::string_view, const ColumnRankTable&) {
  return not_built("column_rank_query");
}
std::string handle_column_rank_batch(std::string_view, const ColumnRankTable&) {
  return not_built("column_rank_batch");
}

}  // namespace vorn::worker
