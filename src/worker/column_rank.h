// The resident column-rank table kept in the worker state, and its three
// request kinds.
#pragma once
#include <string>
#include <string_view>

namespace vorn::worker {

struct ColumnRankTable {
  bool initialized = false;
};

std::string handle_column_rank_init(std::string_view request, ColumnRankTable& table);
std::string handle_column_rank_query(std::string_view request, const ColumnRankTable& table);
std::string handle_column_rank_batch(std::string_view request, const ColumnRankTable& table);

}  // namespace vorn::worker
