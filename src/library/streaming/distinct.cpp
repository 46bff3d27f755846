// Module streaming.distinct: a keyed HyperLogLog distinct-count sketch held
// by the caller as a record or a snapshot list.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "library/sketch.h"
#include "library/streaming/contract.h"

namespace vorn::lib::streaming::distinct {

using namespace streaming::contract;

struct DistinctSketch {
  std::vector<int64_t> registers;
  int64_t precision = 0;
  int64_t seed = 0;
  int64_t items = 0;
  int64_t status = 0;
  bool valid = false;
};
VORN_RECORD(DistinctSketch, registers, precision, seed, items, status, valid)

struct DistinctEstimate {
  double estimate = 0.0;
  bool ok = false;
  double relative_error = 0.0;
  int64_t register_count = 0;
  int64_t items = 0;
  int64_t status = 0;
};
VORN_RECORD(DistinctEstimate, estimate, ok, relative_error, register_count, items, status)

namespace {

constexpr int64_t kSnapshotTag = 1145656148;

DistinctSketch failed(int64_t status) {
  DistinctSketch s;
  s.status = status;
  return s;
}

bool precision_ok(int64_t p) { return p >= 4 && p <= 16; }

int64_t validity(const DistinctSketch& s) {
  if (!s.valid) return kSketchNotValid;
  if (!precision_ok(s.precision)) return kHllPrecision;
  if (!seed_ok(s.seed)) return kSeedOutOfRange;
  if (s.registers.size() != (std::size_t{1} << s.precision)) return kShapeInconsistent;
  if (!items_ok(s.items)) return kItemCeiling;
  int64_t nonzero = 0;
  for (int64_t r : s.registers) {
    if (r < 0 || r > 32 - s.precision) return kShapeInconsistent;
    if (r != 0) ++nonzero;
  }
  if ((s.items == 0 && nonzero > 0) || (s.items > 0 && nonzero == 0) || nonzero > s.items) return kShapeInconsistent;
  return kOk;
}

// Registers of a valid sketch raised by one item.
void add_item(std::vector<int64_t>& registers, int64_t precision, int64_t seed, int64_t item) {
  sketch::HyperLogLog hll{std::move(registers), int64_t{1} << precision, precision};
  sketch::hll_add(hll, key_hash31(seed, 0, item));
  registers = std::move(hll.registers);
}

}  // namespace

// Starts an empty HyperLogLog distinct-count sketch of precision p (2^p registers, p from 4 to 16)
// keyed by seed (0 to 2^53); the seed fixes the item hashing, so only sketches of equal precision
// and seed merge.
// Returns: {registers: 2^p zeros, precision, seed, items 0, status 360 (ok), valid true}; for a
// precision outside 4..16 valid false with status 364, for a seed outside 0..2^53 status 368;
// codes: see the family's status table.
DistinctSketch distinct_empty(int64_t precision, int64_t seed) {
  if (!precision_ok(precision)) return failed(kHllPrecision);
  if (!seed_ok(seed)) return failed(kSeedOutOfRange);
  return {std::vector<int64_t>(std::size_t{1} << precision, 0), precision, seed, 0, kOk, true};
}

// Adds one item to a HyperLogLog distinct-count sketch: the item's keyed 31-bit hash
// (`streaming.contract.stm_key_hash31` with the sketch's seed, dimension 0) picks a register by its
// top p bits and raises it to the rank of the rest. The sketch is checked first (valid flag,
// precision 4..16, seed, 2^p registers each 0..32 - p, item count consistent with the nonzero
// registers); a sketch that fails, or one already holding 2^24 items, is refused.
// Returns: the updated sketch {registers, precision, seed, items (now one more), status 360 (ok),
// valid true}; on refusal an empty record with valid false and the failing status (e.g. 373 sketch
// not valid, 379 item ceiling); codes: see the family's status table.
DistinctSketch distinct_add(const DistinctSketch& sketch, int64_t item) {
  if (const int64_t st = validity(sketch); st != kOk) return failed(st);
  if (static_cast<uint64_t>(sketch.items) + 1 > kMaxItems) return failed(kItemCeiling);
  DistinctSketch out = sketch;
  add_item(out.registers, out.precision, out.seed, item);
  out.items += 1;
  out.status = kOk;
  out.valid = true;
  return out;
}

// Builds a HyperLogLog distinct-count sketch of precision p (4..16) and seed from the first count
// items of the list only. A count below 0 or past the list's length is refused (status 363).
// Returns: the sketch {registers, precision, seed, items = count, status 360 (ok), valid true}; on
// refusal valid false with the status (363 count outside input, 364, 368, 379); codes: see the
// family's status table.
DistinctSketch distinct_ingest_prefix(const std::vector<int64_t>& items, int64_t count, int64_t precision,
                                      int64_t seed) {
  if (!precision_ok(precision)) return failed(kHllPrecision);
  if (!seed_ok(seed)) return failed(kSeedOutOfRange);
  if (count < 0 || static_cast<uint64_t>(count) > items.size()) return failed(kCountOutsideInput);
  if (!items_ok(count)) return failed(kItemCeiling);
  DistinctSketch out = distinct_empty(precision, seed);
  for (int64_t i = 0; i < count; ++i) add_item(out.registers, precision, seed, items[static_cast<std::size_t>(i)]);
  out.items = count;
  return out;
}

// Builds a HyperLogLog distinct-count sketch of precision p (4..16) and seed from a whole list of
// integer items, as if each were added in turn with `streaming.distinct.distinct_add`; at most 2^24
// items.
// Returns: the sketch {registers, precision, seed, items (the list length), status 360 (ok), valid
// true}; on refusal valid false with the status (364 precision, 368 seed, 379 too many items);
// codes: see the family's status table.
DistinctSketch distinct_ingest(const std::vector<int64_t>& items, int64_t precision, int64_t seed) {
  return distinct_ingest_prefix(items, static_cast<int64_t>(items.size()), precision, seed);
}

// Merges two HyperLogLog sketches by taking each register's maximum, giving the sketch of the union
// of their streams. Both must be valid and have the same precision and seed (otherwise status 372),
// and their item counts together must stay within 2^24.
// Returns: the merged sketch {registers, precision, seed, items = the sum of both counts, status
// 360 (ok), valid true}; on refusal valid false with the status; codes: see the family's status
// table.
DistinctSketch distinct_merge(const DistinctSketch& a, const DistinctSketch& b) {
  if (const int64_t st = validity(a); st != kOk) return failed(st);
  if (const int64_t st = validity(b); st != kOk) return failed(st);
  if (static_cast<uint64_t>(a.items) + static_cast<uint64_t>(b.items) > kMaxItems) return failed(kItemCeiling);
  if (a.precision != b.precision || a.seed != b.seed) return failed(kParametersDiffer);
  if (a.registers.size() != b.registers.size()) return failed(kShapeInconsistent);
  DistinctSketch out = a;
  for (std::size_t i = 0; i < out.registers.size(); ++i)
    if (b.registers[i] > out.registers[i]) out.registers[i] = b.registers[i];
  out.items = a.items + b.items;
  out.status = kOk;
  out.valid = true;
  return out;
}

// Estimates the number of distinct items a HyperLogLog sketch has seen: the harmonic-mean estimate
// alpha_m * m^2 / sum 2^-register, replaced by linear counting m * ln(m / zeros) while it is at
// most 2.5 m and some register is zero, then clamped to between 1 and the number of items added.
// Relative standard error about 1.04 / sqrt(m). A sketch with no items answers status 361.
// Returns: {estimate, ok, relative_error (1.04 / sqrt(m)), register_count m, items added, status
// 360 (ok)}; on failure estimate 0.0, ok false and the status (361 no observations, 373 invalid
// sketch, ...); codes: see the family's status table.
DistinctEstimate distinct_estimate(const DistinctSketch& sketch) {
  if (const int64_t st = validity(sketch); st != kOk) return {0.0, false, 0.0, 0, 0, st};
  const auto m = static_cast<int64_t>(sketch.registers.size());
  if (sketch.items < 1) return {0.0, false, 0.0, m, 0, kNoObservations};
  const auto md = static_cast<double>(m);
  const double alpha = m == 16 ? 0.673 : m == 32 ? 0.697 : m == 64 ? 0.709 : 0.7213 / (1.079 / md + 1.0);
  double sum = 0.0;
  int64_t zeros = 0;
  for (int64_t r : sketch.registers) {
    sum += std::ldexp(1.0, -static_cast<int>(r));
    if (r == 0) ++zeros;
  }
  const double raw = ((md * alpha) * md) / sum;
  const double e = (raw <= 2.5 * md && zeros > 0) ? md * std::log(md / static_cast<double>(zeros)) : raw;
  if (!std::isfinite(e) || !(e >= 0.0)) return {0.0, false, 0.0, m, sketch.items, kShapeInconsistent};
  const auto items = static_cast<double>(sketch.items);
  const double estimate = e > items ? items : std::max(e, 1.0);
  return {estimate, true, 1.04 / std::sqrt(md), m, sketch.items, kOk};
}

// Flattens a valid HyperLogLog sketch into one integer list for storage or transport, readable
// again by `streaming.distinct.distinct_from_snapshot`.
// Returns: [1145656148 (tag), precision, seed, items, then the 2^precision registers in order]; an
// empty list for a sketch that fails the validity check.
std::vector<int64_t> distinct_snapshot(const DistinctSketch& sketch) {
  if (validity(sketch) != kOk) return {};
  std::vector<int64_t> out{kSnapshotTag, sketch.precision, sketch.seed, sketch.items};
  out.insert(out.end(), sketch.registers.begin(), sketch.registers.end());
  return out;
}

// Rebuilds a HyperLogLog sketch from the flat list `streaming.distinct.distinct_snapshot` writes:
// [tag 1145656148, precision, seed, items, then the 2^precision registers]. The tag, length,
// precision, seed, item count and each register (0..32 - precision) are checked, and the registers
// must agree with the item count.
// Returns: the sketch {registers, precision, seed, items, status 360 (ok), valid true}; a malformed
// list answers valid false with status 371 (shape inconsistent), 364, 368 or 379; codes: see the
// family's status table.
DistinctSketch distinct_from_snapshot(const std::vector<int64_t>& snap) {
  if (snap.size() < 4 || snap[0] != kSnapshotTag) return failed(kShapeInconsistent);
  const int64_t p = snap[1];
  if (!precision_ok(p)) return failed(kHllPrecision);
  if (!seed_ok(snap[2])) return failed(kSeedOutOfRange);
  if (!items_ok(snap[3])) return failed(kItemCeiling);
  if (snap.size() != (std::size_t{1} << p) + 4) return failed(kShapeInconsistent);
  for (std::size_t i = 4; i < snap.size(); ++i)
    if (snap[i] < 0 || snap[i] > 32 - p) return failed(kShapeInconsistent);
  DistinctSketch out{std::vector<int64_t>(snap.begin() + 4, snap.end()), p, snap[2], snap[3], kOk, true};
  if (const int64_t st = validity(out); st != kOk) return failed(st);
  return out;
}

// Merges two HyperLogLog sketches given as snapshot lists: each is read as
// `streaming.distinct.distinct_from_snapshot` reads it, then they are merged register-wise as
// `streaming.distinct.distinct_merge` does.
// Returns: the merged sketch {registers, precision, seed, items, status 360 (ok), valid true};
// valid false with the first failing status when either snapshot is malformed or the parameters
// differ; codes: see the family's status table.
DistinctSketch distinct_merge_snapshots(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  return distinct_merge(distinct_from_snapshot(a), distinct_from_snapshot(b));
}

// The number of registers a HyperLogLog sketch holds (2^precision), read from its register list
// without further checks.
// Returns: the register list's length, or 0 when the sketch's valid flag is false.
int64_t distinct_register_count(const DistinctSketch& sketch) {
  return sketch.valid ? static_cast<int64_t>(sketch.registers.size()) : 0;
}

// Counts the registers of a HyperLogLog sketch that some item has raised above zero, after the full
// validity check.
// Returns: the number of nonzero registers (0 to 2^precision); -1 for a sketch that fails the
// check.
int64_t distinct_nonzero_registers(const DistinctSketch& sketch) {
  if (validity(sketch) != kOk) return -1;
  int64_t n = 0;
  for (int64_t r : sketch.registers) n += r != 0;
  return n;
}

const Module& module() {
  static const Module m{"streaming.distinct",
                        {
                            fn("distinct_empty", &distinct_empty),
                            fn("distinct_add", &distinct_add),
                            fn("distinct_ingest", &distinct_ingest),
                            fn("distinct_ingest_prefix", &distinct_ingest_prefix),
                            fn("distinct_merge", &distinct_merge),
                            fn("distinct_estimate", &distinct_estimate),
                            fn("distinct_snapshot", &distinct_snapshot),
                            fn("distinct_from_snapshot", &distinct_from_snapshot),
                            fn("distinct_merge_snapshots", &distinct_merge_snapshots),
                            fn("distinct_register_count", &distinct_register_count),
                            fn("distinct_nonzero_registers", &distinct_nonzero_registers),
                        }};
  return m;
}

}  // namespace vorn::lib::streaming::distinct
