// The group-by entry: plans (coded dense, packed key, fused radix or the
// chooser), and the executor that runs the plan with its fallbacks; plus the
// fused single-key radix engine. Two keys sharing a 64-bit hash are compared
// by their normalised bits in the fused engine, so they never merge.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "columnar/cardinality.h"
#include "columnar/growth.h"
#include "columnar/query_limits.h"
#include "core/huge_pages.h"
#include "core/parallel.h"
#include "core/scratch.h"
#include "groupby/internal.h"

namespace vorn::groupby {

using namespace detail;
using columnar::Growing;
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
// then ordered through their first rows instead of a 16-way merge. One kept
// block, whose pages stay faulted in for the next such query, holds the
// hash tables of the partitions aggregated at once (one a thread, two slots
// an entry) and each partition's groups, a record a group (key, first row,
// state) in room for all its entries, so that nothing grows.
void fused_compact(const Prepared& p, const uint64_t* area, const std::vector<int64_t>& fill, int64_t W, int64_t cap,
                   int64_t* first_group, bool counts, GroupResult& out) {
  const int64_t A = p.A, stride = A + 2, R = 2 + 2 * A;
  const IntList& codes = *p.codes;
  const double* kd = p.key_data[0];
  const int64_t T = std::min<int64_t>(W, 16);  // thread t takes partitions t, t + T, ...
  std::vector<int64_t> entries(16, 0), at(static_cast<std::size_t>(T + 17), 0);
  for (int64_t part = 0; part < 16; ++part)
    for (int64_t w = 0; w < W; ++w) entries[part] += fill[static_cast<std::size_t>(w * 16 + part)];
  for (int64_t t = 0; t < T; ++t) {
    int64_t most = 0;
    for (int64_t part = t; part < 16; part += T) most = std::max(most, entries[part]);
    at[t + 1] = at[t] + 2 * std::max<int64_t>(1024, 2 * most);
  }
  for (int64_t part = 0; part < 16; ++part) at[T + part + 1] = at[T + part] + entries[part] * R;
  scratch::Lease<uint64_t> block(14, static_cast<std::size_t>(at[T + 16]));
  std::vector<CompactView> parts(16);
  parallel::parallel_for(
      T,
      [&](int64_t t) {
        for (int64_t part = t; part < 16; part += T) {
          guard::charge(static_cast<uint64_t>(entries[part]), columnar::kHashRowWork + A * columnar::kGroupCellWork);
          // Slot s holds a group id (or all ones) and its key's hash; a key
          // starts at its hash's place below the partition's bits.
          const auto slots = static_cast<uint64_t>(std::max<int64_t>(1024, 2 * entries[part]));
          const auto start = [slots](uint64_t h) {
            return static_cast<uint64_t>((static_cast<unsigned __int128>(h << 4) * slots) >> 64);
          };
          uint64_t* table = block.get() + at[t];
          std::fill(table, table + 2 * slots, ~uint64_t{0});
          uint64_t* records = block.get() + at[T + part];
          int64_t groups = 0;
          for (int64_t w = 0; w < W; ++w) {
            const uint64_t* seg = area + (w * 16 + part) * cap * stride;
            for (int64_t i = 0; i < fill[static_cast<std::size_t>(w * 16 + part)]; ++i) {
              const uint64_t* e = seg + i * stride;
              const uint64_t h = e[0];
              const int64_t row = static_cast<int64_t>(e[1]);
              const uint64_t bits = columnar::normalise_key(kd[row]);
              uint64_t s = start(h);
              uint64_t* rec = nullptr;
              while (table[2 * s] != ~uint64_t{0}) {
                uint64_t* g = records + table[2 * s] * R;
                if (table[2 * s + 1] == h && columnar::normalise_key(std::bit_cast<double>(g[0])) == bits) {
                  rec = g;
                  break;
                }
                s = s + 1 == slots ? 0 : s + 1;
              }
              if (rec == nullptr) {
                table[2 * s] = static_cast<uint64_t>(groups);
                table[2 * s + 1] = h;
                rec = records + groups++ * R;
                rec[0] = std::bit_cast<uint64_t>(kd[row]);
                rec[1] = static_cast<uint64_t>(row);
                for (int64_t k = 0; k < A; ++k) {
                  rec[2 + 2 * k] = std::bit_cast<uint64_t>(0.0);
                  rec[3 + 2 * k] = std::bit_cast<uint64_t>(
                      codes[k] == 2 || codes[k] == 3 ? std::numeric_limits<double>::quiet_NaN() : 0.0);
                }
              }
              auto* st = reinterpret_cast<double*>(rec + 2);
              for (int64_t k = 0; k < A; ++k) compact_update(st + 2 * k, codes[k], std::bit_cast<double>(e[2 + k]));
            }
          }
          CompactView& v = parts[static_cast<std::size_t>(part)];
          v.keys = reinterpret_cast<const double*>(records);
          v.first_rows = reinterpret_cast<const int64_t*>(records + 1);
          v.state = reinterpret_cast<const double*>(records + 2);
          v.groups = groups;
          v.key_stride = v.state_stride = v.row_stride = R;
          compact_mark(v, part, first_group);
        }
      },
      parallel::FpMode::flush_denormals);
  out = compact_assemble(parts, first_group, p.rows, 1, codes, W, 0, counts);
}

// Empty optional-like: false when a segment overflowed.
bool fused_run(const Batch& b, const IntList& key_cols, const IntList& value_cols, const IntList& codes,
               int64_t workers, int64_t groups, bool counts, GroupResult& out) {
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
    fused_compact(p, area.get(), fill, W, cap, first_group.get(), counts, out);
    return true;
  }

  int64_t hashed = 0;
  for (int64_t f : fill) hashed += f;
  std::vector<FusedPartition> parts(16);
  parallel::parallel_for(
      16,
      [&](int64_t part) {
        FusedPartition& fp = parts[part];
        int64_t entries = 0;
        for (int64_t w = 0; w < W; ++w) entries += fill[w * 16 + part];
        // Sized for the partition's share of the groups expected.
        const int64_t share = partition_share(groups, entries, hashed);
        const auto first = static_cast<std::size_t>(table_slots(share, 1024));
        std::vector<int64_t> slots(first, -1);
        std::vector<uint64_t> slot_hash(first, 0);
        std::vector<uint64_t> group_bits;
        group_bits.reserve(static_cast<std::size_t>(share));
        fp.keys.reserve(static_cast<std::size_t>(share));
        fp.first_rows.reserve(static_cast<std::size_t>(share));
        fp.accs.reserve(static_cast<std::size_t>(share * A));
        int64_t mask = static_cast<int64_t>(first) - 1, made = 0;
        int64_t threshold = static_cast<int64_t>(static_cast<double>(first) * 0.7);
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
              id = made++;
              slots[s] = id;
              slot_hash[s] = h;
              group_bits.push_back(bits);
              fp.keys.push_back(kd[row]);
              fp.first_rows.push_back(row);
              GroupAccumulator fresh;
              fresh.key = kd[row];
              fp.accs.insert(fp.accs.end(), static_cast<std::size_t>(A), fresh);
              if (made > threshold) {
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
    std::size_t made = 0;
    for (const FusedPartition& fp : parts) made += fp.first_rows.size();
    guard::charge(made, 16 * guard::kOp + static_cast<uint64_t>(A) * sizeof(GroupAccumulator) / 8);
    keys.reserve(made);
    accs.reserve(made * static_cast<std::size_t>(A));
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
        return group_by_many_radix(b, key_cols, value_cols, codes, workers, plan.groups);
      GroupResult r;
      if (fused_run(b, key_cols, value_cols, codes, workers, plan.groups, plan.counts, r)) {
        r.engine = "fused";
        return r;
      }
      std::fputs(
          "group_by_many_radix_fused: a (worker, partition) segment overflowed its binomial capacity; answering with "
          "the shipped radix engine\n",
          stdout);
      std::fflush(stdout);
      return group_by_many_radix(b, key_cols, value_cols, codes, workers, plan.groups);
    }
    case 2: {
      auto [status, r] = group_by_packed_key(b, key_cols, value_cols, codes, workers, plan.key_plan, plan.groups);
      if (status == plan_ok) return std::move(r);
      return choose_group_engine(b, key_cols, value_cols, codes, workers, plan.groups);
    }
    case 1: {
      auto [status, r] = group_by_coded_dense(b, key_cols.empty() ? -1 : key_cols[0], plan.domain, value_cols, codes,
                                              workers, plan.parallel_merge, plan.counts);
      if (status == plan_ok) return std::move(r);
      return choose_group_engine(b, key_cols, value_cols, codes, workers, plan.groups);
    }
    default:
      return choose_group_engine(b, key_cols, value_cols, codes, workers, plan.groups);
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
  plan.values_dense = dense;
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

// The bytes an engine holds at once, phase by phase: the blocks it holds,
// and beside them the one a growing list or hash table is copied out of.
struct Held {
  uint64_t bytes = 0, moving = 0;
  Held& add(uint64_t b) {
    bytes = guard::saturating_sum(bytes, b);
    return *this;
  }
  Held& add(const Held& h) {
    moving = std::max(moving, h.moving);
    return add(h.bytes);
  }
  // A list grown one element at a time to n of `each` bytes: its capacity.
  Held& grown(int64_t n, uint64_t each) { return grown_by(n, 1, each); }
  // A list grown `step` elements at a time to n steps: step times the power
  // of two at or past n.
  Held& grown_by(int64_t n, int64_t step, uint64_t each) {
    if (n <= 0 || step <= 0) return *this;
    const uint64_t c = columnar::bytes_of(static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(n))),
                                          guard::saturating_product(static_cast<uint64_t>(step), each));
    moving = std::max(moving, c / 2);
    return add(c);
  }
  uint64_t peak() const { return guard::saturating_sum(bytes, moving); }
};


// A list reserved for `reserved` elements of `each` bytes and filled with
// `used`: the bytes it touches.
uint64_t filled(int64_t reserved, int64_t used, uint64_t each) {
  return columnar::touched_bytes(columnar::bytes_of(std::max(reserved, used), each), columnar::bytes_of(used, each));
}

// A scratch block: held, and kept once the engine returns where it is small
// enough to keep.
void lease(Held& h, uint64_t& kept, uint64_t bytes) {
  h.add(bytes);
  if (bytes <= scratch::kKeepBytes) kept = guard::saturating_sum(kept, bytes);
}

// The bytes of the plan's engine at its peak over the table's rows, for the
// aggregates of run_codes and at most `groups` groups (fewer where the plan
// knows the key domain); then the order statistics, and the caller's
// `out_columns` columns over the groups, beside the result and the scratch
// blocks kept. Counted from the engines' own lists and tables.
uint64_t group_state_bytes(const ComposedPlan& plan, int64_t rows, int64_t K, const IntList& run_codes,
                           bool medians, int64_t groups, int64_t out_columns, KeySample sampled,
                           int64_t fused_cap) {
  const int64_t A = static_cast<int64_t>(run_codes.size());
  const int64_t n = std::max<int64_t>(rows, 0);
  if (K == 0) groups = 1;
  if (plan.kind == 1 && plan.domain > 0) groups = std::min(groups, plan.domain);
  if (plan.kind == 2 && plan.key_plan.domain > 0) groups = std::min(groups, plan.key_plan.domain);
  const int64_t G = std::max<int64_t>(std::min(groups, std::max<int64_t>(n, 1)), 1);
  // Lists and tables are sized by the most groups within the sketch's error
  // (distinct_ceiling), and lists that double by the powers of two past them.
  const int64_t Gc = columnar::distinct_ceiling(G, n);
  const bool compact = compact_codes(run_codes);
  const uint64_t cells = columnar::bytes_of(G, 17 * static_cast<uint64_t>(A));  // values, flags, counts
  const uint64_t acc = sizeof(GroupAccumulator);
  uint64_t peak = 0, kept = 0, left = 0, lists_left = 0, returned = 0;
  // The other workers' heaps whose tops hold a freed table of theirs, and
  // its bytes.
  std::pair<int64_t, uint64_t> tops{0, 0};
  // The free room the engine leaves in the calling thread's heap, which
  // takes later blocks of any size (the radix engine's lists, freed whole).
  uint64_t room = 0;
  // The serial engine's freed blocks, whose pages stay resident beside what
  // follows but where its blocks take them.
  std::vector<uint64_t> holes;
  const int64_t W = std::max<int64_t>(1, std::min(plan.workers, std::max<int64_t>(n, 1)));
  int engine_kind = plan.kind;
  if (engine_kind == 4 && K >= 1) {
    if (W <= 1) engine_kind = 10;  // serial
    else if (sampled.kind == 3) engine_kind = 13;  // radix
    else if (sampled.kind == 1 && sampled.domain >= 1 && sampled.domain <= 4096) engine_kind = 11;  // dense
    else engine_kind = 12;  // banded
  }
  if (engine_kind == 13 && K + A > 0 && n > (int64_t{1} << 27) / (K + A)) engine_kind = 12;
  // The coded engine's key-range form and the fused one on compact state
  // build their cells in one pass, counts only where asked for.
  const bool key_ranges = plan.domain >= 16384 && (plan.parallel_merge || W == 1) && n >= 1;
  const bool one_pass = K >= 1 && ((engine_kind == 1 && key_ranges) || (engine_kind == 3 && compact));
  // The result: its keys and cells.
  Held result;
  result.add(one_pass && !plan.counts ? columnar::bytes_of(G, 9 * static_cast<uint64_t>(A)) : cells);
  // Each phase's peak: what it holds, with the block a list grows out of.
  const auto phase = [&](const Held& h) { peak = std::max(peak, h.peak()); };
  // Before the engine: the sketch that counts the groups, and the first
  // rows' keys sampled where the engine is chosen by them.
  phase(Held().add(columnar::estimate_distinct_bytes(n)));
  uint64_t sample_bytes = 0;
  // (Dense small keys are found without a table.)
  if (engine_kind >= 12 || engine_kind == 3) {
    Growing sample;
    sample.table(32768, 16, K);
    sample_bytes = sample.bytes(std::min<int64_t>(Gc, 16384));
    phase(Held().add(sample_bytes));
  }
  const auto settled = [](Held h) {
    h.moving = 0;
    return h;
  };
  switch (K == 0 ? 0 : engine_kind) {
    case 0:
      result.add(columnar::bytes_of(A, acc));
      phase(result);
      break;
    case 1: {
      // Coded dense: each worker's table over the key domain, or two tables
      // over it and each row's code routed where the keys are spread.
      const int64_t D = std::max<int64_t>(plan.domain, 1);
      const int64_t width = coded_dense_width(A, plan.values_dense);
      const uint64_t table = columnar::bytes_of((D * width + 7) / 8 * 8, 8);
      Held h;
      if (key_ranges) {
        for (uint64_t b : {table, table, columnar::bytes_of(D, 4), columnar::bytes_of(n, 4), columnar::bytes_of(n, 4)})
          lease(h, kept, b);
      } else {
        h.add(columnar::bytes_of(W, table)).add(columnar::bytes_of(D * W, 8));
        h.add(plan.values_dense ? 1 : columnar::bytes_of(D * W, 1)).add(columnar::bytes_of(D, 1)).grown(Gc, 8);
      }
      result.add(columnar::bytes_of(G, 8));
      phase(h);
      phase(settled(h).add(result));
      break;
    }
    case 2: {
      // Packed key: each worker's accumulators and flags over the domain and
      // the codes it met; then the domain's map, the groups' codes, keys and
      // merged accumulators, and the result's cells. Its lists are sized
      // for the groups expected before they fill.
      const int64_t D = std::max<int64_t>(plan.key_plan.domain, 1);
      Held h;
      lease(h, kept, columnar::bytes_of(W * D * A, acc));
      h.add(columnar::bytes_of(W * D, 1)).add(columnar::bytes_of(W * groups_met(G, n, W), 8));
      phase(h);
      h.add(columnar::bytes_of(D, 8)).add(columnar::bytes_of(G, 8));
      phase(h);
      h.add(columnar::bytes_of(G, 8 * static_cast<uint64_t>(K) + acc * static_cast<uint64_t>(A)));
      phase(h);
      phase(Held(h).add(cells));
      result.add(columnar::bytes_of(K * G, 8));
      break;
    }
    case 3:
    case 13: {
      // Partitioned by the keys' hashes into 16: the fused engine's segments
      // of each worker, or the row store of keys, values, hashes, rows and
      // masks; each partition's groups, and the hash tables of the
      // partitions being aggregated.
      const bool fused = engine_kind == 3;
      Held h;
      if (fused) {
        lease(h, kept, columnar::bytes_of(W * 16 * std::max<int64_t>(fused_cap, 0), 8 * static_cast<uint64_t>(A + 2)));
      } else {
        lease(h, kept, columnar::bytes_of(n, 8));
        lease(h, kept, columnar::bytes_of(n, 8 * static_cast<uint64_t>(K + A)));
        for (int i = 0; i < 3; ++i) lease(h, kept, columnar::bytes_of(n, 8));
      }
      lease(h, kept, compact ? columnar::bytes_of(n, 8) : 8);
      // Each partition's lists are sized for its share of the groups before
      // they fill: what they hold is the groups' keys, first rows and state.
      // The partitions being aggregated at once each add their hash table
      // (and the fused engine's list of each group's key bits).
      const int64_t share = std::min((n + 15) / 16, partition_groups(Gc));
      const uint64_t per_group = 8 * static_cast<uint64_t>(K) + 8 + (compact ? 16 : acc) * static_cast<uint64_t>(A);
      const int64_t at_once = std::min<int64_t>(W, 16);
      uint64_t table = 0;
      if (fused && compact) {
        // One block: the tables of the partitions aggregated at once, two
        // slots an entry for the most entries a partition's segments hold,
        // then a record (key, first row, state) for each entry, the groups'
        // written. Faulted in whole where mapped apart, else touched where
        // written; kept only where the whole block is small enough to keep.
        const uint64_t most = std::min(static_cast<uint64_t>(n), guard::saturating_product(static_cast<uint64_t>(W), static_cast<uint64_t>(std::max<int64_t>(fused_cap, 0))));
        const uint64_t tables = columnar::bytes_of(at_once, 16 * std::max<uint64_t>(1024, 2 * most));
        const uint64_t block = guard::saturating_sum(tables, columnar::bytes_of(n, per_group));
        const uint64_t touched =
            block >= scratch::kMapApartBytes ? block : guard::saturating_sum(tables, columnar::bytes_of(G, per_group));
        h.add(touched);
        if (block <= scratch::kKeepBytes) kept = guard::saturating_sum(kept, touched);
        phase(h);
        result.add(columnar::bytes_of(K * G, 8));
        phase(Held(h).add(result));
        break;
      } else if (fused) {
        table = guard::saturating_sum(columnar::bytes_of(table_slots(share, 1024), 16), columnar::bytes_of((Gc + 15) / 16, 8));
      } else {
        table = guard::saturating_sum(columnar::bytes_of(table_slots(share), 16),
                                      K >= 2 ? columnar::bytes_of((Gc + 15) / 16, 8 * static_cast<uint64_t>(K)) : 0);
      }
      h.add(columnar::bytes_of(G, per_group));
      phase(Held(h).add(columnar::bytes_of(at_once, table)));
      // The tables the other workers freed stay with their threads' heaps,
      // beside all that follows.
      left = columnar::bytes_of(at_once - 1, table);
      tops = {at_once - 1, table};
      h.add(left);
      // The result: the groups' keys and cells, merged into lists of their
      // size.
      if (compact) {
        result.add(columnar::bytes_of(K * G, 8));
        phase(Held(h).add(result));
      } else {
        phase(Held(h).add(columnar::bytes_of(G, 8 * static_cast<uint64_t>(K) + acc * static_cast<uint64_t>(A))).add(cells));
        result.add(columnar::bytes_of(K * G, 8));
      }
      // The partitions' lists that the other workers built stay with their
      // threads' heaps once merged. The radix engine's lists are taken on
      // the calling thread, whose heap a hand-back shrinks; the fused
      // engine's are taken by the workers, and freed whole they join the
      // tops of their heaps, which it leaves (measured: what stays after it
      // is those lists and the tables, within 2%).
      lists_left = columnar::bytes_of(G, per_group) / static_cast<uint64_t>(at_once) * static_cast<uint64_t>(at_once - 1);
      left = guard::saturating_sum(left, lists_left);
      if (!fused) {
        returned = lists_left;
        room = columnar::bytes_of(G, per_group);
      }
      break;
    }
    case 11: {
      // Dense small keys: each worker's accumulators and flags over the
      // domain, and its list of the codes it meets; then the domain's flags
      // and the merged codes, keys and accumulators, each of exactly the
      // groups met; then the result's cells once the workers' state is
      // gone (its pages stay with their threads' heaps).
      const int64_t D = sampled.domain;
      const int64_t slice = std::min({slice_groups(Gc, n, W), D, (n + W - 1) / W});
      const int64_t met = std::min(groups_met(G, n, W), slice);
      const uint64_t state = guard::saturating_sum(
          guard::saturating_sum(columnar::bytes_of(D * A, acc), columnar::bytes_of(D, 1)), filled(slice, met, 8));
      Held h;
      h.add(columnar::bytes_of(W, state));
      phase(h);
      const uint64_t merged = columnar::bytes_of(G, 8 * 2 + acc * static_cast<uint64_t>(A));
      phase(Held(h).add(columnar::bytes_of(D, 1)).add(merged));
      left = h.bytes;
      phase(h.add(columnar::bytes_of(G, 8 + acc * static_cast<uint64_t>(A))).add(cells));
      result.add(columnar::bytes_of(G, 8));
      break;
    }
    case 12: {
      // Banded: each worker's groups of its rows, in lists and a hash table
      // sized for the groups its rows may meet and filled by those they
      // meet (a table's pages stay with its thread's heap once freed); then
      // the merged groups' lists and table, sized for the groups, and the
      // result's cells beside them.
      const int64_t slice = std::min(slice_groups(Gc, n, W), (n + W - 1) / W);
      const int64_t met = std::min(groups_met(G, n, W), slice);
      const uint64_t key = 8 * static_cast<uint64_t>(K);
      const uint64_t state = (compact ? 16 : acc) * static_cast<uint64_t>(A);
      const auto lists = [&](int64_t reserved, int64_t used) {
        return guard::saturating_sum(filled(reserved, used, key), filled(reserved, used, state));
      };
      const auto table = [&](int64_t reserved, int64_t used) {
        return guard::saturating_sum(columnar::bytes_of(table_slots(reserved), 16),
                                     K >= 2 ? filled(reserved, used, key) : 0);
      };
      const uint64_t band = lists(slice, met), band_table = table(slice, met);
      // The calling thread runs a band too, in its heap, where the key
      // sample's table was freed; the merge's table then takes the pages
      // its band's table left there. The other workers' bands stay apart.
      const uint64_t workers = columnar::bytes_of(W - 1, guard::saturating_sum(band, band_table));
      const auto beside = [&](uint64_t caller) {
        phase(Held().add(workers).add(std::max(caller, sample_bytes)));
      };
      beside(guard::saturating_sum(band, band_table));
      const int64_t merged = std::max(met, std::min(Gc, W * met));
      Held caller;
      caller.add(band).add(std::max(band_table, table(merged, G))).add(lists(merged, G));
      beside(caller.bytes);
      beside(caller.add(cells).bytes);
      // The order statistics' blocks, of the rows, take none of the bands'
      // pages.
      left = guard::saturating_sum(workers, guard::saturating_sum(band, band_table));
      result.add(filled(merged, G, key));
      break;
    }
    default: {
      // Serial: one hash table and the groups' keys and accumulators, sized
      // for the groups expected; then the result's cells once the table is
      // gone. Beside what follows, the table's blocks the cells do not take
      // and the accumulators' stay resident but where its blocks take them
      // (freed_after).
      const uint64_t state = columnar::bytes_of(G, acc * static_cast<uint64_t>(A));
      const uint64_t groups_of = guard::saturating_sum(columnar::bytes_of(G, 8 * static_cast<uint64_t>(K)), state);
      const uint64_t slots = columnar::bytes_of(table_slots(Gc), K >= 2 ? 8 : 16);
      std::vector<uint64_t> table{slots};
      if (K >= 2) table = {slots, slots, columnar::bytes_of(G, 8 * static_cast<uint64_t>(K))};
      Held index;
      for (uint64_t b : table) index.add(b);
      phase(Held().add(groups_of).add(index));
      phase(Held().add(groups_of).add(cells));
      const uint64_t values = columnar::bytes_of(G, 8 * static_cast<uint64_t>(A));
      for (uint64_t b : table)
        if (b < scratch::kMapApartBytes) holes.push_back(b);
      holes = columnar::freed_after(std::move(holes), {values, columnar::bytes_of(G, static_cast<uint64_t>(A)), values});
      if (state < scratch::kMapApartBytes) holes.push_back(state);
      result.add(columnar::bytes_of(K * G, 8));
      break;
    }
  }
  uint64_t total = peak;
  // Over 2^20 rows the engine's freed pages go back before the medians'
  // lists (group_by_shared), but for what lies at the tops of the workers'
  // heaps, which the hand-back does not shrink.
  if (medians && n >= (int64_t{1} << 20)) {
    holes.clear();
    left -= std::min(left, returned);
  } else {
    room = 0;  // its pages are counted among what is left
  }
  const uint64_t after = guard::saturating_sum(guard::saturating_sum(result.bytes, kept), left);
  // What lies free in the calling thread's heap as the caller's columns are
  // built.
  std::vector<uint64_t> freed = holes;
  if (medians) {
    // The order statistics, after the engine: each row's group, found by
    // an index sized for the groups; then the values in group order, and
    // the groups' starts and cursors.
    const uint64_t index = guard::saturating_sum(columnar::bytes_of(table_slots(G), 16),
                                                 K >= 2 ? columnar::bytes_of(G, 8 * static_cast<uint64_t>(K)) : 0);
    const uint64_t order = std::max(guard::saturating_sum(columnar::bytes_of(n, 8), index),
                                    guard::saturating_sum(columnar::bytes_of(n, 16), columnar::bytes_of(G, 16)));
    // Beside them, the engine's freed blocks they do not take.
    const uint64_t slots = columnar::bytes_of(table_slots(G), K >= 2 ? 8 : 16);
    std::vector<uint64_t> blocks{columnar::bytes_of(n, 8), slots};
    if (K >= 2) blocks.insert(blocks.end(), {slots, columnar::bytes_of(G, 8 * static_cast<uint64_t>(K))});
    blocks.insert(blocks.end(), {columnar::bytes_of(G + 1, 8), columnar::bytes_of(n, 8), columnar::bytes_of(G, 8)});
    freed = columnar::freed_after(holes, blocks);
    total = std::max(total, guard::saturating_sum(guard::saturating_sum(after, order), columnar::bytes_in(freed)));
    // Once read, the medians' blocks are freed there too: the rows' groups
    // and the index's blocks, but for those mapped apart, which a block
    // takes past the size mapped apart only where the engine's free room
    // has it (measured); and the starts, values and cursors but where they
    // took the index's blocks, freed before them.
    const auto stays = [&room](uint64_t block) {
      const bool fits = block <= room;
      if (fits) room -= block;
      return fits || block < scratch::kMapApartBytes;
    };
    if (stays(blocks.front())) freed.push_back(blocks.front());
    std::vector<uint64_t> index_blocks;
    for (auto it = blocks.begin() + 1; it != blocks.end() - 3; ++it)
      if (stays(*it)) index_blocks.push_back(*it);
    freed.insert(freed.end(), index_blocks.begin(), index_blocks.end());
    for (auto it = blocks.end() - 3; it != blocks.end(); ++it) {
      const uint64_t before = columnar::bytes_in(index_blocks);
      index_blocks = columnar::freed_after(std::move(index_blocks), {*it});
      if (columnar::bytes_in(index_blocks) == before && *it < scratch::kMapApartBytes) freed.push_back(*it);
    }
  }
  if (out_columns <= 0) return total;
  // The caller's columns over the groups, beside the result and the freed
  // blocks they do not take. From 65536 groups the pool builds them, one a
  // thread and the rest on the calling thread: a worker's column takes the
  // pages of the table at its heap's top (counted for all but two of them:
  // a worker may build two, or have run no partition), the calling
  // thread's past its first the blocks freed there (measured).
  std::vector<uint64_t> columns;
  const bool pooled = W >= 2 && G >= 65536 && out_columns > 1;
  const int64_t threads = pooled ? std::min(W, out_columns) : 1;
  for (int64_t c = 0; c < (pooled ? out_columns - threads : out_columns); ++c)
    columns.insert(columns.end(), {columnar::bytes_of(G, 8), columnar::bytes_of((G + 7) / 8, 1)});
  const uint64_t retaken = columnar::bytes_of(std::min(threads - 3, tops.first),
                                              std::min(tops.second, columnar::bytes_of(G, 8)));
  return std::max(total, guard::saturating_sum(
                             guard::saturating_sum(after - std::min(after, retaken),
                                                   columnar::bytes_of(out_columns, columnar::column_bytes(G))),
                             columnar::bytes_in(columnar::freed_after(std::move(freed), columns))));
}

// Refuses group tables past the query's memory bound: the estimate is the
// peak of the engine and of the columns the caller then builds, held
// against the whole bound beside what the query holds, for the groups the
// key cells' sketch finds; it returns the most groups the table may hold.
int64_t check_group_state(const Batch& b, const IntList& key_cols, const ComposedPlan& plan, const IntList& run_codes,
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
  const KeySample sampled = as_run.kind == 4 && as_run.workers >= 2 && K >= 1
                                ? sample_group_keys(b, key_cols, as_run.workers, b.n_rows)
                                : KeySample{};
  int64_t fused_cap = 0;
  if (as_run.kind == 3 && K == 1)
    fused_cap = fused_segment_capacity(b.n_rows, std::min(as_run.workers, b.n_rows),
                                       sample_partition_peak(b, key_cols[0], 65536), 65536);
  columnar::check_peak(
      group_state_bytes(as_run, b.n_rows, K, run_codes, medians, groups, out_columns, sampled, fused_cap));
  return columnar::distinct_ceiling(groups, b.n_rows);
}

}  // namespace

SharedGroups group_by_shared(const Batch& b, const IntList& key_cols, const IntList& value_cols,
                             const IntList& codes, int64_t workers, int64_t out_columns, bool counts) {
  ComposedPlan plan = plan_group_by(b, key_cols, value_cols, codes, workers);
  const int64_t P = static_cast<int64_t>(value_cols.size());
  SharedGroups out;
  // The medians' cells are cleared by their counts.
  plan.counts = counts || has_median(codes);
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
    plan.groups = check_group_state(b, key_cols, plan, codes, medians, out_columns);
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
  plan.groups = check_group_state(b, key_cols, plan, run_codes, medians, out_columns);
  GroupResult r = group_by_many_radix_fused(b, key_cols, slot_values, run_codes, plan.workers, plan);
  r.codes = slot_codes;
  const std::size_t S = slot_codes.size();
  if (medians && r.n_aggs == static_cast<int64_t>(S)) {
    for (std::size_t cell = 0; cell < r.values.size(); ++cell)
      if (slot_codes[cell % S] == 7 && r.counts[cell] < 1) r.values[cell] = 0.0, r.valid[cell] = 0;
    // The calling thread's share of the engine's state, freed by now, lies
    // below the blocks of the rows that follow, which are larger and could
    // not take it: its pages go back first where those pass 8 MiB (the
    // hand-back takes a millisecond or two). The workers' shares stay with
    // their threads' heaps, as counted.
    if (b.n_rows >= (int64_t{1} << 20)) huge_pages::trim_heaps();
    fill_medians(prepare(b, key_cols, slot_values, slot_codes), r);
  }
  out.result = std::move(r);
  return out;
}

GroupResult group_by_composed(const Batch& b, const IntList& key_cols, const IntList& value_cols,
                              const IntList& codes, int64_t workers) {
  SharedGroups s = group_by_shared(b, key_cols, value_cols, codes, workers, 0, true);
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
