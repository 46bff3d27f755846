// Module streaming.quantiles: a mergeable KLL-style quantile sketch held by
// the caller. Level h keeps items of weight 2^h; a level holding capacity
// or more items is sorted and every second item promoted, the even or odd
// positions chosen by the keyed coin (seed, level, that level's compaction
// count).
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "numeric/sort.h"
#include "library/streaming/contract.h"

namespace vorn::lib::streaming::quantiles {

using namespace streaming::contract;
using IntList = std::vector<int64_t>;
using FloatList = std::vector<double>;

struct QuantileSketch {
  FloatList items;
  IntList level_sizes;
  IntList compactions;
  int64_t capacity = 0;
  int64_t total_weight = 0;
  int64_t seed = 0;
  double min_value = 0.0;
  double max_value = 0.0;
  int64_t status = 0;
  bool valid = false;
};
VORN_RECORD(QuantileSketch, items, level_sizes, compactions, capacity, total_weight, seed, min_value, max_value,
            status, valid)

struct QuantileEstimate {
  double value = 0.0;
  bool ok = false;
  double rank_error = 0.0;
  double weight_error = 0.0;
  int64_t total_weight = 0;
  int64_t status = 0;
};
VORN_RECORD(QuantileEstimate, value, ok, rank_error, weight_error, total_weight, status)

struct QuantileProfile {
  FloatList values;
  IntList cumulative_weights;
  int64_t total_weight = 0;
  int64_t status = 0;
  bool ok = false;
};
VORN_RECORD(QuantileProfile, values, cumulative_weights, total_weight, status, ok)

struct QuantileSeries {
  FloatList values;
  std::vector<bool> answered;
  double rank_error = 0.0;
  int64_t total_weight = 0;
  int64_t status = 0;
  bool ok = false;
};
VORN_RECORD(QuantileSeries, values, answered, rank_error, total_weight, status, ok)

struct QuantileSnapshot {
  IntList ints;
  FloatList floats;
};
VORN_RECORD(QuantileSnapshot, ints, floats)

namespace {

constexpr int64_t kSnapshotMark = 1263291473;
constexpr int64_t kMaxLevels = 40;
constexpr uint64_t kMaxLevelSize = 4096;

using Levels = std::vector<FloatList>;

struct Table {
  FloatList values;
  IntList cumulative;
};

QuantileSketch failed(int64_t status) {
  QuantileSketch s;
  s.status = status;
  return s;
}

QuantileEstimate failed_estimate(int64_t status, int64_t n) { return {0.0, false, 0.0, 0.0, n, status}; }

bool capacity_ok(int64_t k) { return k % 2 == 0 && k >= 4 && k <= 4096; }

int64_t capacity_seed_check(int64_t capacity, int64_t seed) {
  if (!capacity_ok(capacity)) return kQuantileCapacity;
  if (!seed_ok(seed)) return kSeedOutOfRange;
  return kOk;
}

int64_t check_quantile_shape(const QuantileSketch& s) {
  if (!s.valid) return kSketchNotValid;
  if (const int64_t st = capacity_seed_check(s.capacity, s.seed); st != kOk) return st;
  const auto levels = static_cast<int64_t>(s.level_sizes.size());
  if (levels < 1 || levels > kMaxLevels) return kLevelsExceeded;
  if (s.compactions.size() != s.level_sizes.size()) return kShapeInconsistent;
  if (!items_ok(s.total_weight)) return kItemCeiling;
  uint64_t count = 0, weight = 0;
  for (int64_t h = 0; h < levels; ++h) {
    const auto size = static_cast<uint64_t>(s.level_sizes[static_cast<std::size_t>(h)]);
    if (size > kMaxLevelSize || s.compactions[static_cast<std::size_t>(h)] < 0) return kShapeInconsistent;
    count += size;
    weight += size << h;
  }
  if (count != s.items.size() || weight != static_cast<uint64_t>(s.total_weight)) return kShapeInconsistent;
  return kOk;
}

int64_t check_quantile_sketch(const QuantileSketch& s) {
  if (const int64_t st = check_quantile_shape(s); st != kOk) return st;
  if (!std::isfinite(s.min_value) || !std::isfinite(s.max_value)) return kNonFiniteInput;
  if (s.total_weight > 0 && s.min_value > s.max_value) return kShapeInconsistent;
  for (double x : s.items)
    if (!std::isfinite(x)) return kNonFiniteInput;
  return kOk;
}

// Levels of a sketch that passed the structural check.
Levels split_levels(const QuantileSketch& s) {
  Levels levels(s.level_sizes.size());
  std::size_t at = 0;
  for (std::size_t h = 0; h < levels.size(); ++h) {
    const auto size = static_cast<std::size_t>(s.level_sizes[h]);
    levels[h].assign(s.items.begin() + static_cast<std::ptrdiff_t>(at),
                     s.items.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return levels;
}

bool compact_levels(Levels& levels, IntList& compactions, int64_t k, int64_t seed) {
  for (std::size_t h = 0; h < levels.size(); ++h) {
    if (levels[h].size() < static_cast<std::size_t>(k)) continue;
    if (h >= static_cast<std::size_t>(kMaxLevels - 1)) return false;
    if (h + 1 == levels.size()) {
      levels.emplace_back();
      compactions.push_back(0);
    }
    const FloatList sorted = numeric::mergesort(levels[h]);
    const std::size_t s = sorted.size();
    const std::size_t m = s & ~std::size_t{1};
    const std::size_t start = coin(seed, static_cast<int64_t>(h), compactions[h]) ? 1 : 0;
    FloatList& up = levels[h + 1];
    for (std::size_t i = start; i < m; i += 2) up.push_back(sorted[i]);
    levels[h].assign(sorted.begin() + static_cast<std::ptrdiff_t>(m), sorted.end());
    compactions[h] += 1;
  }
  return true;
}

QuantileSketch assemble(const Levels& levels, const IntList& compactions, double min_value, double max_value,
                        int64_t capacity, int64_t total_weight, int64_t seed) {
  QuantileSketch s;
  for (const FloatList& level : levels) {
    s.items.insert(s.items.end(), level.begin(), level.end());
    s.level_sizes.push_back(static_cast<int64_t>(level.size()));
  }
  s.compactions = compactions;
  s.capacity = capacity;
  s.total_weight = total_weight;
  s.seed = seed;
  s.min_value = min_value;
  s.max_value = max_value;
  s.status = kOk;
  s.valid = true;
  return s;
}

// The cumulative table of a checked sketch holding at least one value.
Table cumulative_table(const QuantileSketch& s) {
  Levels levels = split_levels(s);
  for (FloatList& level : levels) level = numeric::mergesort(level);
  std::vector<std::size_t> read(levels.size(), 0);
  Table t;
  int64_t running = 0;
  for (;;) {
    std::size_t best = levels.size();
    for (std::size_t h = 0; h < levels.size(); ++h) {
      if (read[h] >= levels[h].size()) continue;
      if (best == levels.size() || levels[h][read[h]] < levels[best][read[best]]) best = h;
    }
    if (best == levels.size()) break;
    const double item = levels[best][read[best]++];
    running += int64_t{1} << best;
    if (t.values.empty() || item != t.values.back()) {
      t.values.push_back(item);
      t.cumulative.push_back(running);
    } else {
      t.cumulative.back() = running;
    }
  }
  return t;
}

double lookup_quantile(const Table& t, double q, int64_t n) {
  const double p = q * static_cast<double>(n);
  auto target = static_cast<int64_t>(p);
  if (std::isfinite(p) && (p - static_cast<double>(target)) > std::fabs(p) * kToleranceFactor) ++target;
  if (target < 1) target = 1;
  if (target > n) target = n;
  std::size_t lo = 0, hi = t.cumulative.size() - 1;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (t.cumulative[mid] >= target)
      hi = mid;
    else
      lo = mid + 1;
  }
  return t.values[lo];
}

double rank_error_of(const QuantileSketch& s) { return 8.0 / static_cast<double>(s.capacity); }

QuantileEstimate answer(const QuantileSketch& s, double value) {
  const double e = rank_error_of(s);
  return {value, true, e, e * static_cast<double>(s.total_weight), s.total_weight, kOk};
}

}  // namespace

// Starts an empty KLL-style quantile sketch with level capacity k (even, 4 to 4096) keyed by seed
// (0 to 2^53, which drives the compaction coin); only sketches of equal capacity and seed merge.
// Returns: {items [], level_sizes [0], compactions [0], capacity, total_weight 0, seed, min_value
// 0, max_value 0, status 360 (ok), valid true}; a refused capacity answers valid false with status
// 367, a refused seed 368; codes: see the family's status table.
QuantileSketch quantile_empty(int64_t capacity, int64_t seed) {
  if (const int64_t st = capacity_seed_check(capacity, seed); st != kOk) return failed(st);
  return assemble(Levels(1), IntList{0}, 0.0, 0.0, capacity, 0, seed);
}

// Adds one finite value to a KLL-style quantile sketch: it joins level 0, and any level holding
// capacity or more items is sorted and every second item promoted to the next level (weight
// doubled), the even or odd positions chosen by the keyed coin `streaming.contract.stm_coin` (seed,
// level, that level's compaction count). The sketch is checked first; at most 2^24 values and 40
// levels.
// Returns: the updated sketch {items (all levels' items, level 0 first), level_sizes, compactions
// (per level), capacity, total_weight (values added), seed, min_value, max_value (exact), status
// 360 (ok), valid true}; on refusal an empty record with valid false and the status; codes: see the
// family's status table.
QuantileSketch quantile_add(const QuantileSketch& sketch, double x) {
  if (const int64_t st = check_quantile_sketch(sketch); st != kOk) return failed(st);
  if (!std::isfinite(x)) return failed(kNonFiniteInput);
  if (sketch.total_weight >= static_cast<int64_t>(kMaxItems)) return failed(kItemCeiling);
  Levels levels = split_levels(sketch);
  IntList compactions = sketch.compactions;
  levels[0].push_back(x);
  if (!compact_levels(levels, compactions, sketch.capacity, sketch.seed)) return failed(kLevelsExceeded);
  double lo = sketch.min_value, hi = sketch.max_value;
  if (sketch.total_weight == 0) {
    lo = hi = x;
  } else {
    if (x < lo) lo = x;
    if (x > hi) hi = x;
  }
  return assemble(levels, compactions, lo, hi, sketch.capacity, sketch.total_weight + 1, sketch.seed);
}

// Builds a KLL-style quantile sketch from the first count values of the list only. A count below 0
// or past the list's length is refused (363), as is a non-finite value among them (362).
// Returns: the sketch {items, level_sizes, compactions, capacity, total_weight = count, seed,
// min_value, max_value, status 360 (ok), valid true}; on refusal valid false with the status;
// codes: see the family's status table.
QuantileSketch quantile_ingest_prefix(const FloatList& values, int64_t count, int64_t capacity, int64_t seed) {
  if (const int64_t st = capacity_seed_check(capacity, seed); st != kOk) return failed(st);
  if (count < 0 || static_cast<uint64_t>(count) > values.size()) return failed(kCountOutsideInput);
  if (!items_ok(count)) return failed(kItemCeiling);
  if (!work_fits(count, log2_floor(capacity) + 1, call_budget())) return failed(kWorkBudget);
  const auto n = static_cast<std::size_t>(count);
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(values[i])) return failed(kNonFiniteInput);
  Levels levels(1);
  IntList compactions{0};
  double lo = 0.0, hi = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = values[i];
    if (i == 0) {
      lo = hi = x;
    } else {
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
    levels[0].push_back(x);
    if (levels[0].size() >= static_cast<std::size_t>(capacity) && !compact_levels(levels, compactions, capacity, seed))
      return failed(kLevelsExceeded);
  }
  return assemble(levels, compactions, lo, hi, capacity, count, seed);
}

// Builds a KLL-style quantile sketch (capacity even, 4..4096; seed 0..2^53) from a list of values,
// added in order as `streaming.quantiles.quantile_add` does; all values must be finite (else 362),
// at most 2^24 of them.
// Returns: the sketch {items, level_sizes, compactions, capacity, total_weight (the number of
// values), seed, min_value, max_value, status 360 (ok), valid true}; on refusal valid false with
// the status; codes: see the family's status table.
QuantileSketch quantile_ingest(const FloatList& values, int64_t capacity, int64_t seed) {
  return quantile_ingest_prefix(values, static_cast<int64_t>(values.size()), capacity, seed);
}

// Merges two quantile sketches level by level (each level's items joined, compaction counts the
// larger of the two) and compacts the result as adding does, giving a sketch of both streams.
// Capacity and seed must agree (else 372); weights together at most 2^24.
// Returns: the merged sketch {items, level_sizes, compactions, capacity, total_weight (the sum),
// seed, min_value, max_value (over both), status 360 (ok), valid true}; on refusal valid false with
// the status; codes: see the family's status table.
QuantileSketch quantile_merge(const QuantileSketch& a, const QuantileSketch& b) {
  if (const int64_t st = check_quantile_sketch(a); st != kOk) return failed(st);
  if (const int64_t st = check_quantile_sketch(b); st != kOk) return failed(st);
  if (a.capacity != b.capacity || a.seed != b.seed) return failed(kParametersDiffer);
  if (static_cast<uint64_t>(a.total_weight) + static_cast<uint64_t>(b.total_weight) > kMaxItems)
    return failed(kItemCeiling);
  Levels la = split_levels(a);
  const Levels lb = split_levels(b);
  IntList compactions = a.compactions;
  if (lb.size() > la.size()) {
    la.resize(lb.size());
    compactions.resize(lb.size(), 0);
  }
  for (std::size_t h = 0; h < lb.size(); ++h) {
    la[h].insert(la[h].end(), lb[h].begin(), lb[h].end());
    if (b.compactions[h] > compactions[h]) compactions[h] = b.compactions[h];
  }
  if (!compact_levels(la, compactions, a.capacity, a.seed)) return failed(kLevelsExceeded);
  double lo = 0.0, hi = 0.0;
  if (a.total_weight > 0 && b.total_weight > 0) {
    lo = a.min_value < b.min_value ? a.min_value : b.min_value;
    hi = b.max_value < a.max_value ? a.max_value : b.max_value;
  } else if (a.total_weight > 0) {
    lo = a.min_value;
    hi = a.max_value;
  } else if (b.total_weight > 0) {
    lo = b.min_value;
    hi = b.max_value;
  }
  return assemble(la, compactions, lo, hi, a.capacity, a.total_weight + b.total_weight, a.seed);
}

// The sketch's whole weighted distribution: its distinct stored values in ascending order, each
// with the cumulative weight (level h items weigh 2^h) of all stored values up to and including it.
// Returns: {values (ascending, distinct), cumulative_weights (parallel, the last equal to the
// total), total_weight, status 360 (ok), ok}; an empty sketch answers empty lists with status 361;
// codes: see the family's status table.
QuantileProfile quantile_profile(const QuantileSketch& sketch) {
  if (const int64_t st = check_quantile_sketch(sketch); st != kOk) return {{}, {}, 0, st, false};
  if (sketch.total_weight < 1) return {{}, {}, 0, kNoObservations, false};
  Table t = cumulative_table(sketch);
  return {std::move(t.values), std::move(t.cumulative), sketch.total_weight, kOk, true};
}

// Estimates the q-quantile of the values a quantile sketch has seen: the smallest stored value
// whose cumulative weight reaches ceil(q * n) of the total weight n; q = 0 and q = 1 answer the
// exact minimum and maximum. The answer's rank is within about 8 / capacity of q (a claimed, not
// guaranteed, bound).
// Returns: {value, ok, rank_error (8 / capacity), weight_error (rank_error * n), total_weight n,
// status 360 (ok)}; q outside 0..1 or non-finite answers status 374, an empty sketch 361; codes:
// see the family's status table.
QuantileEstimate quantile_at(const QuantileSketch& sketch, double q) {
  if (const int64_t st = check_quantile_sketch(sketch); st != kOk) return failed_estimate(st, 0);
  const int64_t n = sketch.total_weight;
  if (q < 0.0 || !std::isfinite(q) || q > 1.0) return failed_estimate(kQuantileOutsideUnit, n);
  if (n == 0) return failed_estimate(kNoObservations, 0);
  if (q == 0.0) return answer(sketch, sketch.min_value);
  if (q == 1.0) return answer(sketch, sketch.max_value);
  return answer(sketch, lookup_quantile(cumulative_table(sketch), q, n));
}

// Estimates several quantiles of a sketch at once, each as `streaming.quantiles.quantile_at` does;
// a q outside 0..1 (or non-finite) is marked unanswered rather than failing the call. An empty
// sketch answers zeros, all unanswered, with status 361 but ok true.
// Returns: {values (one per q, in the order given; 0.0 where unanswered), answered (per q),
// rank_error (8 / capacity), total_weight, status 360 (ok), ok}; codes: see the family's status
// table.
QuantileSeries quantile_batch(const QuantileSketch& sketch, const FloatList& qs) {
  if (const int64_t st = check_quantile_sketch(sketch); st != kOk) return {{}, {}, 0.0, 0, st, false};
  const double e = rank_error_of(sketch);
  const int64_t n = sketch.total_weight;
  if (n == 0) return {FloatList(qs.size(), 0.0), std::vector<bool>(qs.size(), false), e, 0, kNoObservations, true};
  const Table t = cumulative_table(sketch);
  QuantileSeries out{{}, {}, e, n, kOk, true};
  out.values.reserve(qs.size());
  out.answered.reserve(qs.size());
  for (double q : qs) {
    double v = 0.0;
    bool answered = true;
    if (q < 0.0 || !std::isfinite(q) || q > 1.0)
      answered = false;
    else if (q <= 0.0)
      v = sketch.min_value;
    else if (q >= 1.0)
      v = sketch.max_value;
    else
      v = lookup_quantile(t, q, n);
    out.values.push_back(v);
    out.answered.push_back(answered);
  }
  return out;
}

// Estimates the normalised rank of x: the weight of the stored values <= x divided by the total
// weight, within about 8 / capacity of the true fraction.
// Returns: {value (the rank fraction, 0 to 1), ok, rank_error (8 / capacity), weight_error
// (rank_error * n), total_weight n, status 360 (ok)}; a non-finite x answers status 362, an empty
// sketch 361; codes: see the family's status table.
QuantileEstimate quantile_rank(const QuantileSketch& sketch, double x) {
  if (const int64_t st = check_quantile_sketch(sketch); st != kOk) return failed_estimate(st, 0);
  const int64_t n = sketch.total_weight;
  if (!std::isfinite(x)) return failed_estimate(kNonFiniteInput, n);
  if (n == 0) return failed_estimate(kNoObservations, 0);
  const Table t = cumulative_table(sketch);
  int64_t r = 0;
  for (std::size_t i = 0; i < t.values.size() && t.values[i] <= x; ++i) r = t.cumulative[i];
  return answer(sketch, static_cast<double>(r) / static_cast<double>(n));
}

namespace {

QuantileEstimate extreme(const QuantileSketch& s, bool maximum) {
  if (const int64_t st = check_quantile_shape(s); st != kOk) return failed_estimate(st, 0);
  const int64_t n = s.total_weight;
  if (!std::isfinite(s.min_value) || !std::isfinite(s.max_value)) return failed_estimate(kNonFiniteInput, n);
  if (n > 0 && s.min_value > s.max_value) return failed_estimate(kShapeInconsistent, n);
  if (n == 0) return failed_estimate(kNoObservations, 0);
  return {maximum ? s.max_value : s.min_value, true, 0.0, 0.0, n, kOk};
}

}  // namespace

// The exact smallest value a quantile sketch has seen (kept beside the levels, never compacted
// away).
// Returns: {value (the minimum), ok, rank_error 0, weight_error 0, total_weight, status 360 (ok)};
// an empty sketch answers status 361, a malformed one its failing status; codes: see the family's
// status table.
QuantileEstimate quantile_minimum(const QuantileSketch& sketch) { return extreme(sketch, false); }
// The exact largest value a quantile sketch has seen (kept beside the levels, never compacted
// away).
// Returns: {value (the maximum), ok, rank_error 0, weight_error 0, total_weight, status 360 (ok)};
// an empty sketch answers status 361, a malformed one its failing status; codes: see the family's
// status table.
QuantileEstimate quantile_maximum(const QuantileSketch& sketch) { return extreme(sketch, true); }

// The total weight a quantile sketch represents, summed from its levels (size of level h times
// 2^h), after a structural check; it equals the number of values added.
// Returns: the total weight; -1 for a sketch that fails the structural check.
int64_t quantile_total_weight(const QuantileSketch& sketch) {
  if (check_quantile_shape(sketch) != kOk) return -1;
  int64_t weight = 0;
  for (std::size_t h = 0; h < sketch.level_sizes.size(); ++h) weight += sketch.level_sizes[h] << h;
  return weight;
}

// Flattens a valid quantile sketch into an integer list and a float list for storage or transport,
// readable again by `streaming.quantiles.quantile_from_snapshot`.
// Returns: {ints: [1263291473 (tag), capacity, seed, total_weight, L, the L level sizes, the L
// compaction counts], floats: [min_value, max_value, then the items level by level]}; both lists
// empty for a sketch that fails the check.
QuantileSnapshot quantile_snapshot(const QuantileSketch& sketch) {
  if (check_quantile_sketch(sketch) != kOk) return {};
  QuantileSnapshot out;
  out.ints = {kSnapshotMark, sketch.capacity, sketch.seed, sketch.total_weight,
              static_cast<int64_t>(sketch.level_sizes.size())};
  out.ints.insert(out.ints.end(), sketch.level_sizes.begin(), sketch.level_sizes.end());
  out.ints.insert(out.ints.end(), sketch.compactions.begin(), sketch.compactions.end());
  out.floats = {sketch.min_value, sketch.max_value};
  out.floats.insert(out.floats.end(), sketch.items.begin(), sketch.items.end());
  return out;
}

// Rebuilds a quantile sketch from the two lists `streaming.quantiles.quantile_snapshot` writes:
// ints [tag 1263291473, capacity, seed, total_weight, L levels, L level sizes, L compaction counts]
// and floats [min, max, then the items level by level]. The tag, lengths, sizes (each at most
// 4096), weights and finiteness are checked.
// Returns: the sketch {items, level_sizes, compactions, capacity, total_weight, seed, min_value,
// max_value, status 360 (ok), valid true}; a malformed snapshot answers valid false with status 371
// (shape inconsistent) or the failing parameter's code; codes: see the family's status table.
QuantileSketch quantile_from_snapshot(const IntList& ints, const FloatList& floats) {
  if (ints.size() < 5 || ints[0] != kSnapshotMark) return failed(kShapeInconsistent);
  const int64_t capacity = ints[1], seed = ints[2], n = ints[3], levels = ints[4];
  if (const int64_t st = capacity_seed_check(capacity, seed); st != kOk) return failed(st);
  if (!items_ok(n)) return failed(kItemCeiling);
  if (levels < 1 || levels > kMaxLevels) return failed(kLevelsExceeded);
  const auto L = static_cast<std::size_t>(levels);
  if (ints.size() != 2 * L + 5) return failed(kShapeInconsistent);
  uint64_t count = 0, weight = 0;
  for (std::size_t h = 0; h < L; ++h) {
    const auto size = static_cast<uint64_t>(ints[5 + h]);
    if (size > kMaxLevelSize) return failed(kShapeInconsistent);
    count += size;
    weight += size << h;
  }
  if (weight != static_cast<uint64_t>(n) || floats.size() != count + 2) return failed(kShapeInconsistent);
  for (std::size_t h = 0; h < L; ++h)
    if (ints[5 + L + h] < 0) return failed(kShapeInconsistent);
  if (!std::isfinite(floats[0]) || !std::isfinite(floats[1])) return failed(kNonFiniteInput);
  if (n >= 1 && floats[0] > floats[1]) return failed(kShapeInconsistent);
  for (std::size_t i = 2; i < floats.size(); ++i)
    if (!std::isfinite(floats[i])) return failed(kNonFiniteInput);
  QuantileSketch s;
  s.items.assign(floats.begin() + 2, floats.end());
  s.level_sizes.assign(ints.begin() + 5, ints.begin() + 5 + static_cast<std::ptrdiff_t>(L));
  s.compactions.assign(ints.begin() + 5 + static_cast<std::ptrdiff_t>(L), ints.end());
  s.capacity = capacity;
  s.total_weight = n;
  s.seed = seed;
  s.min_value = floats[0];
  s.max_value = floats[1];
  s.status = kOk;
  s.valid = true;
  return s;
}

// Merges two quantile sketches given as snapshots (each an ints list and a floats list as
// `streaming.quantiles.quantile_snapshot` writes them): both are read back, then merged as
// `streaming.quantiles.quantile_merge` does.
// Returns: the merged sketch {items, level_sizes, compactions, capacity, total_weight, seed,
// min_value, max_value, status 360 (ok), valid true}; valid false with the first failing status
// when a snapshot is malformed or parameters differ; codes: see the family's status table.
QuantileSketch quantile_merge_snapshots(const IntList& ints_a, const FloatList& floats_a, const IntList& ints_b,
                                        const FloatList& floats_b) {
  return quantile_merge(quantile_from_snapshot(ints_a, floats_a), quantile_from_snapshot(ints_b, floats_b));
}

const Module& module() {
  static const Module m{"streaming.quantiles",
                        {
                            fn("quantile_empty", &quantile_empty),
                            fn("quantile_add", &quantile_add),
                            fn("quantile_ingest", &quantile_ingest),
                            fn("quantile_ingest_prefix", &quantile_ingest_prefix),
                            fn("quantile_merge", &quantile_merge),
                            fn("quantile_profile", &quantile_profile),
                            fn("quantile_at", &quantile_at),
                            fn("quantile_batch", &quantile_batch),
                            fn("quantile_rank", &quantile_rank),
                            fn("quantile_minimum", &quantile_minimum),
                            fn("quantile_maximum", &quantile_maximum),
                            fn("quantile_total_weight", &quantile_total_weight),
                            fn("quantile_snapshot", &quantile_snapshot),
                            fn("quantile_from_snapshot", &quantile_from_snapshot),
                            fn("quantile_merge_snapshots", &quantile_merge_snapshots),
                        }};
  return m;
}

}  // namespace vorn::lib::streaming::quantiles
