// Module accel.contract: the offload vocabulary (policy, backend and status
// codes with their names), the rule that resolves a policy to a backend and
// the roofline rule that says whether offloading a job pays. Pure functions;
// every code has a name (the table's fallback when out of range).
#include "library/accel/contract.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"

namespace vorn::lib::accel::contract {

namespace {

constexpr int64_t kPolicyAuto = 0;
constexpr int64_t kPolicyAccel = 1;
constexpr int64_t kPolicyCpu = 2;

constexpr int64_t kMinElements = 65536;
constexpr int64_t kMaxElements = int64_t{1} << 30;

// names[code - first] for code in [first, first + count), by an unsigned
// comparison so that every negative code falls to the fallback.
std::string table_name(int64_t code, int64_t first, const char* const* names, uint64_t count,
                       const char* fallback) {
  const uint64_t index = static_cast<uint64_t>(code) - static_cast<uint64_t>(first);
  return index < count ? names[index] : fallback;
}

}  // namespace

// Resolves an offload policy (0 auto, 1 accel, 2 cpu) to a backend code: cpu always gives 0 (cpu);
// auto gives preferred_backend when has_device is true and 0 otherwise; accel gives
// preferred_backend with a device and a negated status without one. preferred_backend is passed
// through unchecked.
// Returns: the backend code (0 cpu, 1 metal, 2 cuda, 3 rocm, 4 none; see
// `accel.contract.accel_backend_name`), or a negated status: -342 (forced_backend_unavailable) for
// accel without a device, -341 (unknown_policy) for any other policy; codes: see the accel status
// table.
int64_t accel_resolve(int64_t policy, int64_t preferred_backend, bool has_device) {
  switch (policy) {
    case kPolicyCpu: return kBackendCpu;
    case kPolicyAccel: return has_device ? preferred_backend : -kStatusForcedBackendUnavailable;
    case kPolicyAuto: return has_device ? preferred_backend : kBackendCpu;
    default: return -kStatusUnknownPolicy;
  }
}

// Roofline rule for whether a job of `elements` elements pays to offload: the attainable rate r =
// min(work_per_element * element_rate, peak_rate), the device time t = work_per_element * elements
// / (r * 1e6), and the job is worth it when the fixed overhead is under 10% of overhead + t (same
// time unit as t). A negative element count is refused; fewer than 65,536 or more than 2^30
// elements, a negative overhead, or a non-positive work, peak or element rate answer false.
// Returns: true when offloading pays.
bool accel_worth_offloading(int64_t elements, double work_per_element, double peak_rate, double element_rate,
                            double overhead) {
  argument_checks::require_count("elements", elements);
  const double r = std::fmin(work_per_element * element_rate, peak_rate);
  if (elements < kMinElements || elements > kMaxElements) return false;
  if (overhead < 0 || work_per_element <= 0 || peak_rate <= 0 || element_rate <= 0 || r <= 0) return false;
  const double t = work_per_element * static_cast<double>(elements) / (r * 1000000.0);
  const double s = overhead + t;
  return s <= 0 || overhead / s < 0.1;
}

// Tells whether an Int is one of the three offload policies (0 auto, 1 accel, 2 cpu).
// Returns: true for 0, 1 or 2.
bool accel_policy_known(int64_t policy) { return policy >= kPolicyAuto && policy <= kPolicyCpu; }

// Name of an offload policy code: 0 auto, 1 accel, 2 cpu.
// Returns: the name, or "unknown_policy" for any other code.
std::string accel_policy_name(int64_t policy) {
  static const char* const names[] = {"auto", "accel", "cpu"};
  return table_name(policy, 0, names, 3, "unknown_policy");
}

// Name of a backend code: 0 cpu, 1 metal, 2 cuda, 3 rocm, 4 none.
// Returns: the name, or "unknown_backend" for any other code.
std::string accel_backend_name(int64_t backend) {
  static const char* const names[] = {"cpu", "metal", "cuda", "rocm", "none"};
  return table_name(backend, 0, names, 5, "unknown_backend");
}

// Name of an accelerator status code (the family 340..346 shared by accel.contract, accel.device
// and accel.gemm_metal): 340 ok, 341 unknown_policy, 342 forced_backend_unavailable, 343
// non_finite_scalar, 344 empty_dimension, 345 no_accelerator_present, 346 shader_toolchain_absent.
// Returns: the name, or "unknown_status" for a code outside the family.
std::string accel_status_name(int64_t status) {
  static const char* const names[] = {
      "ok",                          // the backend was resolved, or the device product was computed and agrees
      "unknown_policy",              // the policy is none of 0 auto, 1 accel, 2 cpu
      "forced_backend_unavailable",  // policy 1 (accel) was forced but no device is present
      "non_finite_scalar",           // kept for a non-finite scalar argument; no call answers it
      "empty_dimension",             // m, n or k is below 1 or past 16,384, or a matrix holds fewer values than they
                                     // ask
      "no_accelerator_present",      // no accelerator device is present on this machine
      "shader_toolchain_absent"};    // kept for a missing shader toolchain; no call answers it
  return table_name(status, kStatusOk, names, 7, "unknown_status");
}

const Module& module() {
  static const Module m{"accel.contract",
                        {
                            fn("accel_resolve", &accel_resolve),
                            fn("accel_worth_offloading", &accel_worth_offloading),
                            fn("accel_policy_known", &accel_policy_known),
                            fn("accel_policy_name", &accel_policy_name),
                            fn("accel_backend_name", &accel_backend_name),
                            fn("accel_status_name", &accel_status_name),
                        }};
  return m;
}

}  // namespace vorn::lib::accel::contract
