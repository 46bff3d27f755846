// Plan operations: apply_op turns the current Batch into the next one for one
// op object, or fails with the message the reply quotes. No op writes into an
// existing buffer, so inputs (and a resident dataset's cached table) are
// never changed.
#pragma once
#include <string>
#include <string_view>

#include "columnar/columnar.h"
#include "core/reply.h"
#include "query/plan_text.h"

namespace vorn::query {

// The largest serialised result a query reply carries: 7/8 of the transport
// frame cap (58,720,256 bytes), leaving room for the lineage.
inline constexpr int64_t kResponseCap = static_cast<int64_t>(reply::kFrameCapBytes / 8 * 7);
// "a response may hold at most <cap> (the transport frame cap is 64 MB)"
std::string response_cap_text();

struct OpOutcome {
  bool ok = false;
  std::string error;
  Batch batch;
  std::string detail;
  // When whole_rows >= 0 the batch is the first rows of a result of
  // whole_rows rows holding whole_nulls null cells.
  int64_t whole_rows = -1;
  int64_t whole_nulls = 0;
};

// keep >= 0: the next op reads only the first keep rows of this op's result,
// which a sort may then build alone.
// later_reads, when given, holds the names the ops after this one may read
// a column by (a join then gathers only those columns).
OpOutcome apply_op(const Batch& batch, std::string_view op, bool strict, const NamedTables& tables,
                   int64_t keep = -1, const std::vector<std::string>* later_reads = nullptr);

}  // namespace vorn::query
