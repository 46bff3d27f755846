// Multiple-testing corrections shared with other builds: the input check, the
// stable p-value order, the three adjustments and the Correction record.
//
// What callers rely on:
//   - multiplicity_input_defect(p, n, alpha) answers the first failing check
//     as an inference status: n < 1 -> 324, n > 2^20 -> 322, n > p.size()
//     -> 321, alpha not in (0, 1) -> 326, one of p[0..n-1] NaN, infinite,
//     negative or above 1 -> 333 (-0.0 passes), else 320. Never throws.
//   - p_value_order(p, n): indices 0..n-1 by ascending p, equal values by
//     ascending index; empty when one of p[0..n-1] is NaN or infinite. The
//     caller guarantees 0 <= n <= p.size().
//   - The adjustments take checked input (status 320) and answer n adjusted
//     values in input order: Bonferroni min(1, n * p); Holm the running
//     maximum of min(1, p * (n - k)) up the order; Benjamini-Hochberg the
//     running minimum of min(1, (p * n) / k) down the order (k 1-based).
//   - build_correction fills a success record: reject[i] = adjusted[i] <=
//     alpha, min_p and max_rejected_p (-1 when nothing is rejected) from the
//     raw p[0..n-1]. failed_correction is the record of a defect.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::inference::corrections {

struct Correction {
  int64_t status = 0;
  std::string method;
  double alpha = 0;
  int64_t n = 0;
  int64_t rejected = 0;
  std::vector<double> adjusted;
  std::vector<bool> reject;
  double min_p = -1;
  double max_rejected_p = -1;
};
VORN_RECORD(Correction, status, method, alpha, n, rejected, adjusted, reject, min_p, max_rejected_p)

inline constexpr int64_t kMaxFamily = int64_t{1} << 20;

int64_t multiplicity_input_defect(const std::vector<double>& p_values, int64_t n, double alpha);
std::vector<int64_t> p_value_order(const std::vector<double>& p_values, int64_t n);

std::vector<double> bonferroni_adjust(const std::vector<double>& p_values, int64_t n);
std::vector<double> holm_adjust(const std::vector<double>& p_values, int64_t n);
std::vector<double> benjamini_hochberg_adjust(const std::vector<double>& p_values, int64_t n);

Correction build_correction(const std::string& method, int64_t n, const std::vector<double>& adjusted, double alpha,
                            const std::vector<double>& p_values);
Correction failed_correction(int64_t status, const std::string& method, int64_t n, double alpha);

}  // namespace vorn::lib::inference::corrections
