// The recalculation engine (module sheet.engine), as sheet.api calls it.
//
// recalc_workbook evaluates every formula cell of a checked workbook (one the
// loader built, or one grid::check_workbook accepted) under a step budget; a
// budget below 1 stands for kDefaultBudget. It never fails on such a
// workbook: problems become cell values.
#pragma once
#include <cstdint>

#include "library/sheet/detail/records.h"

namespace vorn::lib::sheet::engine {

RecalcOutcome recalc_workbook(const Workbook& wb, int64_t budget);

}  // namespace vorn::lib::sheet::engine
