// The embeddings module's two search and matrix routines, for callers that
// run them in process (the benchmarks).
//
// What callers rely on:
// - cosine_matrix_flat(vectors) is the n x n similarity matrix, row-major:
//   each vector's norm over its whole length by the four-lane fused sum,
//   entry (i, i) 1 for a norm > 0, entries (i, j) and (j, i) for i < j and
//   both norms > 0 the fused dot product over the common prefix, element by
//   element from the first, divided by norm_i * norm_j; everything else 0.
//   Vectors of one length run a register-blocked kernel across pairs whose
//   every entry keeps that element chain, so the bits equal the plain loop.
//   Refuses (vorn::fail) an n * n above the allocation guard or work above
//   its budget; checks no reply size. The result's storage comes uncleared
//   (uncleared::Vector) and every entry is written once before it returns.
// - k_nearest_neighbors(query, candidates, k) is the module function: the
//   min(k, n) most similar candidates, most similar first, equal
//   similarities in index order, exactly as the ranked-list insertion
//   orders them (NaN similarities included).
#pragma once
#include <cstdint>
#include <vector>

#include "core/uncleared.h"

namespace vorn::lib::embeddings {

using MatrixEntries = uncleared::Vector<double>;

MatrixEntries cosine_matrix_flat(const std::vector<std::vector<double>>& vectors);
std::vector<int64_t> k_nearest_neighbors(const std::vector<double>& query,
                                         const std::vector<std::vector<double>>& candidates, int64_t k);

}  // namespace vorn::lib::embeddings
