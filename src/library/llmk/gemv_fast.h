// The transposed matrix-vector product of llmk.gemv_fast, callable in
// process. Every y[j] is the sum over the rows with a non-zero x[i], in
// ascending row order, accumulated from 0.0 by one fused multiply-add per
// row, whatever the pool size; refused shapes answer a status (contract.h)
// with an empty output.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::llmk::gemv_fast {

struct ParallelGemvResult {
  std::vector<double> output;
  int64_t length = 0;
  int64_t status = 0;
};

ParallelGemvResult gemv_transposed_parallel_flat(const std::vector<double>& a, const std::vector<double>& x, int64_t k,
                                                 int64_t n);

}  // namespace vorn::lib::llmk::gemv_fast
