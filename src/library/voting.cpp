// Module voting: plurality, Borda and approval tallies, quotas, divisors and
// power indices. Int arithmetic wraps modulo 2^64 and Int division floors,
// a zero divisor giving 0 (core/intops.h); a wrap needs counts past 2^62,
// far beyond any tally, so the results are kept as they are.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/intops.h"

namespace vorn::lib::voting {

using intops::wrap_add;
using intops::wrap_mul;
using intops::wrap_sub;

// Plurality winner of a list of votes, each a 0-based candidate number; only votes 0 <= v < n are
// tallied and the lowest-numbered candidate among those with the most votes wins.
// A negative number of candidates n is refused (the generic failure).
// Returns: the winning candidate number; -1 (no winner) for n = 0 or when no vote is valid, since
// no candidate then holds a vote.
//
// Nothing is sized by n.
int64_t plurality_winner(const std::vector<int64_t>& votes, int64_t n) {
  argument_checks::require_count("n", n);
  if (n < 1) return -1;
  std::vector<int64_t> valid;
  valid.reserve(votes.size());
  for (int64_t v : votes)
    if (v >= 0 && v < n) valid.push_back(v);
  if (valid.empty()) return -1;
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

// Borda count of candidate c (0-based) from a flat ballot list of n ranks each (ballot-major; rank
// 0 = first place): the sum over ballots of n - 1 - rank, with ranks taken as given. A trailing
// partial ballot is ignored; Int sums wrap modulo 2^64.
// A c outside 0..n - 1 is refused.
// Returns: the candidate's Borda score.
int64_t borda_score(const std::vector<int64_t>& ranks, int64_t n, int64_t c) {
  if (c < 0 || c >= n)
    fail("candidate c must lie in [0, n) for n = " + std::to_string(n) + ", got " + std::to_string(c));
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
    fail("k = " + std::to_string(k) + " is past the end of approvals, which has " + std::to_string(len) + " entries");
  return static_cast<int64_t>(std::count(approvals.begin(), approvals.begin() + k, int64_t{1}));
}

// Approval count of a candidate: the entries exactly equal to 1 among the first k of the approval
// list (one entry per ballot, 1 = approved). A negative k or one past the list is refused with the
// generic failure.
// Returns: the number of approvals; 0 for k = 0.
int64_t approval_score(const std::vector<int64_t>& approvals, int64_t k) {
  argument_checks::require_count("k", k);
  return count_approvals(approvals, k);
}

// Pairwise Condorcet comparison of two candidates from the numbers of voters preferring each.
// Returns: 1 when the first is preferred by more voters, -1 when the second is, 0 on a tie.
int64_t condorcet_pairwise(int64_t prefer_first, int64_t prefer_second) {
  return prefer_first > prefer_second ? 1 : prefer_first < prefer_second ? -1 : 0;
}
// Votes needed for an absolute majority of n voters: floor(n / 2) + 1. A negative number of voters
// is refused (the generic failure).
// Returns: the threshold count.
int64_t majority_threshold(int64_t n) {
  argument_checks::require_count("n", n);
  return wrap_add(intops::floor_div(n, 2), 1);
}
// Hare quota: votes / seats, as a Float64. seats = 0 gives a non-finite result.
// Returns: the quota, in votes per seat.
double quota_hare(int64_t votes, int64_t seats) { return static_cast<double>(votes) / static_cast<double>(seats); }
// Droop quota for filling seats by single transferable vote: floor(votes / (seats + 1)) + 1
// (floored Int division; a zero divisor gives 0, so seats = -1 answers 1).
// Returns: the quota, in votes.
int64_t quota_droop(int64_t votes, int64_t seats) { return wrap_add(intops::floor_div(votes, wrap_add(seats, 1)), 1); }
// D'Hondt divisor for a party holding s seats so far: s + 1 (the next quotient is votes / (s + 1)).
// Returns: s + 1.
int64_t dhondt_divisor(int64_t s) { return wrap_add(s, 1); }
// Sainte-Lague divisor for a party holding s seats so far: 2 s + 1.
// Returns: 2 s + 1.
int64_t sainte_lague_divisor(int64_t s) { return wrap_add(wrap_mul(2, s), 1); }

// Banzhaf power ratio: (a - b) / t, e.g. the winning coalitions that include the player minus those
// that still win without it (its swings), over the total t; the difference is formed as an Int. t =
// 0 gives a non-finite result.
// Returns: the ratio, as a Float64.
double power_index_banzhaf(int64_t a, int64_t b, int64_t t) {
  return static_cast<double>(wrap_sub(a, b)) / static_cast<double>(t);
}

// Spoiler test: whether the winner with a candidate in the race differs from the winner without it
// (both given as candidate numbers).
// Returns: true when the two winners differ.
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
