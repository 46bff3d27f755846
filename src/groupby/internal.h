// Shared preparation of the engines: column views by position and the
// null-check flags; a position outside the batch is an empty, all-null view.
#pragma once
#include <algorithm>
#include <cmath>
#include <string>

#include "columnar/hash_index.h"
#include "core/parallel.h"
#include "groupby/groupby.h"

namespace vorn::groupby::detail {

struct Prepared {
  std::vector<const Column*> keys, values;
  std::vector<const double*> key_data, value_data;
  std::vector<uint8_t> value_flags;
  bool key_mode = false;  // some key view needs null tests
  int64_t rows = 0;
  int64_t K = 0, A = 0;
  const IntList* codes = nullptr;
};

const Column* view_at(const Batch& b, int64_t pos);
Prepared prepare(const Batch& b, const IntList& key_cols, const IntList& value_cols, const IntList& codes);

inline bool key_null(const Prepared& p, int64_t r) {
  if (!p.key_mode) return false;
  for (const Column* c : p.keys)
    if (!columnar::row_valid(*c, r)) return true;
  return false;
}

// The accumulator rule, inline for the row loops.
inline void accumulate_full_cell(GroupAccumulator& a, double v) {
  if (!std::isnan(v)) {
    if (a.seen) {
      a.min = v < a.min ? v : a.min;
      a.max = v > a.max ? v : a.max;
    } else {
      a.min = a.max = v;
      a.seen = true;
    }
  }
  double n = a.count + 1, mean_old = a.mean;
  a.count = n;
  a.sum += v;
  a.mean = mean_old + (v - mean_old) / n;
  a.m2 = std::fma(v - mean_old, v - a.mean, a.m2);
}

inline void accumulate_cell(GroupAccumulator& a, int64_t code, double v) {
  switch (code) {
    case 0:
      a.count += 1;
      a.sum += v;
      return;
    case 1:
      a.count += 1;
      a.mean += (v - a.mean) / a.count;
      return;
    case 2:
      a.count += 1;
      if (!std::isnan(v)) {
        if (a.seen) a.min = v < a.min ? v : a.min;
        else {
          a.min = v;
          a.seen = true;
        }
      }
      return;
    case 3:
      a.count += 1;
      if (!std::isnan(v)) {
        if (a.seen) a.max = v > a.max ? v : a.max;
        else {
          a.max = v;
          a.seen = true;
        }
      }
      return;
    case 4:
      a.count += 1;
      return;
    default:
      accumulate_full_cell(a, v);
  }
}

// The aggregates of one value column share one accumulator: q holds a value
// column per accumulator, q_codes its rule and slot[k] aggregate k's
// accumulator (q.codes points at q_codes). Every field an aggregate's result
// reads takes the same arithmetic on the same cells whichever rule updates
// it; where a column's codes differ its rule is the full one, which updates
// each field as every code's own rule does.
void share_value_columns(const Prepared& p, const IntList& value_cols, Prepared& q, IntList& q_codes,
                         std::vector<int64_t>& slot);

// Feeds row r's value cells into the A accumulators of one group.
inline void feed_row(const Prepared& p, GroupAccumulator* accs, int64_t r) {
  const IntList& codes = *p.codes;
  for (int64_t k = 0; k < p.A; ++k) {
    if (p.value_flags[k] && !columnar::row_valid(*p.values[k], r)) continue;
    accumulate_cell(accs[k], codes[k], p.value_data[k][r]);
  }
}

// Compact accumulator state for the codes 0 to 4 (sum, avg, min, max,
// count): per group and aggregate a count and one slot, min and max NaN
// until a number arrives. The updates and results are those of the
// accumulator rule for these codes.
bool compact_state_enabled();
inline bool compact_codes(const IntList& codes) {
  if (!compact_state_enabled()) return false;
  for (int64_t c : codes)
    if (c < 0 || c > 4) return false;
  return true;
}
void compact_append_group(std::vector<double>& state, const IntList& codes);
inline void compact_update(double* st, int64_t code, double v) {
  const double n = (st[0] += 1);
  double& x = st[1];
  switch (code) {
    case 0: x += v; break;
    case 1: x += (v - x) / n; break;
    case 2:
      if (!std::isnan(v) && (std::isnan(x) || v < x)) x = v;
      break;
    case 3:
      if (!std::isnan(v) && (std::isnan(x) || v > x)) x = v;
      break;
    default: break;
  }
}
// Merges the state `from` of one aggregate into `into` by the rule of
// merge_accumulators for its code.
inline void compact_merge(double* into, const double* from, int64_t code) {
  const double b = from[0];
  if (b == 0) return;
  const double a = into[0];
  if (a == 0) {
    into[0] = b;
    into[1] = from[1];
    return;
  }
  const double n = a + b, y = from[1];
  double& x = into[1];
  switch (code) {
    case 0: x = x + y; break;
    case 1: x = std::fma(y - x, b / n, x); break;
    case 2:
      if (!std::isnan(y)) x = std::isnan(x) || y < x ? y : x;
      break;
    case 3:
      if (!std::isnan(y)) x = std::isnan(x) || y > x ? y : x;
      break;
    default: break;
  }
  into[0] = n;
}
// Result cell of a code 0 to 4 from its count c and slot x, as
// finalize_groups writes it.
inline void finish_cell(GroupResult& out, std::size_t cell, int64_t code, double c, double x) {
  const bool ok = code == 0 || code == 4 || c >= 1;
  out.values[cell] = !ok ? 0.0 : code == 4 ? c : x;
  out.valid[cell] = ok ? 1 : 0;
  if (!out.counts.empty()) out.counts[cell] = c;
}
// Groups through their first rows: first[r] >= 0 marks the row that opened
// a group. offsets[t] becomes the index of the first group of row slice t
// (W slices, as chunk_range cuts them); returns the number of groups.
template <class T>
int64_t first_row_offsets(const T* first, int64_t rows, int64_t W, std::vector<int64_t>& offsets) {
  offsets.assign(static_cast<std::size_t>(W), 0);
  parallel::parallel_for(W, [&](int64_t t) {
    parallel::Range rg = parallel::chunk_range(t, rows, W);
    int64_t n = 0;
    for (int64_t r = rg.begin; r < rg.end; ++r) n += first[r] >= 0;
    offsets[static_cast<std::size_t>(t)] = n;
  });
  int64_t G = 0;
  for (int64_t& n : offsets) {
    const int64_t at = G;
    G += n;
    n = at;
  }
  return G;
}
// out's keys (G x key_width) and cells (G x n_aggs, their counts only where
// `counts` asks for them) become zeros; large lists without counts are
// cleared on pool threads side by side, so that their pages are faulted in
// at once rather than one list after another.
void result_zeros(GroupResult& out, int64_t G, bool counts);
// The groups of up to 16 partitions, each in order of its first rows.
struct CompactPart {
  std::vector<double> keys;   // key width values per group
  std::vector<double> state;  // 2 x aggregates per group
  std::vector<int64_t> first_rows;
};
// A partition's groups as compact_assemble reads them, wherever they are
// kept: group g's keys at keys + g * key_stride, its state at state + g *
// state_stride and its first row at first_rows[g * row_stride].
struct CompactView {
  const double* keys = nullptr;
  const double* state = nullptr;
  const int64_t* first_rows = nullptr;
  int64_t groups = 0;
  int64_t key_stride = 0, state_stride = 0, row_stride = 1;
};
inline CompactView view_of(const CompactPart& p, int64_t key_width, int64_t aggregates) {
  return {p.keys.data(), p.state.data(), p.first_rows.data(), static_cast<int64_t>(p.first_rows.size()),
          key_width, 2 * aggregates, 1};
}
// Marks part q's groups in first_group (a row-indexed array holding -1 at
// every other row) for compact_assemble.
void compact_mark(const CompactView& part, int64_t q, int64_t* first_group);
// The result, groups in order of their first rows, on `workers` threads.
GroupResult compact_assemble(const std::vector<CompactView>& parts, const int64_t* first_group, int64_t rows,
                             int64_t key_width, const IntList& codes, int64_t workers, int64_t null_key_rows,
                             bool counts = true);

// The groups one of 16 hash partitions may hold of `groups` expected: its
// share, a binomial count, taken at four deviations past the mean.
inline int64_t partition_groups(int64_t groups) {
  if (groups <= 0) return 0;
  const double mean = static_cast<double>(groups) / 16;
  return static_cast<int64_t>(std::ceil(mean + 4 * std::sqrt(mean))) + 16;
}
// Groups one of W slices of `rows` rows meets, of `groups` spread over the
// rows (the rows of a group in any slice alike).
inline int64_t groups_met(int64_t groups, int64_t rows, int64_t W) {
  if (groups <= 0 || rows <= 0) return 0;
  if (W <= 1) return groups;
  const double missed = std::pow(1.0 - 1.0 / static_cast<double>(W), static_cast<double>(rows) / static_cast<double>(groups));
  return std::min(groups, static_cast<int64_t>(std::ceil(static_cast<double>(groups) * (1.0 - missed))));
}
// The groups one of W row slices may meet of `groups` expected: what it
// meets on average, taken at four deviations past it.
inline int64_t slice_groups(int64_t groups, int64_t rows, int64_t W) {
  const int64_t met = groups_met(groups, rows, W);
  if (met <= 0) return 0;
  const double mean = static_cast<double>(met);
  return std::min(groups, static_cast<int64_t>(std::ceil(mean + 4 * std::sqrt(mean))) + 16);
}
using columnar::partition_share;
using columnar::table_slots;

GroupResult empty_result();
bool bad_counts(const IntList& value_cols, const IntList& codes);
// Fills the median cells (code 7) from the rows of each group.
void fill_medians(const Prepared& p, GroupResult& r);
inline bool has_median(const IntList& codes) {
  for (int64_t c : codes)
    if (c == 7) return true;
  return false;
}

}  // namespace vorn::groupby::detail
