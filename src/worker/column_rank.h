// The resident column-rank table kept in the worker state, and its three
// request kinds.
//
// Invariant: initialized is true exactly when entries is non-empty; an
// entry's position in entries is how queries address it, its index is its
// position in the init request (skipped elements counted). Queries never
// change the table; only column_rank_init replaces it, and only with a
// table it has built whole (a refused or failed init keeps the old one).
// A request holding a member it does not read, or an entry or query that
// does, is refused before anything else, as {"error":"invalid_arguments:
// unknown member ..."}.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::worker {

struct ColumnRankEntry {
  int32_t index = 0;
  int16_t source_id = 0;
  int8_t role_id = 0;
  float norm = 0.0f;  // inverse L2 norm of vector, 0 for an all-zero vector
  std::array<float, 64> vector{};
};

struct ColumnRankTable {
  bool initialized = false;
  std::vector<ColumnRankEntry> entries;
};

std::string handle_column_rank_init(std::string_view request, ColumnRankTable& table);
std::string handle_column_rank_query(std::string_view request, const ColumnRankTable& table);
std::string handle_column_rank_batch(std::string_view request, const ColumnRankTable& table);

// One lookup with its members already read.
std::string column_rank_lookup(const ColumnRankTable& table, std::string_view hint, int64_t source_id,
                               int64_t role_id, int64_t top_k, std::string_view candidate_ids);

}  // namespace vorn::worker
