// The plan executor: named tables, the op loop with lineage, the plan hash,
// the response cap and the reply text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "columnar/columnar.h"
#include "query/plan_text.h"

namespace vorn::query {

// `tables` holds what the caller resolved for each named table (see
// build_named_tables); tables built here are left in it for the caller to cache.
// base_resident: the worker held base's buffers before the request (a cached
// dataset table), so they do not count against the query's memory bound.
std::string execute_plan(json::MemberIndex& request, Batch base, std::vector<ResolvedTable>& tables,
                         const PlanOps& plan, bool base_resident = false);

}  // namespace vorn::query
