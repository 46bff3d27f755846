// Exact null distributions of the rank statistics: the Wilcoxon signed-rank
// sum and the Mann-Whitney U, as lower tails P(S <= k). Each is the tail of
// a generating polynomial truncated at degree k, so a table holds k + 1
// values; the tables and their passes are checked and charged to the call
// before they are allocated.
#pragma once
#include <cstdint>

namespace vorn::numeric {

// P(W <= k) for W the sum of the ranks 1..n that carry a plus sign, all 2^n
// sign patterns equally likely: the counts are the coefficients of
// prod_{i=1..n} (1 + q^i) / 2, each stage halved (exact: the table holds
// the counts over 2^i, exact for n <= 53). 0 for k < 0, 1 for
// k >= n(n + 1)/2. Work n (k + 1).
double signed_rank_lower_tail(int64_t n, int64_t k);

// P(U <= k) for U the number of pairs (x, y) with x > y between m and n
// values in a random order: the coefficients of the Gaussian binomial
// prod_{i=1..s} (1 - q^{t+i}) / (1 - q^i), s = min(m, n), t = max(m, n),
// each stage scaled by i / (t + i) so that the full polynomial sums to 1.
// 0 for k < 0, 1 for k >= m n. Work 2 s (k + 1).
double mann_whitney_lower_tail(int64_t m, int64_t n, int64_t k);

}  // namespace vorn::numeric
