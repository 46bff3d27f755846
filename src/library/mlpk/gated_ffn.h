// The gated feed-forward kernels of mlpk.gated_ffn and the projection GEMM
// of its feed-forward block, callable in process.
//
// What callers rely on:
// - the four gates admit (gate, up, n) by pair_check (contract.h) and then
//   compute out[i] from gate[i] and up[i] alone; W = mlp_workers_for(n,
//   workers, physical cores); W < 2 runs on the calling thread in its own
//   floating-point mode (backend 0), otherwise W items, item w taking
//   [w * (n / W), (w + 1) * (n / W)) and the last item the rest, run on the
//   pool with denormals flushed (backend 1). Outputs start unwritten
//   (uncleared::Vector) and every entry is written. Refused calls carry an empty
//   list, zero counts and the status.
// - gemm_project_flat(a, b, alpha, m, n, k): C = alpha * A * B by the
//   blocked tile worker (numeric/gemm.h), after gemm::dims_check (exact lengths); statuses 320..325, the
//   blocked-path flag 1 on success, flops ((m + m) * n) * k. Items as
//   numeric::gemm::blocked_workers, on the pool with denormals flushed (also one).
// - none of them inspects element values; a C larger than the 1 GiB
//   allocation guard fails the call (vorn::fail).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "library/gemm/contract.h"

namespace vorn::lib::mlpk::gated_ffn {

struct GatedFfnResult {
  uncleared::Vector<double> out;
  int64_t n = 0;
  int64_t workers = 0;
  int64_t backend = 0;
  double bytes_moved = 0;
  int64_t status = 0;
};

struct BlockResult {
  uncleared::Vector<double> out;
  int64_t rows = 0;
  int64_t d_model = 0;
  int64_t workers = 0;
  double flops = 0;
  double bytes_moved = 0;
  int64_t status = 0;
};

GatedFfnResult swiglu_gate(const std::vector<double>& gate, const std::vector<double>& up, int64_t n, int64_t workers);
GatedFfnResult geglu_tanh_gate(const std::vector<double>& gate, const std::vector<double>& up, int64_t n,
                           int64_t workers);
GatedFfnResult geglu_tanh_fast_gate(const std::vector<double>& gate, const std::vector<double>& up, int64_t n,
                                int64_t workers);
GatedFfnResult geglu_erf_gate(const std::vector<double>& gate, const std::vector<double>& up, int64_t n,
                          int64_t workers);

gemm::GemmResult gemm_project_flat(std::span<const double> a, std::span<const double> b, double alpha,
                                   int64_t m, int64_t n, int64_t k);

BlockResult swiglu_ffn_block(const std::vector<double>& x, const std::vector<double>& w_gate,
                             const std::vector<double>& w_up, const std::vector<double>& w_down, int64_t rows,
                             int64_t d_model, int64_t d_ff);

}  // namespace vorn::lib::mlpk::gated_ffn
