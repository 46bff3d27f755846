#include "numeric/polynomial_features.h"

#include "core/guard.h"

namespace vorn::numeric {

// Polynomial feature expansion of each value x into its powers x, x^2, ...,
// x^degree, each the previous one times x (no constant column of 1.0).
// degree < 1 gives an empty row per value; a power that overflows is refused
// (the generic failure).
// Returns: one row of `degree` powers per value, in input order.
std::vector<std::vector<double>> polynomial_features(const std::vector<double>& values, int64_t degree) {
  const uint64_t d = degree < 1 ? 0 : static_cast<uint64_t>(degree);
  const uint64_t cells = guard::saturating_product(values.size(), d);
  guard::check_allocation(cells, sizeof(double));
  // A row of d powers per value.
  guard::check_result_text(guard::least_list_text(values.size(), guard::least_list_text(d, guard::kLeastFloatText)));
  std::vector<std::vector<double>> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    out[i].resize(d);
    double power = 1.0;
    for (uint64_t k = 0; k < d; ++k) out[i][k] = power = power * values[i];
  }
  return out;
}

}  // namespace vorn::numeric
