// Module retrieval.fuse: reciprocal rank fusion of flattened lanes of
// document ordinals, and the per-lane provenance of the fused top documents.
// A document at 1-based rank r of a lane earns 1 / (k + r); its fused score
// adds those terms in pairs, in lane order (the order is part of the result).
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "library/retrieval/score.h"

namespace vorn::lib::retrieval::fuse {

struct Fusion {
  int64_t status = 0;
  int64_t lane_count = 0;
  int64_t empty_lanes = 0;
  int64_t distinct_documents = 0;
  int64_t returned = 0;
  double k = 0.0;
  std::vector<int64_t> documents;
  std::vector<double> scores;
  std::vector<int64_t> lane_hits;
  std::vector<int64_t> best_lane;
  std::vector<int64_t> best_rank;
  std::vector<int64_t> lane_top_counts;
};
VORN_RECORD(Fusion, status, lane_count, empty_lanes, distinct_documents, returned, k, documents, scores, lane_hits,
            best_lane, best_rank, lane_top_counts)

struct Provenance {
  int64_t status = 0;
  int64_t entry_count = 0;
  int64_t distinct_documents = 0;
  int64_t returned = 0;
  double max_attribution_residual = -1.0;
  std::vector<int64_t> entry_documents;
  std::vector<int64_t> entry_lanes;
  std::vector<int64_t> entry_ranks;
  std::vector<double> entry_contributions;
  std::vector<double> entry_fused_scores;
  std::vector<int64_t> entry_rows;
};
VORN_RECORD(Provenance, status, entry_count, distinct_documents, returned, max_attribution_residual, entry_documents,
            entry_lanes, entry_ranks, entry_contributions, entry_fused_scores, entry_rows)

namespace {

// One entry per distinct document, numbered in order of first appearance.
// Any exact map from ordinal to entry number gives the same answers (ties
// rank by ordinal, never by entry number).
struct FusedDocuments {
  std::unordered_map<int64_t, int64_t> index;
  std::vector<int64_t> ordinals;
  std::vector<double> scores;
  std::vector<int64_t> lane_hits, best_lane, best_rank;
};

int64_t rrf_validate(const std::vector<int64_t>& documents, const std::vector<int64_t>& lane_lengths,
                     int64_t lane_count, double k, int64_t top_k) {
  if (lane_count == 0) return kNoLanes;
  if (lane_count < 0) return kLaneCountMismatch;
  if (lane_lengths.size() != static_cast<uint64_t>(lane_count)) return kLaneCountMismatch;
  if (lane_count > kMaxItems) return kAboveCeiling;
  if (top_k < 0) return kNegativeTopK;
  if (!(std::isfinite(k) && k > 0)) return kRrfKNotPositive;
  int64_t total = 0;
  for (int64_t len : lane_lengths) {
    if (len < 0) return kLaneCountMismatch;
    total += len;
    if (len > kMaxItems || total > kMaxItems) return kAboveCeiling;
  }
  if (documents.size() != static_cast<uint64_t>(total)) return kCountExceedsPayload;
  for (int64_t d : documents)
    if (d < 0 || d > kMaxOrdinal) return kOrdinalOutOfRange;
  return kOk;
}

double term(double k, int64_t rank) { return 1 / (k + static_cast<double>(rank)); }

// Accumulates the lanes; answers 205 (a lane lists a document twice), 208 (a
// fused score not finite) or 200.
int64_t rrf_accumulate(const std::vector<int64_t>& documents, const std::vector<int64_t>& lane_lengths, double k,
                       FusedDocuments& out) {
  out.index.reserve(documents.size());
  std::vector<int64_t> pending, last_lane;
  std::size_t offset = 0;
  for (std::size_t lane = 0; lane < lane_lengths.size(); ++lane) {
    const auto L = static_cast<int64_t>(lane);
    const auto len = static_cast<std::size_t>(lane_lengths[lane]);
    for (std::size_t p = 0; p < len; ++p) {
      const auto r = static_cast<int64_t>(p + 1);
      const int64_t d = documents[offset + p];
      const auto next = static_cast<int64_t>(out.ordinals.size());
      const auto [at, inserted] = out.index.try_emplace(d, next);
      const int64_t g = at->second;
      if (inserted) {
        out.ordinals.push_back(d);
        out.scores.push_back(0.0);
        out.lane_hits.push_back(0);
        out.best_lane.push_back(L);
        out.best_rank.push_back(r);
        pending.push_back(-1);
        last_lane.push_back(-1);
      }
      const auto e = static_cast<std::size_t>(g);
      if (last_lane[e] == L) return kLaneRanksTwice;
      last_lane[e] = L;
      out.lane_hits[e] += 1;
      if (r < out.best_rank[e]) {
        out.best_rank[e] = r;
        out.best_lane[e] = L;
      }
      if (pending[e] < 0) {
        pending[e] = r;
      } else {
        out.scores[e] = (term(k, r) + term(k, pending[e])) + out.scores[e];
        pending[e] = -1;
      }
    }
    offset += len;
  }
  for (std::size_t e = 0; e < out.scores.size(); ++e) {
    if (pending[e] >= 0) out.scores[e] = out.scores[e] + 1 / (static_cast<double>(pending[e]) + k);
    if (!std::isfinite(out.scores[e])) return kNonFiniteScore;
  }
  return kOk;
}

// Entry number of an ordinal in the document table, -1 when absent.
int64_t entry_of(const FusedDocuments& f, int64_t ordinal) {
  const auto at = f.index.find(ordinal);
  return at == f.index.end() ? -1 : at->second;
}

Fusion fusion_refusal(int64_t status) {
  Fusion r;
  r.status = status;
  return r;
}

Provenance provenance_refusal(int64_t status) {
  Provenance r;
  r.status = status;
  return r;
}

}  // namespace

// Reciprocal rank fusion of several ranked lanes of document ordinals: documents holds every lane's
// ordinals back to back, lane_lengths the length of each lane (lane_count of them), and a document
// at 1-based rank r of a lane earns 1 / (k + r), summed over the lanes listing it. Documents are
// ranked by fused score, ties by ascending ordinal; top_k 0 returns every document. Bad input
// answers a status with empty fields, never a failure: 201 no lanes, 202 lane count or a lane
// length wrong, 203 ordinals not matching the lengths, 204 an ordinal outside 0 .. 2^52, 205 a lane
// listing a document twice, 206 past the 2^22 ceilings, 208 a non-finite score, 209 k not positive
// and finite, 211 negative top_k.
// Returns: a Fusion record: status (200 ok, else the code above; codes: see the family's status
// table), lane_count, empty_lanes (lanes of length 0), distinct_documents, returned (rows kept), k;
// per returned row in rank order documents (ordinal), scores (fused), lane_hits (lanes listing it),
// best_lane (0-based) and best_rank (1-based) of its best placement; and lane_top_counts, per lane
// the number of its documents that were returned.
Fusion rrf_fuse_flat(const std::vector<int64_t>& documents, const std::vector<int64_t>& lane_lengths,
                     int64_t lane_count, double k, int64_t top_k) {
  const int64_t valid = rrf_validate(documents, lane_lengths, lane_count, k, top_k);
  if (valid != kOk) return fusion_refusal(valid);
  FusedDocuments f;
  const int64_t accumulated = rrf_accumulate(documents, lane_lengths, k, f);
  if (accumulated != kOk) return fusion_refusal(accumulated);

  const std::vector<int64_t> order = retrieval_rank_order(f.scores, f.ordinals);
  const auto distinct = static_cast<int64_t>(f.ordinals.size());
  const int64_t returned = retrieval_truncation(distinct, top_k);
  Fusion r;
  r.status = kOk;
  r.lane_count = lane_count;
  r.k = k;
  r.distinct_documents = distinct;
  r.returned = returned;
  std::vector<char> is_returned(f.ordinals.size(), 0);
  const auto rows = static_cast<std::size_t>(returned);
  r.documents.reserve(rows);
  r.scores.reserve(rows);
  r.lane_hits.reserve(rows);
  r.best_lane.reserve(rows);
  r.best_rank.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const auto g = static_cast<std::size_t>(order[i]);
    is_returned[g] = 1;
    r.documents.push_back(f.ordinals[g]);
    r.scores.push_back(f.scores[g]);
    r.lane_hits.push_back(f.lane_hits[g]);
    r.best_lane.push_back(f.best_lane[g]);
    r.best_rank.push_back(f.best_rank[g]);
  }
  r.lane_top_counts.assign(lane_lengths.size(), 0);
  std::size_t offset = 0;
  for (std::size_t lane = 0; lane < lane_lengths.size(); ++lane) {
    const auto len = static_cast<std::size_t>(lane_lengths[lane]);
    if (len == 0) ++r.empty_lanes;
    int64_t hits = 0;
    for (std::size_t p = 0; p < len; ++p) {
      const int64_t g = entry_of(f, documents[offset + p]);
      if (g >= 0 && static_cast<std::size_t>(g) < is_returned.size() && is_returned[static_cast<std::size_t>(g)])
        ++hits;
    }
    r.lane_top_counts[lane] = hits;
    offset += len;
  }
  return r;
}

// The per-lane attribution of a reciprocal rank fusion (same arguments, layout and validation as
// `retrieval.fuse.rrf_fuse_flat`): one entry per (returned document, lane listing it), grouped by
// row in rank order and by lane within a row, each with its contribution 1 / (k + rank). The call
// is refused with 213 when a row's contributions do not add up to its fused score within 8 ulp(1)
// per entry, relative to their sum of magnitudes.
// Returns: a Provenance record: status (200 ok, else the fusion codes or 213; codes: see the
// family's status table), entry_count, distinct_documents, returned (rows),
// max_attribution_residual (largest relative gap over the rows, -1 when none), and per entry
// entry_documents (ordinal), entry_lanes (0-based), entry_ranks (1-based), entry_contributions,
// entry_fused_scores (the row's fused score) and entry_rows (0-based row).
//
// One entry per (returned document, lane listing it), grouped by row in rank
// order and by lane within a row; refused with 213 when the contributions of
// a row do not add up to its fused score within 8 ulp(1) per entry, relative
// to their sum of magnitudes.
Provenance rrf_provenance_flat(const std::vector<int64_t>& documents, const std::vector<int64_t>& lane_lengths,
                               int64_t lane_count, double k, int64_t top_k) {
  const int64_t valid = rrf_validate(documents, lane_lengths, lane_count, k, top_k);
  if (valid != kOk) return provenance_refusal(valid);
  FusedDocuments f;
  const int64_t accumulated = rrf_accumulate(documents, lane_lengths, k, f);
  if (accumulated != kOk) return provenance_refusal(accumulated);

  const std::vector<int64_t> order = retrieval_rank_order(f.scores, f.ordinals);
  const auto distinct = static_cast<int64_t>(f.ordinals.size());
  const int64_t returned = retrieval_truncation(distinct, top_k);
  const auto rows = static_cast<std::size_t>(returned);
  std::vector<int64_t> row_of(f.ordinals.size(), -1);
  std::vector<double> row_score(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const auto g = static_cast<std::size_t>(order[r]);
    row_of[g] = static_cast<int64_t>(r);
    row_score[r] = f.scores[g];
  }
  // The row of each lane entry, -1 for documents not returned.
  auto row_at = [&](int64_t ordinal) -> int64_t {
    const int64_t g = entry_of(f, ordinal);
    if (g < 0 || static_cast<std::size_t>(g) >= row_of.size()) return -1;
    return row_of[static_cast<std::size_t>(g)];
  };
  std::vector<int64_t> row_count(rows, 0);
  for (int64_t d : documents) {
    const int64_t row = row_at(d);
    if (row >= 0) ++row_count[static_cast<std::size_t>(row)];
  }
  std::vector<int64_t> row_start(rows, 0);
  int64_t total = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    row_start[r] = total;
    total += row_count[r];
  }
  // Four Int and two Float64 lists of total entries, four Ints and a Float64.
  const auto entries_u = static_cast<uint64_t>(total);
  const uint64_t entry_lists = 4 * guard::least_list_text(entries_u, guard::kLeastIntText) +
                               2 * guard::least_list_text(entries_u, guard::kLeastFloatText);
  guard::check_result_text(
      guard::least_record_text(10, 11, entry_lists + 4 * guard::kLeastIntText + guard::kLeastFloatText));

  Provenance out;
  const auto entries = static_cast<std::size_t>(total);
  out.entry_documents.assign(entries, 0);
  out.entry_lanes.assign(entries, 0);
  out.entry_ranks.assign(entries, 0);
  out.entry_contributions.assign(entries, 0.0);
  out.entry_fused_scores.assign(entries, 0.0);
  out.entry_rows.assign(entries, 0);
  std::vector<int64_t> cursor(rows, 0);
  std::size_t offset = 0;
  for (std::size_t lane = 0; lane < lane_lengths.size(); ++lane) {
    const auto len = static_cast<std::size_t>(lane_lengths[lane]);
    for (std::size_t p = 0; p < len; ++p) {
      const int64_t d = documents[offset + p];
      const int64_t row = row_at(d);
      if (row < 0) continue;
      const auto ru = static_cast<std::size_t>(row);
      const auto slot = static_cast<std::size_t>(row_start[ru] + cursor[ru]++);
      const auto rank = static_cast<int64_t>(p + 1);
      out.entry_documents[slot] = d;
      out.entry_lanes[slot] = static_cast<int64_t>(lane);
      out.entry_ranks[slot] = rank;
      out.entry_contributions[slot] = term(k, rank);
      out.entry_fused_scores[slot] = row_score[ru];
      out.entry_rows[slot] = row;
    }
    offset += len;
  }
  std::vector<double> sum(rows, 0.0), abs_sum(rows, 0.0);
  for (std::size_t slot = 0; slot < entries; ++slot) {
    const auto row = static_cast<std::size_t>(out.entry_rows[slot]);
    const double c = out.entry_contributions[slot];
    sum[row] = c + sum[row];
    abs_sum[row] = std::fabs(c) + abs_sum[row];
  }
  for (std::size_t r = 0; r < rows; ++r) {
    const double gap = abs_sum[r] == 0 ? 0.0 : std::fabs(sum[r] - row_score[r]) / abs_sum[r];
    const double tolerance = (static_cast<double>(row_count[r]) * 8.0) * 2.220446049250313e-16;
    if (gap > tolerance) return provenance_refusal(kAttributionMismatch);
    if (gap > out.max_attribution_residual || out.max_attribution_residual == -1.0) out.max_attribution_residual = gap;
  }
  out.status = kOk;
  out.entry_count = total;
  out.distinct_documents = distinct;
  out.returned = returned;
  return out;
}

const Module& module() {
  static const Module m{"retrieval.fuse",
                        {
                            fn("rrf_fuse_flat", &rrf_fuse_flat),
                            fn("rrf_provenance_flat", &rrf_provenance_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::retrieval::fuse
