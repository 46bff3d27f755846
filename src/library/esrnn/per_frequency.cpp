// Module esrnn.per_frequency: a linear corrector per frequency group, fitted
// by ridge regression from feature rows to targets and applied as an
// additive correction to a base forecast.
#include <vector>

#include "core/bind.h"
#include "library/esrnn/global_residual.h"
#include "library/regression.h"

namespace vorn::lib::esrnn::per_frequency {

namespace {
using regression::RegressionResult;
using Rows = regression::Rows;
}  // namespace

// Fits the linear corrector of one frequency group by ridge regression of the targets on the
// feature rows (an intercept column, the penalty ridge, 1.0 by default, on the slopes only). No
// rows, a target count other than the row count, or rows of unequal length answer the empty fit.
// Returns: a RegressionResult: coefficients (one per feature), intercept, r_squared and residuals
// (target minus fitted value per row).
RegressionResult esrnn_fit_frequency_corrector(const Rows& features, const std::vector<double>& targets,
                                               double ridge) {
  if (features.empty() || features.size() != targets.size()) return {};
  return regression::ridge_regression(features, targets, ridge);
}

// Applies a fitted corrector: base[i] + intercept + features[i] . coefficients for each row, as
// `esrnn.global_residual.esrnn_apply_correction` adds it. A row longer than the coefficients, lists
// of different lengths, empty lists or any non-finite value answer an empty list.
// Returns: the corrected forecast, one value per row, in order.
std::vector<double> esrnn_apply_linear_correction(const std::vector<double>& base, const Rows& features,
                                                  const std::vector<double>& coefficients, double intercept) {
  return global_residual::esrnn_apply_correction(base, regression::predict(features, coefficients, intercept));
}

const Module& module() {
  static const Module m{"esrnn.per_frequency", {
      fn("esrnn_fit_frequency_corrector", &esrnn_fit_frequency_corrector, 1.0),
      fn("esrnn_apply_linear_correction", &esrnn_apply_linear_correction),
  }};
  return m;
}

}  // namespace vorn::lib::esrnn::per_frequency
