// The plan executor: named tables, the op loop with lineage, the plan hash,
// the response cap and the reply text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "columnar/columnar.h"
#include "query/plan_text.h"

namespace vorn::query {

// Where a plan's result goes in place of its reply's rows: each column as a
// file the caller writes, the reply naming them.
struct ResultFiles {
  virtual ~ResultFiles() = default;
  // Writes the result's columns; the reply's list of them (JSON text). Throws
  // std::runtime_error with the refusal's text, nothing it wrote left.
  virtual std::string write(const Batch& result) = 0;
};

// `tables` holds what the caller resolved for each named table (see
// build_named_tables); tables built here are left in it for the caller to cache.
// base_resident: the worker held base's buffers before the request (a cached
// dataset table), so they do not count against the query's memory bound.
std::string execute_plan(json::MemberIndex& request, Batch base, std::vector<ResolvedTable>& tables,
                         const PlanOps& plan, bool base_resident = false, ResultFiles* files = nullptr);

}  // namespace vorn::query
