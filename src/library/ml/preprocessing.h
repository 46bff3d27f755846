// Module ml.preprocessing: rescaling, one-hot rows, power rows and the
// ordered train/test cut. one_hot_encode is also the encoding module's
// function of that name (build worker_s006):
//   - one row per label, in label order, of n_classes values: 1.0 at the
//     position equal to the label, 0.0 elsewhere; a label outside
//     0 .. n_classes - 1 gives a row of zeros; n_classes < 1 gives one empty
//     row per label; no labels give [];
//   - refused (vorn::fail) only when the rows would pass the allocation or
//     the reply guard.
// polynomial_features is numeric/polynomial_features.h's (shared with regression).
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::ml::preprocessing {

std::vector<std::vector<double>> one_hot_encode(const std::vector<int64_t>& labels, int64_t n_classes);

const Module& module();

}  // namespace vorn::lib::ml::preprocessing
