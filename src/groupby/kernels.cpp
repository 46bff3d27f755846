// Accumulators, the serial and whole-table engines, the banded engine and
// the median pass shared by every engine that carries code 7.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>

#include "columnar/query_limits.h"
#include "core/huge_pages.h"
#include "core/parallel.h"
#include "groupby/internal.h"

namespace vorn::groupby {

using columnar::HashIndex;
using columnar::MultiKeyIndex;
using columnar::row_valid;

namespace detail {

// Prepared keeps the pointers returned here, so the batch must outlive it and its columns vector
// must not be resized meanwhile. Each position outside the batch yields the same static column,
// which is why two such positions compare equal where group_whole_table matches columns by view
// address.
const Column* view_at(const Batch& b, int64_t pos) {
  static const Column empty = columnar::empty_column();
  if (pos < 0 || pos >= static_cast<int64_t>(b.columns.size())) return &empty;
  return &b.columns[static_cast<std::size_t>(pos)];
}

Prepared prepare(const Batch& b, const IntList& key_cols, const IntList& value_cols, const IntList& codes) {
  Prepared p;
  p.rows = b.n_rows;
  p.K = static_cast<int64_t>(key_cols.size());
  p.A = static_cast<int64_t>(value_cols.size());
  // Only the address is kept: the caller's codes list has to stay alive and in place for as long
  // as the Prepared is used.
  p.codes = &codes;
  for (int64_t k : key_cols) {
    p.keys.push_back(view_at(b, k));
    p.key_data.push_back(columnar::column_data(*p.keys.back()));
  }
  for (int64_t v : value_cols) {
    p.values.push_back(view_at(b, v));
    p.value_data.push_back(columnar::column_data(*p.values.back()));
  }
  // Must follow the loops above, since the flags are worked out from the collected views. The
  // value columns keep one flag each, while the keys are folded into one key_mode: a single key
  // column that needs the test makes key_null look at all of them.
  p.value_flags = columns_need_null_check(p.values, p.rows);
  for (uint8_t f : columns_need_null_check(p.keys, p.rows)) p.key_mode = p.key_mode || f;
  return p;
}

// Walks the aggregates in order and gives each distinct column position an accumulator at its
// first use. Columns {3, 3, 4} with codes {0, 2, 0} give q_codes {5, 0} and slot {0, 0, 1}: column
// 3 is asked for a sum and a min, so it takes the full rule. q must be a different object from p,
// as it is reset before p is read.
void share_value_columns(const Prepared& p, const IntList& value_cols, Prepared& q, IntList& q_codes,
                         std::vector<int64_t>& slot) {
  q = Prepared{};
  q.keys = p.keys;
  q.key_data = p.key_data;
  q.key_mode = p.key_mode;
  q.rows = p.rows;
  q.K = p.K;
  q_codes.clear();
  slot.assign(static_cast<std::size_t>(p.A), 0);
  std::vector<int64_t> columns;
  for (int64_t k = 0; k < p.A; ++k) {
    const int64_t col = value_cols[static_cast<std::size_t>(k)], code = (*p.codes)[static_cast<std::size_t>(k)];
    const auto at = std::find(columns.begin(), columns.end(), col);
    if (at != columns.end()) {
      const std::size_t u = static_cast<std::size_t>(at - columns.begin());
      // Code 5 stands for any code that accumulate_cell sends to its default branch. Once set it
      // stays: a later code either equals 5 or sets 5 again.
      if (q_codes[u] != code) q_codes[u] = 5;  // the full rule
      slot[static_cast<std::size_t>(k)] = static_cast<int64_t>(u);
      continue;
    }
    slot[static_cast<std::size_t>(k)] = static_cast<int64_t>(columns.size());
    columns.push_back(col);
    q_codes.push_back(code);
    q.values.push_back(p.values[static_cast<std::size_t>(k)]);
    q.value_data.push_back(p.value_data[static_cast<std::size_t>(k)]);
    q.value_flags.push_back(p.value_flags[static_cast<std::size_t>(k)]);
  }
  q.A = static_cast<int64_t>(columns.size());
  // q points into the caller's q_codes, so that list must live as long as q and must not be
  // replaced by another object.
  q.codes = &q_codes;
}

GroupResult empty_result() { return GroupResult{}; }

namespace {
std::atomic<bool> g_compact{true};
}
// Relaxed order is enough because the flag publishes no other data; a reader needs just its value.
bool compact_state_enabled() { return g_compact.load(std::memory_order_relaxed); }

// Appends two doubles per aggregate, the count and then the slot. NaN in a min or max slot means
// that no number has arrived, so compact_update takes the first number whatever its size; starting
// at 0 would make the min of {4, 7} come out as 0.
void compact_append_group(std::vector<double>& state, const IntList& codes) {
  for (int64_t c : codes) {
    state.push_back(0.0);
    state.push_back(c == 2 || c == 3 ? std::numeric_limits<double>::quiet_NaN() : 0.0);
  }
}

// The part number sits above bit 40 and the group index below it, so part 3, group 5 is stored as
// 3 * 2^40 + 5. The mark is never negative for such values, which is what tells it from the -1 of
// other rows; g must stay below 2^40 to keep clear of the part bits.
void compact_mark(const CompactView& part, int64_t q, int64_t* first_group) {
  for (int64_t g = 0; g < part.groups; ++g) first_group[part.first_rows[g * part.row_stride]] = (q << 40) | g;
}

// Reads key_width and n_aggs from out, so both have to be set first. The lists are separate
// vectors, which lets four threads clear one each without sharing anything.
void result_zeros(GroupResult& out, int64_t G, bool counts) {
  const auto cells = static_cast<std::size_t>(G * out.n_aggs), keys = static_cast<std::size_t>(G * out.key_width);
  const auto clear = [&](int64_t list) {
    switch (list) {
      case 0: huge_pages::assign_zeros(out.keys, keys); break;
      case 1: huge_pages::assign_zeros(out.values, cells); break;
      case 2: huge_pages::assign_zeros(out.valid, cells); break;
      default:
        if (counts) huge_pages::assign_zeros(out.counts, cells);
        break;
    }
  };
  // Smaller lists mostly take pages their thread's heap already holds; and
  // where the counts are kept, the medians' lists follow on this thread,
  // which would not take the pool threads' pages.
  if (counts || cells < (std::size_t{1} << 20)) {
    for (int64_t list = 0; list < 4; ++list) clear(list);
    return;
  }
  parallel::parallel_for(4, clear);
}

// Rebuilds the order of first appearance without sorting: the marks are scanned in row order, and
// each mark leads to the part and group whose keys and state are copied out. Every slice knows its
// first output index beforehand, so the threads write to disjoint ranges of the result.
GroupResult compact_assemble(const std::vector<CompactView>& parts, const int64_t* first_group, int64_t rows,
                             int64_t K, const IntList& codes, int64_t workers, int64_t null_key_rows,
                             bool counts) {
  const int64_t A = static_cast<int64_t>(codes.size());
  // With no rows this still gives one slice, which finds no groups and leaves an empty result.
  const int64_t W = std::max<int64_t>(1, std::min(workers, rows));
  std::vector<int64_t> found;
  // The offsets fit only slices cut with the same rows and W, so the loop below must call
  // chunk_range with exactly these. Slices that open 3 and 2 groups give found = {0, 3} and G = 5.
  const int64_t G = first_row_offsets(first_group, rows, W, found);
  GroupResult out;
  out.key_width = K;
  out.n_aggs = A;
  out.codes = codes;
  out.null_key_rows = null_key_rows;
  // finish_cell writes by index and skips the counts when that list is empty, so the lists must
  // have their final size before the threads start.
  result_zeros(out, G, counts);
  parallel::parallel_for(W, [&](int64_t t) {
    parallel::Range rg = parallel::chunk_range(t, rows, W);
    int64_t i = found[static_cast<std::size_t>(t)];
    const int64_t groups = (t + 1 < W ? found[static_cast<std::size_t>(t + 1)] : G) - i;
    guard::charge(static_cast<uint64_t>(rg.end - rg.begin) * guard::kOp +
                  static_cast<uint64_t>(groups) * static_cast<uint64_t>(K + A) * columnar::kCellCopyWork);
    for (int64_t r = rg.begin; r < rg.end; ++r) {
      const int64_t slot = first_group[r];
      if (slot < 0) continue;
      // Undoes the packing of compact_mark: the high bits choose the part, the low 40 bits the
      // group inside it.
      const CompactView& part = parts[static_cast<std::size_t>(slot >> 40)];
      const std::size_t g = static_cast<std::size_t>(slot & ((int64_t{1} << 40) - 1));
      for (int64_t k = 0; k < K; ++k)
        out.keys[static_cast<std::size_t>(i * K + k)] = part.keys[g * static_cast<std::size_t>(part.key_stride) + static_cast<std::size_t>(k)];
      const double* st = part.state + g * static_cast<std::size_t>(part.state_stride);
      for (int64_t k = 0; k < A; ++k)
        finish_cell(out, static_cast<std::size_t>(i * A + k), codes[k], st[2 * k], st[2 * k + 1]);
      ++i;
    }
  });
  return out;
}

// Accepts 1 to 32 aggregates with exactly one code per value column.
bool bad_counts(const IntList& value_cols, const IntList& codes) {
  return value_cols.size() < 1 || value_cols.size() > 32 || codes.size() != value_cols.size();
}

namespace {
// Selects within v[lo, hi) and reorders that range, with no full sort. The range must not be empty
// and must hold no NaN, which would break the ordering nth_element relies on. For {7, 1, 5, 3} the
// element at index 2 becomes 5, the largest before it is 3, and the result is 4.
double median_of(std::vector<double>& v, std::size_t lo, std::size_t hi) {
  std::size_t n = hi - lo;
  auto first = v.begin() + static_cast<std::ptrdiff_t>(lo);
  auto mid = first + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(first, mid, v.begin() + static_cast<std::ptrdiff_t>(hi));
  double upper = *mid;
  if (n % 2 == 1) return upper;
  // After nth_element everything before mid is no larger than *mid, so the lower middle value is
  // the maximum of that front part. std::midpoint then halves without overflowing on two huge
  // values.
  double lower = *std::max_element(first, mid);
  return std::midpoint(lower, upper);
}
}  // namespace

// Works from the rows again, since accumulators keep no values. It needs a finished result: the
// keys map rows to groups and the counts decide which cells are null, so it runs after
// finalize_groups and needs res.counts filled. Aggregate j of res must be value column j of p.
void fill_medians(const Prepared& p, GroupResult& res) {
  if (!has_median(res.codes) || res.n_aggs < 1) return;
  const int64_t G = static_cast<int64_t>(res.values.size()) / res.n_aggs;
  const int64_t rows = p.rows;
  // Row -> group, by the groups' own keys (normalised like every engine's).
  guard::charge(static_cast<uint64_t>(std::max<int64_t>(rows, 0)) + static_cast<uint64_t>(G),
                columnar::kHashRowWork + static_cast<uint64_t>(p.K) * guard::kFewOps);
  // A row left at -1 belongs to no group and is skipped by both passes below; rows with a null key
  // stay that way.
  std::vector<int64_t> group_of(static_cast<std::size_t>(std::max<int64_t>(rows, 0)), -1);
  if (p.K == 0) {
    // Without keys the whole table is group 0.
    std::fill(group_of.begin(), group_of.end(), G > 0 ? 0 : -1);
  } else if (p.K == 1) {
    // Sized for the groups, so that it does not grow.
    HashIndex ix = columnar::hash_index_single(table_slots(G));
    for (int64_t g = 0; g < G; ++g) columnar::hash_insert_or_find(ix, res.keys[static_cast<std::size_t>(g)], g);
    for (int64_t r = 0; r < rows; ++r)
      if (!key_null(p, r)) group_of[r] = columnar::hash_lookup(ix, p.key_data[0][r]);
  } else {
    MultiKeyIndex ix = columnar::hash_index_new(p.K, table_slots(G));
    ix.key_store.reserve(static_cast<std::size_t>(G * ix.width));
    // Inserting the groups in result order with g as the id makes the index return positions in
    // res directly.
    for (int64_t g = 0; g < G; ++g) {
      const double* k = res.keys.data() + g * p.K;
      columnar::multikey_insert_or_find(ix, k, p.K, columnar::row_key_hash(k, p.K, p.K), g);
    }
    std::vector<double> row(static_cast<std::size_t>(p.K));
    for (int64_t r = 0; r < rows; ++r) {
      if (key_null(p, r)) continue;
      for (int64_t k = 0; k < p.K; ++k) row[k] = p.key_data[k][r];
      uint64_t h = columnar::row_key_hash(row.data(), p.K, p.K);
      // This call inserts a key it does not find, under the id ix.count. Such an id is at least G,
      // as the G groups were entered first, and the next line turns it into -1.
      int64_t g = columnar::multikey_insert_or_find(ix, row.data(), p.K, h, ix.count);
      group_of[r] = g < G ? g : -1;
    }
  }
  // One entry more than there are groups, so that group g's values lie in [start[g], start[g + 1])
  // for the last group too.
  std::vector<int64_t> start(static_cast<std::size_t>(G) + 1);
  std::vector<double> vals;
  for (int64_t j = 0; j < res.n_aggs; ++j) {
    if (res.codes[j] != 7) continue;
    // Counting sort of the non-NaN values by group, then a selection per group.
    guard::charge(static_cast<uint64_t>(std::max<int64_t>(rows, 0)) + static_cast<uint64_t>(G), columnar::kMedianRowWork);
    std::fill(start.begin(), start.end(), 0);
    // Both passes must use this same test: the first counts the values and the second places them,
    // so a difference would push values into a neighbouring group's range.
    auto usable = [&](int64_t r) {
      if (group_of[r] < 0) return false;
      if (p.value_flags[j] && !row_valid(*p.values[j], r)) return false;
      return !std::isnan(p.value_data[j][r]);
    };
    for (int64_t r = 0; r < rows; ++r)
      if (usable(r)) ++start[group_of[r] + 1];
    // Counts were stored one place to the right, so the running sum turns them into start
    // positions. Groups with 2, 0 and 3 usable values have {0, 2, 0, 3}, which becomes {0, 2, 2,
    // 5}.
    for (int64_t g = 0; g < G; ++g) start[g + 1] += start[g];
    vals.assign(static_cast<std::size_t>(start[G]), 0.0);
    // The write positions advance in a copy, because start is still needed as the bounds of each
    // group in the selection loop.
    std::vector<int64_t> cursor(start.begin(), start.end() - 1);
    for (int64_t r = 0; r < rows; ++r)
      if (usable(r)) vals[static_cast<std::size_t>(cursor[group_of[r]]++)] = p.value_data[j][r];
    for (int64_t g = 0; g < G; ++g) {
      std::size_t cell = static_cast<std::size_t>(g * res.n_aggs + j);
      // The count includes NaN values, while vals leaves them out. A group with no valid cell
      // keeps the null from finalize_groups; one whose valid cells are all NaN has an empty range
      // and gets a valid NaN.
      if (res.counts[cell] < 1) continue;
      std::size_t lo = static_cast<std::size_t>(start[g]), hi = static_cast<std::size_t>(start[g + 1]);
      res.values[cell] = lo == hi ? std::nan("") : median_of(vals, lo, hi);
      res.valid[cell] = 1;
    }
  }
}

}  // namespace detail

using namespace detail;


// ---- accumulators ----

void accumulate_value(GroupAccumulator& a, int64_t code, double v) { accumulate_cell(a, code, v); }

void accumulate_full(GroupAccumulator& a, double v) { accumulate_full_cell(a, v); }

void set_compact_state_for_testing(bool enabled) { detail::g_compact.store(enabled, std::memory_order_relaxed); }

// Combines two partial results as if the rows of from came after those of into. Merging {5} into
// {1, 3} has a = 2, b = 1, d = 5 - 2 = 3, so m2 = 2 + 0 + 1 * (2 * 9) / 3 = 8 and the mean is 2 +
// 3 / 3 = 3, the same as for {1, 3, 5}.
void merge_accumulators(GroupAccumulator& into, const GroupAccumulator& from) {
  // An empty side is handled apart: it has no mean to compare with, and two empty sides would
  // divide by n = 0.
  if (from.count == 0) return;
  if (into.count == 0) {
    // The target keeps its own key; everything else is taken over unchanged, without rounding.
    double key = into.key;
    into = from;
    into.key = key;
    return;
  }
  // The difference of means has to be taken before into.mean is overwritten below.
  double a = into.count, b = from.count, n = a + b, d = from.mean - into.mean;
  into.m2 = into.m2 + from.m2 + b * (a * (d * d)) / n;
  into.mean = std::fma(d, b / n, into.mean);
  into.sum = into.sum + from.sum;
  into.count = n;
  // A side can have a count and still no extremes, when all its values were NaN; its min and max
  // are then mere zeros and must not be compared.
  if (from.seen) {
    if (into.seen) {
      into.max = from.max > into.max ? from.max : into.max;
      into.min = from.min < into.min ? from.min : into.min;
    } else {
      into.min = from.min;
      into.max = from.max;
    }
    into.seen = true;
  }
}

// Turns accumulators, stored group by group with n_aggs each, into result cells. The keys are
// moved in as they are, so their order must already match that of accs.
GroupResult finalize_groups(std::vector<double> keys, int64_t key_width, const std::vector<GroupAccumulator>& accs,
                            int64_t n_aggs, const IntList& codes, int64_t null_key_rows) {
  GroupResult r;
  r.keys = std::move(keys);
  r.key_width = key_width;
  r.n_aggs = n_aggs;
  r.codes = codes;
  r.null_key_rows = null_key_rows;
  if (n_aggs < 1) return r;
  // Rounds down to whole groups, so an incomplete last group would not be read.
  std::size_t cells = accs.size() / static_cast<std::size_t>(n_aggs) * static_cast<std::size_t>(n_aggs);
  guard::charge(cells, columnar::kCellCopyWork);
  r.values.reserve(cells);
  r.valid.reserve(cells);
  r.counts.reserve(cells);
  for (std::size_t i = 0; i < cells; ++i) {
    const GroupAccumulator& a = accs[i];
    int64_t code = codes[i % static_cast<std::size_t>(n_aggs)];
    double c = a.count, v = 0.0;
    bool ok = false;
    // A sum or count over no values is a valid 0, while avg, min and max need one value and var
    // and std need two. The divisor is c - 1: for {1, 3, 5}, m2 = 8 gives var 4 and std 2. Min and
    // max over nothing but NaN are a valid NaN.
    switch (code) {
      case 0: ok = true, v = a.sum; break;
      case 1: ok = c >= 1, v = a.mean; break;
      case 2: ok = c >= 1, v = a.seen ? a.min : std::nan(""); break;
      case 3: ok = c >= 1, v = a.seen ? a.max : std::nan(""); break;
      case 4: ok = true, v = c; break;
      case 5: ok = c >= 2, v = a.m2 / (c - 1); break;
      case 6: ok = c >= 2, v = std::sqrt(a.m2 / (c - 1)); break;
      default: ok = false; break;  // median: filled from the rows afterwards
    }
    r.values.push_back(ok ? v : 0.0);
    r.valid.push_back(ok ? 1 : 0);
    r.counts.push_back(c);
  }
  return r;
}

// A cleared flag allows the row loops to read data[r] for each r below rows without asking
// row_valid. A column shorter than the table must therefore be flagged even when all the cells it
// has are valid.
std::vector<uint8_t> columns_need_null_check(const std::vector<const Column*>& cols, int64_t rows) {
  std::vector<uint8_t> out;
  out.reserve(cols.size());
  for (const Column* c : cols) {
    int64_t len = c->length;
    bool flag = len < rows || (len >= 1 && columnar::count_valid(c->validity, len) < len);
    out.push_back(flag ? 1 : 0);
  }
  return out;
}

// ---- row kernels ----

namespace {

// A kernel's groups: accumulators, or compact state (2 x A per group) for
// the codes 0 to 4 when `compact` is set.
struct GroupState {
  // Keys, accumulators and state are indexed by group id: group g starts at g * K in keys, g * A
  // in accs and g * 2 * A in state. Just one of accs and state is filled, depending on compact.
  std::vector<double> keys;
  std::vector<GroupAccumulator> accs;
  std::vector<double> state;
  bool compact = false;
  // Also the id the next new group will get, which the row loops offer to the hash index.
  int64_t groups = 0;
  int64_t null_key_rows = 0;
};

// The new group's id is the value of s.groups before the call, so the increment comes after the
// lists have grown by one group. The key must have at least one value, as key[0] is read.
void new_group(const Prepared& p, GroupState& s, const double* key) {
  for (int64_t k = 0; k < p.K; ++k) s.keys.push_back(key[k]);
  if (s.compact) {
    compact_append_group(s.state, *p.codes);
  } else {
    GroupAccumulator fresh;
    fresh.key = key[0];
    s.accs.insert(s.accs.end(), static_cast<std::size_t>(p.A), fresh);
  }
  ++s.groups;
}

// The base pointer is computed afresh for each row because new_group may have moved the lists. A
// null value cell is skipped for its own aggregate and leaves the row's others untouched.
void feed_group(const Prepared& p, GroupState& s, int64_t id, int64_t r) {
  if (!s.compact) {
    feed_row(p, s.accs.data() + id * p.A, r);
    return;
  }
  double* st = s.state.data() + id * 2 * p.A;
  for (int64_t k = 0; k < p.A; ++k) {
    if (p.value_flags[k] && !row_valid(*p.values[k], r)) continue;
    compact_update(st + 2 * k, (*p.codes)[k], p.value_data[k][r]);
  }
}

// Offers s.groups as the id for each key; getting that id back means the key is new. Keys 7, 9, 7
// get ids 0, 1, 0, so ids follow first appearance, the order the result promises. The index must
// start empty and be used with this one GroupState.
void group_rows_single_key(const Prepared& p, int64_t start, int64_t end, HashIndex& ix, GroupState& s) {
  const Column& kc = *p.keys[0];
  const double* kd = p.key_data[0];
  guard::charge(static_cast<uint64_t>(end - start), columnar::kHashRowWork + p.A * columnar::kGroupCellWork);
  for (int64_t r = start; r < end; ++r) {
    if (p.key_mode && !row_valid(kc, r)) {
      ++s.null_key_rows;
      continue;
    }
    double x = kd[r];
    uint64_t bits = columnar::normalise_key(x);
    int64_t id = columnar::hash_insert_or_find_hashed(ix, bits, columnar::key_hash(bits), s.groups);
    if (id == s.groups) new_group(p, s, &x);
    feed_group(p, s, id, r);
  }
}

// Same id scheme as the single-key loop, with the row's key cells first gathered from their
// columns into one buffer, since hashing and comparing need them side by side.
void group_rows_multi_key(const Prepared& p, int64_t start, int64_t end, MultiKeyIndex& ix, GroupState& s) {
  std::vector<double> row(static_cast<std::size_t>(p.K));
  guard::charge(static_cast<uint64_t>(end - start),
                columnar::kHashRowWork + p.K * guard::kFewOps + p.A * columnar::kGroupCellWork);
  for (int64_t r = start; r < end; ++r) {
    if (key_null(p, r)) {
      ++s.null_key_rows;
      continue;
    }
    for (int64_t k = 0; k < p.K; ++k) row[k] = p.key_data[k][r];
    uint64_t h = columnar::row_key_hash(row.data(), p.K, p.K);
    int64_t id = columnar::multikey_insert_or_find(ix, row.data(), p.K, h, s.groups);
    if (id == s.groups) new_group(p, s, row.data());
    feed_group(p, s, id, r);
  }
}

// Lists sized for `groups` groups before they grow (0: from empty).
void reserve_groups(const Prepared& p, GroupState& s, int64_t groups) {
  if (groups <= 0) return;
  const auto g = static_cast<std::size_t>(groups);
  s.keys.reserve(g * static_cast<std::size_t>(p.K));
  if (s.compact) s.state.reserve(g * 2 * static_cast<std::size_t>(p.A));
  else s.accs.reserve(g * static_cast<std::size_t>(p.A));
}

// The rows' groups, the lists and table sized for `groups` expected.
GroupState group_range(const Prepared& p, int64_t start, int64_t end, bool compact = false, int64_t groups = 0) {
  GroupState s;
  s.compact = compact;
  // A range cannot hold more groups than rows, so a large estimate does not make a short range
  // reserve more than it can use.
  groups = std::min(groups, end - start);
  reserve_groups(p, s, groups);
  if (p.K == 1) {
    HashIndex ix = columnar::hash_index_single(table_slots(groups));
    group_rows_single_key(p, start, end, ix, s);
  } else {
    MultiKeyIndex ix = columnar::hash_index_new(p.K, table_slots(groups));
    ix.key_store.reserve(static_cast<std::size_t>(std::max<int64_t>(groups, 0) * ix.width));
    group_rows_multi_key(p, start, end, ix, s);
  }
  return s;
}

}  // namespace

// Feeds every row in order into full accumulators, whatever the codes. fill_medians comes last
// because it reads the keys and counts of the finished result.
GroupResult group_by_serial(const Batch& b, const IntList& key_cols, const IntList& value_cols, const IntList& codes,
                            int64_t groups) {
  Prepared p = prepare(b, key_cols, value_cols, codes);
  GroupState s = group_range(p, 0, p.rows, false, groups);
  GroupResult r = finalize_groups(std::move(s.keys), p.K, s.accs, p.A, codes, s.null_key_rows);
  fill_medians(p, r);
  r.engine = "serial";
  return r;
}

namespace {

// The whole-table accumulator of one value column, field by field: the sum
// and the mean (with m2) are each one chain in row order, as the full update
// runs them; count, min and max come from row chunks merged in order (the
// earlier chunk wins ties, like the row loop). Only the fields some code
// reads are computed; the others stay zero.
struct WholeColumn {
  const Column* view = nullptr;
  const double* data = nullptr;
  // Copied from value_flags; when false, the loops read the cells without a validity test.
  bool check = false;  // rows need the validity test
  bool sum = false, mean = false, m2 = false, extremes = false;
  GroupAccumulator acc;
};

constexpr int64_t kWholeChunks = 16;

// Stays one chain because double addition depends on grouping: (1e16 + 1) + 1 gives 1e16, while
// 1e16 + (1 + 1) gives 1e16 + 2. Adding up chunk sums could therefore differ from the row loop.
void whole_sum(WholeColumn& c, int64_t rows) {
  double s = 0;
  for (int64_t r = 0; r < rows; ++r)
    if (!c.check || row_valid(*c.view, r)) s += c.data[r];
  c.acc.sum = s;
}

// Writes mean and m2 only, so it can run beside whole_sum on the same column; its own n is
// dropped, as the count comes from the chunks. For {1, 3, 5} the mean goes 1, 2, 3 and m2 goes 0,
// 2, 8.
void whole_mean(WholeColumn& c, int64_t rows) {
  double n = 0, mean = 0, m2 = 0;
  for (int64_t r = 0; r < rows; ++r) {
    if (c.check && !row_valid(*c.view, r)) continue;
    const double v = c.data[r], old = mean;
    n += 1;
    mean = old + (v - old) / n;
    if (c.m2) m2 = std::fma(v - old, v - mean, m2);
  }
  c.acc.mean = mean;
  c.acc.m2 = m2;
}

struct Extremes {
  double count = 0, min = 0, max = 0;
  bool seen = false;
};

// Runs for every column, even one with no min or max code, because it supplies the count. NaN
// cells are counted but kept out of the extremes.
Extremes whole_extremes(const WholeColumn& c, int64_t begin, int64_t end) {
  Extremes e;
  int64_t n = 0;
  for (int64_t r = begin; r < end; ++r) {
    if (c.check && !row_valid(*c.view, r)) continue;
    ++n;
    const double v = c.data[r];
    if (!c.extremes || std::isnan(v)) continue;
    if (e.seen) {
      e.min = v < e.min ? v : e.min;
      e.max = v > e.max ? v : e.max;
    } else {
      e.min = e.max = v;
      e.seen = true;
    }
  }
  e.count = static_cast<double>(n);
  return e;
}

}  // namespace

// Treats the table as one group without keys. Each distinct column is scanned by independent
// tasks, the chunks are merged in order, and the accumulator is then copied to every aggregate
// that uses the column. An empty table still yields its one group, with count 0.
GroupResult group_whole_table(const Batch& b, const IntList& value_cols, const IntList& codes) {
  Prepared p = prepare(b, {}, value_cols, codes);
  const int64_t rows = p.rows;
  // Aggregates over the same column share one accumulator.
  std::vector<WholeColumn> cols;
  std::vector<int64_t> col_of(static_cast<std::size_t>(p.A));
  for (int64_t k = 0; k < p.A; ++k) {
    int64_t j = 0;
    while (j < static_cast<int64_t>(cols.size()) && cols[j].view != p.values[k]) ++j;
    if (j == static_cast<int64_t>(cols.size())) {
      WholeColumn c;
      c.view = p.values[k];
      c.data = p.value_data[k];
      c.check = p.value_flags[k] != 0;
      cols.push_back(c);
    }
    col_of[k] = j;
    // Taken after the push_back, which may move the elements of cols.
    WholeColumn& c = cols[j];
    const int64_t u = codes[k];
    c.sum = c.sum || u == 0;
    c.mean = c.mean || u == 1 || u == 5 || u == 6;
    c.m2 = c.m2 || u == 5 || u == 6;
    c.extremes = c.extremes || u == 2 || u == 3;
  }
  // Tasks: one per chain, then kWholeChunks row chunks per column.
  struct Task {
    int64_t col, kind;  // kind 0 sum, 1 mean, 2 + i chunk i
  };
  // A large table with one column asked for sum and avg and another for min gets 2 chain tasks and
  // 2 * 16 chunk tasks, 34 in all.
  std::vector<Task> tasks;
  for (int64_t j = 0; j < static_cast<int64_t>(cols.size()); ++j) {
    if (cols[j].sum) tasks.push_back({j, 0});
    if (cols[j].mean) tasks.push_back({j, 1});
  }
  const int64_t chunks = rows >= 65536 ? kWholeChunks : 1;
  for (int64_t j = 0; j < static_cast<int64_t>(cols.size()); ++j)
    for (int64_t i = 0; i < chunks; ++i) tasks.push_back({j, 2 + i});
  // Sized before the tasks start, so that each chunk task stores into an element of its own.
  std::vector<Extremes> parts(cols.size() * static_cast<std::size_t>(chunks));
  // From 65,536 rows on every call runs exactly one task, as the stride equals the number of
  // tasks; below that a single call runs them all in turn.
  const int64_t T = rows >= 65536 ? static_cast<int64_t>(tasks.size()) : 1;
  parallel::parallel_for(T, [&](int64_t t) {
    for (int64_t i = t; i < static_cast<int64_t>(tasks.size()); i += T) {
      const Task& task = tasks[static_cast<std::size_t>(i)];
      WholeColumn& c = cols[static_cast<std::size_t>(task.col)];
      guard::charge(static_cast<uint64_t>(task.kind < 2 ? rows : rows / chunks + 1), guard::kFewOps);
      if (task.kind == 0) {
        whole_sum(c, rows);
      } else if (task.kind == 1) {
        whole_mean(c, rows);
      } else {
        parallel::Range rg = parallel::chunk_range(task.kind - 2, rows, chunks);
        parts[static_cast<std::size_t>(task.col * chunks + task.kind - 2)] = whole_extremes(c, rg.begin, rg.end);
      }
    }
  });
  // Chunks are merged in row order with strict comparisons, so on a tie the value met first stays.
  for (std::size_t j = 0; j < cols.size(); ++j) {
    GroupAccumulator& a = cols[j].acc;
    for (int64_t i = 0; i < chunks; ++i) {
      const Extremes& e = parts[j * static_cast<std::size_t>(chunks) + static_cast<std::size_t>(i)];
      a.count += e.count;
      if (!e.seen) continue;
      if (a.seen) {
        a.min = e.min < a.min ? e.min : a.min;
        a.max = e.max > a.max ? e.max : a.max;
      } else {
        a.min = e.min;
        a.max = e.max;
        a.seen = true;
      }
    }
  }
  std::vector<GroupAccumulator> accs(static_cast<std::size_t>(p.A));
  for (int64_t k = 0; k < p.A; ++k) accs[static_cast<std::size_t>(k)] = cols[static_cast<std::size_t>(col_of[k])].acc;
  GroupResult res = finalize_groups({}, 0, accs, p.A, codes, 0);
  fill_medians(p, res);
  res.engine = "whole_table";
  return res;
}

// Each worker groups a contiguous band of rows on its own, then one thread merges the bands in row
// order. Bands holding keys {5, 3} and {3, 8} merge to 5, 3, 8, which is the order of first
// appearance in the table.
GroupResult group_by_banded(const Batch& b, const IntList& key_cols, const IntList& value_cols, const IntList& codes,
                            int64_t workers, int64_t groups) {
  if (bad_counts(value_cols, codes)) return empty_result();
  if (key_cols.empty()) return group_whole_table(b, value_cols, codes);
  const int64_t n = b.n_rows;
  // Capped at the row count so that no band is empty; a table without rows gives 0 and goes to the
  // serial engine.
  const int64_t W = std::min(std::max<int64_t>(1, workers), n);
  if (W <= 1) return group_by_serial(b, key_cols, value_cols, codes);
  Prepared p = prepare(b, key_cols, value_cols, codes);
  // Read once for the whole run, so bands and merged groups share one layout. A single code
  // outside 0 to 4 puts all aggregates on full accumulators.
  const bool compact = compact_codes(codes);
  std::vector<GroupState> bands(static_cast<std::size_t>(W));
  // Each band's lists and table sized for the groups its rows may meet, so
  // that they are not copied out of blocks left with its thread's heap.
  const int64_t band_groups = slice_groups(groups, n, W);
  parallel::parallel_for(
      W,
      [&](int64_t w) {
        parallel::Range r = parallel::chunk_range(w, n, W);
        bands[w] = group_range(p, r.begin, r.end, compact, band_groups);
      },
      parallel::FpMode::flush_denormals);
  // The merged groups: as many as the largest band at least, as the bands
  // together at most, and within that the groups expected.
  int64_t held = 0, most = 0;
  for (const GroupState& band : bands) {
    held += band.groups;
    most = std::max(most, band.groups);
  }
  // Bands with 40 and 60 groups and 80 expected give 80; with 30 expected, or none known, the
  // largest band's 60 is used. It is a starting size, and the lists can grow past it.
  const int64_t merged_groups = std::max(most, groups > 0 ? std::min(groups, held) : 0);
  GroupState merged;
  merged.compact = compact;
  reserve_groups(p, merged, merged_groups);
  const int64_t slots = table_slots(merged_groups);
  // Both indexes are built but only the one matching the key count is used; the other gets just 64
  // slots.
  HashIndex single = columnar::hash_index_single(p.K == 1 ? slots : 64);
  MultiKeyIndex multi = columnar::hash_index_new(p.K, p.K == 1 ? 64 : slots);
  if (p.K != 1) multi.key_store.reserve(static_cast<std::size_t>(merged_groups * multi.width));
  for (const GroupState& band : bands) {
    guard::charge(static_cast<uint64_t>(band.groups),
                  columnar::kHashRowWork + p.K * guard::kFewOps + p.A * columnar::kGroupCellWork);
    merged.null_key_rows += band.null_key_rows;
    for (int64_t g = 0; g < band.groups; ++g) {
      const double* key = band.keys.data() + g * p.K;
      int64_t id = p.K == 1 ? columnar::hash_insert_or_find(single, key[0], merged.groups)
                            : columnar::multikey_insert_or_find(multi, key, p.K, columnar::row_key_hash(key, p.K, p.K),
                                                             merged.groups);
      // A key new to the merge gets an empty group first, and the merge below then copies the
      // band's partial result into it through the rule for an empty target.
      if (id == merged.groups) new_group(p, merged, key);
      if (compact) {
        for (int64_t j = 0; j < p.A; ++j)
          compact_merge(merged.state.data() + (id * p.A + j) * 2, band.state.data() + (g * p.A + j) * 2, codes[j]);
        continue;
      }
      for (int64_t j = 0; j < p.A; ++j)
        merge_accumulators(merged.accs[static_cast<std::size_t>(id * p.A + j)],
                           band.accs[static_cast<std::size_t>(g * p.A + j)]);
    }
  }
  // Compact codes exclude 7, so this path needs no median pass.
  if (compact) {
    GroupResult r;
    r.key_width = p.K;
    r.n_aggs = p.A;
    r.codes = codes;
    r.null_key_rows = merged.null_key_rows;
    r.keys = std::move(merged.keys);
    const std::size_t cells = static_cast<std::size_t>(merged.groups * p.A);
    r.values.assign(cells, 0.0);
    r.valid.assign(cells, 0);
    // finish_cell stores counts only into a list that is not empty, so the counts are sized here
    // along with the values.
    r.counts.assign(cells, 0.0);
    for (std::size_t c = 0; c < cells; ++c)
      finish_cell(r, c, codes[c % static_cast<std::size_t>(p.A)], merged.state[2 * c], merged.state[2 * c + 1]);
    r.engine = "banded";
    return r;
  }
  GroupResult r = finalize_groups(std::move(merged.keys), p.K, merged.accs, p.A, codes, merged.null_key_rows);
  // Medians cannot be merged from bands, so they are computed from all rows, using the merged keys
  // and counts.
  fill_medians(p, r);
  r.engine = "banded";
  return r;
}

}  // namespace vorn::groupby
