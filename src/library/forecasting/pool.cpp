// Module forecasting.pool: eight benchmark candidates scored on a holdout at
// the end of the series and blended by selection, inverse error, mean or
// median. The procedures live in selection.h.
#include "core/bind.h"
#include "library/forecasting/selection.h"

namespace vorn::lib::forecasting::pool {

const Module& module() {
  static const Module m{"forecasting.pool", {
      fn("pool_candidate_name", &pool_candidate_name),
      fn("pool_mode_name", &pool_mode_name),
      fn("pool_holdout_report", &pool_holdout_report),
      fn("pool_blend_flat", &pool_blend_flat),
      fn("pool_holdout_forecast", &pool_holdout_forecast),
  }};
  return m;
}

}  // namespace vorn::lib::forecasting::pool
