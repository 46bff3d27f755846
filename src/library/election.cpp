// Module election: eight counting rules over ranked (or approval) ballots.
//
// Candidates are 0 .. n-1; a ballot lists candidate numbers, most preferred
// first, and may be empty or repeat a candidate. A negative n counts no
// candidates and is refused. Every rule tests the ballots first (n >= 1 and
// every entry in range) and answers its invalid result (-1 or []) when they
// fail. Plurality, Borda, runoff and approval winners are -1, no winner,
// also when no ballot names anyone: with no vote cast, candidate 0 (or the
// last one standing) has won nothing. (A lone candidate stays the Condorcet
// winner without ballots: there is no other one to beat.) Ties go to the
// lower candidate number, except in the runoff's eliminations, where every
// candidate tied at the minimum goes out together and the last one standing
// is never eliminated.
//
// Sizes: n above 65,536, or n * n above 2^26 for the rules that hold the
// pairwise matrix, is refused (generic failure), as is pairwise counting
// whose pair count passes the work budget and a matrix reply that could not
// fit the reply frame.
#include <cstdint>
#include <span>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/reply_text.h"
#include "core/work_meter.h"

namespace vorn::lib::election {

using Ballots = std::vector<std::vector<int64_t>>;
using Scores = std::vector<double>;
using Matrix = std::vector<std::vector<int64_t>>;

namespace {

constexpr int64_t kMaxCandidates = 65536;
constexpr int64_t kMaxPairwiseCandidates = 8192;  // n * n <= 2^26

// A negative n counts no candidates at all: refused, not answered as no winner.
void check_candidates(int64_t n, int64_t cap) {
  argument_checks::require_count("n", n);
  if (n > cap) fail("election: too many candidates");
}

// Pairwise counts in one flat n x n table: [a][b] = times a stands before b.
std::vector<int64_t> pairwise_counts(const Ballots& ballots, int64_t n) {
  check_candidates(n, kMaxPairwiseCandidates);
  uint64_t pairs = 0;
  for (const auto& b : ballots) {
    const uint64_t len = b.size();
    const uint64_t add = len < 2 ? 0 : guard::saturating_product(len, len - 1) / 2;
    pairs = add > UINT64_MAX - pairs ? UINT64_MAX : pairs + add;
  }
  guard::charge(pairs, guard::kFewOps);  // an increment anywhere in the n x n table
  const auto un = static_cast<std::size_t>(n);
  // The table, a row at a time, each paid as it is set.
  std::vector<int64_t> m;
  m.reserve(un * un);
  for ([[maybe_unused]] std::size_t row : guard::passes<std::size_t>(0, un, un * guard::kOp)) m.insert(m.end(), un, 0);
  for (const auto& b : ballots)
    for (std::size_t i = 0; i < b.size(); ++i)
      for (std::size_t j = i + 1; j < b.size(); ++j)
        ++m[static_cast<std::size_t>(b[i]) * un + static_cast<std::size_t>(b[j])];
  return m;
}

// The lowest index of the largest value, scanning from best = -1 with
// strictly greater replacing; -1 when nothing passes start.
template <class T>
int64_t first_best(std::span<const T> values, T start) {
  int64_t best = -1;
  T best_value = start;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] > best_value) {
      best = static_cast<int64_t>(i);
      best_value = values[i];
    }
  return best;
}

// Whether any ballot names a candidate: a winner needs at least one vote.
bool any_vote(const Ballots& ballots) {
  for (const auto& b : ballots)
    if (!b.empty()) return true;
  return false;
}

}  // namespace

bool ballots_valid(const Ballots& ballots, int64_t n) {
  if (n < 1) return false;
  for (const auto& b : ballots)
    for (int64_t e : b)
      if (e < 0 || e >= n) return false;
  return true;
}

// Plurality winner: the candidate ranked first on the most ballots (candidates 0 .. n-1, ballots
// most preferred first; empty ballots count for nobody), ties to the lower number. No ballots, or
// only empty ones, answer -1: nobody holds a first choice, so nobody has won. n = 0 (a negative n
// is refused) or a ballot entry outside 0 .. n-1 answers -1; more than 65,536 candidates is
// refused.
// Returns: the winning candidate number, or -1 (no winner).
int64_t plurality(const Ballots& ballots, int64_t n) {
  check_candidates(n, kMaxCandidates);
  if (!ballots_valid(ballots, n) || !any_vote(ballots)) return -1;
  std::vector<int64_t> counts(static_cast<std::size_t>(n), 0);
  for (const auto& b : ballots)
    if (!b.empty()) ++counts[static_cast<std::size_t>(b[0])];
  return first_best<int64_t>(counts, -1);
}

// Pairwise preference counts: entry [a][b] is the number of ballots on which a stands before b
// (every ordered pair of positions on a ballot counts). Invalid ballots or n = 0 (a negative n is
// refused) answer an empty list; more than 8,192 candidates, pair counting past the work budget or
// a matrix too large for a reply is refused.
// Returns: n rows of n counts, row a for candidate a.
Matrix pairwise_matrix(const Ballots& ballots, int64_t n) {
  check_candidates(n, kMaxPairwiseCandidates);
  if (!ballots_valid(ballots, n)) return {};
  // At least "0," per count and "[]," per row on the wire.
  guard::check_result(static_cast<uint64_t>(n) * static_cast<uint64_t>(n + 1), 2);
  const std::vector<int64_t> flat = pairwise_counts(ballots, n);
  reply::check_rows_reply<int64_t>(flat, static_cast<uint64_t>(n));
  const auto un = static_cast<std::size_t>(n);
  Matrix out(un);
  for (std::size_t i : guard::passes<std::size_t>(0, un, un * guard::kOp))
    out[i].assign(flat.begin() + static_cast<std::ptrdiff_t>(i * un),
                  flat.begin() + static_cast<std::ptrdiff_t>((i + 1) * un));
  return out;
}

// Borda scores: on each ballot the k-th listed candidate (k from 0) gets n - 1 - k points, unlisted
// candidates none (repeats score each time). n = 0 (a negative n is refused) or an entry outside
// 0 .. n-1 answers an empty list; more than 65,536 candidates is refused.
// Returns: one score per candidate, candidates 0 .. n-1 in order.
Scores borda_count(const Ballots& ballots, int64_t n) {
  check_candidates(n, kMaxCandidates);
  if (!ballots_valid(ballots, n)) return {};
  Scores scores(static_cast<std::size_t>(n), 0.0);
  for (const auto& b : ballots)
    for (std::size_t k = 0; k < b.size(); ++k)
      scores[static_cast<std::size_t>(b[k])] += static_cast<double>(n - 1 - static_cast<int64_t>(k));
  return scores;
}

// Candidate with the highest Borda score (`election.borda_count`), ties to the lower number.
// Invalid ballots or n = 0 (a negative n is refused) answer -1, and so do no ballots or only empty
// ones (every score is then 0 and nobody has been ranked), and ballots so long that no score passes
// -1.
// Returns: the winning candidate number, or -1 (no winner).
int64_t borda_winner(const Ballots& ballots, int64_t n) {
  const Scores scores = borda_count(ballots, n);
  if (scores.empty() || !any_vote(ballots)) return -1;
  return first_best<double>(scores, -1.0);
}

// Condorcet winner: the candidate who beats every other one head to head (stands before it on
// strictly more ballots than the reverse, by the pairwise counts of `election.pairwise_matrix`).
// Invalid ballots, n = 0 (a negative n is refused) or no such candidate answer -1; more than 8,192
// candidates is refused.
// Returns: the Condorcet winner's number, or -1.
int64_t condorcet_winner(const Ballots& ballots, int64_t n) {
  check_candidates(n, kMaxPairwiseCandidates);
  if (!ballots_valid(ballots, n)) return -1;
  const std::vector<int64_t> m = pairwise_counts(ballots, n);
  const auto un = static_cast<std::size_t>(n);
  for (std::size_t c = 0; c < un; ++c) {
    bool wins = true;
    for (std::size_t d = 0; d < un && wins; ++d)
      if (d != c && !(m[c * un + d] > m[d * un + c])) wins = false;
    if (wins) return static_cast<int64_t>(c);
  }
  return -1;
}

// Copeland scores: for each pair of candidates the head-to-head winner gets 1 point and a tie gives
// both 0.5. Invalid ballots or n = 0 (a negative n is refused) answer an empty list; more than
// 8,192 candidates is refused.
// Returns: one score per candidate, candidates 0 .. n-1 in order.
Scores copeland_scores(const Ballots& ballots, int64_t n) {
  check_candidates(n, kMaxPairwiseCandidates);
  if (!ballots_valid(ballots, n)) return {};
  const std::vector<int64_t> m = pairwise_counts(ballots, n);
  const auto un = static_cast<std::size_t>(n);
  Scores scores(un, 0.0);
  for (std::size_t i = 0; i < un; ++i) {
    guard::charge(un - i, guard::kFewOps);  // a row's pairs, each a count read down a column
    for (std::size_t j = i + 1; j < un; ++j) {
      const int64_t ij = m[i * un + j], ji = m[j * un + i];
      if (ij > ji) {
        scores[i] += 1.0;
      } else if (ij < ji) {
        scores[j] += 1.0;
      } else {
        scores[i] += 0.5;
        scores[j] += 0.5;
      }
    }
  }
  return scores;
}

// Instant-runoff (alternative vote) winner: each ballot counts for its highest-ranked continuing
// candidate; a candidate with more than half of the counted ballots wins, otherwise every candidate
// tied at the lowest count is eliminated together, except that the last one standing is never
// eliminated (so when all remaining candidates tie, the highest-numbered of them stays and wins).
// Invalid ballots or n = 0 (a negative n is refused) answer -1, and so do no ballots or only empty
// ones (rather than the candidate that elimination of all-zero counts would leave); one candidate
// with a vote answers 0.
// Returns: the winning candidate number, or -1 (no winner).
//
// Rounds as the rule states them, counted incrementally: every ballot keeps
// the position of its first continuing entry (it only moves forward, since
// eliminated candidates never return), and each candidate the ballots that
// currently vote for it; an elimination moves only its own ballots on. The
// counts, majority test, minimum and elimination scan are those of a full
// recount each round.
int64_t instant_runoff(const Ballots& ballots, int64_t n) {
  check_candidates(n, kMaxCandidates);
  if (!ballots_valid(ballots, n) || !any_vote(ballots)) return -1;
  if (n == 1) return 0;
  const auto un = static_cast<std::size_t>(n);
  std::vector<char> continuing(un, 1);
  std::vector<std::size_t> position(ballots.size(), 0);
  std::vector<std::vector<std::size_t>> voters(un);
  std::vector<int64_t> count(un, 0);
  int64_t total = 0;
  // Moves ballot b to its first continuing entry at or after its position.
  auto place = [&](std::size_t b) {
    const auto& ballot = ballots[b];
    std::size_t p = position[b];
    while (p < ballot.size() && !continuing[static_cast<std::size_t>(ballot[p])]) ++p;
    position[b] = p;
    if (p < ballot.size()) {
      const auto c = static_cast<std::size_t>(ballot[p]);
      voters[c].push_back(b);
      ++count[c];
      ++total;
    }
  };
  for (std::size_t b = 0; b < ballots.size(); ++b) place(b);
  std::vector<std::size_t> alive(un);
  for (std::size_t c = 0; c < un; ++c) alive[c] = c;
  int64_t remaining = n;
  std::vector<std::size_t> out;
  while (remaining >= 2) {
    // Each round scans the candidates still standing.
    guard::charge(alive.size(), guard::kFewOps);
    for (std::size_t c : alive)
      if (2 * count[c] > total) return static_cast<int64_t>(c);
    int64_t low = total + 1;
    for (std::size_t c : alive)
      if (count[c] < low) low = count[c];
    out.clear();
    std::vector<std::size_t> next;
    next.reserve(alive.size());
    for (std::size_t k = 0; k < alive.size(); ++k) {
      const std::size_t c = alive[k];
      if (remaining >= 2 && count[c] == low) {
        continuing[c] = 0;
        --remaining;
        out.push_back(c);
      } else {
        next.push_back(c);
      }
    }
    alive.swap(next);
    for (std::size_t c : out) {
      std::vector<std::size_t> moved;
      moved.swap(voters[c]);
      total -= count[c];
      count[c] = 0;
      for (std::size_t b : moved) place(b);
    }
  }
  return alive.empty() ? -1 : static_cast<int64_t>(alive[0]);
}

// Approval winner: each ballot lists the candidates it approves, and the candidate approved most
// often wins (a repeated entry counts each time), ties to the lower number. Invalid ballots or n
// below 1 answer -1, and so do no ballots or only empty ones: nobody is approved, nobody has won.
// Returns: the winning candidate number, or -1 (no winner).
int64_t approval_voting(const Ballots& ballots, int64_t n) {
  check_candidates(n, kMaxCandidates);
  if (!ballots_valid(ballots, n) || !any_vote(ballots)) return -1;
  std::vector<int64_t> counts(static_cast<std::size_t>(n), 0);
  for (const auto& b : ballots)
    for (int64_t e : b) ++counts[static_cast<std::size_t>(e)];
  return first_best<int64_t>(counts, -1);
}

const Module& module() {
  static const Module m{"election", {
      fn("plurality", &plurality),
      fn("borda_count", &borda_count),
      fn("borda_winner", &borda_winner),
      fn("condorcet_winner", &condorcet_winner),
      fn("copeland_scores", &copeland_scores),
      fn("instant_runoff", &instant_runoff),
      fn("pairwise_matrix", &pairwise_matrix),
      fn("approval_voting", &approval_voting),
  }};
  return m;
}

}  // namespace vorn::lib::election
