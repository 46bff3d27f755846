// An estimate of how many distinct key tuples a table's rows hold, made
// before an op builds tables that grow with them: a HyperLogLog sketch of
// 2^16 registers over each row's key cells (a null cell is a value of its
// own, -0.0 is 0.0, every NaN one value), taken on the pool in one pass
// that reads each key cell once. Its standard error is about 0.4%; below
// 2.5 x 2^16 tuples it counts the empty registers instead, which is all
// but exact there. A count is kept for the columns it was taken of (a
// resident table's, queried again and again), and answers again where the
// same buffers, rows and validity bits are asked of.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "columnar/columnar.h"

namespace vorn::columnar {

// The distinct tuples of the n rows' cells of `keys` (each column read at
// rows 0 .. n-1), at least 1 when n > 0 and at most n.
int64_t estimate_distinct(const std::vector<const Column*>& keys, int64_t n);
// The bytes of its registers for n rows.
uint64_t estimate_distinct_bytes(int64_t n);
// The most distinct tuples a count of d over n rows stands for, past the
// sketch's error (about 0.4%) by four times that and 16 more, at most n:
// what lists and tables are sized for before they fill.
inline int64_t distinct_ceiling(int64_t d, int64_t n) { return std::min(d + d / 64 + 16, std::max<int64_t>(n, 1)); }

}  // namespace vorn::columnar
