// The equal-width reliability binning shared by the calibration and
// evaluation modules.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/guard.h"
#include "core/rtmath.h"
#include "numeric/calibration_curve.h"

namespace vorn::numeric {

int64_t calibration_bin(double p, int64_t n_bins) {
  double clamped = rt::min(rt::max(p, 0.0), 1.0);
  // clamped lies in [0, 1] and n_bins is a guarded size, so the conversion
  // is exact truncation.
  auto b = static_cast<int64_t>(clamped * static_cast<double>(n_bins));
  if (b >= n_bins) b = n_bins - 1;
  if (b < 0) b = 0;
  return b;
}

CalibrationCurve calibration_curve(std::span<const double> probs, std::span<const double> outcomes,
                                   int64_t n_bins) {
  CalibrationCurve curve;
  if (n_bins < 1) return curve;
  auto k = static_cast<uint64_t>(n_bins);
  guard::check_allocation(k, sizeof(double));
  // Per bin at least "0.5," "0.0," and "0," in the reply.
  guard::check_result_at_least(k, 10);
  curve.bin_centres.resize(k);
  curve.mean_outcome.assign(k, 0.0);
  curve.counts.assign(k, 0);
  const double kd = static_cast<double>(n_bins);
  for (uint64_t j = 0; j < k; ++j) curve.bin_centres[j] = (static_cast<double>(j) + 0.5) / kd;
  std::vector<double>& sums = curve.mean_outcome;
  std::size_t pairs = std::min(probs.size(), outcomes.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    auto b = static_cast<std::size_t>(calibration_bin(probs[i], n_bins));
    curve.counts[b] += 1;
    sums[b] += outcomes[i];
  }
  for (uint64_t j = 0; j < k; ++j)
    curve.mean_outcome[j] = curve.counts[j] > 0 ? sums[j] / static_cast<double>(curve.counts[j]) : 0.0;
  return curve;
}

}  // namespace vorn::numeric
