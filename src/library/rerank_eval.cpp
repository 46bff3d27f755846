// Module rerank_eval: cut-off metrics over relevance labels in rank order (a
// label above 0 is relevant), nDCG over linear gains with a natural-log
// discount and the ideal list taken as given, and reranker score summaries.
// For a list of n results the cut-off is k' = min(k, n); a cut-off below 1 is
// refused, while an empty list (nothing ranked) scores 0.0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "numeric/descriptive.h"

namespace vorn::lib::rerank_eval {

using Labels = std::vector<int64_t>;

namespace {

std::size_t cutoff(int64_t k, std::size_t n) { return static_cast<std::size_t>(std::min<uint64_t>(k, n)); }

void require_cutoff(int64_t k) {
  if (k < 1) fail("cut-off k must be at least 1, got " + num::format_int(k));
}

int64_t hits_in(const Labels& labels, std::size_t k) {
  int64_t hits = 0;
  for (std::size_t p = 0; p < k; ++p) hits += labels[p] > 0;
  return hits;
}

double dcg(const std::vector<double>& gains, int64_t k) {
  double sum = 0.0;
  const std::size_t m = cutoff(k, gains.size());
  for (std::size_t p = 0; p < m; ++p) sum += rt::max(gains[p], 0.0) / rt::ln(static_cast<double>(p) + 2);
  return sum;
}

}  // namespace

// Precision at k over relevance labels in rank order (a label above 0 is relevant): relevant
// results among the first k' = min(k, n), divided by k' (not by k). An empty list answers 0.0; k <
// 1 is refused.
// Returns: the precision, in [0, 1].
double precision_at_k(const Labels& labels, int64_t k) {
  require_cutoff(k);
  if (labels.empty()) return 0.0;
  const std::size_t kk = cutoff(k, labels.size());
  return static_cast<double>(hits_in(labels, kk)) / static_cast<double>(kk);
}

// Recall at k over relevance labels in rank order (a label above 0 is relevant): relevant results
// among the first min(k, n), divided by the total number of relevant items given. An empty list or
// relevant <= 0 answers 0.0, k <= 0 is refused; nothing caps the ratio at 1.
// Returns: the recall.
double recall_at_k(const Labels& labels, int64_t relevant, int64_t k) {
  require_cutoff(k);
  if (labels.empty() || relevant <= 0) return 0.0;
  return static_cast<double>(hits_in(labels, cutoff(k, labels.size()))) / static_cast<double>(relevant);
}

// Whether any of the first min(k, n) results is relevant (label above 0), labels in rank order. An
// empty list answers 0.0; k < 1 is refused.
// Returns: 1.0 for a hit, else 0.0.
double hit_rate_at_k(const Labels& labels, int64_t k) {
  require_cutoff(k);
  if (labels.empty()) return 0.0;
  const std::size_t kk = cutoff(k, labels.size());
  for (std::size_t p = 0; p < kk; ++p)
    if (labels[p] > 0) return 1.0;
  return 0.0;
}

// The reciprocal rank of the first relevant result (label above 0) among the first min(k, n),
// labels in rank order, ranks 1-based (the mean over queries is the caller's). No relevant result
// in the cut-off or an empty list answers 0.0; k <= 0 is refused.
// Returns: 1 / rank of the first relevant result, or 0.0.
double mrr_at_k(const Labels& labels, int64_t k) {
  require_cutoff(k);
  if (labels.empty()) return 0.0;
  const std::size_t kk = cutoff(k, labels.size());
  for (std::size_t p = 0; p < kk; ++p)
    if (labels[p] > 0) return 1 / static_cast<double>(p + 1);
  return 0.0;
}

// Average precision at k over labels in rank order (a label above 0 is relevant): the mean of
// precision@i over the ranks i <= min(k, n) that hold a relevant result, divided by the hits found
// in the cut-off (not by all relevant items). No hit or an empty list answers 0.0; k <= 0 is
// refused.
// Returns: the average precision, in [0, 1].
double map_at_k(const Labels& labels, int64_t k) {
  require_cutoff(k);
  if (labels.empty()) return 0.0;
  const std::size_t kk = cutoff(k, labels.size());
  int64_t hits = 0;
  double sum = 0.0;
  for (std::size_t p = 0; p < kk; ++p)
    if (labels[p] > 0) sum += static_cast<double>(++hits) / static_cast<double>(p + 1);
  return hits == 0 ? 0.0 : sum / static_cast<double>(hits);
}

// Normalised discounted cumulative gain at k: DCG = sum over the first min(k, n) positions p
// (0-based) of max(gain, 0) / ln(p + 2), natural-log discount and linear gains, divided by the DCG
// of the ideal list taken as given (not re-sorted). An empty list or an ideal DCG <= 0 (nothing
// relevant) answers 0.0; k <= 0 is refused.
// Returns: nDCG (in [0, 1] when ideal is really the best ordering).
double ndcg_at_k(const std::vector<double>& gains, const std::vector<double>& ideal, int64_t k) {
  require_cutoff(k);
  if (gains.empty() || ideal.empty()) return 0.0;
  const double actual = dcg(gains, k);
  const double best = dcg(ideal, k);
  return best > 0 ? actual / best : 0.0;
}

// The share of pairs where the positive score beats the negative one by at least the margin, a[i]
// >= b[i] + margin, over the first min(len a, len b) pairs. No pair (a or b empty) has no share and
// is refused with the generic failure.
// Returns: the fraction of pairs, in [0, 1].
double pairwise_margin_accuracy(const std::vector<double>& a, const std::vector<double>& b, double margin) {
  const std::size_t m = std::min(a.size(), b.size());
  if (m == 0) {
    fail("a has " + std::to_string(a.size()) + " scores and b " + std::to_string(b.size()) +
         ": no pair to score");
  }
  int64_t count = 0;
  for (std::size_t i = 0; i < m; ++i) count += a[i] >= margin + b[i];
  return static_cast<double>(count) / static_cast<double>(m);
}

// The separation of two score sets, mean(a) - mean(b) (for example relevant minus irrelevant
// reranker scores). An empty list has no mean and is refused.
// Returns: the difference of the means.
double score_separation(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.empty() || b.empty()) fail("score lists a and b must not be empty");
  return numeric::mean_unguarded(a) - numeric::mean_unguarded(b);
}

// A quality score discounted by latency, max(q, 0) / (max(t, 0) / s + 1), with t the latency and s
// the latency scale in the same unit. An s at or below 0 is refused.
// Returns: the discounted quality.
double latency_weighted_quality(double q, double t, double s) {
  if (s <= 0) fail("latency scale s must be positive, got " + num::format_float64(s));
  return rt::max(q, 0.0) / (rt::max(t, 0.0) / s + 1);
}

const Module& module() {
  static const Module m{"rerank_eval",
                        {
                            fn("precision_at_k", &precision_at_k),
                            fn("recall_at_k", &recall_at_k),
                            fn("hit_rate_at_k", &hit_rate_at_k),
                            fn("mrr_at_k", &mrr_at_k),
                            fn("map_at_k", &map_at_k),
                            fn("ndcg_at_k", &ndcg_at_k),
                            fn("pairwise_margin_accuracy", &pairwise_margin_accuracy),
                            fn("score_separation", &score_separation),
                            fn("latency_weighted_quality", &latency_weighted_quality),
                        }};
  return m;
}

}  // namespace vorn::lib::rerank_eval
