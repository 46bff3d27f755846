// Rotary position tables: inverse frequencies (plain, llama3-scaled, divided
// by per-pair factors) and the cosine/sine tables built from them. Plain
// structs and std::vector only, so programs outside the worker link it too.
//
// What callers rely on:
// - inv_freq[i] = std::pow(theta, (i * -2.0) / head_dim), i < head_dim / 2;
//   valid head_dim is even and in 1..1024, theta finite and > 0 (a positive
//   subnormal passes); an invalid input gives an empty list.
// - llama3 scaling of each plain frequency f, wavelen = 2pi / f:
//   old/high > wavelen keeps f; wavelen > old/low gives f / factor; else
//   s = (old / wavelen - low) / (high - low) and fma(f, s, f * (1 - s) / factor).
// - Table cell (p, i) at p * half_dim + i holds cos / sin of
//   (double)p * inv_freq[i], std::cos and std::sin.
// - Table statuses, first failing rule wins: head_dim or positions below 1
//   361; head_dim above 1024, positions above 2^20 or head_dim odd 366;
//   theta (plain, freq_factors) not finite and positive 367; llama3's
//   parameters (theta included) 370; freq_factors of another length than
//   half_dim 364; half_dim > 2^24 / positions 366; a freq factor not finite
//   and positive 370. A refusal has empty lists, positions and half_dim 0 and
//   theta unchanged.
// - The *_freqs functions run every check (and compute the frequencies)
//   without allocating a table, so a caller can bound the table's size
//   before rope_table_fill builds it.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::attnk {

inline constexpr int64_t kRopeMaxCells = int64_t{1} << 24;

struct RopeTable {
  std::vector<double> cos;
  std::vector<double> sin;
  int64_t positions = 0;
  int64_t half_dim = 0;
  double theta = 0.0;
  int64_t status = 0;
};

// The checked frequencies of one table; inv_freq empty unless status is ok.
struct RopeFreqs {
  std::vector<double> inv_freq;
  int64_t status = 0;
};

std::vector<double> rope_inv_freq(int64_t head_dim, double theta);
std::vector<double> rope_inv_freq_llama3(int64_t head_dim, double theta, double factor, double low_freq_factor,
                                         double high_freq_factor, double old_context);

RopeFreqs rope_table_freqs(int64_t head_dim, int64_t positions, double theta);
RopeFreqs rope_table_llama3_freqs(int64_t head_dim, int64_t positions, double theta, double factor,
                                  double low_freq_factor, double high_freq_factor, double old_context);
RopeFreqs rope_table_freq_factors_freqs(int64_t head_dim, int64_t positions, double theta,
                                        const std::vector<double>& freq_factors);
// The table of checked frequencies, or the refusal record of their status.
RopeTable rope_table_fill(const RopeFreqs& freqs, int64_t positions, double theta);

RopeTable rope_table(int64_t head_dim, int64_t positions, double theta);
RopeTable rope_table_llama3(int64_t head_dim, int64_t positions, double theta, double factor,
                            double low_freq_factor, double high_freq_factor, double old_context);
RopeTable rope_table_freq_factors(int64_t head_dim, int64_t positions, double theta,
                                  const std::vector<double>& freq_factors);

}  // namespace vorn::lib::attnk
