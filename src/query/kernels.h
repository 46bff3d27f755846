// Row and column kernels behind project, select, sort, top_k and distinct.
//
// Sort order of one key (flags desc, nulls_last): a null row never passes
// another null row; exactly one null: the non-null row goes first when
// nulls_last; two values: a strictly smaller (larger for desc) value goes
// first, and a NaN goes neither before nor after anything. Every sort is
// stable and equals the stable insertion sort defined on that relation; it
// runs in O(n log n) because NaN rows act as fixed barriers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "query/expr.h"

namespace vorn::query {

Batch project_columns(const Batch& b, const std::vector<ExprNode>& nodes, const std::vector<int64_t>& roots,
                      const std::vector<std::string>& names, bool strict);
Batch select_columns(const Batch& b, const std::vector<int64_t>& positions);
std::vector<int64_t> sort_permutation(const Batch& b, int64_t key, bool desc, bool nulls_last);
// The bytes sort_permutation and sort_permutation_multi hold at their peak.
uint64_t sort_bytes(int64_t n);
std::vector<int64_t> sort_permutation_multi(const Batch& b, const std::vector<int64_t>& keys,
                                            const std::vector<uint8_t>& desc, bool nulls_last);
// The first m rows of sort_permutation_multi's order (m clamped to the rows).
std::vector<int64_t> sort_permutation_prefix(const Batch& b, const std::vector<int64_t>& keys,
                                             const std::vector<uint8_t>& desc, bool nulls_last, int64_t m);
// Stable re-ordering of rows (a permutation of row indices) by one key.
void sort_rows_by_column(std::vector<int64_t>& rows, const Column& key, bool desc, bool nulls_last);
std::vector<int64_t> top_k_rows(const Batch& b, int64_t key, int64_t k, bool desc, bool nulls_last);
// The first row of each distinct tuple of `keys`, in order; the index and
// lists are sized for `expected` tuples (more grow them).
std::vector<int64_t> distinct_rows(const Batch& b, const std::vector<int64_t>& keys, int64_t expected = 0);
// The bytes distinct_rows holds for `expected` tuples of `keys` key
// columns: its index's slots and stored cells, and the rows kept.
uint64_t distinct_index_bytes(int64_t expected, int64_t keys);
// Where every key is a text column, the tuples their codes (and null) can
// make, when no more than `most`; else 0.
int64_t coded_tuples(const Batch& b, const std::vector<int64_t>& keys, int64_t most);
// distinct_rows over keys of coded_tuples' `tuples`: a flag a tuple.
std::vector<int64_t> coded_distinct_rows(const Batch& b, const std::vector<int64_t>& keys, int64_t tuples);

}  // namespace vorn::query
