// Column ranking against hint words: the name vectors of the column_rank
// engine (Float64, L2-normalised) and of the worker's resident column-rank
// table (Float32 counts with their inverse norm), and the rounding of every
// figure these replies carry.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::profiling {

// Letters lowered; ' ', '-', '.' and '_' become ' '; same length.
std::string normalize_name(std::string_view text);
std::vector<std::string> name_tokens(std::string_view text);
std::array<double, 64> name_vector64(std::string_view text);

// Sum of a[i] * b[i] over the first 64 elements in Float32, rounded in the
// eight-lane order: element 8k + j is lane j of chunk k; per lane the chunk
// pairs (m, m + 1) give fma(a, b, odd product) for m = 0, 2, 4, 6, summed in
// that order; the lanes fold as (s_j + s_j+4), then (t0 + t2) + (t1 + t3).
float lane_dot64(const float* a, const float* b);
// 1 / sqrt(s) in Float32 for s > 0, else 0 (also for an infinite s).
float inverse_sqrt_or_zero(float s);

// Bigram counts in 64 buckets; returns the Float32 inverse L2 norm (0 for an
// all-zero vector), the squares summed in the eight-lane order.
float hash_name_vec64(std::string_view name, std::array<float, 64>& counts);

// floor(x * 10000 + 0.5) / 10000 with the inner step fused.
double four_decimals(double x);

std::string column_rank_reply(std::string_view request);

}  // namespace vorn::profiling
