// The group-by entry: plans (coded dense, packed key, fused radix or the
// chooser), and the executor that runs the plan with its fallbacks; plus the
// fused single-key radix engine. Two keys sharing a 64-bit hash are compared
// by their normalised bits in the fused engine, so they never merge.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "columnar/cardinality.h"
#include "columnar/query_limits.h"
#include "core/parallel.h"
#include "core/scratch.h"
#include "groupby/internal.h"

namespace vorn::groupby {

using namespace detail;
using columnar::row_valid;

namespace {

int64_t isqrt(int64_t v) {
  if (v <= 0) return 0;
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

uint64_t fused_hash(double x) { return columnar::key_hash(columnar::normalise_key(x)); }

}  // namespace

int64_t sample_partition_peak(const Batch& b, int64_t key_col, int64_t limit) {
  const int64_t c = std::min(limit, b.n_rows);
  if (c < 1) return 0;
  const Column& kc = *view_at(b, key_col);
  int64_t counts[16] = {};
  for (int64_t r = 0; r < c; ++r)
    if (row_valid(kc, r)) ++counts[fused_hash(columnar::column_raw_value(kc, r)) >> 60];
  int64_t peak = 0;
  for (int64_t v : counts) peak = std::max(peak, v);
  return peak;
}

int64_t fused_segment_capacity(int64_t rows, int64_t W, int64_t peak, int64_t limit) {
  if (W <= 0 || rows < 0) return 0;
  const int64_t q = rows / W + (rows % W != 0 ? 1 : 0);
  const int64_t b = q / 16;
  int64_t cap = b + 8 * isqrt(b) + 64;
  const int64_t h = std::min(limit, rows);
  if (peak > 0 && limit > 0 && h > 0) {
    int64_t s = static_cast<int64_t>(static_cast<__int128>(q) * peak / h);
    cap = std::max(cap, s + 8 * isqrt(s) + 64);
  }
  return cap;
}

bool fused_radix_eligible(const Batch& b, const IntList& key_cols, const IntList& value_cols, const IntList& codes,
                          int64_t workers) {
  if (key_cols.size() != 1 || bad_counts(value_cols, codes)) return false;
  const int64_t rows = b.n_rows, A = static_cast<int64_t>(value_cols.size());
  const int64_t W = std::min(workers, rows);
  if (W < 2 || rows < 65536) return false;
  Prepared p = prepare(b, key_cols, value_cols, codes);
  if (p.key_mode) return false;
  for (uint8_t f : p.value_flags)
    if (f) return false;
  if (sample_group_keys(b, key_cols, W, rows).kind != 3) return false;
  int64_t peak = sample_partition_peak(b, key_cols[0], 65536);
  int64_t cap = fused_segment_capacity(rows, W, peak, 65536);
  __int128 lhs = static_cast<__int128>(128 * A + 256) * W * cap;
  __int128 rhs = static_cast<__int128>(8 * A + 40) * rows;
  return lhs <= rhs;
}

namespace {

struct FusedPartition {
  std::vector<double> keys;
  std::vector<int64_t> first_rows;
  std::vector<GroupAccumulator> accs;
};

// The partition pass for codes 0 to 4 only, on compact state; groups are
// then ordered through their first rows instead of a 16-way merge.
void fused_compact(const Prepared& p, const uint64_t* area, const std::vector<int64_t>& fill, int64_t W, int64_t cap,
                   int64_t* first_group, GroupResult& out) {
  const int64_t A = p.A, stride = A + 2;
  const IntList& codes = *p.codes;
  const double* kd = p.key_data[0];
  std::vector<CompactPart> parts(16);
  parallel::parallel_for(
      16,
      [&](int64_t part) {
        CompactPart& fp = parts[static_cast<std::size_t>(part)];
        int64_t entries = 0;
        for (int64_t w = 0; w < W; ++w) entries += fill[static_cast<std::size_t>(w * 16 + part)];
        guard::charge(static_cast<uint64_t>(entries), columnar::kHashRowWork + A * columnar::kGroupCellWork);
        std::size_t size = 1024;
        while (size < static_cast<std::size_t>(2 * entries)) size *= 2;
        const uint64_t mask = size - 1;
        std::vector<int64_t> slots(size, -1);
        std::vector<uint64_t> slot_hash(size, 0), group_bits;
        for (int64_t w = 0; w < W; ++w) {
          const uint64_t* seg = area + (w * 16 + part) * cap * stride;
          for (int64_t i = 0; i < fill[static_cast<std::size_t>(w * 16 + part)]; ++i) {
            const uint64_t* e = seg + i * stride;
            const uint64_t h = e[0];
            const int64_t row = static_cast<int64_t>(e[1]);
            const uint64_t bits = columnar::normalise_key(kd[row]);
            uint64_t s = h & mask;
            int64_t id = -1;
            while (slots[s] != -1) {
              if (slot_hash[s] == h && group_bits[static_cast<std::size_t>(slots[s])] == bits) {
                id = slots[s];
                break;
              }
              s = (s + 1) & mask;
            }
            if (id == -1) {
              id = static_cast<int64_t>(fp.keys.size());
              slots[s] = id;
              slot_hash[s] = h;
              group_bits.push_back(bits);
              fp.keys.push_back(kd[row]);
              fp.first_rows.push_back(row);
              compact_append_group(fp.state, codes);
            }
            double* st = fp.state.data() + id * 2 * A;
            for (int64_t k = 0; k < A; ++k) compact_update(st + 2 * k, codes[k], std::bit_cast<double>(e[2 + k]));
          }
        }
        compact_mark(fp, part, first_group);
      },
      parallel::FpMode::flush_denormals);
  out = compact_assemble(parts, first_group, p.rows, 1, codes, W, 0);
}

// Empty optional-like: false when a segment overflowed.
bool fused_run(const Batch& b, const IntList& key_cols, const IntList& value_cols, const IntList& codes,
               int64_t workers, GroupResult& out) {
  Prepared p = prepare(b, key_cols, value_cols, codes);
  const int64_t rows = p.rows, A = p.A;
  const int64_t W = std::min(workers, rows);
  const int64_t stride = A + 2;
  const int64_t peak = sample_partition_peak(b, key_cols[0], 65536);
  const int64_t cap = fused_segment_capacity(rows, W, peak, 65536);
  // Only the entries below each segment's fill are ever read.
  scratch::Lease<uint64_t> area(5, static_cast<std::size_t>(W * 16 * cap * stride));
  std::vector<int64_t> fill(static_cast<std::size_t>(W * 16), 0);
  std::vector<uint8_t> overflow(static_cast<std::size_t>(W), 0);
  const double* kd = p.key_data[0];
  const bool compact = compact_codes(codes);
  scratch::Lease<int64_t> first_group(6, compact ? static_cast<std::size_t>(rows) : 1);
  parallel::parallel_for(
      W,
      [&](int64_t w) {
        parallel::Range rg = parallel::chunk_range(w, rows, W);
        int64_t local[16] = {};
        guard::charge(static_cast<uint64_t>(rg.end - rg.begin), guard::kFewOps + A * 2 * guard::kOp);
        if (compact)
          for (int64_t r = rg.begin; r < rg.end; ++r) first_group[static_cast<std::size_t>(r)] = -1;
        for (int64_t r = rg.begin; r < rg.end; ++r) {
          uint64_t h = fused_hash(kd[r]);
          int64_t part = static_cast<int64_t>(h >> 60);
          if (local[part] >= cap) {
            overflow[w] = 1;
            break;
          }
          uint64_t* e = area.get() + ((w * 16 + part) * cap + local[part]++) * stride;
          e[0] = h;
          e[1] = static_cast<uint64_t>(r);
          for (int64_t k = 0; k < A; ++k) e[2 + k] = std::bit_cast<uint64_t>(p.value_data[k][r]);
        }
        for (int i = 0; i < 16; ++i) fill[w * 16 + i] = local[i];
      },
      parallel::FpMode::flush_denormals);
  for (uint8_t f : overflow)
    if (f) return false;
  if (compact) {
    fused_compact(p, area.get(), fill, W, cap, first_group.get(), out);
    return true;
  }

  std::vector<FusedPartition> parts(16);
  parallel::parallel_for(
      16,
      [&](int64_t part) {
        FusedPartition& fp = parts[part];
        std::vector<int64_t> slots(1024, -1);
        std::vector<uint64_t> slot_hash(1024, 0);
        std::vector<uint64_t> group_bits;
        int64_t mask = 1023, threshold = 716, groups = 0;
        int64_t entries = 0;
        for (int64_t w = 0; w < W; ++w) entries += fill[w * 16 + part];
        guard::charge(static_cast<uint64_t>(entries), columnar::kHashRowWork + A * columnar::kGroupCellWork);
        for (int64_t w = 0; w < W; ++w) {
          const uint64_t* seg = area.get() + (w * 16 + part) * cap * stride;
          for (int64_t i = 0; i < fill[w * 16 + part]; ++i) {
            const uint64_t* e = seg + i * stride;
            uint64_t h = e[0];
            int64_t row = static_cast<int64_t>(e[1]);
            uint64_t bits = columnar::normalise_key(kd[row]);
            int64_t s = static_cast<int64_t>(h & static_cast<uint64_t>(mask));
            int64_t id = -1;
            while (slots[s] != -1) {
              if (slot_hash[s] == h && group_bits[slots[s]] == bits) {
                id = slots[s];
                break;
              }
              s = (s + 1) & mask;
            }
            if (id == -1) {
              id = groups++;
              slots[s] = id;
              slot_hash[s] = h;
              group_bits.push_back(bits);
              fp.keys.push_back(kd[row]);
              fp.first_rows.push_back(row);
              GroupAccumulator fresh;
              fresh.key = kd[row];
              fp.accs.insert(fp.accs.end(), static_cast<std::size_t>(A), fresh);
              if (groups > threshold) {
                std::size_t cap2 = slots.size() * 2;
                std::vector<int64_t> ns(cap2, -1);
                std::vector<uint64_t> nh(cap2, 0);
                int64_t m2 = static_cast<int64_t>(cap2) - 1;
                for (std::size_t q = 0; q < slots.size(); ++q) {
                  if (slots[q] == -1) continue;
                  int64_t t = static_cast<int64_t>(slot_hash[q] & static_cast<uint64_t>(m2));
                  while (ns[t] != -1) t = (t + 1) & m2;
                  ns[t] = slots[q];
                  nh[t] = slot_hash[q];
                }
                slots = std::move(ns);
                slot_hash = std::move(nh);
                mask = m2;
                threshold = static_cast<int64_t>(static_cast<double>(cap2) * 0.7);
              }
            }
            GroupAccumulator* accs = fp.accs.data() + id * A;
            for (int64_t k = 0; k < A; ++k) accumulate_cell(accs[k], codes[k], std::bit_cast<double>(e[2 + k]));
          }
        }
      },
      parallel::FpMode::flush_denormals);

  std::vector<double> keys;
  std::vector<GroupAccumulator> accs;
  std::size_t cursor[16] = {};
  {
    std::size_t groups = 0;
    for (const FusedPartition& fp : parts) groups += fp.first_rows.size();
    guard::charge(groups, 16 * guard::kOp + static_cast<uint64_t>(A) * sizeof(GroupAccumulator) / 8);
  }
  while (true) {
    int best = -1;
    int64_t bound = rows;
    for (int q = 0; q < 16; ++q)
      if (cursor[q] < parts[q].first_rows.size() && parts[q].first_rows[cursor[q]] < bound) {
        bound = parts[q].first_rows[cursor[q]];
        best = q;
      }
    if (best < 0) break;
    std::size_t g = cursor[best]++;
    keys.push_back(parts[best].keys[g]);
    accs.insert(accs.end(), parts[best].accs.begin() + static_cast<std::ptrdiff_t>(g * A),
                parts[best].accs.begin() + static_cast<std::ptrdiff_t>((g + 1) * A));
  }
  out = finalize_groups(std::move(keys), 1, accs, A, codes, 0);
  fill_medians(p, out);
  return true;
}

}  // namespace

GroupResult group_by_many_radix_fused(const Batch& b, const IntList& key_cols, const IntList& value_cols,
                                      const IntList& codes, int64_t workers, const ComposedPlan& plan) {
  switch (plan.kind) {
    case 3: {
      if (!fused_radix_eligible(b, key_cols, value_cols, codes, workers))
        return group_by_many_radix(b, key_cols, value_cols, codes, workers);
      GroupResult r;
      if (fused_run(b, key_cols, value_cols, codes, workers, r)) {
        r.engine = "fused";
        return r;
      }
      std::fputs(
          "group_by_many_radix_fused: a (worker, partition) segment overflowed its binomial capacity; answering with "
          "the shipped radix engine\n",
          stdout);
      std::fflush(stdout);
      return group_by_many_radix(b, key_cols, value_cols, codes, workers);
    }
    case 2: {
      auto [status, r] = group_by_packed_key(b, key_cols, value_cols, codes, workers, plan.key_plan);
      if (status == plan_ok) return std::move(r);
      return choose_group_engine(b, key_cols, value_cols, codes, workers);
    }
    case 1: {
      auto [status, r] = group_by_coded_dense(b, key_cols.empty() ? -1 : key_cols[0], plan.domain, value_cols, codes,
                                              workers, plan.parallel_merge);
      if (status == plan_ok) return std::move(r);
      return choose_group_engine(b, key_cols, value_cols, codes, workers);
    }
    default:
      return choose_group_engine(b, key_cols, value_cols, codes, workers);
  }
}

ComposedPlan plan_group_by(const Batch& b, const IntList& key_cols, const IntList& value_cols, const IntList& codes,
                           int64_t workers) {
  const int64_t rows = b.n_rows, K = static_cast<int64_t>(key_cols.size());
  const int64_t A = static_cast<int64_t>(value_cols.size());
  const int64_t W = std::max<int64_t>(1, std::min(std::max<int64_t>(1, workers), rows));
  ComposedPlan plan;
  plan.kind = 4;
  plan.workers = W;
  if (K == 0 || bad_counts(value_cols, codes)) return plan;
  std::vector<const Column*> views;
  for (int64_t v : value_cols) views.push_back(view_at(b, v));
  bool dense = true;
  for (uint8_t f : columns_need_null_check(views, rows)) dense = dense && !f;
  const int64_t width = coded_dense_width(A, dense);

  bool coded_ok = K == 1;
  for (int64_t c : codes) coded_ok = coded_ok && c >= 0 && c <= 4;
  if (coded_ok) {
    KeyDomainPlan kp = plan_key_domain(b, key_cols, 65536);
    int64_t D = 0;
    if (kp.status == plan_ok && kp.domain >= 1 && kp.key_count == 1) {
      int64_t hi = kp.base[0] + kp.range[0];
      if (kp.range[0] < 4096) {
        D = hi;
      } else {
        const int64_t C = std::min(W, rows);
        std::vector<int64_t> maxima(C, 0);
        std::vector<uint8_t> ok(C, 1);
        const Column& kc = *view_at(b, key_cols[0]);
        bool may_null = kc.length < rows || columnar::count_valid(kc.validity, kc.length) < kc.length;
        const double* kd = columnar::column_data(kc);
        parallel::parallel_for(
            C,
            [&](int64_t i) {
              parallel::Range rg = parallel::chunk_range(i, rows, C);
              int64_t top = 0;  // a local: the slots of neighbouring tasks share cache lines
              guard::charge(static_cast<uint64_t>(rg.end - rg.begin), 2 * guard::kOp);
              for (int64_t r = rg.begin; r < rg.end; ++r) {
                if (may_null && !row_valid(kc, r)) continue;
                double x = kd[r];
                if (!(x >= 0.0) || !(x < 1048576.0) || x != std::trunc(x)) {
                  ok[i] = 0;
                  return;
                }
                top = std::max(top, static_cast<int64_t>(x));
              }
              maxima[i] = top;
            },
            parallel::FpMode::flush_denormals);
        bool all = true;
        int64_t m = 0;
        for (int64_t i = 0; i < C; ++i) {
          all = all && ok[i];
          m = std::max(m, maxima[i]);
        }
        D = all ? m + 1 : 0;
      }
    }
    if (D > 0 && D <= 1048576) {
      const int64_t P = 8 * D + 64 * ((width * D + 7) / 8);
      for (int64_t w = W; w >= 1; --w) {
        int64_t est = w * P + (dense ? 0 : D * w);
        if (est < 67108865) {
          if (coded_dense_admit(D, A, codes, w, dense) == plan_ok) {
            plan.kind = 1;
            plan.workers = w;
            plan.domain = D;
            plan.parallel_merge = D * w * A >= 262144;
            return plan;
          }
          break;
        }
      }
    }
  }
  if (K >= 2) {
    KeyDomainPlan kp = plan_key_domain(b, key_cols, 65536);
    if (kp.status == plan_ok && kp.domain >= 1 && kp.key_count >= 1 && kp.domain <= 131072 &&
        packed_key_budget(kp.domain, A, W, K) < 268435457) {
      plan.kind = 2;
      plan.key_plan = std::move(kp);
      return plan;
    }
  }
  if (fused_radix_eligible(b, key_cols, value_cols, codes, W)) plan.kind = 3;
  return plan;
}

namespace {

// Bytes the engine of `plan` may take for the aggregates of run_codes over
// the table's rows, with at most `groups` groups (fewer where the plan knows
// the key domain), and then the caller's `out_columns` columns over the
// groups. The figures per cell and per group are peak resident growth
// measured per engine, on unique keys and on four rows a group.
uint64_t group_state_bytes(const ComposedPlan& plan, int64_t rows, int64_t K, const IntList& run_codes,
                           bool medians, int64_t groups, int64_t out_columns, int sampled) {
  const int64_t S = static_cast<int64_t>(run_codes.size());
  if (K == 0) groups = 1;
  if (plan.kind == 1 && plan.domain > 0) groups = std::min(groups, plan.domain);
  if (plan.kind == 2 && plan.key_plan.domain > 0) groups = std::min(groups, plan.key_plan.domain);
  // The chooser's engines without a row store: a dense table over small
  // keys, or the banded one where the first rows hold few keys.
  const bool row_store = sampled == 0 || sampled == 3;
  const bool compact = compact_codes(run_codes);
  const uint64_t keys = static_cast<uint64_t>(K);
  // Each cell: its state (compact state is two slots; a full accumulator is
  // held by the partial tables, the merged one and the list it is finalised
  // from), the result's value, flag and count. Each group: its keys and,
  // where the key domain is not known, its share of the hash tables and the
  // lists that grow with them.
  const uint64_t slots = static_cast<uint64_t>(S);
  uint64_t cell = (compact ? 2 * 16 : 3 * sizeof(GroupAccumulator)) + 17;
  uint64_t per_group = 16 * keys;
  uint64_t per_row = 0, fixed = 0;
  double fewer = 0;
  switch (plan.kind) {
    case 1:
      // Each worker's table spans the key domain, whatever the groups.
      per_group += 24;
      fixed = columnar::bytes_of(plan.domain, guard::saturating_product(
                                                  static_cast<uint64_t>(std::max<int64_t>(plan.workers, 1)),
                                                  16 + 24 * slots));
      break;
    case 2:
      // Each worker's full accumulators and flags over the whole packed
      // domain, whatever the codes, and the domain's map to the groups;
      // each group's merged accumulators beside the result.
      fixed = guard::saturating_sum(
          columnar::bytes_of(plan.key_plan.domain,
                             guard::saturating_product(static_cast<uint64_t>(std::max<int64_t>(plan.workers, 1)),
                                                       guard::saturating_sum(columnar::bytes_of(S, sizeof(GroupAccumulator)), 1))),
          columnar::bytes_of(plan.key_plan.domain, 8));
      cell = sizeof(GroupAccumulator) + 17;
      per_group += 8;
      break;
    case 3:
      // The row store: a hash, a row and the values per row within the
      // capacity the engine admits; compact state adds each row's group.
      // Full accumulators are counted at the capacity of the lists that
      // grow by doubling, the power of two at or past the groups, and grow
      // with the workers whose partitions keep the blocks the lists grew
      // out of, levelling off past 10; a group's key and share of the hash
      // tables are within that, less 17 bytes a group. Fitted to the peaks
      // of 2 to 8 full slots by 100,000 and 1,000,000 groups at 3, 6 and 15
      // workers, held under those near the bound.
      per_row = 8 * slots + (compact ? 48 : 40);
      if (compact) {
        per_group += 56;
      } else {
        const uint64_t capacity = std::bit_ceil(static_cast<uint64_t>(std::max<int64_t>(groups, 1)));
        const uint64_t workers = static_cast<uint64_t>(std::min<int64_t>(std::max<int64_t>(plan.workers, 1), 10));
        const uint64_t lists = columnar::bytes_of(static_cast<int64_t>(capacity), (135 + 5 * workers) * slots);
        const uint64_t less = columnar::bytes_of(groups, 17);
        cell = 0;
        per_group = 0;
        fixed = lists > less ? lists - less : 0;
      }
      break;
    default:
      // The chooser's engines: the radix one over more than one worker, the
      // serial one over a single worker. The radix row store holds keys,
      // values, a hash, a row, a mask and a slot per row. Full accumulators
      // are counted per cell and, for the lists that grow by doubling, at
      // their capacity, the power of two at or past the groups: each
      // group's cells in its partition and in the result, and the merged
      // list the result is finalised from. Each worker that aggregates a
      // partition keeps the blocks its lists grew out of, so the peak grows
      // with the workers, up to the 16 partitions. The serial engine holds
      // one table, its list at capacity, and the result. Fitted to the peaks
      // of 3 to 8 full slots a group over 2 to 4 keys by 600,000 to
      // 1,000,000 groups at 1, 3, 6 and 15 workers, and held under them, so
      // that a shape whose peak fits the bound is not refused. Compact
      // state: two slots a cell, and a group's keys in its partition, the
      // merge and the hash tables.
      if (compact && plan.workers <= 1) {
        // The serial engine's table at its capacity, a power of two past
        // the groups at its load of 0.7, and its rows (fitted to the peaks
        // of 2 to 4 keys and 2 to 4 slots by 300,000 to 3,000,000 groups).
        const uint64_t capacity = std::bit_ceil(static_cast<uint64_t>(std::max<int64_t>(groups, 1)) * 10 / 7 + 1);
        cell = 0;
        per_row = 4 * keys + 8 * slots - 4;
        fixed = columnar::bytes_of(static_cast<int64_t>(capacity), 2 * keys + 20 * slots + 38);
      } else if (compact) {
        per_group = (keys >= 1 ? 48 * keys - 32 : 0) + (sampled == 2 ? 130 : 0);
        per_row = row_store ? 8 * (keys + slots) + 40 : 0;
        // Fewer workers keep fewer partitions' blocks: by up to a fifth of
        // the peak at 3,000,000 groups.
        const double g = static_cast<double>(std::max<int64_t>(groups, 1));
        if (plan.workers < 15 && g > 250000)
          fewer = 0.06 * std::log2(g / 250000) * static_cast<double>(15 - std::max<int64_t>(plan.workers, 3)) / 12;
      } else {
        const uint64_t capacity = std::bit_ceil(static_cast<uint64_t>(std::max<int64_t>(groups, 1)));
        if (plan.workers <= 1) {
          // And each row's group (measured by one key of 40,000 to 55,000
          // groups over 470,000 to 720,000 rows).
          cell = 28;
          per_group = 14 * keys;
          per_row = 24;
          fixed = columnar::bytes_of(static_cast<int64_t>(capacity), 44 * slots);
        } else {
          const uint64_t workers = static_cast<uint64_t>(std::min<int64_t>(plan.workers, 16));
          cell = 88;
          // The banded engine's tables hold more a group, no rows.
          per_group = 18 * keys + (sampled == 2 ? 180 : 0);
          per_row = row_store ? 8 * (keys + slots) + 32 : 0;
          fixed = columnar::bytes_of(static_cast<int64_t>(capacity), (232 + 11 * workers) * slots / 4);
        }
      }
      break;
  }
  uint64_t total = columnar::bytes_of(groups, guard::saturating_sum(columnar::bytes_of(S, cell), per_group));
  total = guard::saturating_sum(guard::saturating_sum(total, columnar::bytes_of(rows, per_row)), fixed);
  if (fewer > 0) total -= static_cast<uint64_t>(static_cast<double>(total) * std::min(fewer, 0.5));
  if (medians) {
    // The order statistics come after the engine's tables are gone, beside
    // the result: each row's group, the values in group order, and the
    // groups' keys, starts and lookup.
    const uint64_t order = guard::saturating_sum(
        columnar::bytes_of(rows, 24), columnar::bytes_of(groups, 120 + 80 * keys + 17 * static_cast<uint64_t>(S)));
    // What the pool threads' heaps keep of the engine's tables beside the
    // order statistics: none at 3 workers, half the lesser at 15 (measured
    // by one key of 300,000 to 1,500,000 groups over 800,000 to 5,300,000
    // rows: the whole of it on the most rows, less on fewer).
    const double kept = std::clamp(static_cast<double>(plan.workers - 3) / 24, 0.0, 0.5);
    total = guard::saturating_sum(std::max(total, order),
                                  static_cast<uint64_t>(static_cast<double>(std::min(total, order)) * kept));
  }
  if (out_columns <= 0) return total;
  // The caller's columns come last, beside the result they are read from
  // (its keys and each cell's value, flag and count) and what the allocator
  // still keeps of the tables freed before them: a quarter of their peak and
  // 16 MiB, at most half of it (measured on many aggregates sharing one
  // slot by 60,000 to a million groups).
  const uint64_t kept = std::min(guard::saturating_sum(total / 4, uint64_t{16} << 20), total / 2);
  const uint64_t output = guard::saturating_sum(
      guard::saturating_sum(columnar::bytes_of(out_columns, columnar::column_bytes(groups)),
                            columnar::bytes_of(groups, 8 * keys + 17 * slots)),
      kept);
  return std::max(total, output);
}

// Refuses group tables past the query's memory bound: the estimate is the
// measured peak of the engine and of the columns the caller then builds,
// held against the whole bound beside what the query holds, for the groups
// the key cells' sketch finds.
void check_group_state(const Batch& b, const IntList& key_cols, const ComposedPlan& plan, const IntList& run_codes,
                       bool medians, int64_t out_columns) {
  const int64_t K = static_cast<int64_t>(key_cols.size());
  std::vector<const Column*> keys;
  for (int64_t k : key_cols) keys.push_back(view_at(b, k));
  const int64_t groups = columnar::estimate_distinct(keys, b.n_rows);
  // A key domain read from the first rows that the groups pass: the plan's
  // engine gives way to the chooser's, whose engine the first rows pick.
  ComposedPlan as_run = plan;
  const auto past = [&](int64_t domain) { return domain > 0 && groups > domain + domain / 50 + 16; };
  if ((plan.kind == 1 && past(plan.domain)) || (plan.kind == 2 && past(plan.key_plan.domain))) as_run.kind = 4;
  const int sampled = as_run.kind == 4 && as_run.workers >= 2 ? sample_group_keys(b, key_cols, as_run.workers, b.n_rows).kind : 0;
  columnar::check_peak(group_state_bytes(as_run, b.n_rows, K, run_codes, medians, groups, out_columns, sampled));
}

}  // namespace

SharedGroups group_by_shared(const Batch& b, const IntList& key_cols, const IntList& value_cols,
                             const IntList& codes, int64_t workers, int64_t out_columns) {
  ComposedPlan plan = plan_group_by(b, key_cols, value_cols, codes, workers);
  const int64_t P = static_cast<int64_t>(value_cols.size());
  SharedGroups out;
  // One slot per distinct (value column, code).
  IntList slot_values, slot_codes;
  for (int64_t j = 0; j < P; ++j) {
    int64_t s = 0;
    const int64_t S = static_cast<int64_t>(slot_values.size());
    while (s < S && (slot_values[s] != value_cols[j] || slot_codes[s] != codes[j])) ++s;
    if (s == S) {
      slot_values.push_back(value_cols[j]);
      slot_codes.push_back(codes[j]);
    }
    out.slot_of.push_back(s);
  }
  const bool medians = has_median(codes);
  if (bad_counts(value_cols, codes) || (!medians && slot_values.size() == value_cols.size())) {
    check_group_state(b, key_cols, plan, codes, medians, out_columns);
    out.result = group_by_many_radix_fused(b, key_cols, value_cols, codes, plan.workers, plan);
    return out;
  }
  // The engines run each slot once, a median as the count of its rows (the
  // plan stays the one of the whole list, so every other cell is computed
  // as it would be); the medians are then read from the rows in one flat
  // layout, once per value column.
  IntList run_codes = slot_codes;
  for (int64_t& c : run_codes)
    if (c == 7) c = 4;
  check_group_state(b, key_cols, plan, run_codes, medians, out_columns);
  GroupResult r = group_by_many_radix_fused(b, key_cols, slot_values, run_codes, plan.workers, plan);
  r.codes = slot_codes;
  const std::size_t S = slot_codes.size();
  if (medians && r.n_aggs == static_cast<int64_t>(S)) {
    for (std::size_t cell = 0; cell < r.values.size(); ++cell)
      if (slot_codes[cell % S] == 7 && r.counts[cell] < 1) r.values[cell] = 0.0, r.valid[cell] = 0;
    fill_medians(prepare(b, key_cols, slot_values, slot_codes), r);
  }
  out.result = std::move(r);
  return out;
}

GroupResult group_by_composed(const Batch& b, const IntList& key_cols, const IntList& value_cols,
                              const IntList& codes, int64_t workers) {
  SharedGroups s = group_by_shared(b, key_cols, value_cols, codes, workers, 0);
  GroupResult& r = s.result;
  const int64_t P = static_cast<int64_t>(s.slot_of.size());
  if (r.n_aggs == P || r.n_aggs == 0) return std::move(r);
  const auto S = static_cast<std::size_t>(r.n_aggs);
  const std::size_t G = S == 0 ? 0 : r.values.size() / S;
  GroupResult out;
  out.keys = std::move(r.keys);
  out.key_width = r.key_width;
  out.n_aggs = P;
  out.codes = codes;
  out.null_key_rows = r.null_key_rows;
  out.engine = r.engine;
  out.values.resize(G * static_cast<std::size_t>(P));
  out.valid.resize(out.values.size());
  out.counts.resize(out.values.size());
  for (std::size_t g = 0; g < G; ++g)
    for (int64_t j = 0; j < P; ++j) {
      const std::size_t to = g * static_cast<std::size_t>(P) + static_cast<std::size_t>(j);
      const std::size_t from = g * S + static_cast<std::size_t>(s.slot_of[static_cast<std::size_t>(j)]);
      out.values[to] = r.values[from];
      out.valid[to] = r.valid[from];
      out.counts[to] = r.counts[from];
    }
  return out;
}

}  // namespace vorn::groupby
