// Status codes and argument checks shared by the tensor modules.
//
// What callers rely on:
// - numel_checked(dims, rank, max) is the product of the first rank entries,
//   1 for rank 0, and -1 when max < 1, rank < 0, rank exceeds the list, an
//   entry is below 1, or the product would exceed max (never formed with
//   overflow). Entries beyond rank are ignored.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::tensorx::contract {

enum TxStatus : int64_t {
  kOk = 300,
  kUnknownDtype = 301,
  kCountExceedsLength = 302,
  kNegativeCount = 303,
  kDimensionTooLarge = 304,
  kShapeMismatch = 305,
  kNonFinite = 306,
  kEmpty = 307,
  kDtypeUnsupported = 308,
  kInvalidBlockSize = 309,
  kBitsUnsupported = 310,
  kLengthMismatch = 311,
  kCodeOutOfRange = 312,
  kRankTooHigh = 313,
  kBroadcastIncompatible = 314,
  kDtypeMismatch = 315,
};

// The element ceiling of every tensor.
inline constexpr int64_t kMaxElements = int64_t{1} << 26;

int64_t tx_numel_checked(const std::vector<int64_t>& dims, int64_t rank, int64_t max_elements);

}  // namespace vorn::lib::tensorx::contract
