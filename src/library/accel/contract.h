// The accelerator status family (340..346), shared by accel.contract,
// accel.device and accel.gemm_metal. Names come from accel.contract's
// accel_status_name; a code outside the family is "unknown_status".
#pragma once
#include <cstdint>

namespace vorn::lib::accel {

inline constexpr int64_t kStatusOk = 340;
inline constexpr int64_t kStatusUnknownPolicy = 341;
inline constexpr int64_t kStatusForcedBackendUnavailable = 342;
inline constexpr int64_t kStatusNonFiniteScalar = 343;
inline constexpr int64_t kStatusEmptyDimension = 344;
inline constexpr int64_t kStatusNoAccelerator = 345;
inline constexpr int64_t kStatusShaderToolchainAbsent = 346;

inline constexpr int64_t kBackendCpu = 0;
inline constexpr int64_t kBackendCuda = 2;
inline constexpr int64_t kBackendNone = 4;

}  // namespace vorn::lib::accel
