// Module streaming.frequency: a keyed count-min sketch of 64-bit keys held
// by the caller as a record or a snapshot list, with point, batch and
// heavy-hitter queries and two row-collision diagnostics.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/numtext.h"
#include "library/streaming/contract.h"

namespace vorn::lib::streaming::frequency {

using namespace streaming::contract;
using IntList = std::vector<int64_t>;

struct FrequencySketch {
  IntList counters;
  int64_t width = 0;
  int64_t depth = 0;
  int64_t total = 0;
  int64_t seed = 0;
  int64_t status = 0;
  bool valid = false;
};
VORN_RECORD(FrequencySketch, counters, width, depth, total, seed, status, valid)

struct FrequencyEstimate {
  int64_t estimate = 0;
  bool ok = false;
  double epsilon = 0.0;
  double delta = 0.0;
  double error_bound = 0.0;
  int64_t total = 0;
  int64_t status = 0;
};
VORN_RECORD(FrequencyEstimate, estimate, ok, epsilon, delta, error_bound, total, status)

struct FrequencyList {
  IntList values;
  bool ok = false;
  int64_t count = 0;
  int64_t status = 0;
};
VORN_RECORD(FrequencyList, values, ok, count, status)

namespace {

constexpr int64_t kSnapshotMagic = 1179796817;
constexpr uint64_t kTotalCeiling = uint64_t{1} << 40;

FrequencySketch failed(int64_t status) {
  FrequencySketch s;
  s.status = status;
  return s;
}
FrequencyEstimate failed_estimate(int64_t status) { return {0, false, 0.0, 0.0, 0.0, 0, status}; }
FrequencyList failed_list(int64_t status) { return {{}, false, 0, status}; }

bool width_ok(int64_t w) { return w >= 1 && w <= kMaxWidth; }
bool depth_ok(int64_t d) { return d >= 1 && d <= kMaxDepth; }

int64_t parameter_check(int64_t width, int64_t depth, int64_t seed) {
  if (!width_ok(width)) return kSketchWidth;
  if (!depth_ok(depth)) return kSketchDepth;
  if (!seed_ok(seed)) return kSeedOutOfRange;
  return kOk;
}

int64_t query_check(const FrequencySketch& s) {
  if (!s.valid) return kSketchNotValid;
  if (const int64_t st = parameter_check(s.width, s.depth, s.seed); st != kOk) return st;
  if (s.counters.size() != static_cast<uint64_t>(s.width * s.depth)) return kShapeInconsistent;
  if (static_cast<uint64_t>(s.total) > kTotalCeiling) return kItemCeiling;
  return kOk;
}

int64_t sketch_check(const FrequencySketch& s) {
  if (const int64_t st = query_check(s); st != kOk) return st;
  for (int64_t c : s.counters)
    if (static_cast<uint64_t>(c) > static_cast<uint64_t>(s.total)) return kShapeInconsistent;
  return kOk;
}

bool keys_fit(std::size_t n, int64_t depth) { return work_fits(static_cast<int64_t>(n), depth, call_budget()); }

void add_key(IntList& counters, int64_t width, int64_t depth, int64_t seed, int64_t key, int64_t count) {
  for (int64_t r = 0; r < depth; ++r) {
    const int64_t col = key_bucket(seed, r, key, width);
    const auto cell = static_cast<std::size_t>(r * width + col);
    counters[cell] = static_cast<int64_t>(static_cast<uint64_t>(counters[cell]) + static_cast<uint64_t>(count));
  }
}

FrequencySketch fresh(int64_t width, int64_t depth, int64_t seed) {
  return {IntList(static_cast<std::size_t>(width * depth), 0), width, depth, 0, seed, kOk, true};
}

// A point query on a sketch that passed the query check.
FrequencyEstimate point_query(const FrequencySketch& s, int64_t key) {
  const auto wd = static_cast<double>(s.width);
  const double epsilon = ((wd / 1000003.0 + 1.0) * 2.718281828459045) / wd;
  const double delta = std::exp(-static_cast<double>(s.depth));
  int64_t estimate = 0;
  for (int64_t r = 0; r < s.depth; ++r) {
    const int64_t c = s.counters[static_cast<std::size_t>(r * s.width + key_bucket(s.seed, r, key, s.width))];
    if (static_cast<uint64_t>(c) > static_cast<uint64_t>(s.total)) return failed_estimate(kShapeInconsistent);
    if (r == 0 || c < estimate) estimate = c;
  }
  return {estimate, true, epsilon, delta, epsilon * static_cast<double>(s.total), s.total, kOk};
}

}  // namespace

// Starts an empty count-min sketch of depth rows by width columns (width 1..16384, depth 1..16)
// keyed by seed (0 to 2^53); only sketches with equal width, depth and seed merge.
// Returns: {counters: width * depth zeros, width, depth, total 0, seed, status 360 (ok), valid
// true}; a refused parameter answers valid false with status 365 (width), 366 (depth) or 368
// (seed); codes: see the family's status table.
FrequencySketch frequency_empty(int64_t width, int64_t depth, int64_t seed) {
  if (const int64_t st = parameter_check(width, depth, seed); st != kOk) return failed(st);
  return fresh(width, depth, seed);
}

// Adds count occurrences of one 64-bit key to a count-min sketch: in each row r the key's keyed
// bucket (`streaming.contract.stm_key_bucket` with the sketch's seed, dimension r) is raised by
// count. The sketch is checked first (valid flag, width 1..16384, depth 1..16, seed, width * depth
// counters, none above the total); a negative count is refused (377), and the total may not pass
// 2^40 (379).
// Returns: the updated sketch {counters (row-major, depth rows of width), width, depth, total
// (raised by count), seed, status 360 (ok), valid true}; on refusal an empty record with valid
// false and the status; codes: see the family's status table.
FrequencySketch frequency_add(const FrequencySketch& sketch, int64_t key, int64_t count) {
  if (const int64_t st = sketch_check(sketch); st != kOk) return failed(st);
  if (count < 0) return failed(kParameterOutOfRange);
  if (static_cast<uint64_t>(count) > kTotalCeiling ||
      static_cast<uint64_t>(sketch.total) > kTotalCeiling - static_cast<uint64_t>(count))
    return failed(kItemCeiling);
  FrequencySketch out = sketch;
  add_key(out.counters, out.width, out.depth, out.seed, key, count);
  out.total += count;
  out.status = kOk;
  out.valid = true;
  return out;
}

// Builds a count-min sketch from the first count keys of the list only, each counted once. A count
// below 0 or past the list's length is refused (status 363).
// Returns: the sketch {counters, width, depth, total = count, seed, status 360 (ok), valid true};
// on refusal valid false with the status; codes: see the family's status table.
FrequencySketch frequency_ingest_prefix(const IntList& keys, int64_t count, int64_t width, int64_t depth,
                                        int64_t seed) {
  if (const int64_t st = parameter_check(width, depth, seed); st != kOk) return failed(st);
  if (count < 0 || static_cast<uint64_t>(count) > keys.size()) return failed(kCountOutsideInput);
  if (!items_ok(count)) return failed(kItemCeiling);
  if (!work_fits(count, depth, call_budget())) return failed(kWorkBudget);
  FrequencySketch out = fresh(width, depth, seed);
  for (int64_t i = 0; i < count; ++i) add_key(out.counters, width, depth, seed, keys[static_cast<std::size_t>(i)], 1);
  out.total = count;
  return out;
}

// Builds a count-min sketch (width 1..16384, depth 1..16, seed 0..2^53) from a list of 64-bit keys,
// each counted once; at most 2^24 keys and within the call's work budget.
// Returns: the sketch {counters (row-major, depth rows of width), width, depth, total (the number
// of keys), seed, status 360 (ok), valid true}; on refusal valid false with the status; codes: see
// the family's status table.
FrequencySketch frequency_ingest(const IntList& keys, int64_t width, int64_t depth, int64_t seed) {
  return frequency_ingest_prefix(keys, static_cast<int64_t>(keys.size()), width, depth, seed);
}

// Builds a count-min sketch from parallel lists of keys and weights: key i is counted weights[i]
// times. The lists must have equal length (else 371), weights must be >= 0 (else 377) and sum to at
// most 2^40 (else 379).
// Returns: the sketch {counters, width, depth, total (the weight sum), seed, status 360 (ok), valid
// true}; on refusal valid false with the status; codes: see the family's status table.
FrequencySketch frequency_ingest_weighted(const IntList& keys, const IntList& weights, int64_t width, int64_t depth,
                                          int64_t seed) {
  if (const int64_t st = parameter_check(width, depth, seed); st != kOk) return failed(st);
  if (keys.size() != weights.size()) return failed(kShapeInconsistent);
  if (keys.size() > kMaxItems) return failed(kItemCeiling);
  if (!keys_fit(keys.size(), depth)) return failed(kWorkBudget);
  uint64_t sum = 0;
  for (int64_t w : weights) {
    if (w < 0) return failed(kParameterOutOfRange);
    if (static_cast<uint64_t>(w) > kTotalCeiling || sum > kTotalCeiling - static_cast<uint64_t>(w))
      return failed(kItemCeiling);
    sum += static_cast<uint64_t>(w);
  }
  FrequencySketch out = fresh(width, depth, seed);
  for (std::size_t i = 0; i < keys.size(); ++i) add_key(out.counters, width, depth, seed, keys[i], weights[i]);
  out.total = static_cast<int64_t>(sum);
  return out;
}

// Merges two count-min sketches by adding their counters cell by cell, giving the sketch of both
// streams together. Width, depth and seed must agree (else 372) and the totals together stay within
// 2^40.
// Returns: the merged sketch {counters, width, depth, total (the sum), seed, status 360 (ok), valid
// true}; on refusal valid false with the status; codes: see the family's status table.
FrequencySketch frequency_merge(const FrequencySketch& a, const FrequencySketch& b) {
  if (const int64_t st = sketch_check(a); st != kOk) return failed(st);
  if (const int64_t st = sketch_check(b); st != kOk) return failed(st);
  if (a.seed != b.seed || a.width != b.width || a.depth != b.depth) return failed(kParametersDiffer);
  if (static_cast<uint64_t>(a.total) > kTotalCeiling - static_cast<uint64_t>(b.total)) return failed(kItemCeiling);
  FrequencySketch out = a;
  for (std::size_t i = 0; i < out.counters.size(); ++i) out.counters[i] += b.counters[i];
  out.total = a.total + b.total;
  out.status = kOk;
  out.valid = true;
  return out;
}

// Estimates how often one key was added: the minimum, over the rows, of the key's counter. The
// estimate never undercounts, and exceeds the true count by more than epsilon * total with
// probability at most delta.
// Returns: {estimate, ok, epsilon (e * (1 + width / 1000003) / width), delta (e^-depth),
// error_bound (epsilon * total), total, status 360 (ok)}; on refusal estimate 0 with ok false and
// the status; codes: see the family's status table.
FrequencyEstimate frequency_query(const FrequencySketch& sketch, int64_t key) {
  if (const int64_t st = query_check(sketch); st != kOk) return failed_estimate(st);
  return point_query(sketch, key);
}

// Estimates the counts of several keys at once, each as `streaming.frequency.frequency_query` does
// (minimum over rows), within the call's work budget.
// Returns: {values: one estimate per key, in the order given, ok, count (number of keys), status
// 360 (ok)}; on refusal an empty list with ok false and the status; codes: see the family's status
// table.
FrequencyList frequency_query_many(const FrequencySketch& sketch, const IntList& keys) {
  if (const int64_t st = query_check(sketch); st != kOk) return failed_list(st);
  if (!keys_fit(keys.size(), sketch.depth)) return failed_list(kWorkBudget);
  FrequencyList out{{}, true, 0, kOk};
  out.values.reserve(keys.size());
  for (int64_t key : keys) {
    const FrequencyEstimate e = point_query(sketch, key);
    if (e.status != kOk) return failed_list(e.status);
    out.values.push_back(e.estimate);
  }
  out.count = static_cast<int64_t>(out.values.size());
  return out;
}

// Picks, from a caller-given list of candidate keys, those whose count-min estimate is at least phi
// times the sketch's total weight (phi from 0 to 1). Estimates never undercount, so every true
// heavy hitter among the candidates is kept, possibly with some false ones.
// Returns: {values: the qualifying candidates in candidate order, ok, count (how many), status 360
// (ok)}; on refusal an empty list with ok false and the status (377 for phi outside 0..1, 369 work
// budget); codes: see the family's status table.
FrequencyList frequency_heavy_hitters(const FrequencySketch& sketch, const IntList& candidates, double phi) {
  if (const int64_t st = query_check(sketch); st != kOk) return failed_list(st);
  if (phi < 0.0 || phi > 1.0) return failed_list(kParameterOutOfRange);
  if (!keys_fit(candidates.size(), sketch.depth)) return failed_list(kWorkBudget);
  const double threshold = phi * static_cast<double>(sketch.total);
  FrequencyList out{{}, true, 0, kOk};
  for (int64_t key : candidates) {
    const FrequencyEstimate e = point_query(sketch, key);
    if (e.status != kOk) return failed_list(e.status);
    if (static_cast<double>(e.estimate) >= threshold) out.values.push_back(key);
  }
  out.count = static_cast<int64_t>(out.values.size());
  return out;
}

// Reads one counter of a count-min sketch at a 0-based row (0..depth - 1) and column (0..width -
// 1), after checking the sketch's shape.
// Returns: the counter's value; -1 for an invalid sketch, a row or column out of range, or a
// counter above the sketch's total.
int64_t frequency_cell(const FrequencySketch& sketch, int64_t row, int64_t column) {
  if (query_check(sketch) != kOk) return -1;
  if (static_cast<uint64_t>(column) >= static_cast<uint64_t>(sketch.width) ||
      static_cast<uint64_t>(row) >= static_cast<uint64_t>(sketch.depth))
    return -1;
  const int64_t c = sketch.counters[static_cast<std::size_t>(row * sketch.width + column)];
  if (static_cast<uint64_t>(c) > static_cast<uint64_t>(sketch.total)) return -1;
  return c;
}

// Flattens a valid count-min sketch into one integer list for storage or transport, readable again
// by `streaming.frequency.frequency_from_snapshot`.
// Returns: [1179796817 (tag), width, depth, seed, total, then the width * depth counters row by
// row]; an empty list for a sketch that fails the check.
IntList frequency_snapshot(const FrequencySketch& sketch) {
  if (sketch_check(sketch) != kOk) return {};
  IntList out{kSnapshotMagic, sketch.width, sketch.depth, sketch.seed, sketch.total};
  out.insert(out.end(), sketch.counters.begin(), sketch.counters.end());
  return out;
}

// Rebuilds a count-min sketch from the flat list `streaming.frequency.frequency_snapshot` writes:
// [tag 1179796817, width, depth, seed, total, then the width * depth counters row by row]. Tag,
// length, parameters, a total within 2^40 and each counter (0..total) are checked.
// Returns: the sketch {counters, width, depth, total, seed, status 360 (ok), valid true}; a
// malformed list answers valid false with status 371 (shape inconsistent) or the failing
// parameter's code; codes: see the family's status table.
FrequencySketch frequency_from_snapshot(const IntList& snap) {
  if (snap.size() < 5 || snap[0] != kSnapshotMagic) return failed(kShapeInconsistent);
  const int64_t width = snap[1], depth = snap[2], seed = snap[3], total = snap[4];
  if (const int64_t st = parameter_check(width, depth, seed); st != kOk) return failed(st);
  if (static_cast<uint64_t>(total) > kTotalCeiling) return failed(kItemCeiling);
  if (snap.size() != static_cast<uint64_t>(width * depth) + 5) return failed(kShapeInconsistent);
  for (std::size_t i = 5; i < snap.size(); ++i)
    if (snap[i] < 0 || snap[i] > total) return failed(kShapeInconsistent);
  FrequencySketch out{IntList(snap.begin() + 5, snap.end()), width, depth, total, seed, kOk, true};
  if (const int64_t st = sketch_check(out); st != kOk) return failed(st);
  return out;
}

// Merges two count-min sketches given as snapshot lists: each is read as
// `streaming.frequency.frequency_from_snapshot` reads it, then added cell by cell as
// `streaming.frequency.frequency_merge` does.
// Returns: the merged sketch {counters, width, depth, total, seed, status 360 (ok), valid true};
// valid false with the first failing status when a snapshot is malformed or the parameters differ;
// codes: see the family's status table.
FrequencySketch frequency_merge_snapshots(const IntList& a, const IntList& b) {
  return frequency_merge(frequency_from_snapshot(a), frequency_from_snapshot(b));
}

// Suggests a count-min depth for a width and an expected number of distinct keys: floor(ln 2 *
// width / expected_items), kept between 1 and 16 (below 2 answers 1). A width outside 1..16384 and
// an expected_items below 1 are refused (the generic failure).
// Returns: the suggested depth, 1 to 16.
int64_t frequency_suggested_depth(int64_t width, int64_t expected_items) {
  if (!width_ok(width)) fail("width = " + num::format_int(width) + " is outside 1..16384");
  if (expected_items < 1) fail("expected_items = " + num::format_int(expected_items) + " must be at least 1");
  const double k = (static_cast<double>(width) / static_cast<double>(expected_items)) * 0.6931471805599453;
  if (k < 2.0) return 1;
  return k >= 16.0 ? 16 : static_cast<int64_t>(k);
}

// Diagnostic of the old unkeyed row hash: counts the keys whose column, ((key * (1000003 r + 7) +
// 17) mod 1000003) mod width in wrapping 64-bit arithmetic, is the same in every row r of a
// depth-row sketch (such keys gain nothing from extra rows). depth must be 2..16 and width
// 1..16384.
// Returns: the number of keys (duplicates counted each time) landing in one column in all rows; 0
// for no keys; -1 for a refused width or depth or past the work budget.
int64_t frequency_frozen_row_collisions(const IntList& keys, int64_t width, int64_t depth) {
  if (!width_ok(width) || depth < 2 || depth > kMaxDepth || !keys_fit(keys.size(), depth)) return -1;
  auto column = [width](int64_t key, int64_t row) {
    const uint64_t mult = static_cast<uint64_t>(kBucketPrime) * static_cast<uint64_t>(row) + 7;
    const uint64_t p = static_cast<uint64_t>(key) * mult + 17;
    const uint64_t x = static_cast<int64_t>(p) >= 0 ? p : uint64_t{0} - p;
    int64_t h = static_cast<int64_t>(x) % kBucketPrime;
    if (h < 0) h += kBucketPrime;
    return h % width;
  };
  int64_t n = 0;
  for (int64_t key : keys) {
    const int64_t first = column(key, 0);
    bool same = true;
    for (int64_t r = 1; r < depth && same; ++r) same = column(key, r) == first;
    n += same;
  }
  return n;
}

// Diagnostic of the keyed row hash: counts the keys whose keyed bucket
// (`streaming.contract.stm_key_bucket` with seed, dimension r) is the same in every row r of a
// depth-row sketch. depth must be 2..16, width 1..16384, seed 0..2^53.
// Returns: the number of keys (duplicates counted each time) landing in one column in all rows; 0
// for no keys; -1 for a refused parameter or past the work budget.
int64_t frequency_keyed_row_collisions(const IntList& keys, int64_t width, int64_t depth, int64_t seed) {
  if (!seed_ok(seed) || !width_ok(width) || depth < 2 || depth > kMaxDepth) return -1;
  if (keys.empty()) return 0;
  if (!keys_fit(keys.size(), depth)) return -1;
  int64_t n = 0;
  for (int64_t key : keys) {
    const int64_t first = key_bucket(seed, 0, key, width);
    bool same = true;
    for (int64_t r = 1; r < depth && same; ++r) same = key_bucket(seed, r, key, width) == first;
    n += same;
  }
  return n;
}

const Module& module() {
  static const Module m{"streaming.frequency",
                        {
                            fn("frequency_empty", &frequency_empty),
                            fn("frequency_add", &frequency_add),
                            fn("frequency_ingest", &frequency_ingest),
                            fn("frequency_ingest_prefix", &frequency_ingest_prefix),
                            fn("frequency_ingest_weighted", &frequency_ingest_weighted),
                            fn("frequency_merge", &frequency_merge),
                            fn("frequency_query", &frequency_query),
                            fn("frequency_query_many", &frequency_query_many),
                            fn("frequency_heavy_hitters", &frequency_heavy_hitters),
                            fn("frequency_cell", &frequency_cell),
                            fn("frequency_snapshot", &frequency_snapshot),
                            fn("frequency_from_snapshot", &frequency_from_snapshot),
                            fn("frequency_merge_snapshots", &frequency_merge_snapshots),
                            fn("frequency_suggested_depth", &frequency_suggested_depth),
                            fn("frequency_frozen_row_collisions", &frequency_frozen_row_collisions),
                            fn("frequency_keyed_row_collisions", &frequency_keyed_row_collisions),
                        }};
  return m;
}

}  // namespace vorn::lib::streaming::frequency
