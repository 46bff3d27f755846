// The calibration module's reliability curve record: the curve of
// numeric/calibration_curve.h, under its own tag.
#pragma once
#include "core/bind.h"
#include "numeric/calibration_curve.h"

namespace vorn::numeric {

VORN_RECORD(CalibrationCurve, bin_centres, mean_outcome, counts)

}  // namespace vorn::numeric
