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

DistinctSketch distinct_empty(int64_t precision, int64_t seed) {
  if (!precision_ok(precision)) return failed(kHllPrecision);
  if (!seed_ok(seed)) return failed(kSeedOutOfRange);
  return {std::vector<int64_t>(std::size_t{1} << precision, 0), precision, seed, 0, kOk, true};
}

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

DistinctSketch distinct_ingest(const std::vector<int64_t>& items, int64_t precision, int64_t seed) {
  return distinct_ingest_prefix(items, static_cast<int64_t>(items.size()), precision, seed);
}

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

std::vector<int64_t> distinct_snapshot(const DistinctSketch& sketch) {
  if (validity(sketch) != kOk) return {};
  std::vector<int64_t> out{kSnapshotTag, sketch.precision, sketch.seed, sketch.items};
  out.insert(out.end(), sketch.registers.begin(), sketch.registers.end());
  return out;
}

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

DistinctSketch distinct_merge_snapshots(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  return distinct_merge(distinct_from_snapshot(a), distinct_from_snapshot(b));
}

int64_t distinct_register_count(const DistinctSketch& sketch) {
  return sketch.valid ? static_cast<int64_t>(sketch.registers.size()) : 0;
}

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
