// Small routines shared by the optimisation modules: the arithmetic mean.
// The Graph value with edge insertion and topological order live in
// library/graph/core.h, the list heaps in library/heap_core.h.
//
// What every routine here guarantees: a plain function on values (no state,
// never raises), no allocation, and the mean adds in index order with plain
// addition, never fused.
#pragma once
#include <span>

namespace vorn::lib::optimization {

// 0.0 for an empty list; NaN and infinities propagate.
double math_ext_mean(std::span<const double> values);

}  // namespace vorn::lib::optimization
