// accel.gemm_metal's two halves that tests and benchmarks reach directly:
// the embedded device kernel and the CPU reference product of the
// agreement check.
//
// What callers rely on:
// - tiled_gemm_ptx() is the PTX text (ISA 8.5, target sm_90a) of the entry
//   tiled_gemm(c, a, b, m, n, k): float32 C = A.B, row-major, each element the
//   fused multiply-add chain over the inner index in ascending order from
//   +0, launched on ceil(n/32) x ceil(m/32) blocks of 16 x 16 threads.
// - gemm_metal_cpu_product(a, b, m, n, k) answers the m x n Float64 product
//   of the first m*k values of a and k*n of b, each element
//   fma(A[i][p], B[p][j], acc) over p ascending from +0. It runs the GEMM
//   tile worker as blocked_workers(m, n, k) tasks of the CPU pool with
//   flush-to-zero and denormals-are-zero set inside the tasks only; the bits
//   do not depend on the task count. The caller has checked the sizes
//   (1 <= m, n, k; the spans long enough; m*n*8 bytes allowed).
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/uncleared.h"

namespace vorn::lib::accel::gemm_metal {

std::string_view tiled_gemm_ptx();

uncleared::Vector<double> gemm_metal_cpu_product(std::span<const double> a, std::span<const double> b, int64_t m,
                                                 int64_t n, int64_t k);

}  // namespace vorn::lib::accel::gemm_metal
