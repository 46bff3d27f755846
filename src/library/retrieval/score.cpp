// Module retrieval.score: the retrieval status names, stable ranking, hybrid
// ranking of two score lists, maximal-marginal-relevance selection and
// retrieval quality fractions. Bad input is answered with a status inside
// the record, never with a failure.
#include "library/retrieval/score.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::retrieval {

std::vector<int64_t> retrieval_rank_order(std::span<const double> scores, std::span<const int64_t> keys) {
  if (keys.size() != scores.size()) return {};
  for (double s : scores)
    if (!std::isfinite(s)) return {};
  const std::size_t n = scores.size();
  struct Item {
    double score;
    int64_t key;
    int64_t pos;
  };
  guard::check_allocation(n, sizeof(Item));
  std::vector<Item> items(n);
  for (std::size_t i = 0; i < n; ++i) items[i] = {scores[i], keys[i], static_cast<int64_t>(i)};
  // Descending score, then ascending key, then ascending position: a strict
  // total order, so the result is the stable merge order whatever the sort.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.key != b.key) return a.key < b.key;
    return a.pos < b.pos;
  });
  std::vector<int64_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = items[i].pos;
  return order;
}

// The number of rows a ranking of count items returns for top_k: min(top_k, count), with top_k 0
// meaning all; count <= 0 answers 0 and a negative top_k answers -1.
// Returns: the row count, or -1 for a negative top_k.
int64_t retrieval_truncation(int64_t count, int64_t top_k) {
  if (top_k < 0) return -1;
  if (count <= 0) return 0;
  if (top_k == 0) return count;
  return std::min(top_k, count);
}

}  // namespace vorn::lib::retrieval

namespace vorn::lib::retrieval::score {

struct HybridRanking {
  int64_t status = 0;
  int64_t count = 0;
  int64_t returned = 0;
  double weight = 0.0;
  bool first_all_tied = false;
  bool second_all_tied = false;
  double max_attribution_residual = -1.0;
  std::vector<int64_t> ids;
  std::vector<double> fused_scores;
  std::vector<double> first_contributions;
  std::vector<double> second_contributions;
  std::vector<int64_t> dominant_input;
};
VORN_RECORD(HybridRanking, status, count, returned, weight, first_all_tied, second_all_tied,
            max_attribution_residual, ids, fused_scores, first_contributions, second_contributions, dominant_input)

struct MMRSelection {
  int64_t status = 0;
  int64_t count = 0;
  int64_t selected = 0;
  double lambda = 0.0;
  std::vector<int64_t> ids;
  std::vector<double> mmr_scores;
  std::vector<double> relevance;
  std::vector<double> redundancy;
  std::vector<bool> redundancy_known;
};
VORN_RECORD(MMRSelection, status, count, selected, lambda, ids, mmr_scores, relevance, redundancy, redundancy_known)

struct RetrievalQuality {
  int64_t status = 0;
  double fraction_a = 0.0;
  bool fraction_a_defined = false;
  double fraction_b = 0.0;
  bool fraction_b_defined = false;
  double fraction_c = 0.0;
  bool fraction_c_defined = false;
  int64_t total_ab = 0;
  int64_t total_c = 0;
};
VORN_RECORD(RetrievalQuality, status, fraction_a, fraction_a_defined, fraction_b, fraction_b_defined, fraction_c,
            fraction_c_defined, total_ab, total_c)

namespace {

// The least text of a ranking of rows rows: two Int and three Float64
// lists, three Ints, two Float64s and two flags.
uint64_t least_hybrid_text(uint64_t rows) {
  const uint64_t lists = 2 * guard::least_list_text(rows, guard::kLeastIntText) +
                         3 * guard::least_list_text(rows, guard::kLeastFloatText);
  return guard::least_record_text(
      13, 12, lists + 3 * guard::kLeastIntText + 2 * guard::kLeastFloatText + 2 * guard::kLeastFlagText);
}

// The least text of a selection of steps picks: an Int, three Float64 and a
// flag list, three Ints and a Float64.
uint64_t least_mmr_text(uint64_t steps) {
  const uint64_t lists = guard::least_list_text(steps, guard::kLeastIntText) +
                         3 * guard::least_list_text(steps, guard::kLeastFloatText) +
                         guard::least_list_text(steps, guard::kLeastFlagText);
  return guard::least_record_text(12, 9, lists + 3 * guard::kLeastIntText + guard::kLeastFloatText);
}

// Whether every fused score is finite: when one is not, the ranking answers
// its refusal.
bool fused_all_finite(const std::vector<double>& first, const std::vector<double>& second, std::size_t n, double w,
                      double v) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(rt::fma(w, first[i], v * second[i]))) return false;
  return true;
}

// Whether the first n values are all equal (n >= 2).
bool scores_all_tied(const std::vector<double>& values, int64_t n) {
  if (n < 2) return false;
  for (int64_t i = 1; i < n; ++i)
    if (!(values[i] == values[0])) return false;
  return true;
}

HybridRanking hybrid_refusal(int64_t status) {
  HybridRanking r;
  r.status = status;
  return r;
}

MMRSelection mmr_refusal(int64_t status) {
  MMRSelection r;
  r.status = status;
  return r;
}

}  // namespace

// The name of a status code carried by the retrieval records: 200 ok, 201 no lanes to fuse, 202
// lane count does not match lane lengths, 203 declared count exceeds payload, 204 document ordinal
// out of range, 205 one lane ranks a document twice, 206 dimension exceeds the retrieval ceiling,
// 207 weight outside [0, 1], 208 non-finite score, 209 RRF k not positive, 210 invalid shape, 211
// negative top_k, 212 count not a subset of its total, 213 attribution does not reproduce the fused
// score; any other code reads "unknown".
// Returns: the code's name as a string (codes: see the family's status table).
std::string retrieval_status_name(int64_t code) {
  static constexpr const char* names[] = {
      "ok",                                      // the fusion, score or selection was computed in full
      "no_lanes_to_fuse",                        // the lane count is 0
      "lane_count_does_not_match_lane_lengths",  // the lane count is negative, or the lane lengths list does not hold
                                                 // one length per lane
      "declared_count_exceeds_payload",          // the documents do not sum to the lane lengths, or a score list holds
                                                 // fewer than the count
      "document_ordinal_out_of_range",           // a document ordinal is negative or past 2^52
      "one_lane_ranks_a_document_twice",         // a lane lists the same document twice
      "dimension_exceeds_retrieval_ceiling",     // the lanes or the documents are past 2^22
      "weight_outside_unit_interval",            // the weight or lambda is outside [0, 1]
      "non_finite_score",                        // a score, the weight or a fused score is NaN or an infinity
      "rrf_k_not_positive",                      // the RRF constant k is not finite and positive
      "invalid_shape",                           // the count is negative
      "negative_top_k",                          // top_k is negative
      "count_not_a_subset_of_its_total",         // a hit count is negative or more than the total it is counted out of
      "attribution_does_not_reproduce_fused_score"};  // the lanes' contributions, summed, differ from the fused score
                                                      // beyond the tolerance
  if (code < kOk || code > kAttributionMismatch) return "unknown";
  return names[code - kOk];
}

// Whether a Float64 is finite (neither NaN nor infinite), as the retrieval functions test their
// scores.
// Returns: true for a finite value.
bool retrieval_finite(double value) { return std::isfinite(value); }

// A stable ranking of scores: the positions 0 .. n - 1 ordered by descending score, equal scores by
// ascending key (signed), full ties by ascending position; -0.0 and +0.0 tie. Keys of another
// length than the scores, or any NaN or infinite score, answer [].
// Returns: the 0-based positions in rank order.
std::vector<int64_t> rank_order(const std::vector<double>& scores, const std::vector<int64_t>& keys) {
  return retrieval_rank_order(scores, keys);
}

namespace {

struct Ranked {
  double fused;
  int64_t pos;
};

// Rank order: descending fused score, then ascending position.
bool ranks_before(const Ranked& a, const Ranked& b) { return a.fused > b.fused || (a.fused == b.fused && a.pos < b.pos); }

// The best `rows` items of a scan in rank order, kept in a heap of that size
// (worst on top): no array of all the fused scores.
std::vector<Ranked> best_rows(const std::vector<double>& first, const std::vector<double>& second, std::size_t n,
                              double w, double v, std::size_t rows, bool& finite) {
  std::vector<Ranked> heap;
  heap.reserve(rows);
  finite = true;
  if (rows == 0) return heap;
  for (std::size_t i = 0; i < n; ++i) {
    const Ranked r{rt::fma(w, first[i], v * second[i]), static_cast<int64_t>(i)};
    if (!std::isfinite(r.fused)) finite = false;
    if (heap.size() < rows) {
      heap.push_back(r);
      std::push_heap(heap.begin(), heap.end(), ranks_before);
    } else if (ranks_before(r, heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), ranks_before);
      heap.back() = r;
      std::push_heap(heap.begin(), heap.end(), ranks_before);
    }
  }
  std::sort_heap(heap.begin(), heap.end(), ranks_before);
  return heap;
}

// Every item in rank order.
std::vector<Ranked> all_rows(const std::vector<double>& first, const std::vector<double>& second, std::size_t n,
                             double w, double v, bool& finite) {
  std::vector<double> fused(n);
  std::vector<int64_t> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    fused[i] = rt::fma(w, first[i], v * second[i]);
    keys[i] = static_cast<int64_t>(i);
  }
  const std::vector<int64_t> order = retrieval_rank_order(fused, keys);
  finite = order.size() == n;
  std::vector<Ranked> out(finite ? n : 0);
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = {fused[static_cast<std::size_t>(order[k])], order[k]};
  return out;
}

}  // namespace

// Ranks count items by the convex blend fused = w * first + (1 - w) * second of two score lists
// (only the first count entries of each are read), descending, equal scores by ascending position;
// top_k 0 returns all. Bad input answers a status with empty fields, never a failure: 210 negative
// count, 211 negative top_k, 206 count past 2^22, 203 a list shorter than count, 207 weight outside
// [0, 1], 208 a non-finite weight, score or fused score.
// Returns: a HybridRanking record: status (200 ok, else the code above; codes: see the family's
// status table), count, returned, weight, first_all_tied and second_all_tied (all count scores of
// that list equal, count >= 2), max_attribution_residual (largest relative gap between fused and
// the sum of its two parts, -1 when no row), and per returned row in rank order ids (0-based
// position), fused_scores, first_contributions (w * first), second_contributions ((1 - w) * second)
// and dominant_input (0 first larger, 1 second larger, -1 equal).
//
// fused = fma(w, first, (1 - w) second): the second product rounds first.
// A fused score that overflows (possible only at the ends of the Float64
// range) refuses the call with 208, as a non-finite input does.
HybridRanking hybrid_rank_flat(const std::vector<double>& first_scores, const std::vector<double>& second_scores,
                               int64_t count, double weight, int64_t top_k) {
  if (count < 0) return hybrid_refusal(kInvalidShape);
  if (top_k < 0) return hybrid_refusal(kNegativeTopK);
  if (count > kMaxItems) return hybrid_refusal(kAboveCeiling);
  const auto n = static_cast<std::size_t>(count);
  if (first_scores.size() < n || second_scores.size() < n) return hybrid_refusal(kCountExceedsPayload);
  if (!std::isfinite(weight)) return hybrid_refusal(kNonFiniteScore);
  if (weight < 0 || weight > 1) return hybrid_refusal(kWeightOutsideUnit);
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(first_scores[i]) || !std::isfinite(second_scores[i])) return hybrid_refusal(kNonFiniteScore);

  const double w = weight, v = 1 - weight;
  const int64_t returned = retrieval_truncation(count, top_k);
  const auto rows = static_cast<std::size_t>(returned);
  // Refused only once the scores are known to rank: a fused score that
  // overflows answers the short refusal.
  if (const uint64_t least = least_hybrid_text(rows);
      rows > 0 && guard::least_refused_reply(least) != 0 && fused_all_finite(first_scores, second_scores, n, w, v))
    guard::check_result_text(least);
  // A short top list is selected in one pass; a long one is the full ranking.
  bool finite = true;
  const std::vector<Ranked> ranked = rows <= n / 8 ? best_rows(first_scores, second_scores, n, w, v, rows, finite)
                                                   : all_rows(first_scores, second_scores, n, w, v, finite);
  if (!finite) return hybrid_refusal(kNonFiniteScore);

  HybridRanking r;
  r.status = kOk;
  r.count = count;
  r.returned = returned;
  r.weight = weight;
  r.first_all_tied = scores_all_tied(first_scores, count);
  r.second_all_tied = scores_all_tied(second_scores, count);
  r.ids.reserve(rows);
  r.fused_scores.reserve(rows);
  r.first_contributions.reserve(rows);
  r.second_contributions.reserve(rows);
  r.dominant_input.reserve(rows);
  for (std::size_t k = 0; k < rows; ++k) {
    const auto i = static_cast<std::size_t>(ranked[k].pos);
    const double fused = ranked[k].fused;
    const double a = w * first_scores[i], b = v * second_scores[i];
    r.ids.push_back(ranked[k].pos);
    r.fused_scores.push_back(fused);
    r.first_contributions.push_back(a);
    r.second_contributions.push_back(b);
    r.dominant_input.push_back(a > b ? 0 : a < b ? 1 : -1);
    const double s = std::fabs(a) + std::fabs(b);
    const double residual = s == 0 ? 0.0 : std::fabs(fused - (a + b)) / s;
    if (residual > r.max_attribution_residual || r.max_attribution_residual == -1.0)
      r.max_attribution_residual = residual;
  }
  return r;
}

// Greedy maximal-marginal-relevance selection of up to top_k of count items (top_k 0 selects all):
// each step picks the unpicked item with the largest lambda * relevance - (1 - lambda) *
// redundancy, redundancy being its largest similarity to the items already picked (0 before any),
// equal scores keeping the lower position. similarity is the count x count matrix flat row-major
// (row j, column i = sim(j, i)). Bad input answers a status with empty fields: 210 negative count
// or a similarity length other than count^2, 211 negative top_k, 206 count past 2^22, 203 relevance
// shorter than count, 207 lambda outside [0, 1], 208 a non-finite value.
// Returns: an MMRSelection record: status (200 ok, else the code above; codes: see the family's
// status table), count, selected, lambda, and per pick in selection order ids (0-based position),
// mmr_scores, relevance, redundancy (the penalty used) and redundancy_known (false for a pick made
// before any similarity applied to it).
//
// Greedy pick: score fma(lambda, relevance, -(penalty (1 - lambda))), the
// penalty being the largest similarity of the candidate's row to the items
// already picked; equal scores keep the lower position.
MMRSelection mmr_select_flat(const std::vector<double>& relevance, const std::vector<double>& similarity,
                             int64_t count, int64_t top_k, double lambda) {
  if (count < 0) return mmr_refusal(kInvalidShape);
  if (top_k < 0) return mmr_refusal(kNegativeTopK);
  if (count > kMaxItems) return mmr_refusal(kAboveCeiling);
  const auto n = static_cast<std::size_t>(count);
  if (relevance.size() < n) return mmr_refusal(kCountExceedsPayload);
  const std::size_t len = similarity.size();
  if (n == 0 ? len != 0 : (len / n < n || len != n * n)) return mmr_refusal(kInvalidShape);
  if (!std::isfinite(lambda)) return mmr_refusal(kNonFiniteScore);
  if (lambda < 0 || lambda > 1) return mmr_refusal(kWeightOutsideUnit);
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(relevance[i])) return mmr_refusal(kNonFiniteScore);
  for (double s : similarity)
    if (!std::isfinite(s)) return mmr_refusal(kNonFiniteScore);

  const int64_t steps = retrieval_truncation(count, top_k);
  guard::check_result_text(least_mmr_text(static_cast<uint64_t>(steps)));
  guard::charge(static_cast<uint64_t>(steps), n, guard::kFewOps);  // a candidate update ~2 ns measured

  const double v = 1 - lambda;
  std::vector<char> picked(n, 0), known(n, 0);
  std::vector<double> redundancy(n, 0.0);
  MMRSelection r;
  r.status = kOk;
  r.count = count;
  r.lambda = lambda;
  for (int64_t step = 0; step < steps; ++step) {
    std::size_t best = n;
    double best_score = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      if (picked[j]) continue;
      const double penalty = known[j] ? redundancy[j] : 0.0;
      const double score = rt::fma(lambda, relevance[j], -(penalty * v));
      if (best == n || score > best_score) {
        best = j;
        best_score = score;
      }
    }
    if (best == n) break;
    picked[best] = 1;
    r.ids.push_back(static_cast<int64_t>(best));
    r.mmr_scores.push_back(best_score);
    r.relevance.push_back(relevance[best]);
    r.redundancy.push_back(known[best] ? redundancy[best] : 0.0);
    r.redundancy_known.push_back(known[best] != 0);
    for (std::size_t j = 0; j < n; ++j) {
      if (picked[j]) continue;
      const double s = similarity[j * n + best];
      if (!known[j] || s > redundancy[j]) {
        redundancy[j] = s;
        known[j] = 1;
      }
    }
  }
  r.selected = static_cast<int64_t>(r.ids.size());
  return r;
}

// Quality fractions of a retrieval from counts: fraction_a = count_a / total_ab and fraction_b =
// count_b / total_ab (for example hits and relevant items over the retrieved total), fraction_c =
// count_c / total_c. A negative value or a count above its total answers status 212 with empty
// fields; a zero total leaves its fractions 0.0 and undefined.
// Returns: a RetrievalQuality record: status (200 ok or 212; codes: see the family's status table),
// fraction_a, fraction_a_defined, fraction_b, fraction_b_defined, fraction_c, fraction_c_defined
// (each false when its total is 0), total_ab, total_c.
RetrievalQuality retrieval_quality_flat(int64_t count_a, int64_t count_b, int64_t total_ab, int64_t count_c,
                                        int64_t total_c) {
  RetrievalQuality q;
  if (count_a < 0 || count_b < 0 || total_ab < 0 || count_c < 0 || total_c < 0 || count_a > total_ab ||
      count_b > total_ab || count_c > total_c) {
    q.status = kCountNotSubset;
    return q;
  }
  q.status = kOk;
  if (total_ab > 0) {
    q.fraction_a = static_cast<double>(count_a) / static_cast<double>(total_ab);
    q.fraction_b = static_cast<double>(count_b) / static_cast<double>(total_ab);
    q.fraction_a_defined = q.fraction_b_defined = true;
  }
  if (total_c > 0) {
    q.fraction_c = static_cast<double>(count_c) / static_cast<double>(total_c);
    q.fraction_c_defined = true;
  }
  q.total_ab = total_ab;
  q.total_c = total_c;
  return q;
}

// The limits the retrieval functions enforce: the largest item count of hybrid ranking and MMR and
// the largest lane count, lane length and lane total of fusion (2^22, twice), the largest document
// ordinal (2^52), and a reported ceiling of 2^26 that no operation tests.
// Returns: [4194304, 4194304, 4503599627370496, 67108864].
std::vector<int64_t> retrieval_ceiling_report() { return {kMaxItems, kMaxItems, kMaxOrdinal, kReportedCeiling}; }

const Module& module() {
  static const Module m{"retrieval.score",
                        {
                            fn("retrieval_status_name", &retrieval_status_name),
                            fn("retrieval_finite", &retrieval_finite),
                            fn("retrieval_rank_order", &rank_order),
                            fn("retrieval_truncation", &retrieval_truncation),
                            fn("hybrid_rank_flat", &hybrid_rank_flat),
                            fn("mmr_select_flat", &mmr_select_flat),
                            fn("retrieval_quality_flat", &retrieval_quality_flat),
                            fn("retrieval_ceiling_report", &retrieval_ceiling_report),
                        }};
  return m;
}

}  // namespace vorn::lib::retrieval::score
