// Module discrete_event.contract: the status vocabulary, labels, stream ids,
// ceilings, size checks and tolerance rule of the discrete-event modules.
#include "library/discrete_event/contract.h"

#include <bit>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "numeric/agreement.h"

namespace vorn::lib::discrete_event::contract {

static_assert(kArrivalStream == 20600 && kServiceStream == 42252);
static_assert(de_heap_work(3050402) == 134217688 && de_heap_work(3050403) == -1);

// Name of a discrete-event status code: 400 "ok", 401 non_finite_input through 419
// estimate_does_not_exist; any code outside 400 .. 419 gives "unknown_status".
// Returns: the status name.
std::string de_status_name(int64_t code) {
  static const char* const names[] = {
      "ok",                                      // the run, trace or estimate was computed in full
      "non_finite_input",                        // a time, duration, rate or value is NaN or an infinity
      "empty_input",                             // the count of events, customers or values is 0 or below
      "count_exceeds_list_length",               // the count given is more than a list holds
      "dimension_above_ceiling",                 // past a ceiling: 2^20 events or observations, 2^18 customers, 2^16
                                                 // servers, 2^12 replications
      "work_budget_exceeded",                    // the heap work or the runs' work charge is past 2^27
      "event_time_before_clock",                 // an arrival time is negative or earlier than the one before it
      "capacity_out_of_range",                   // the server count is outside 1 .. 65,536
      "rate_out_of_range",                       // an arrival or service rate is not finite and positive (or servers
                                                 // times the rate overflows)
      "no_steady_state_utilisation_at_or_above_one",  // arrival rate / (servers * service rate) is at or above 1: the
                                                      // queue has no steady state
      "too_few_observations",                    // fewer than 4 batches (values / batch size) to judge the warm-up by
      "transient_never_settled_within_the_run",  // the warm-up cut found is the last allowed (or none), or deletes
                                                 // every customer: the run never settled
      "too_few_replications_for_an_interval",    // fewer than 2 replications: no interval can be formed
      "confidence_level_out_of_range",           // the confidence level is not strictly between 0 and 1
      "priority_out_of_range",                   // a priority is negative or past 2^20
      "seed_or_replication_negative",            // the seed or the replication index is negative
      "warmup_count_out_of_range",               // the warm-up (or truncation) count is negative or not below the count
                                                 // of values
      "negative_service_duration",               // a service duration is below 0
      "batch_size_out_of_range",                 // the batch size is outside 1 .. 65,536
      "estimate_does_not_exist"};                // the replication values give no finite mean or interval
  const uint64_t index = static_cast<uint64_t>(code) - 400u;
  return index < 20u ? names[index] : "unknown_status";
}

// Agreement allowance fma(|x|, (max(additions, 0) + 256) * 2^-52, abs_tol): an absolute tolerance
// plus a relative slack growing with the number of floating-point additions behind x; it may
// overflow to +inf.
// Returns: the allowance, or -1.0 when abs_tol is negative or x or abs_tol is not finite.
double de_scaled_tol_additions(double x, double abs_tol, int64_t additions) {
  return numeric::scaled_agreement(additions, x, x, abs_tol).allowance;
}

// Agreement allowance of a value with no counted additions: |x| * 256 * 2^-52 + abs_tol, as
// `discrete_event.contract.de_scaled_tol_additions` with additions 0.
// Returns: the allowance, or -1.0 when abs_tol is negative or x or abs_tol is not finite.
double de_scaled_tol(double x, double abs_tol) { return de_scaled_tol_additions(x, abs_tol, 0); }

// Whether x and y agree within the allowance of `discrete_event.contract.de_scaled_tol_additions`
// (x, abs_tol, additions): |x - y| <= allowance, with x, y, their difference and the allowance all
// finite.
// Returns: true when the values agree.
bool de_agrees(double x, double y, double abs_tol, int64_t additions) {
  return numeric::scaled_agreement(additions, x, y, abs_tol).verdict;
}

namespace {
bool finite_bits(double x) { return (std::bit_cast<uint64_t>(x) >> 52 & 0x7FFu) != 0x7FFu; }
}  // namespace

bool de_all_finite(std::span<const double> values, int64_t n) {
  if (n > 0 && static_cast<uint64_t>(n) > values.size()) return false;
  for (int64_t i = 0; i < n; ++i)
    if (!finite_bits(values[static_cast<std::size_t>(i)])) return false;
  return true;
}

bool de_nondecreasing(std::span<const double> values, int64_t n) {
  if (n > 0 && static_cast<uint64_t>(n) > values.size()) return false;
  for (int64_t i = 1; i < n; ++i)
    if (values[static_cast<std::size_t>(i - 1)] > values[static_cast<std::size_t>(i)]) return false;
  return true;
}

namespace {

// Whether a Float64 is finite, tested on its exponent bits (NaN and the infinities are not).
// Returns: true for a finite value.
bool de_finite(double x) { return finite_bits(x); }
// The value the discrete-event reports put in a Float64 field whose estimate is absent (its has_ or
// status field says so).
// Returns: 0.0.
double de_absent() { return 0.0; }
// Label of the order the event calendar pops events in.
// Returns: the text "time,priority,sequence/v1".
std::string de_event_order() { return std::string(kEventOrder); }
// Label of the random-number generator the discrete-event runs draw from.
// Returns: the text "philox4x64-10/v1".
std::string de_rng_version() { return std::string(kRngVersion); }
// Stream id of the interarrival draws: the seeded FNV-1a 64 hash of "discrete_event.interarrival"
// modulo 65,527, plus 8.
// Returns: 20600.
int64_t de_stream_arrival() { return stream_id(kArrivalStreamName); }
// Stream id of the service-time draws: the seeded FNV-1a 64 hash of "discrete_event.service" modulo
// 65,527, plus 8.
// Returns: 42252.
int64_t de_stream_service() { return stream_id(kServiceStreamName); }
// Refuses a negative event or value count of the library calls.
void require_n(int64_t n) { argument_checks::require_count("n", n); }

// Refuses a prefix count n past a list's length.
void require_prefix(const std::vector<double>& values, int64_t n) {
  require_n(n);
  if (static_cast<uint64_t>(n) > values.size()) {
    fail("n = " + num::format_int(n) + " is past the list's " + std::to_string(values.size()) + " values");
  }
}

// Levels of a binary heap of n events: the number of binary digits of n (0 for n = 0; a negative n
// is refused).
// Returns: the level count.
int64_t heap_levels(int64_t n) {
  require_n(n);
  return de_heap_levels(n);
}
// Whether a * b <= cap, tested without forming the product (so without overflow); any negative
// argument answers false.
// Returns: true when the product fits.
bool product_fits(int64_t a, int64_t b, int64_t cap) { return de_product_fits(a, b, cap); }
// Whether a * b * c <= cap, tested without overflow; any negative argument answers false and any
// zero factor true.
// Returns: true when the product fits.
bool product3_fits(int64_t a, int64_t b, int64_t c, int64_t cap) { return de_product3_fits(a, b, c, cap); }
// Whether the heap work of n events (`discrete_event.contract.de_heap_work`) stays within the 2^27
// work budget; a negative n is refused.
// Returns: true when n events fit.
bool heap_work_fits(int64_t n) {
  require_n(n);
  return de_heap_work_fits(n);
}
// Heap work measure of n events, 2 n times the heap levels of n (n = 3,050,402 is the largest
// within the 2^27 budget).
// A negative n is refused.
// Returns: the work, or -1 for an n past the budget.
int64_t heap_work(int64_t n) {
  require_n(n);
  return de_heap_work(n);
}
// The discrete-event size ceilings in their fixed order: events per calendar call (2^20, also the
// largest priority), customers per run (2^18), servers (2^16), replications (2^12), then 2^20, 2^16
// and 2^20, and the work budget (2^27).
// Returns: the eight ceilings, in that order.
std::vector<int64_t> de_ceilings() { return {kCeilings.begin(), kCeilings.end()}; }
// Whether values[0 .. n-1] are all finite. A negative n, or one past the list's length, is refused;
// n = 0 answers true.
// Returns: true when every checked value is finite.
bool all_finite(const std::vector<double>& values, int64_t n) {
  require_prefix(values, n);
  return de_all_finite(values, n);
}
// Whether values[0 .. n-1] never decrease (no value[i-1] > value[i]; a NaN never counts as a
// decrease). A negative n, or one past the list's length, is refused; n of 0 or 1 answers true.
// Returns: true when the prefix is non-decreasing.
bool nondecreasing(const std::vector<double>& values, int64_t n) {
  require_prefix(values, n);
  return de_nondecreasing(values, n);
}

}  // namespace

const Module& module() {
  static const Module m{"discrete_event.contract",
                        {
                            fn("de_status_name", &de_status_name),
                            fn("de_finite", &de_finite),
                            fn("de_absent", &de_absent),
                            fn("de_scaled_tol", &de_scaled_tol),
                            fn("de_scaled_tol_additions", &de_scaled_tol_additions),
                            fn("de_event_order", &de_event_order),
                            fn("de_rng_version", &de_rng_version),
                            fn("de_stream_arrival", &de_stream_arrival),
                            fn("de_stream_service", &de_stream_service),
                            fn("de_heap_levels", &heap_levels),
                            fn("de_product_fits", &product_fits),
                            fn("de_product3_fits", &product3_fits),
                            fn("de_heap_work_fits", &heap_work_fits),
                            fn("de_heap_work", &heap_work),
                            fn("de_ceilings", &de_ceilings),
                            fn("de_all_finite", &all_finite),
                            fn("de_nondecreasing", &nondecreasing),
                            fn("de_agrees", &de_agrees),
                        }};
  return m;
}

}  // namespace vorn::lib::discrete_event::contract
