// Module feature_hashing: the hashing trick for named features. A name is
// hashed with the seeded FNV-1a of core/fnv.h (shared with the bootstrap
// stream key and other builds); the hash modulo the bucket count (unsigned)
// picks the bucket and its bit 63 the sign (-1 when set).
//
// Names are taken as the String decoder gives them, so a bare token such as
// 12 hashes as the text "12". The row's bucket count comes from the request
// and passes core/guard.h before the row is allocated.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/fnv.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::feature_hashing {

using List = std::vector<double>;

namespace {

constexpr uint64_t kSignBit = uint64_t{1} << 63;

}  // namespace

// Bucket of a named feature under the hashing trick: the seeded 64-bit FNV-1a hash of the name
// modulo n_buckets (unsigned), so the same name, seed and bucket count always give the same bucket.
// A bare token such as 12 hashes as the text "12". n_buckets below 1 is refused (the generic
// failure): with no bucket there is no bucket index, and 0 would name one.
// Returns: the 0-based bucket index in 0..n_buckets - 1.
int64_t hash_feature(const std::string& name, int64_t n_buckets, int64_t seed) {
  if (n_buckets < 1) fail("n_buckets must be at least 1, got " + num::format_int(n_buckets));
  return static_cast<int64_t>(fnv::seeded_fnv1a64(name, seed) % static_cast<uint64_t>(n_buckets));
}

// Sign of a named feature under the hashing trick, from bit 63 of its seeded FNV-1a hash (the same
// hash `feature_hashing.hash_feature` buckets), so colliding features tend to cancel rather than
// add up.
// Returns: -1 when the hash's top bit is set, else 1.
int64_t hash_sign(const std::string& name, int64_t seed) {
  return (fnv::seeded_fnv1a64(name, seed) & kSignBit) != 0 ? -1 : 1;
}

// Hashes one row of named features into a vector of n_buckets sums: each (name, value) pair, up to
// the shorter of the two lists, adds its value times its hash sign to its hash bucket (as
// `feature_hashing.hash_feature` and `feature_hashing.hash_sign` with the same seed). n_buckets
// of 0 answers []; a negative n_buckets is refused.
// Returns: n_buckets signed sums, bucket 0 first.
List hash_features_row(const std::vector<std::string>& names, const List& values, int64_t n_buckets, int64_t seed) {
  argument_checks::require_count("n_buckets", n_buckets);
  if (n_buckets < 1) return {};
  const auto buckets = static_cast<uint64_t>(n_buckets);
  // Every sum takes at least four bytes of reply text ("0.0,").
  guard::check_result(buckets, 4);
  guard::check_allocation(buckets, sizeof(double));
  List out(buckets, 0.0);
  const std::size_t pairs = names.size() < values.size() ? names.size() : values.size();
  for (std::size_t i = 0; i < pairs; ++i) {
    const uint64_t h = fnv::seeded_fnv1a64(names[i], seed);
    const double v = (h & kSignBit) != 0 ? -values[i] : values[i];
    double& slot = out[h % buckets];
    slot = v + slot;
  }
  return out;
}

// Birthday-bound probability that at least two of n_items hashed features share one of n_buckets
// buckets, 1 - e^(-n (n - 1) / 2m). Fewer than 2 items answer 0.0 and more items than buckets
// answer 1.0; a negative count is refused.
// Returns: the collision probability in [0, 1].
double collision_rate_estimate(int64_t n_items, int64_t n_buckets) {
  argument_checks::require_count("n_items", n_items);
  argument_checks::require_count("n_buckets", n_buckets);
  if (n_items < 2) return 0.0;
  if (n_items > n_buckets) return 1.0;
  const double n = static_cast<double>(n_items), m = static_cast<double>(n_buckets);
  return 1 - rt::exp(((n - 1) * (-n)) / (m + m));
}

const Module& module() {
  static const Module m{"feature_hashing", {
      fn("hash_feature", &hash_feature),
      fn("hash_sign", &hash_sign),
      fn("hash_features_row", &hash_features_row),
      fn("collision_rate_estimate", &collision_rate_estimate),
  }};
  return m;
}

}  // namespace vorn::lib::feature_hashing
