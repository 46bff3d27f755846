// Routines of the strategy tournament code that forecasting origin selection
// calls: the finiteness test of a flat block, the tournament work charge, the
// copy of one row of a flat matrix and the paired
// difference test with its two-sided Student-t p-value.
//
// Strategy statuses used: 450 ok, 451 non_finite_input,
// 453 count_exceeds_list_length, 472 estimate_does_not_exist.
// Nothing here throws; bad numbers give -1, an empty list, NaN or a status.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::lib::strategy {

// At least n values and the first n finite (n <= 0: true).
bool strat_all_finite(std::span<const double> values, int64_t n);

// Work units of a P-player, S-scenario tournament, or -1 outside
// 2 <= P <= 1024, 2 <= S <= 4096 or above 2^29 units.
int64_t tourney_work_charge(int64_t players, int64_t scenarios);

// values[offset .. offset + count - 1]; [] when count <= 0, offset < 0 or
// the window passes the end.
std::vector<double> flat_row_copy(std::span<const double> values, int64_t offset, int64_t count);

// P(|T| >= |t|) with df degrees of freedom, or NaN: 1 - 2 t_central_series
// where t^2 / (df + t^2) < 1e-8 and |t| <= 3, else 2 student_t_cdf(-|t|, df)
// (special.h), so a small tail keeps its relative accuracy (within 2e-13 of
// mpmath down to 1e-300).
double inference_t_sf_two_sided(double t, double df);

struct PairTest {
  int64_t status = 453;
  bool computed = false;
  double mean_a = 0;
  double mean_b = 0;
  double var_a = 0;
  double var_b = 0;
  double mean_difference = 0;
  double variance_difference = 0;
  double variance_sum = 0;
  double std_error = 0;
  bool has_t = false;
  double t = 0;  // signed
  bool has_p_value = false;
  double p_value = 0;  // two-sided
  bool zero_spread = false;
  std::vector<double> differences;  // a[i] - b[i], empty unless computed
};

// Paired test of the first n values of a and b; means and variances of the
// rows come from the caller.
PairTest tourney_paired_diff(std::span<const double> a, std::span<const double> b, double mean_a, double mean_b,
                             double var_a, double var_b, double tolerance, int64_t n);

}  // namespace vorn::lib::strategy
