// Direct-addressed engines: coded-dense (one integral key below a known
// domain, sum/avg/min/max/count in Float64 tables) and packed-key (2 to 8
// integral keys folded into one mixed-radix code, GroupAccumulator tables).
// Both refuse with a status the moment a key leaves the planned domain.
#include <algorithm>
#include <cmath>
#include <limits>

#include "columnar/query_limits.h"
#include "core/parallel.h"
#include "core/scratch.h"
#include "groupby/internal.h"

namespace vorn::groupby {

using namespace detail;
using columnar::row_valid;

namespace {
constexpr int64_t kCodedBudget = 67108865;  // exclusive
constexpr int64_t kPackedBudget = 268435457;
int64_t round8(int64_t x) { return (x + 7) / 8 * 8; }

// Row r's values into entry e (dense layout: its count slot already counts r).
template <bool dense>
inline void coded_row(const Prepared& p, const int64_t* codes, double* e, int64_t r) {
  for (int64_t k = 0; k < p.A; ++k) {
    double cnt;
    double* st;
    if constexpr (dense) {
      cnt = e[0];
      st = e + 1 + k;
    } else {
      if (p.value_flags[k] && !row_valid(*p.values[k], r)) continue;
      cnt = (e[2 * k] += 1);
      st = e + 2 * k + 1;
    }
    const double v = p.value_data[k][r];
    switch (codes[k]) {
      case 0: *st += v; break;
      case 1: *st += (v - *st) / cnt; break;
      case 2:
        if (!std::isnan(v) && (std::isnan(*st) || v < *st)) *st = v;
        break;
      case 3:
        if (!std::isnan(v) && (std::isnan(*st) || v > *st)) *st = v;
        break;
      default: break;
    }
  }
}
}  // namespace

int64_t coded_dense_width(int64_t A, bool dense) {
  if (!dense) return 2 * A;
  if (A == 1) return 2;
  if (A <= 3) return 4;
  return A + 1;
}

int64_t coded_dense_admit(int64_t D, int64_t value_count, const IntList& codes, int64_t workers, bool dense) {
  if (value_count != static_cast<int64_t>(codes.size()) || value_count < 1 || value_count > 32) return plan_bad_counts;
  if (D < 1 || D > 1048576) return plan_no_domain;
  for (int64_t c : codes)
    if (c < 0 || c > 4) return plan_unsupported_aggregation;
  int64_t w = std::max<int64_t>(1, workers);
  int64_t S = round8(D * coded_dense_width(value_count, dense));
  int64_t per = 8 * D + 8 * S + (dense ? 0 : D);
  if (per >= kCodedBudget || w > kCodedBudget / per) return plan_over_budget;
  return w * per < kCodedBudget ? plan_ok : plan_over_budget;
}

namespace {

int64_t g_key_range_threshold = 16384;

// The chunk-table form: worker w aggregates rows chunk w into its own table
// of D entries; the tables are merged code by code, worker after worker.
std::pair<int64_t, GroupResult> coded_dense_by_chunks(const Prepared& p, int64_t D, const IntList& codes, int64_t W,
                                                      bool dense, bool parallel_merge) {
  const int64_t rows = p.rows, A = p.A;
  const int64_t width = coded_dense_width(A, dense), S = round8(D * width);
  std::vector<double> tables(static_cast<std::size_t>(W * S), 0.0);
  std::vector<int64_t> code_lists(static_cast<std::size_t>(D * W));
  std::vector<uint8_t> seen(static_cast<std::size_t>(dense ? 1 : D * W), 0);
  std::vector<int64_t> distinct(W, 0), null_rows(W, 0);
  std::vector<uint8_t> failed(W, 0);
  bool minmax = false;
  for (int64_t c : codes) minmax = minmax || c == 2 || c == 3;
  const Column& kc = *p.keys[0];
  const double* kd = p.key_data[0];
  const double bound = static_cast<double>(D);

  parallel::parallel_for(
      W,
      [&](int64_t w) {
        parallel::Range rg = parallel::chunk_range(w, rows, W);
        double* t = tables.data() + w * S;
        guard::charge(static_cast<uint64_t>(rg.end - rg.begin), static_cast<uint64_t>(A + 1), columnar::kGroupCellWork);
        int64_t* list = code_lists.data() + w * D;
        if (minmax)
          for (int64_t c = 0; c < D; ++c)
            for (int64_t k = 0; k < A; ++k)
              if (codes[k] == 2 || codes[k] == 3) t[c * width + (dense ? 1 + k : 2 * k + 1)] = std::nan("");
        // Counters in locals: the tasks' slots share cache lines.
        int64_t n_distinct = 0, nulls = 0;
        for (int64_t r = rg.begin; r < rg.end; ++r) {
          if (p.key_mode && !row_valid(kc, r)) {
            ++nulls;
            continue;
          }
          double x = kd[r];
          if (!(x >= 0.0) || !(x < bound) || x != std::trunc(x)) {
            failed[w] = 1;
            return;
          }
          int64_t code = static_cast<int64_t>(x);
          double* e = t + code * width;
          if (dense) {
            e[0] += 1;
            if (e[0] == 1) list[n_distinct++] = code;
          } else if (!seen[w * D + code]) {
            seen[w * D + code] = 1;
            list[n_distinct++] = code;
          }
          if (dense) coded_row<true>(p, codes.data(), e, r);
          else coded_row<false>(p, codes.data(), e, r);
        }
        distinct[w] = n_distinct;
        null_rows[w] = nulls;
      },
      parallel::FpMode::flush_denormals);
  for (uint8_t f : failed)
    if (f) return {plan_bad_key, {}};

  std::vector<uint8_t> mark(static_cast<std::size_t>(D), 0);
  std::vector<int64_t> groups;
  for (int64_t w = 0; w < W; ++w)
    for (int64_t j = 0; j < distinct[w]; ++j) {
      int64_t code = code_lists[w * D + j];
      if (!mark[code]) {
        mark[code] = 1;
        groups.push_back(code);
      }
    }
  const int64_t G = static_cast<int64_t>(groups.size());
  GroupResult res;
  res.keys.assign(G, 0.0);
  res.key_width = 1;
  res.n_aggs = A;
  res.codes = codes;
  res.values.assign(G * A, 0.0);
  res.valid.assign(G * A, 0);
  res.counts.assign(G * A, 0.0);
  for (int64_t n : null_rows) res.null_key_rows += n;

  auto merge = [&](int64_t s, int64_t e) {
    guard::charge(static_cast<uint64_t>(e - s), static_cast<uint64_t>(A * W), columnar::kGroupCellWork);
    for (int64_t i = s; i < e; ++i) {
      int64_t code = groups[i];
      res.keys[i] = static_cast<double>(code);
      for (int64_t k = 0; k < A; ++k) {
        int64_t u = codes[k];
        double N = 0, sum = 0, mean = 0, mn = 0, mx = 0;
        bool seen_x = false, first = true;
        for (int64_t w = 0; w < W; ++w) {
          const double* ent = tables.data() + w * S + code * width;
          double c = dense ? ent[0] : ent[2 * k];
          if (c == 0) continue;
          double v = dense ? ent[1 + k] : ent[2 * k + 1];
          double sum_w = u == 0 ? v : 0.0, mean_w = u == 1 ? v : 0.0;
          bool has_x = (u == 2 || u == 3) && !std::isnan(v);
          if (first) {
            first = false;
            N = c;
            sum = sum_w;
            mean = mean_w;
            if (has_x) mn = mx = v, seen_x = true;
            continue;
          }
          double N2 = N + c;
          double d = mean_w - mean;
          mean = std::fma(d, c / N2, mean);
          sum += sum_w;
          if (has_x) {
            if (seen_x) {
              mn = v < mn ? v : mn;
              mx = v > mx ? v : mx;
            } else {
              mn = mx = v;
            }
            seen_x = true;
          }
          N = N2;
        }
        std::size_t cell = static_cast<std::size_t>(i * A + k);
        double value = 0;
        bool ok = false;
        switch (u) {
          case 0: ok = true, value = sum; break;
          case 1: ok = N >= 1, value = mean; break;
          case 2: ok = N >= 1, value = seen_x ? mn : std::nan(""); break;
          case 3: ok = N >= 1, value = seen_x ? mx : std::nan(""); break;
          case 4: ok = true, value = N; break;
          default: break;
        }
        res.values[cell] = ok ? value : 0.0;
        res.valid[cell] = ok ? 1 : 0;
        res.counts[cell] = N;
      }
    }
  };
  if (parallel_merge && G >= 1) {
    int64_t C = std::min(W, G);
    parallel::parallel_for(C, [&](int64_t t) {
      parallel::Range rg = parallel::chunk_range(t, G, C);
      merge(rg.begin, rg.end);
    }, parallel::FpMode::flush_denormals);
  } else {
    merge(0, G);
  }
  res.engine = "coded_dense";
  return {plan_ok, std::move(res)};
}

// The key-range form, bit for bit the chunk-table form: pool thread t owns
// a range of codes and reads every row in order. For each of its codes it
// keeps the state of the current chunk (the chunk table's entry) and the
// merged state of the earlier chunks, and merges the chunk state the moment
// a row of a later chunk arrives, by the merge rule of the chunk tables.
// Memory per code is two entries, wherever the worker count stands.
std::pair<int64_t, GroupResult> coded_dense_by_key_ranges(const Prepared& p, int64_t D, const IntList& codes,
                                                          int64_t W, bool dense, bool counts) {
  const int64_t rows = p.rows, A = p.A;
  const int64_t width = coded_dense_width(A, dense);
  const int64_t L = (rows + W - 1) / W;
  const int64_t T = std::max<int64_t>(1, std::min<int64_t>(parallel::physical_cores(), D));
  // Owner ranges small enough for a core's own cache, several per thread.
  const int64_t O = std::max<int64_t>(1, std::min<int64_t>(D, std::max<int64_t>(T, D * width / 32768)));
  const std::size_t cells = static_cast<std::size_t>(D * width);
  scratch::Lease<double> part(0, cells), merged(1, cells);
  scratch::Lease<int32_t> chunk_of(2, static_cast<std::size_t>(D)), first_code(3, static_cast<std::size_t>(rows));
  std::vector<uint8_t> failed(static_cast<std::size_t>(T), 0), extreme(static_cast<std::size_t>(width), 0);
  for (int64_t k = 0; k < A; ++k)
    if (codes[k] == 2 || codes[k] == 3) extreme[static_cast<std::size_t>(dense ? 1 + k : 2 * k + 1)] = 1;
  std::vector<int64_t> null_rows(static_cast<std::size_t>(T), 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Column& kc = *p.keys[0];
  const double* kd = p.key_data[0];
  const double bound = static_cast<double>(D);
  const int64_t* code_of = codes.data();

  // One chunk's state of `code` joins the merged state, then starts afresh.
  auto merge_chunk = [&](int64_t code) {
    double* e = part.get() + code * width;
    double* m = merged.get() + code * width;
    for (int64_t k = 0; k < A; ++k) {
      const int64_t cs = dense ? 0 : 2 * k, vs = dense ? 1 + k : 2 * k + 1;
      const double c = e[cs];
      if (c == 0) continue;
      const double v = e[vs], N = m[cs];
      double& mv = m[vs];
      const int64_t u = code_of[k];
      if (N == 0) {
        mv = u <= 3 ? v : 0.0;
      } else if (u == 0) {
        mv += v;
      } else if (u == 1) {
        mv = std::fma(v - mv, c / (N + c), mv);
      } else if (u == 2) {
        if (!std::isnan(v)) mv = std::isnan(mv) || v < mv ? v : mv;
      } else if (u == 3) {
        if (!std::isnan(v)) mv = std::isnan(mv) || v > mv ? v : mv;
      }
      if (!dense) m[cs] = N + c;
    }
    if (dense) m[0] += e[0];
    for (int64_t s = 0; s < width; ++s) e[s] = extreme[static_cast<std::size_t>(s)] ? nan : 0.0;
  };

  // Pass 1, over row slices: check every key, count the null keys and the
  // rows each owner will take; the owners also clear their state.
  const int64_t Q = (D + O - 1) / O;  // codes per owner, as chunk_range cuts them
  const uint32_t q32 = static_cast<uint32_t>(Q);  // codes stay below 2^20
  std::vector<int64_t> histogram(static_cast<std::size_t>(T * O), 0);
  parallel::parallel_for(
      T,
      [&](int64_t t) {
        parallel::Range own = parallel::chunk_range(t, D, T);
        // A code's state is set when its first row arrives.
        for (int64_t c = own.begin; c < own.end; ++c) chunk_of[c] = -1;
        parallel::Range rs = parallel::chunk_range(t, rows, T);
        int64_t* count = histogram.data() + t * O;
        guard::charge(static_cast<uint64_t>(rs.end - rs.begin + (own.end - own.begin) * width), columnar::kGroupCellWork);
        for (int64_t r = rs.begin; r < rs.end; ++r) {
          first_code[r] = -1;
          if (p.key_mode && !row_valid(kc, r)) {
            ++null_rows[t];
            continue;
          }
          const double x = kd[r];
          if (!(x >= 0.0) || !(x < bound) || x != std::trunc(x)) {
            failed[t] = 1;
            return;
          }
          ++count[static_cast<uint32_t>(x) / q32];
        }
      },
      parallel::FpMode::flush_denormals);
  for (uint8_t f : failed)
    if (f) return {plan_bad_key, {}};
  // Slice s's rows of owner o land at offset[s][o], owner after owner, so
  // each owner reads its rows in ascending order.
  std::vector<int64_t> offset(static_cast<std::size_t>(T * O)), owner_start(static_cast<std::size_t>(O + 1), 0);
  int64_t total = 0;
  for (int64_t o = 0; o < O; ++o) {
    owner_start[o] = total;
    for (int64_t sl = 0; sl < T; ++sl) {
      offset[sl * O + o] = total;
      total += histogram[sl * O + o];
    }
  }
  owner_start[O] = total;
  scratch::Lease<uint32_t> routed(4, static_cast<std::size_t>(total));
  parallel::parallel_for(
      T,
      [&](int64_t t) {
        parallel::Range rs = parallel::chunk_range(t, rows, T);
        int64_t* at = offset.data() + t * O;
        guard::charge(static_cast<uint64_t>(rs.end - rs.begin), columnar::kGroupCellWork);
        for (int64_t r = rs.begin; r < rs.end; ++r) {
          if (p.key_mode && !row_valid(kc, r)) continue;
          routed[at[static_cast<uint32_t>(kd[r]) / q32]++] = static_cast<uint32_t>(r);
        }
      },
      parallel::FpMode::flush_denormals);

  // The value columns to fetch ahead of use, each once.
  std::vector<const double*> columns;
  for (int64_t k = 0; k < A; ++k)
    if (std::find(columns.begin(), columns.end(), p.value_data[k]) == columns.end())
      columns.push_back(p.value_data[k]);

  // Pass 2, per owner: its rows in order, chunk by chunk. An owner's rows
  // are scattered over the table, so each row's key and values are fetched
  // a few rows ahead and its entry once the key is in.
  parallel::parallel_for(
      O,
      [&](int64_t t) {
        constexpr int64_t kAhead = 16, kEntryAhead = 6;
        const int64_t end = owner_start[t + 1];
        guard::charge(static_cast<uint64_t>(end - owner_start[t]), static_cast<uint64_t>(A + 1), columnar::kGroupCellWork);
        int32_t chunk = -1;
        int64_t chunk_end = 0;
        for (int64_t j = owner_start[t]; j < end; ++j) {
          if (j + kAhead < end) {
            const int64_t ahead = routed[j + kAhead];
            __builtin_prefetch(kd + ahead);
            for (const double* col : columns) __builtin_prefetch(col + ahead);
          }
          if (j + kEntryAhead < end)
            __builtin_prefetch(part.get() + static_cast<int64_t>(kd[routed[j + kEntryAhead]]) * width, 1);
          const int64_t r = routed[j];
          const int64_t code = static_cast<int64_t>(kd[r]);
          if (r >= chunk_end) {
            chunk = static_cast<int32_t>(r / L);
            chunk_end = (static_cast<int64_t>(chunk) + 1) * L;
          }
          if (chunk_of[code] != chunk) {
            if (chunk_of[code] >= 0) {
              merge_chunk(code);
            } else {
              first_code[r] = static_cast<int32_t>(code);
              for (int64_t s = 0; s < width; ++s) {
                part[code * width + s] = extreme[static_cast<std::size_t>(s)] ? nan : 0.0;
                merged[code * width + s] = 0.0;
              }
            }
            chunk_of[code] = chunk;
          }
          double* e = part.get() + code * width;
          if (dense) e[0] += 1;
          if (dense) coded_row<true>(p, code_of, e, r);
          else coded_row<false>(p, code_of, e, r);
        }
        parallel::Range own = parallel::chunk_range(t, D, O);
        for (int64_t c = own.begin; c < own.end; ++c)
          if (chunk_of[c] >= 0) merge_chunk(c);
      },
      parallel::FpMode::flush_denormals);

  // Groups in order of first appearance: the rows that first showed a code.
  std::vector<int64_t> found;
  const int64_t G = first_row_offsets(first_code.get(), rows, T, found);
  GroupResult res;
  res.key_width = 1;
  res.n_aggs = A;
  res.codes = codes;
  result_zeros(res, G, counts);
  for (int64_t n : null_rows) res.null_key_rows += n;
  parallel::parallel_for(T, [&](int64_t t) {
    parallel::Range rs = parallel::chunk_range(t, rows, T);
    int64_t i = found[t];
    guard::charge(static_cast<uint64_t>(rs.end - rs.begin), columnar::kGroupCellWork);
    constexpr int64_t kAhead = 12;
    for (int64_t r = rs.begin; r < rs.end; ++r) {
      if (r + kAhead < rs.end && first_code[r + kAhead] >= 0)
        __builtin_prefetch(merged.get() + static_cast<int64_t>(first_code[r + kAhead]) * width);
      const int64_t code = first_code[r];
      if (code < 0) continue;
      res.keys[i] = static_cast<double>(code);
      const double* m = merged.get() + code * width;
      for (int64_t k = 0; k < A; ++k)
        finish_cell(res, static_cast<std::size_t>(i * A + k), code_of[k], dense ? m[0] : m[2 * k],
                    dense ? m[1 + k] : m[2 * k + 1]);
      ++i;
    }
  });
  res.engine = "coded_dense";
  return {plan_ok, std::move(res)};
}

}  // namespace

void set_coded_key_range_threshold_for_testing(int64_t domain) { g_key_range_threshold = domain > 0 ? domain : 16384; }

std::pair<int64_t, GroupResult> group_by_coded_dense(const Batch& b, int64_t key_col, int64_t D,
                                                     const IntList& value_cols, const IntList& codes,
                                                     int64_t workers, bool parallel_merge, bool counts) {
  Prepared p = prepare(b, {key_col}, value_cols, codes);
  bool dense = true;
  for (uint8_t f : p.value_flags) dense = dense && !f;
  const int64_t rows = p.rows, A = p.A;
  const int64_t W = std::max<int64_t>(1, std::min(std::max<int64_t>(1, workers), rows));
  int64_t status = coded_dense_admit(D, A, codes, W, dense);
  if (status != plan_ok) return {status, {}};
  // Large domains: the chunk tables miss the caches on every row, so each
  // pool thread owns a range of codes instead and replays the chunk merges
  // for its codes in the same order (the merge arithmetic runs with the
  // flush mode of the parallel merge, hence that condition).
  if (D >= g_key_range_threshold && (parallel_merge || W == 1) && rows >= 1)
    return coded_dense_by_key_ranges(p, D, codes, W, dense, counts);
  return coded_dense_by_chunks(p, D, codes, W, dense, parallel_merge);
}

// ---- packed key ----

KeyDomainPlan plan_key_domain(const Batch& b, const IntList& key_cols, int64_t limit) {
  KeyDomainPlan fail;
  if (key_cols.size() < 1 || key_cols.size() > 8) {
    fail.status = plan_bad_counts;
    return fail;
  }
  const int64_t n = std::min(limit, b.n_rows);
  if (n <= 0) {
    fail.status = plan_no_domain;
    return fail;
  }
  KeyDomainPlan plan;
  const double limit53 = 9007199254740992.0;
  for (int64_t pos : key_cols) {
    const Column& c = *view_at(b, pos);
    bool direct = c.length >= n && columnar::count_valid(c.validity, c.length) == c.length;
    const double* d = columnar::column_data(c);
    bool any = false;
    int64_t lo = 0, hi = 0;
    guard::charge(static_cast<uint64_t>(std::max<int64_t>(n, 0)), guard::kFewOps);
    for (int64_t r = 0; r < n; ++r) {
      if (!direct && !row_valid(c, r)) continue;
      double x = d[r];
      if (!(std::fabs(x) < limit53) || x != std::trunc(x)) {
        fail.status = plan_bad_key;
        return fail;
      }
      int64_t v = static_cast<int64_t>(x);
      if (!any) lo = hi = v, any = true;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (!any) {
      fail.status = plan_no_domain;
      return fail;
    }
    plan.lo.push_back(static_cast<double>(lo));
    plan.hi.push_back(static_cast<double>(hi + 1));
    plan.base.push_back(lo);
    plan.range.push_back(hi - lo + 1);
  }
  int64_t prod = 1;
  for (int64_t range : plan.range) {
    plan.stride.push_back(prod);
    if (range > 1048576 / prod) {
      fail.status = plan_domain_refused;
      return fail;
    }
    prod *= range;
  }
  if (prod < 1 || prod > 1048576) {
    fail.status = plan_domain_refused;
    return fail;
  }
  plan.domain = prod;
  plan.key_count = static_cast<int64_t>(key_cols.size());
  plan.status = plan_ok;
  return plan;
}

int64_t packed_key_budget(int64_t D, int64_t A, int64_t W, int64_t K) {
  if (D < 0 || A < 0 || W < 0 || K < 0 || A > 4194304 || K > 33554432) return kPackedBudget;
  unsigned __int128 a = static_cast<unsigned __int128>(W) * static_cast<unsigned __int128>(D) *
                        static_cast<unsigned __int128>(64 * A + 9);
  unsigned __int128 c = static_cast<unsigned __int128>(D) * static_cast<unsigned __int128>(64 * A + 8 * K + 8);
  unsigned __int128 total = a + c;
  return total > kPackedBudget ? kPackedBudget : static_cast<int64_t>(total);
}

std::pair<int64_t, GroupResult> group_by_packed_key(const Batch& b, const IntList& key_cols,
                                                    const IntList& value_cols, const IntList& codes,
                                                    int64_t workers, const KeyDomainPlan& plan, int64_t groups) {
  if (bad_counts(value_cols, codes) || key_cols.size() < 1 || key_cols.size() > 8) return {plan_bad_counts, {}};
  if (plan.domain < 1 || plan.key_count < 1)
    return {plan.status == plan_ok ? static_cast<int64_t>(plan_domain_refused) : plan.status, {}};
  if (plan.key_count != static_cast<int64_t>(key_cols.size())) return {plan_bad_counts, {}};
  if (plan.domain > 1048576) return {plan_domain_refused, {}};
  const int64_t rows = b.n_rows, D = plan.domain;
  const int64_t A = static_cast<int64_t>(value_cols.size()), K = plan.key_count;
  const int64_t W = std::max<int64_t>(1, std::min(std::max<int64_t>(1, workers), rows));
  if (packed_key_budget(D, A, W, K) >= kPackedBudget) return {plan_domain_refused, {}};
  Prepared p = prepare(b, key_cols, value_cols, codes);
  // The rows feed one accumulator a value column (U of them).
  Prepared q;
  IntList q_codes;
  std::vector<int64_t> slot_of;
  share_value_columns(p, value_cols, q, q_codes, slot_of);
  const int64_t U = q.A;
  // Each worker clears its own slots (first touch on its own thread).
  scratch::Lease<GroupAccumulator> slots(7, static_cast<std::size_t>(W * D * U));
  std::vector<uint8_t> seen(static_cast<std::size_t>(W * D), 0);
  std::vector<std::vector<int64_t>> lists(W);
  // Each worker's codes met, sized for the groups expected (its rows' at
  // most), so that the list is not copied out of blocks left with its
  // thread's heap.
  const int64_t met = std::min(groups > 0 ? groups : 0, D);
  std::vector<int64_t> null_rows(W, 0);
  std::vector<uint8_t> failed(W, 0);
  parallel::parallel_for(
      W,
      [&](int64_t w) {
        parallel::Range rg = parallel::chunk_range(w, rows, W);
        GroupAccumulator* mine = slots.get() + w * D * U;
        std::fill(mine, mine + D * U, GroupAccumulator{});
        lists[w].reserve(static_cast<std::size_t>(std::min(met, rg.end - rg.begin)));
        uint8_t* seen_w = seen.data() + w * D;
        guard::charge(static_cast<uint64_t>(rg.end - rg.begin) * (static_cast<uint64_t>(A + 1) * columnar::kGroupCellWork + K * guard::kFewOps) +
                      static_cast<uint64_t>(D * A) * guard::kOp);
        // A block's codes first (-1 for a null key), then its rows fed with
        // their groups' accumulators fetched a few rows ahead.
        constexpr int64_t kBlock = 256, kAhead = 8;
        int64_t block[kBlock];
        for (int64_t r0 = rg.begin; r0 < rg.end; r0 += kBlock) {
          const int64_t n = std::min(kBlock, rg.end - r0);
          for (int64_t i = 0; i < n; ++i) {
            const int64_t r = r0 + i;
            if (key_null(p, r)) {
              block[i] = -1;
              continue;
            }
            int64_t code = 0;
            for (int64_t k = 0; k < K; ++k) {
              double x = p.key_data[k][r];
              if (!(x >= plan.lo[k]) || !(x < plan.hi[k]) || x != std::trunc(x)) {
                failed[w] = 1;
                return;
              }
              code += (static_cast<int64_t>(x) - plan.base[k]) * plan.stride[k];
            }
            block[i] = code;
          }
          for (int64_t i = 0; i < n; ++i) {
            if (i + kAhead < n && block[i + kAhead] >= 0) __builtin_prefetch(mine + block[i + kAhead] * U);
            const int64_t code = block[i];
            if (code < 0) {
              ++null_rows[w];
              continue;
            }
            if (!seen_w[code]) {
              seen_w[code] = 1;
              lists[w].push_back(code);
            }
            feed_row(q, mine + code * U, r0 + i);
          }
        }
      },
      parallel::FpMode::flush_denormals);
  for (uint8_t f : failed)
    if (f) return {plan_bad_key, {}};
  std::vector<int64_t> map(static_cast<std::size_t>(D), -1), group_codes;
  group_codes.reserve(static_cast<std::size_t>(met));
  int64_t nulls = 0;
  for (int64_t w = 0; w < W; ++w) {
    nulls += null_rows[w];
    for (int64_t c : lists[w])
      if (map[c] == -1) {
        map[c] = static_cast<int64_t>(group_codes.size());
        group_codes.push_back(c);
      }
  }
  std::vector<double> keys;
  std::vector<GroupAccumulator> merged;
  keys.reserve(group_codes.size() * static_cast<std::size_t>(K));
  merged.reserve(group_codes.size() * static_cast<std::size_t>(U));
  for (int64_t c : group_codes) {
    for (int64_t k = 0; k < K; ++k) keys.push_back(static_cast<double>(plan.base[k] + (c / plan.stride[k]) % plan.range[k]));
    GroupAccumulator fresh;
    fresh.key = keys[keys.size() - static_cast<std::size_t>(K)];
    merged.insert(merged.end(), static_cast<std::size_t>(U), fresh);
  }
  // Each group takes the workers' parts in worker order, as a walk of the
  // workers' lists would, with the groups shared among the pool's threads.
  const auto G = static_cast<int64_t>(group_codes.size());
  const int64_t M = std::max<int64_t>(1, std::min(W, G / 256));
  parallel::parallel_for(M, [&](int64_t t) {
    parallel::Range gr = parallel::chunk_range(t, G, M);
    for (int64_t g = gr.begin; g < gr.end; ++g) {
      const int64_t c = group_codes[static_cast<std::size_t>(g)];
      GroupAccumulator* into = merged.data() + g * U;
      for (int64_t w = 0; w < W; ++w) {
        if (!seen[static_cast<std::size_t>(w * D + c)]) continue;
        const GroupAccumulator* from = slots.get() + (w * D + c) * U;
        for (int64_t u = 0; u < U; ++u) merge_accumulators(into[u], from[u]);
      }
    }
  });
  // Each aggregate reads its column's accumulator.
  std::vector<GroupAccumulator> accs;
  if (U == A) {
    accs = std::move(merged);
  } else {
    accs.reserve(static_cast<std::size_t>(G * A));
    for (int64_t g = 0; g < G; ++g)
      for (int64_t k = 0; k < A; ++k)
        accs.push_back(merged[static_cast<std::size_t>(g * U + slot_of[static_cast<std::size_t>(k)])]);
  }
  GroupResult r = finalize_groups(std::move(keys), K, accs, A, codes, nulls);
  fill_medians(p, r);
  r.engine = "packed_key";
  return {plan_ok, std::move(r)};
}

}  // namespace vorn::groupby
