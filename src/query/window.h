// Window partitioning and the window functions. Every function returns a
// column of n rows written at each row's own position; the partition order
// is the stable sort by partition keys then order keys.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "columnar/columnar.h"

namespace vorn::query {

using columnar::Batch;
using columnar::Column;

struct WindowPartitions {
  std::vector<int64_t> order;   // rows, partition by partition
  std::vector<int64_t> starts;  // position of each partition's first row in order
  std::vector<int64_t> sizes;
};

WindowPartitions window_partition_order(const Batch& b, const std::vector<int64_t>& parts,
                                        const std::vector<int64_t>& ords, const std::vector<uint8_t>& desc,
                                        bool nulls_last);
std::string window_partition_summary(const WindowPartitions& wp);

Column window_row_number(int64_t n, const WindowPartitions& wp);
Column window_rank(const Batch& b, int64_t order_col, int64_t n, const WindowPartitions& wp, bool dense);
Column window_shift(const Batch& b, int64_t value_col, int64_t n, const WindowPartitions& wp, int64_t shift);
Column window_frame_aggregate(const Batch& b, int64_t value_col, int64_t n, const WindowPartitions& wp, int64_t code,
                              int64_t preceding);
Column window_partition_total(const Batch& b, int64_t value_col, int64_t n, const WindowPartitions& wp, int64_t code);
// partition_total by one key of whole numbers spanning at most n values,
// without a sort: false when the key is of another kind.
bool window_partition_total_dense(const Batch& b, int64_t part_col, int64_t value_col, int64_t n, int64_t code,
                                  Column& col, std::string& summary);

}  // namespace vorn::query
