// Admission rules of the LayerNorm and RMSNorm kernels, shared by
// normk.contract and the kernels so that both answer the same statuses.
//
// Statuses 380..387 (kOk ...). Every kernel checks, in this order and before
// it reads a list: rows and cols positive (381), rows <= 2^24 and
// cols <= 2^20 (383), the epsilon where it takes one (386), and
// cols <= floor(2^34 / rows) (384); then the lengths of its lists (382).
// The product rows x cols is formed only once it is known to fit. 385 and
// 387 are names only: no function answers them. The agreement tolerance is
// the loss kernels' (lossk::contract::tol_for), the same rule.
#pragma once
#include <cstdint>

namespace vorn::lib::normk {

inline constexpr int64_t kOk = 380;
inline constexpr int64_t kEmptyDimension = 381;
inline constexpr int64_t kLengthMismatch = 382;
inline constexpr int64_t kDimensionTooLarge = 383;
inline constexpr int64_t kWorkBudgetExceeded = 384;
inline constexpr int64_t kNonFiniteScalar = 385;
inline constexpr int64_t kBadEpsilon = 386;
inline constexpr int64_t kHeadCountMismatch = 387;

inline constexpr int64_t kMaxRows = int64_t{1} << 24;
inline constexpr int64_t kMaxCols = int64_t{1} << 20;
inline constexpr uint64_t kMaxElements = uint64_t{1} << 34;

// Finite and not below zero (-0.0 passes).
bool eps_ok(double eps);
// The shape rule without an epsilon: 381, 383, 384 or 380.
int64_t shape_status(int64_t rows, int64_t cols);
// The shape rule with the epsilon test between the size and budget tests.
int64_t shape_status(int64_t rows, int64_t cols, double eps);

}  // namespace vorn::lib::normk
