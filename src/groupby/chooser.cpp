// The dense small-integer engine and the sample-based engine chooser.
#include <algorithm>
#include <cmath>

#include "columnar/query_limits.h"
#include "core/parallel.h"
#include "groupby/internal.h"

namespace vorn::groupby {

using namespace detail;
using columnar::row_valid;

namespace {

// One worker's private tables. accs holds p.A accumulators per code, at code * p.A + j; seen marks
// the codes met and order lists them by first appearance. Once bail is set the contents are
// partial and must be discarded.
struct DenseState {
  std::vector<GroupAccumulator> accs;
  std::vector<uint8_t> seen;
  std::vector<int64_t> order;
  int64_t skipped = 0;
  bool bail = false;
};

// Runs rows [begin, end) into s, its list of codes sized for `groups`
// (0: from empty); false on a key outside [0, D) or fractional.
void dense_rows(const Prepared& p, int64_t D, int64_t begin, int64_t end, int64_t groups, DenseState& s) {
  guard::charge(static_cast<uint64_t>(end - begin), static_cast<uint64_t>(p.A + 1), columnar::kGroupCellWork);
  // Pays for clearing the table, whose size depends on the domain and not on the rows.
  guard::charge(static_cast<uint64_t>(D * p.A), sizeof(GroupAccumulator) / 8);
  s.accs.assign(static_cast<std::size_t>(D * p.A), GroupAccumulator{});
  s.seen.assign(static_cast<std::size_t>(D), 0);
  // groups is only a hint for the reservation: it is capped by the domain and the row count, and a
  // negative value reserves nothing.
  s.order.reserve(static_cast<std::size_t>(std::max<int64_t>(0, std::min({groups, D, end - begin}))));
  const Column& kc = *p.keys[0];
  const double* kd = p.key_data[0];
  const double bound = static_cast<double>(D);
  for (int64_t r = begin; r < end; ++r) {
    if (p.key_mode && !row_valid(kc, r)) {
      ++s.skipped;
      continue;
    }
    double x = kd[r];
    // The negated comparisons also reject NaN. All three tests must come before the cast, since
    // the code indexes the tables directly. -0.0 passes and becomes code 0.
    if (!(x >= 0.0) || !(x < bound) || x != std::trunc(x)) {
      s.bail = true;
      return;
    }
    int64_t code = static_cast<int64_t>(x);
    if (!s.seen[code]) {
      s.seen[code] = 1;
      s.order.push_back(code);
      // The key is stamped once, when the code is first met. Accumulators of unseen codes keep
      // their default key, so readers go by seen or order.
      for (int64_t j = 0; j < p.A; ++j) s.accs[code * p.A + j].key = static_cast<double>(code);
    }
    feed_row(p, s.accs.data() + code * p.A, r);
  }
}

}  // namespace

// Groups by one column of small whole numbers, using the key itself as table index. A result comes
// only with plan_ok; a key outside the domain gives plan_bad_key and an empty result, and the
// caller has to pick another engine.
std::pair<int64_t, GroupResult> group_by_dense(const Batch& b, int64_t key_col, const IntList& value_cols,
                                               const IntList& codes, int64_t workers, int64_t D, int64_t groups) {
  if (D < 1 || D > 4096) return {plan_no_domain, {}};
  if (bad_counts(value_cols, codes)) return {plan_bad_counts, {}};
  Prepared p = prepare(b, {key_col}, value_cols, codes);
  const int64_t n = p.rows;
  // An empty batch makes W zero and takes the serial branch.
  const int64_t W = std::min(std::max<int64_t>(1, workers), n);
  std::vector<double> keys;
  std::vector<GroupAccumulator> out;
  int64_t skipped = 0;
  if (W >= 2) {
    std::vector<DenseState> states(static_cast<std::size_t>(W));
    const int64_t slice = slice_groups(groups, n, W);
    parallel::parallel_for(
        W,
        [&](int64_t w) {
          parallel::Range rg = parallel::chunk_range(w, n, W);
          dense_rows(p, D, rg.begin, rg.end, slice, states[w]);
        },
        parallel::FpMode::flush_denormals);
    // The flags are read after parallel_for has returned; one bad key in any slice voids the whole
    // attempt.
    for (const DenseState& s : states)
      if (s.bail) return {plan_bad_key, {}};
    // The merged lists hold exactly the codes some worker met.
    std::vector<uint8_t> global(static_cast<std::size_t>(D), 0);
    for (const DenseState& s : states)
      for (int64_t c : s.order) global[c] = 1;
    int64_t met = 0;
    for (uint8_t g : global) met += g;
    // The first use of global only counted distinct codes for the reservations. It is cleared here
    // to serve again as the duplicate filter below.
    std::fill(global.begin(), global.end(), 0);
    std::vector<int64_t> order;
    order.reserve(static_cast<std::size_t>(met));
    keys.reserve(static_cast<std::size_t>(met));
    out.reserve(static_cast<std::size_t>(met * p.A));
    // Workers are walked in index order and their codes in first-met order, so the group order
    // does not depend on thread timing. If worker 0 met 5, 2 and worker 1 met 2, 7, the order is
    // 5, 2, 7.
    for (const DenseState& s : states) {
      skipped += s.skipped;
      for (int64_t c : s.order)
        if (!global[c]) {
          global[c] = 1;
          order.push_back(c);
        }
    }
    for (int64_t c : order) {
      keys.push_back(static_cast<double>(c));
      for (int64_t j = 0; j < p.A; ++j) {
        GroupAccumulator acc;
        acc.key = static_cast<double>(c);
        // Partial accumulators are merged in worker order too, which keeps floating-point results
        // independent of which thread finishes first.
        for (const DenseState& s : states)
          if (s.seen[c]) merge_accumulators(acc, s.accs[c * p.A + j]);
        out.push_back(acc);
      }
    }
  } else {
    DenseState s;
    dense_rows(p, D, 0, n, groups, s);
    if (s.bail) return {plan_bad_key, {}};
    skipped = s.skipped;
    keys.reserve(s.order.size());
    out.reserve(s.order.size() * static_cast<std::size_t>(p.A));
    for (int64_t c : s.order) {
      keys.push_back(static_cast<double>(c));
      for (int64_t j = 0; j < p.A; ++j) out.push_back(s.accs[c * p.A + j]);
    }
  }
  GroupResult r = finalize_groups(std::move(keys), 1, out, p.A, codes, skipped);
  fill_medians(p, r);
  r.engine = "dense";
  return {plan_ok, std::move(r)};
}

// Looks at no more than the first 65536 rows to suggest an engine: kind 1 for small whole-number
// keys, with their domain, kind 3 for many distinct keys, kind 2 otherwise. It sees only a prefix,
// so later rows may contradict it.
KeySample sample_group_keys(const Batch& b, const IntList& key_cols, int64_t workers, int64_t rows) {
  KeySample out;
  if (key_cols.empty() || std::min(workers, rows) <= 1) return out;
  const int64_t S = std::min<int64_t>(rows, 65536);
  if (key_cols.size() == 1) {
    const Column& kc = *view_at(b, key_cols[0]);
    const double* kd = columnar::column_data(kc);
    // Per-row validity tests are needed only if the column is shorter than the sample or has a
    // null somewhere.
    bool check = kc.length < S || columnar::count_valid(kc.validity, kc.length) < kc.length;
    bool dense = true, any = false;
    int64_t maximum = 0;
    for (int64_t r = 0; r < S && dense; ++r) {
      if (check && !row_valid(kc, r)) continue;
      double x = kd[r];
      // The 4096 limit matches the largest domain group_by_dense accepts: a maximum of 4095 gives
      // domain 4096.
      if (!(x >= 0.0) || x >= 4096.0 || x != std::trunc(x)) {
        dense = false;
        break;
      }
      any = true;
      maximum = std::max(maximum, static_cast<int64_t>(x));
    }
    // A sample of nulls alone leaves any false, so no domain is claimed and the hash count below
    // decides.
    if (dense && any) return {1, maximum + 1};
    columnar::HashIndex ix = columnar::hash_index_single(32768);
    for (int64_t r = 0; r < S; ++r) {
      if (!row_valid(kc, r)) continue;
      columnar::hash_insert_or_find(ix, kd[r], ix.count);
      // Stops early at 16384 distinct keys, a quarter of a full sample.
      if (ix.count >= 16384) return {3, 0};
    }
    return {2, 0};
  }
  std::vector<const Column*> cols;
  for (int64_t k : key_cols) cols.push_back(view_at(b, k));
  const int64_t K = static_cast<int64_t>(cols.size());
  columnar::MultiKeyIndex ix = columnar::hash_index_new(K, 32768);
  std::vector<double> row(static_cast<std::size_t>(K));
  for (int64_t r = 0; r < S; ++r) {
    bool null = false;
    // A null in any key column drops the whole row. The loop ends there, leaving row partly
    // filled, so the row must be skipped before hashing.
    for (int64_t k = 0; k < K && !null; ++k) {
      null = !row_valid(*cols[k], r);
      if (!null) row[k] = columnar::column_raw_value(*cols[k], r);
    }
    if (null) continue;
    columnar::multikey_insert_or_find(ix, row.data(), K, columnar::row_key_hash(row.data(), K, K), ix.count);
    if (ix.count >= 16384) return {3, 0};
  }
  return {2, 0};
}

// Picks the engine in order of cost to decide: invalid counts, no keys and a single worker are
// settled without sampling. Only a single key column can yield kind 1, which is why key_cols[0] is
// enough for the dense call.
GroupResult choose_group_engine(const Batch& b, const IntList& key_cols, const IntList& value_cols,
                                const IntList& codes, int64_t workers, int64_t groups) {
  if (bad_counts(value_cols, codes)) return empty_result();
  if (key_cols.empty()) return group_whole_table(b, value_cols, codes);
  const int64_t rows = b.n_rows;
  const int64_t W = std::min(std::max<int64_t>(1, workers), rows);
  if (W <= 1) return group_by_serial(b, key_cols, value_cols, codes, groups);
  KeySample s = sample_group_keys(b, key_cols, W, rows);
  if (s.kind == 3) return group_by_many_radix(b, key_cols, value_cols, codes, W, groups);
  if (s.kind == 1) {
    auto [status, result] = group_by_dense(b, key_cols[0], value_cols, codes, W, s.domain, groups);
    // Dense grouping can still fail on a row past the sample: a sampled maximum of 11 gives domain
    // 12, and a later key of 12 is refused. Control then falls through to the banded engine, which
    // starts again from the batch. The std::move is needed because a structured binding is not
    // moved implicitly on return.
    if (status == plan_ok) return std::move(result);
  }
  return group_by_banded(b, key_cols, value_cols, codes, W, groups);
}

}  // namespace vorn::groupby
