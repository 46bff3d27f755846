// The vocabulary every discrete-event module shares: status codes and their
// names, the labels of the event order and of the generator, the two stream
// ids, the ceilings and the work budget, the heap-work measure, overflow-free
// product checks, the tolerance rule and two list predicates.
//
// What callers rely on:
// - Nothing here throws, allocates or forms a product before a division test
//   has shown that it fits; bad numbers give false, -1 or -1.0.
// - de_heap_levels(n): 0 for n < 1, else the number of binary digits of n.
//   de_heap_work(n) = 2 n levels(n), -1 for n < 0 or over kWorkBudget;
//   de_heap_work_fits(n) is de_heap_work(n) != -1.
// - de_scaled_tol_additions(x, tol, additions) = fma(|x|, (max(additions, 0)
//   + 256) 2^-52, tol), -1.0 when tol is negative (-0 counts as 0) or not
//   finite or x is not finite; it may overflow to +inf. de_agrees is the
//   verdict of numeric::scaled_agreement(additions, x, y, tol).
// - de_all_finite(values, n): false when n exceeds the list; true for n <= 0;
//   else whether values[0 .. n-1] are all finite. de_nondecreasing(values, n):
//   false when n exceeds the list; true for n < 2; else no values[i-1] >
//   values[i] (a NaN never counts as a decrease).
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/fnv.h"

namespace vorn::lib::discrete_event::contract {

// ---- status family -----------------------------------------------------------
namespace status {
inline constexpr int64_t ok = 400;
inline constexpr int64_t non_finite_input = 401;
inline constexpr int64_t empty_input = 402;
inline constexpr int64_t count_exceeds_list_length = 403;
inline constexpr int64_t dimension_above_ceiling = 404;
inline constexpr int64_t work_budget_exceeded = 405;
inline constexpr int64_t event_time_before_clock = 406;
inline constexpr int64_t capacity_out_of_range = 407;
inline constexpr int64_t rate_out_of_range = 408;
inline constexpr int64_t no_steady_state_utilisation_at_or_above_one = 409;
inline constexpr int64_t too_few_observations = 410;
inline constexpr int64_t transient_never_settled_within_the_run = 411;
inline constexpr int64_t too_few_replications_for_an_interval = 412;
inline constexpr int64_t confidence_level_out_of_range = 413;
inline constexpr int64_t priority_out_of_range = 414;
inline constexpr int64_t seed_or_replication_negative = 415;
inline constexpr int64_t warmup_count_out_of_range = 416;
inline constexpr int64_t negative_service_duration = 417;
inline constexpr int64_t batch_size_out_of_range = 418;
inline constexpr int64_t estimate_does_not_exist = 419;
}  // namespace status

// The name of a status code; "unknown_status" outside 400 .. 419.
std::string de_status_name(int64_t code);

// ---- labels and streams ------------------------------------------------------
inline constexpr std::string_view kEventOrder = "time,priority,sequence/v1";
inline constexpr std::string_view kRngVersion = "philox4x64-10/v1";
inline constexpr std::string_view kArrivalStreamName = "discrete_event.interarrival";
inline constexpr std::string_view kServiceStreamName = "discrete_event.service";

// (seeded FNV-1a 64 of the name with seed 0) mod 65,527 + 8.
constexpr int64_t stream_id(std::string_view name) {
  return static_cast<int64_t>(fnv::seeded_fnv1a64(name, 0) % 65527u) + 8;
}
inline constexpr int64_t kArrivalStream = stream_id(kArrivalStreamName);
inline constexpr int64_t kServiceStream = stream_id(kServiceStreamName);

// ---- ceilings ----------------------------------------------------------------
inline constexpr int64_t kMaxEvents = int64_t{1} << 20;     // per calendar call; also the largest priority
inline constexpr int64_t kMaxCustomers = int64_t{1} << 18;  // per queue or resource run
inline constexpr int64_t kMaxServers = int64_t{1} << 16;
inline constexpr int64_t kMaxReplications = int64_t{1} << 12;
inline constexpr int64_t kWorkBudget = int64_t{1} << 27;  // heap work and every run's work charge
inline constexpr std::array<int64_t, 8> kCeilings = {
    kMaxEvents, kMaxCustomers, kMaxServers, kMaxReplications, int64_t{1} << 20, int64_t{1} << 16, int64_t{1} << 20,
    kWorkBudget};

// ---- heap measures and product checks ----------------------------------------
constexpr int64_t de_heap_levels(int64_t n) {
  if (n < 1) return 0;
  if (n >= (int64_t{1} << 62)) return 63;
  int64_t levels = 0;
  for (int64_t p = 1; p <= n; p <<= 1) ++levels;
  return levels;
}

constexpr int64_t de_heap_work(int64_t n) {
  if (n < 0 || n >= (int64_t{1} << 62)) return -1;
  if (n == 0) return 0;
  const int64_t levels = de_heap_levels(n);
  if (2 * n > kWorkBudget / levels) return -1;
  return 2 * n * levels;
}

constexpr bool de_heap_work_fits(int64_t n) { return de_heap_work(n) != -1; }

// a * b <= cap without forming the product; false when any is negative.
constexpr bool de_product_fits(int64_t a, int64_t b, int64_t cap) {
  if (a < 0 || b < 0 || cap < 0) return false;
  if (a == 0 || b == 0) return true;
  return static_cast<uint64_t>(a) <= static_cast<uint64_t>(cap) / static_cast<uint64_t>(b);
}

constexpr bool de_product3_fits(int64_t a, int64_t b, int64_t c, int64_t cap) {
  if (a < 0 || b < 0 || c < 0 || cap < 0) return false;
  if (a == 0 || b == 0 || c == 0) return true;
  if (a > cap / b) return false;
  return a * b <= cap / c;
}

// ---- tolerance rule and list predicates --------------------------------------
double de_scaled_tol_additions(double x, double abs_tol, int64_t additions);
double de_scaled_tol(double x, double abs_tol);
bool de_agrees(double x, double y, double abs_tol, int64_t additions);

bool de_all_finite(std::span<const double> values, int64_t n);
bool de_nondecreasing(std::span<const double> values, int64_t n);

}  // namespace vorn::lib::discrete_event::contract
