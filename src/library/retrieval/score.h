// Ranking shared by the retrieval modules (scoring and rank fusion).
//
// What callers rely on:
//   - retrieval_rank_order answers the positions 0..n-1 of `scores` ordered
//     by descending score, equal scores by ascending key (signed), full ties
//     by ascending position; -0.0 and +0.0 tie. Keys of another length than
//     the scores, or any NaN or infinite score, give the empty list.
//   - retrieval_truncation(count, top_k): -1 for a negative top_k, else 0
//     for count <= 0, count for top_k 0, else min(top_k, count).
//   - The status codes below are those every retrieval record carries.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::lib::retrieval {

constexpr int64_t kOk = 200;
constexpr int64_t kNoLanes = 201;
constexpr int64_t kLaneCountMismatch = 202;
constexpr int64_t kCountExceedsPayload = 203;
constexpr int64_t kOrdinalOutOfRange = 204;
constexpr int64_t kLaneRanksTwice = 205;
constexpr int64_t kAboveCeiling = 206;
constexpr int64_t kWeightOutsideUnit = 207;
constexpr int64_t kNonFiniteScore = 208;
constexpr int64_t kRrfKNotPositive = 209;
constexpr int64_t kInvalidShape = 210;
constexpr int64_t kNegativeTopK = 211;
constexpr int64_t kCountNotSubset = 212;
constexpr int64_t kAttributionMismatch = 213;

// Largest item count, lane count, lane length and total of lane lengths.
constexpr int64_t kMaxItems = int64_t{1} << 22;
// Largest document ordinal (every Int up to it is exact as a Float64).
constexpr int64_t kMaxOrdinal = int64_t{1} << 52;
constexpr int64_t kReportedCeiling = int64_t{1} << 26;

std::vector<int64_t> retrieval_rank_order(std::span<const double> scores, std::span<const int64_t> keys);
int64_t retrieval_truncation(int64_t count, int64_t top_k);

}  // namespace vorn::lib::retrieval
