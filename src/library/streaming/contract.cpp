// Module streaming.contract: version, status names, keyed draws, parameter
// checks and the error-bound claims of the streaming sketches.
#include "library/streaming/contract.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/philox.h"
#include "core/rtmath.h"

namespace vorn::lib::streaming::contract {

struct StmClaim {
  double bound = 0.0;
  bool ok = false;
  int64_t status = 0;
};
VORN_RECORD(StmClaim, bound, ok, status)

namespace {

constexpr const char* kStatusNames[] = {
    "ok",                                   // the sketch, estimate or verdict was computed in full
    "no_observations_so_no_answer_exists",  // the sketch or stream has seen no item: there is nothing to estimate
    "non_finite_input",                     // a value of the stream is NaN or an infinity
    "count_outside_input_length",           // the count is negative or more than the list holds
    "hll_precision_out_of_range",           // the HyperLogLog precision is outside 4 .. 16
    "sketch_width_out_of_range",            // the count-min width is outside 1 .. 16,384
    "sketch_depth_out_of_range",            // the count-min depth is outside 1 .. 16
    "quantile_capacity_out_of_range",       // the quantile capacity is odd or outside 4 .. 4,096
    "seed_out_of_range",                    // the seed is negative or past 2^53
    "work_budget_exceeded",                 // the items times the depth (or the keys) past the call's 2^27 work units
    "memory_budget_exceeded",               // kept for sketches past their memory; no call answers it
    "snapshot_shape_inconsistent",          // a HyperLogLog snapshot does not hold 2^precision registers, a register is
                                            // past 32 - precision, or its item count disagrees with its registers
    "sketch_parameters_differ_so_merge_is_undefined",  // the two sketches differ in precision, width, depth, capacity
                                                       // or seed
    "input_sketch_is_not_valid",            // the sketch passed in is marked invalid (it came from a refused call)
    "quantile_outside_unit_interval",       // the quantile asked for is NaN or outside [0, 1]
    "window_out_of_range",                  // the window is outside 1 .. 65,536 or longer than the stream
    "index_out_of_range",                   // kept for indexes out of range; no call answers it
    "parameter_out_of_range",               // the drift delta is negative or not finite, the threshold not finite and
                                            // positive, or the detector's state is inconsistent
    "sketch_levels_exceeded",               // the quantile sketch would need more than 40 levels
    "item_count_exceeds_ceiling",           // the sketch would hold more than 2^24 items
};

StmClaim claim(double bound) { return {bound, true, kOk}; }

}  // namespace

// The keyed draw behind every streaming sketch: word index & 3 of the Philox4x64-10 block keyed by
// (seed, 0x98756472835E9462) at counter (0, 9982 | dim << 16, index >> 2, 0), each argument taken
// as its 64-bit pattern. Fully deterministic: the same arguments always give the same word.
// Returns: the 64-bit word, as an unsigned integer.
uint64_t key_word(int64_t seed, int64_t dim, int64_t index) {
  return philox::philox4x64_10_word(static_cast<uint64_t>(seed), kScenarioWord, 0, 0, static_cast<uint64_t>(dim),
                                    kStreamId, static_cast<uint64_t>(index));
}

// The low 31 bits of the keyed Philox word `streaming.contract.stm_key_word` gives for (seed, dim,
// index): the hash the sketches place items with.
// Returns: a hash from 0 to 2^31 - 1.
int64_t key_hash31(int64_t seed, int64_t dim, int64_t index) {
  return static_cast<int64_t>(key_word(seed, dim, index) & 0x7fffffffULL);
}

// Maps a keyed draw onto a sketch column: ((h * 7 + 17) mod 1000003) mod width, where h is
// `streaming.contract.stm_key_hash31` of (seed, dim, index), in 64-bit arithmetic.
// Returns: the bucket, 0 to width - 1; -1 when width is outside 1..16384.
int64_t key_bucket(int64_t seed, int64_t dim, int64_t index, int64_t width) {
  if (width < 1 || width > kMaxWidth) return -1;
  const int64_t t = key_hash31(seed, dim, index) * 7 + 17;
  return (t % kBucketPrime) % width;
}

// A keyed fair coin shared by the streaming sketches: the lowest bit of the Philox4x64-10 word
// `streaming.contract.stm_key_word` gives for (seed, dim + 2^20, index). Deterministic in its
// arguments; no other random state is involved.
// Returns: true when that bit is 1.
bool coin(int64_t seed, int64_t dim, int64_t index) {
  const auto shifted = static_cast<int64_t>(static_cast<uint64_t>(dim) + kCoinOffset);
  return (key_word(seed, shifted, index) & 1) != 0;
}

// Decides whether count * unit fits a work budget, count * unit <= budget, without forming the
// product (so it cannot overflow); a zero count or unit always fits.
// Returns: true when the work fits; false for any negative argument.
bool work_fits(int64_t count, int64_t unit_cost, int64_t budget) {
  if (count < 0 || unit_cost < 0 || budget < 0) return false;
  if (count == 0 || unit_cost == 0) return true;
  return count <= budget / unit_cost;
}

// The integer base-2 logarithm, rounded down, used to size sketch levels.
// Returns: floor(log2 n); -1 for n <= 0.
int64_t log2_floor(int64_t n) {
  if (n <= 0) return -1;
  int64_t k = 0;
  while (n > 1) {
    n /= 2;
    ++k;
  }
  return k;
}

// The version of the streaming family and the constants its keyed draws depend on (generator,
// scenario key, stream number).
// Returns: the string "streaming/1.0.0 philox4x64-10 scenario=0x98756472835E9462 stream=9982".
std::string stm_version() { return "streaming/1.0.0 philox4x64-10 scenario=0x98756472835E9462 stream=9982"; }

// Names a status code of the streaming family (codes 360 to 379; 360 is success).
// Returns: the code's name, e.g. "ok" for 360 or "seed_out_of_range" for 368; "unknown_status"
// outside 360..379.
std::string stm_status_name(int64_t code) {
  if (code < kOk || code > kItemCeiling) return "unknown_status";
  return kStatusNames[code - kOk];
}

// Tests one number for finiteness, the check every streaming input passes through.
// Returns: true unless x is NaN or an infinity.
bool stm_finite(double x) { return std::isfinite(x); }

// The comparison tolerance the streaming checks allow: |magnitude| * 2^-46 plus absolute_floor (a
// negative floor counts as 0), computed with one fused multiply-add.
// Returns: the tolerance, in the units of magnitude.
double stm_tolerance(double magnitude, double absolute_floor) {
  return rt::fma(std::fabs(magnitude), kToleranceFactor, std::max(absolute_floor, 0.0));
}

// Checks a snapshot shape: true when rows and cols are each between 0 and 2^26, cells is at most
// 262,144 and rows * cols == cells exactly (a zero side fits only with zero cells); any negative
// argument answers false.
// Returns: true when the shape is consistent and within the ceilings.
bool stm_cells_fit(int64_t rows, int64_t cols, int64_t cells) {
  if (rows < 0 || cols < 0 || cells < 0) return false;
  if (rows > kSideCeiling || cols > kSideCeiling || cells > kCellCeiling) return false;
  if (rows == 0 || cols == 0) return cells == 0;
  return rows <= cells / cols && rows * cols == cells;
}

// Reinterprets a signed integer as its unsigned 64-bit bit pattern (so -1 becomes 2^64 - 1), as the
// streaming checks read seeds and counts.
// Returns: the same 64 bits as an unsigned integer.
uint64_t stm_u64_of(int64_t x) { return static_cast<uint64_t>(x); }
// The Philox stream number that all streaming draws are keyed with (it appears in the counter of
// `streaming.contract.stm_key_word`).
// Returns: 9982.
uint64_t stm_stream_id() { return kStreamId; }

// Builds the claim record that states no error bound, carrying the given status code, as the claim
// functions answer when their parameter is refused.
// Returns: {bound: 0.0, ok: false, status: the code passed in}; codes: see the family's status
// table.
StmClaim stm_no_claim(int64_t status) { return {0.0, false, status}; }

// The relative standard error claimed by a HyperLogLog sketch of precision p: 1.04 / sqrt(2^p), for
// p from 4 to 16.
// Returns: a claim {bound: the relative error, ok: true, status: 360 (ok)}; outside 4..16 {bound
// 0.0, ok false, status 364 (HLL precision out of range)}; codes: see the family's status table.
StmClaim stm_hll_relative_error(int64_t p) {
  if (p < 4 || p > 16) return stm_no_claim(kHllPrecision);
  return claim(1.04 / std::sqrt(std::ldexp(1.0, static_cast<int>(p))));
}

// The additive error factor claimed by a count-min sketch of width w: e * (1 + w / 1000003) / w
// (the extra term covers the prime-modulus bucket hash), for a width from 1 to 16,384.
// Returns: a claim {bound: the error as a fraction of the total weight, ok: true, status: 360
// (ok)}; outside 1..16384 {bound 0.0, ok false, status 365 (sketch width out of range)}; codes: see
// the family's status table.
StmClaim stm_cms_epsilon(int64_t w) {
  if (w < 1 || w > kMaxWidth) return stm_no_claim(kSketchWidth);
  const auto wd = static_cast<double>(w);
  return claim(((wd / 1000003.0 + 1.0) * 2.718281828459045) / wd);
}

// The failure probability claimed by a count-min sketch of depth d: e^-d, for a depth from 1 to 16.
// Returns: a claim {bound: e^-d, ok: true, status: 360 (ok)}; outside 1..16 {bound 0.0, ok false,
// status 366 (sketch depth out of range)}; codes: see the family's status table.
StmClaim stm_cms_delta(int64_t d) {
  if (d < 1 || d > kMaxDepth) return stm_no_claim(kSketchDepth);
  return claim(std::exp(-static_cast<double>(d)));
}

// The normalised rank error claimed by a KLL quantile sketch of capacity k: 8 / k, for an even k
// from 4 to 4096.
// Returns: a claim {bound: the rank error as a fraction of the total weight, ok: true, status: 360
// (ok)}; for an odd k or one outside 4..4096 {bound 0.0, ok false, status 367 (quantile capacity
// out of range)}; codes: see the family's status table.
StmClaim stm_kll_rank_error(int64_t k) {
  if (k % 2 != 0 || k < 4 || k > 4096) return stm_no_claim(kQuantileCapacity);
  return claim(8.0 / static_cast<double>(k));
}

// The register count of a HyperLogLog sketch of precision p: 2^p for p from 4 to 16.
// Returns: 2^p, or 0 when p is outside 4..16.
int64_t stm_hll_registers(int64_t p) { return p >= 4 && p <= 16 ? int64_t{1} << p : 0; }

const Module& module() {
  static const Module m{"streaming.contract",
                        {
                            fn("stm_version", &stm_version),
                            fn("stm_status_name", &stm_status_name),
                            fn("stm_finite", &stm_finite),
                            fn("stm_tolerance", &stm_tolerance),
                            fn("stm_work_fits", &work_fits),
                            fn("stm_seed_ok", &seed_ok),
                            fn("stm_items_ok", &items_ok),
                            fn("stm_cells_fit", &stm_cells_fit),
                            fn("stm_u64_of", &stm_u64_of),
                            fn("stm_key_word", &key_word),
                            fn("stm_key_hash31", &key_hash31),
                            fn("stm_key_bucket", &key_bucket),
                            fn("stm_stream_id", &stm_stream_id),
                            fn("stm_coin", &coin),
                            fn("stm_no_claim", &stm_no_claim),
                            fn("stm_hll_relative_error", &stm_hll_relative_error),
                            fn("stm_cms_epsilon", &stm_cms_epsilon),
                            fn("stm_cms_delta", &stm_cms_delta),
                            fn("stm_kll_rank_error", &stm_kll_rank_error),
                            fn("stm_hll_registers", &stm_hll_registers),
                            fn("stm_log2_floor", &log2_floor),
                        }};
  return m;
}

}  // namespace vorn::lib::streaming::contract
