// The residual add of llmk.residual, callable in process: out = a + b, the
// same bits whatever the pool size; refused lengths answer a status
// (contract.h) with an empty output. Only the wire call refuses a sum whose
// text could not fit one reply.
#pragma once
#include <cstdint>
#include <vector>

#include "core/uncleared.h"

namespace vorn::lib::llmk::residual {

struct ResidResult {
  uncleared::Vector<double> output;
  int64_t length = 0;
  int64_t status = 0;
};

ResidResult residual_add_flat(const std::vector<double>& a, const std::vector<double>& b, int64_t n);

}  // namespace vorn::lib::llmk::residual
