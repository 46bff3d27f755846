// The fused cross-entropy's records and entry points, for callers in
// process (the benchmarks). What they rely on: each function checks its
// dimensions, lengths and targets itself and answers a refusal as a record
// with the status and zeroed fields; the loss and gradient bits do not
// depend on chunk_rows; nothing is kept between calls.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::lossk::cross_entropy {

using Floats = std::vector<double>;
using Ints = std::vector<int64_t>;

struct CeOut {
  double loss = 0;
  double loss_sum = 0;
  int64_t rows = 0;
  int64_t peak_logit_cells = 0;
  int64_t status = 0;
};
VORN_RECORD(CeOut, loss, loss_sum, rows, peak_logit_cells, status)

struct CeGrad {
  Floats grad_hidden;
  Floats grad_weight;
  int64_t rows = 0;
  int64_t d_model = 0;
  int64_t status = 0;
};
VORN_RECORD(CeGrad, grad_hidden, grad_weight, rows, d_model, status)

struct CeMemory {
  double peak_logit_cells = 0;
  double full_logit_cells = 0;
  double reduction = 0;
  int64_t n_chunks = 0;
  int64_t status = 0;
};
VORN_RECORD(CeMemory, peak_logit_cells, full_logit_cells, reduction, n_chunks, status)

struct CeAgreement {
  double abs_diff = 0;
  double tolerance = 0;
  bool agrees = false;
  int64_t rows = 0;
  int64_t status = 0;
};
VORN_RECORD(CeAgreement, abs_diff, tolerance, agrees, rows, status)

CeMemory ce_peak_logit_cells(int64_t n_rows, int64_t vocab, int64_t chunk_rows);
CeOut ce_from_logits_flat(const Floats& logits, const Ints& targets, int64_t n_rows, int64_t vocab);
CeOut fused_linear_ce_flat(const Floats& hidden, const Floats& weight, const Ints& targets, int64_t n_rows,
                           int64_t d_model, int64_t vocab, int64_t chunk_rows);
CeGrad fused_linear_ce_bwd_flat(const Floats& hidden, const Floats& weight, const Ints& targets, int64_t n_rows,
                                int64_t d_model, int64_t vocab);
CeAgreement ce_chunk_invariance_flat(const Floats& hidden, const Floats& weight, const Ints& targets, int64_t n_rows,
                                     int64_t d_model, int64_t vocab);

}  // namespace vorn::lib::lossk::cross_entropy
