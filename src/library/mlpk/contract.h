// The MLP kernels' shared contract: the status family 390..398, the backend
// codes, the size limits and the admission rules that mlpk.gated_ffn,
// mlpk.activation and mlpk.embedding apply before they compute. The rules
// are also the module functions of mlpk.contract.
//
// What callers rely on:
// - every check answers the first failing rule as a status and never
//   throws; products of sizes are compared by floor divisions, so no Int
//   input overflows;
// - pair_check(n, a_len, b_len): 391 n < 1, 393 n > 2^38, 392 either length
//   below n, else 390 (longer lists are admitted);
// - block_check(rows, d_model, d_ff, x_len, gate_len, up_len, down_len):
//   391, 393 (rows > 2^24, widths > 2^20), 394 (rows*d_model*d_ff > 2^38),
//   392 (x below rows*d_model or a weight list below d_model*d_ff), 390;
// - mlp_workers_for(n, requested, cores): a requested count >= 1 up to
//   max(n, 1); otherwise 1 below 32,768 items and min(n, cores) from there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::lib::mlpk {

inline constexpr int64_t kOk = 390;
inline constexpr int64_t kEmptyDimension = 391;
inline constexpr int64_t kLengthMismatch = 392;
inline constexpr int64_t kDimensionTooLarge = 393;
inline constexpr int64_t kWorkBudgetExceeded = 394;
inline constexpr int64_t kNonFiniteScalar = 395;
inline constexpr int64_t kTokenIdOutOfRange = 396;
inline constexpr int64_t kUnknownActivation = 397;
inline constexpr int64_t kGemmProjectionFailed = 398;

inline constexpr int64_t kBackendCallingThread = 0;  // "cpu_simd"
inline constexpr int64_t kBackendPool = 1;           // "cpu_simd_parallel"

inline constexpr int64_t kMaxRows = int64_t{1} << 24;
inline constexpr int64_t kMaxWidth = int64_t{1} << 20;
inline constexpr int64_t kMaxVocab = int64_t{1} << 22;
inline constexpr int64_t kWorkBudget = int64_t{1} << 38;
// Element count from which the automatic worker choice splits work.
inline constexpr int64_t kParallelElements = 32768;

int64_t pair_check(int64_t n, std::size_t a_len, std::size_t b_len);
int64_t block_check(int64_t rows, int64_t d_model, int64_t d_ff, std::size_t x_len, std::size_t gate_len,
                    std::size_t up_len, std::size_t down_len);

}  // namespace vorn::lib::mlpk

namespace vorn::lib::mlpk::contract {

std::string mlp_status_name(int64_t code);
std::string mlp_backend_name(int64_t backend);
bool mlp_work_fits(int64_t rows, int64_t d_model, int64_t d_ff, int64_t budget);
int64_t mlp_dims_check(int64_t rows, int64_t d_model, int64_t d_ff);
int64_t mlp_vocab_check(int64_t tokens, int64_t vocab, int64_t d_model);
bool mlp_activation_known(int64_t code);
bool mlp_scalars_ok(double x);
double mlp_tol_for(double scale, int64_t n);
int64_t mlp_pair_ok(int64_t n, const std::vector<double>& a, const std::vector<double>& b);
int64_t mlp_block_dims_ok(int64_t rows, int64_t d_model, int64_t d_ff, const std::vector<double>& x,
                          const std::vector<double>& w_gate, const std::vector<double>& w_up,
                          const std::vector<double>& w_down);
int64_t mlp_workers_for(int64_t n, int64_t requested, int64_t cores);

}  // namespace vorn::lib::mlpk::contract
