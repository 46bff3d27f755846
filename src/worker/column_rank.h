// The resident column-rank table kept in the worker state.
#pragma once

namespace vorn::worker {

struct ColumnRankTable {
  bool initialized = false;
};

}  // namespace vorn::worker
