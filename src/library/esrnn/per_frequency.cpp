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

// One feature row per target; otherwise (or without rows) the empty fit. A
// row whose length differs from the first row's also gives the empty fit.
RegressionResult esrnn_fit_frequency_corrector(const Rows& features, const std::vector<double>& targets,
                                               double ridge) {
  if (features.empty() || features.size() != targets.size()) return {};
  return regression::ridge_regression(features, targets, ridge);
}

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
