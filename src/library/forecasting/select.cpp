// Module forecasting.select: the best of three fitted candidates (simple
// exponential smoothing, damped trend, Theta) by in-sample mean absolute
// one-step error, or their inverse-error combination. The procedures live in
// selection.h, which origin selection shares.
#include "core/bind.h"
#include "library/forecasting/selection.h"

namespace vorn::lib::forecasting::select {

const Module& module() {
  static const Module m{"forecasting.select", {
      fn("select_best_fitted", &select_best_fitted),
      fn("combine_inverse_mae_fitted", &combine_inverse_mae_fitted),
  }};
  return m;
}

}  // namespace vorn::lib::forecasting::select
