// Equal-width reliability binning of probabilities against outcomes, the
// routine behind calibration curves and the equal-width evaluation bins.
//
// What callers rely on:
// - calibration_bin(p, n_bins) is the one equal-width bin rule: clamp p to
//   [0, 1] by comparison and choice (rt::max, rt::min: a NaN lands on 0.0),
//   multiply by n_bins, truncate toward zero, lower n_bins or more to
//   n_bins - 1. So 1.0 falls into the last bin, 0.0 and -0.0 into bin 0.
//   n_bins must be at least 1.
// - calibration_curve reads the first min(len probs, len outcomes) pairs in
//   input order; a bin's outcome sum is added in that order and its mean is
//   sum / count (one division), 0.0 for an empty bin; centres are
//   (j + 0.5) / n_bins. n_bins below 1 gives three empty lists. The outcomes
//   may be any reals. The arguments are never changed.
// - n_bins goes through core/guard.h before any list is allocated.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::numeric {

// On the wire: the calibration module's record (library/calibration.h).
struct CalibrationCurve {
  std::vector<double> bin_centres;
  std::vector<double> mean_outcome;
  std::vector<int64_t> counts;
};

int64_t calibration_bin(double p, int64_t n_bins);

CalibrationCurve calibration_curve(std::span<const double> probs, std::span<const double> outcomes,
                                   int64_t n_bins);

}  // namespace vorn::numeric
