// Module voting: plurality, Borda and approval tallies, quotas, divisors and
// power indices. Int arithmetic wraps modulo 2^64 and Int division floors,
// a zero divisor giving 0 (core/intops.h).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/intops.h"

namespace vorn::lib::voting {

using intops::wrap_add;
using intops::wrap_mul;
using intops::wrap_sub;

// Only votes 0 <= v < n are tallied; nothing is sized by n. The lowest
// candidate with the most votes wins, 0 when no vote is valid.
int64_t plurality_winner(const std::vector<int64_t>& votes, int64_t n) {
  if (n < 1) return -1;
  std::vector<int64_t> valid;
  valid.reserve(votes.size());
  for (int64_t v : votes)
    if (v >= 0 && v < n) valid.push_back(v);
  std::sort(valid.begin(), valid.end());
  int64_t best = 0;
  std::size_t best_count = 0;
  for (std::size_t i = 0; i < valid.size();) {
    std::size_t j = i;
    while (j < valid.size() && valid[j] == valid[i]) ++j;
    if (j - i > best_count) {
      best_count = j - i;
      best = valid[i];
    }
    i = j;
  }
  return best;
}

// Ballots of n ranks each (0 = first place); a trailing partial ballot is
// ignored and ranks are taken as they are.
int64_t borda_score(const std::vector<int64_t>& ranks, int64_t n, int64_t c) {
  if (c < 0 || c >= n) return 0;
  const uint64_t width = static_cast<uint64_t>(n);
  const uint64_t ballots = ranks.size() / width;
  const int64_t top = n - 1;
  int64_t score = 0;
  for (uint64_t b = 0; b < ballots; ++b)
    score = wrap_add(score, wrap_sub(top, ranks[b * width + static_cast<uint64_t>(c)]));
  return score;
}

// Entries exactly equal to 1 among the first k; k may not pass the list.
int64_t count_approvals(const std::vector<int64_t>& approvals, int64_t k) {
  if (k <= 0) return 0;
  const uint64_t len = approvals.size();
  if (static_cast<uint64_t>(k) > len)
    fail("index " + std::to_string(len) + " is out of bounds, valid range is 0 to " +
         std::to_string(static_cast<int64_t>(len) - 1));
  return static_cast<int64_t>(std::count(approvals.begin(), approvals.begin() + k, int64_t{1}));
}

int64_t approval_score(const std::vector<int64_t>& approvals, int64_t k) { return count_approvals(approvals, k); }

int64_t condorcet_pairwise(int64_t prefer_first, int64_t prefer_second) {
  return prefer_first > prefer_second ? 1 : prefer_first < prefer_second ? -1 : 0;
}
int64_t majority_threshold(int64_t n) { return wrap_add(intops::floor_div(n, 2), 1); }
double quota_hare(int64_t votes, int64_t seats) { return static_cast<double>(votes) / static_cast<double>(seats); }
int64_t quota_droop(int64_t votes, int64_t seats) { return wrap_add(intops::floor_div(votes, wrap_add(seats, 1)), 1); }
int64_t dhondt_divisor(int64_t s) { return wrap_add(s, 1); }
int64_t sainte_lague_divisor(int64_t s) { return wrap_add(wrap_mul(2, s), 1); }

double power_index_banzhaf(int64_t a, int64_t b, int64_t t) {
  return static_cast<double>(wrap_sub(a, b)) / static_cast<double>(t);
}

bool spoiler_effect(int64_t with_candidate, int64_t without_candidate) { return with_candidate != without_candidate; }

const Module& module() {
  static const Module m{"voting", {
      fn("plurality_winner", &plurality_winner),
      fn("borda_score", &borda_score),
      fn("approval_score", &approval_score),
      fn("condorcet_pairwise", &condorcet_pairwise),
      fn("majority_threshold", &majority_threshold),
      fn("quota_hare", &quota_hare),
      fn("quota_droop", &quota_droop),
      fn("dhondt_divisor", &dhondt_divisor),
      fn("sainte_lague_divisor", &sainte_lague_divisor),
      fn("power_index_banzhaf", &power_index_banzhaf),
      fn("spoiler_effect", &spoiler_effect),
  }};
  return m;
}

}  // namespace vorn::lib::voting
