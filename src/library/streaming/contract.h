// The streaming contract shared by every streaming.* module: the status
// codes 360-379, the parameter ceilings and the keyed draws.
// - key_word(seed, dim, index): output word index & 3 of the Philox4x64-10
//   block keyed by (seed, kScenarioWord) at counter
//   (0, 9982 | dim << 16, index >> 2, 0); every argument taken as its 64-bit
//   pattern.
// - key_hash31: its low 31 bits; key_bucket: ((h * 7 + 17) mod 1000003) mod
//   width in 64-bit arithmetic, -1 for a width outside 1..16384; coin: the
//   lowest bit of the word at dimension dim + 2^20.
// - work_fits(count, unit, budget): count * unit <= budget decided without
//   forming the product; false for a negative argument.
// - log2_floor(n): floor(log2 n), -1 for n <= 0.
#pragma once
#include <cstdint>

#include "core/guard.h"

namespace vorn::lib::streaming::contract {

enum Status : int64_t {
  kOk = 360,
  kNoObservations = 361,
  kNonFiniteInput = 362,
  kCountOutsideInput = 363,
  kHllPrecision = 364,
  kSketchWidth = 365,
  kSketchDepth = 366,
  kQuantileCapacity = 367,
  kSeedOutOfRange = 368,
  kWorkBudget = 369,
  kMemoryBudget = 370,
  kShapeInconsistent = 371,
  kParametersDiffer = 372,
  kSketchNotValid = 373,
  kQuantileOutsideUnit = 374,
  kWindowOutOfRange = 375,
  kIndexOutOfRange = 376,
  kParameterOutOfRange = 377,
  kLevelsExceeded = 378,
  kItemCeiling = 379,
};

constexpr uint64_t kScenarioWord = 0x98756472835E9462ULL;
constexpr uint64_t kStreamId = 9982;
constexpr uint64_t kCoinOffset = uint64_t{1} << 20;
constexpr int64_t kBucketPrime = 1000003;
constexpr int64_t kMaxWidth = 16384;
constexpr int64_t kMaxDepth = 16;
constexpr uint64_t kSeedCeiling = uint64_t{1} << 53;
constexpr uint64_t kMaxItems = uint64_t{1} << 24;
constexpr int64_t kCellCeiling = 262144;
constexpr int64_t kSideCeiling = int64_t{1} << 26;
constexpr int64_t kWorkUnits = int64_t{1} << 27;
constexpr double kToleranceFactor = 0x1p-46;

uint64_t key_word(int64_t seed, int64_t dim, int64_t index);
int64_t key_hash31(int64_t seed, int64_t dim, int64_t index);
int64_t key_bucket(int64_t seed, int64_t dim, int64_t index, int64_t width);
bool coin(int64_t seed, int64_t dim, int64_t index);

// Checks a sketch seed: from 0 to 2^53 (a negative seed is read as its unsigned 64-bit pattern, so
// it fails).
// Returns: true when 0 <= seed <= 2^53.
inline bool seed_ok(int64_t seed) { return static_cast<uint64_t>(seed) <= kSeedCeiling; }
// Checks an item count against the streaming ceiling: from 0 to 2^24 items (a negative count is
// read as its unsigned 64-bit pattern, so it fails).
// Returns: true when 0 <= items <= 16,777,216.
inline bool items_ok(int64_t items) { return static_cast<uint64_t>(items) <= kMaxItems; }
bool work_fits(int64_t count, int64_t unit_cost, int64_t budget);

// The work budget of one call (2^27 units; smaller only under fuzzing limits).
inline int64_t call_budget() { return static_cast<int64_t>(guard::work_budget(kWorkUnits)); }
int64_t log2_floor(int64_t n);

}  // namespace vorn::lib::streaming::contract
