// Radix-partitioned engine: rows go to 16 hash partitions (top 4 hash bits),
// each partition is aggregated once in row order, and a 16-way merge by
// first row restores the order of first appearance; accumulators are never
// merged, so results equal the serial engine's bit for bit.
#include <algorithm>
#include <cstdio>

#include "columnar/query_limits.h"
#include "core/parallel.h"
#include "core/scratch.h"
#include "groupby/internal.h"

namespace vorn::groupby {

using namespace detail;
using columnar::row_valid;

namespace {

// Folds the normalised key cells in column order, so rows whose normalised keys agree get one hash
// and land in one partition. The scatter stores this value per slot and the partition indexes look
// groups up with it, so neither hashes again.
uint64_t row_hash(const Prepared& p, int64_t r) {
  uint64_t h = columnar::kFnvOffset;
  for (int64_t k = 0; k < p.K; ++k) h = columnar::fnv1a_fold(h, columnar::normalise_key(p.key_data[k][r]));
  return h;
}

// One partition's groups in parallel lists: group g owns K keys from keys[g * K], A accumulators
// from accs[g * A], and first_rows[g]. Slots are visited in row order, so first_rows ascends,
// which the final merge relies on.
struct PartitionOut {
  std::vector<double> keys;
  std::vector<GroupAccumulator> accs;
  std::vector<int64_t> first_rows;
  CompactPart compact;  // instead, for the codes 0 to 4
};

}  // namespace

// Works in two passes over the same row chunks. The first hashes and counts rows per chunk and
// partition, the second copies each row to a slot computed from those counts. Each partition is
// then aggregated by one task, so no two tasks share a group. Small worker counts go to the serial
// engine, and an oversized row store to the banded one.
GroupResult group_by_many_radix(const Batch& b, const IntList& key_cols, const IntList& value_cols,
                                const IntList& codes, int64_t workers, int64_t groups) {
  if (bad_counts(value_cols, codes)) return empty_result();
  if (key_cols.empty()) return group_whole_table(b, value_cols, codes);
  const int64_t n = b.n_rows;
  // Capping at n keeps chunks from outnumbering rows; an empty batch gives W = 0 and leaves
  // through the serial engine.
  const int64_t W = std::min(std::max<int64_t>(1, workers), n);
  if (W <= 1) return group_by_serial(b, key_cols, value_cols, codes);
  Prepared p = prepare(b, key_cols, value_cols, codes);
  const int64_t K = p.K, A = p.A, stride = K + A;
  const bool compact = compact_codes(codes);
  // Indexed by row, with -1 meaning that no group starts there. Only the compact path uses it, so
  // otherwise a single element is leased.
  scratch::Lease<int64_t> first_group(13, compact ? static_cast<std::size_t>(n) : 1);

  scratch::Lease<uint64_t> hashes(8, static_cast<std::size_t>(n));
  // Chunk c counts partition q at c * 16 + q, so parallel chunks write disjoint entries.
  std::vector<int64_t> histogram(static_cast<std::size_t>(W * 16), 0), skips(static_cast<std::size_t>(W), 0);
  parallel::parallel_for(
      W,
      [&](int64_t c) {
        parallel::Range rg = parallel::chunk_range(c, n, W);
        int64_t* count = histogram.data() + c * 16;
        guard::charge(static_cast<uint64_t>(rg.end - rg.begin), columnar::kHashRowWork + K * guard::kFewOps);
        if (compact)
          for (int64_t r = rg.begin; r < rg.end; ++r) first_group[static_cast<std::size_t>(r)] = -1;
        for (int64_t r = rg.begin; r < rg.end; ++r) {
          // A row with a null key gets no hash, so the scatter must repeat this same test before
          // it reads hashes[r].
          if (key_null(p, r)) {
            ++skips[c];
            continue;
          }
          uint64_t h = row_hash(p, r);
          hashes[r] = h;
          // The shift leaves the top four bits, 0 to 15: a hash starting with hex A goes to
          // partition 10.
          ++count[h >> 60];
        }
      },
      parallel::FpMode::flush_denormals);

  std::vector<int64_t> offsets(static_cast<std::size_t>(W * 16)), part_start(17);
  int64_t total = 0;
  // Partition is the outer loop and chunk the inner, so a partition's slots are contiguous and
  // follow chunk order. With W = 2 and counts 3 and 2 for partition 0, then 1 and 4 for partition
  // 1, the offsets are 0, 3, 5, 6 and the partitions start at 0 and 5.
  for (int p16 = 0; p16 < 16; ++p16) {
    part_start[p16] = total;
    for (int64_t c = 0; c < W; ++c) {
      offsets[c * 16 + p16] = total;
      total += histogram[c * 16 + p16];
    }
  }
  part_start[16] = total;
  const int64_t T = total;
  // The row store would pass the 1 GiB allocation bound: the banded engine
  // needs memory per group, not per row.
  if (stride > 0 && T > (int64_t{1} << 27) / stride)
    return group_by_banded(b, key_cols, value_cols, codes, workers);
  // Every slot below T is written by the scatter before it is read.
  scratch::Lease<double> store(9, static_cast<std::size_t>(T * stride));
  scratch::Lease<int64_t> ref_row(10, static_cast<std::size_t>(T));
  scratch::Lease<uint64_t> ref_mask(11, static_cast<std::size_t>(T)), slot_hash(12, static_cast<std::size_t>(T));
  // A copy, because the check after the scatter still needs the starting offsets.
  std::vector<int64_t> cursors = offsets;
  parallel::parallel_for(
      W,
      [&](int64_t c) {
        parallel::Range rg = parallel::chunk_range(c, n, W);
        int64_t cur[16];
        guard::charge(static_cast<uint64_t>(rg.end - rg.begin), static_cast<uint64_t>(stride), 2 * guard::kOp);
        for (int i = 0; i < 16; ++i) cur[i] = cursors[c * 16 + i];
        for (int64_t r = rg.begin; r < rg.end; ++r) {
          if (key_null(p, r)) continue;
          uint64_t h = hashes[r];
          int64_t s = cur[h >> 60]++;
          double* cell = store.get() + s * stride;
          for (int64_t k = 0; k < K; ++k) cell[k] = p.key_data[k][r];
          uint64_t mask = 0;
          for (int64_t j = 0; j < A; ++j) {
            if (p.value_flags[j] && !row_valid(*p.values[j], r)) {
              // The cleared mask bit, not this zero, tells the aggregation to skip the cell; a
              // valid 0.0 has its bit set.
              cell[K + j] = 0.0;
            } else {
              cell[K + j] = p.value_data[j][r];
              mask |= uint64_t{1} << j;
            }
          }
          ref_row[s] = r;
          ref_mask[s] = mask;
          slot_hash[s] = h;
        }
        for (int i = 0; i < 16; ++i) cursors[c * 16 + i] = cur[i];
      },
      parallel::FpMode::flush_denormals);
  // Each cursor must have advanced by exactly the count of the first pass. In the example above,
  // chunk 1 of partition 0 starts at 3 and must end at 5, or it has left a gap or run into its
  // neighbour.
  for (int64_t e = 0; e < W * 16; ++e) {
    if (offsets[e] + histogram[e] != cursors[e]) {
      std::fputs("group_by_many_radix: scatter cursor invariant violated; falling back to the banded engine\n", stdout);
      std::fflush(stdout);
      return group_by_banded(b, key_cols, value_cols, codes, workers);
    }
  }

  // Each partition's lists are sized for its share of the groups expected,
  // so that they are not copied as they fill, and taken here, on the
  // calling thread, whose later blocks then reuse their pages.
  std::vector<PartitionOut> parts(16);
  int64_t shares[16];
  for (int64_t part = 0; part < 16; ++part) {
    PartitionOut& out = parts[static_cast<std::size_t>(part)];
    const int64_t share = shares[part] = partition_share(groups, part_start[part + 1] - part_start[part], T);
    if (compact) {
      out.compact.keys.reserve(static_cast<std::size_t>(share * K));
      out.compact.state.reserve(static_cast<std::size_t>(share * 2 * A));
      out.compact.first_rows.reserve(static_cast<std::size_t>(share));
    } else {
      out.keys.reserve(static_cast<std::size_t>(share * K));
      out.accs.reserve(static_cast<std::size_t>(share * A));
      out.first_rows.reserve(static_cast<std::size_t>(share));
    }
  }
  parallel::parallel_for(
      16,
      [&](int64_t part) {
        PartitionOut& out = parts[part];
        int64_t next = 0;
        const int64_t share = shares[part];
        // Just one of the two indexes is used, chosen by K; the other keeps a token 64 slots.
        columnar::HashIndex single = columnar::hash_index_single(K == 1 ? table_slots(share) : 64);
        columnar::MultiKeyIndex multi = columnar::hash_index_new(K, K == 1 ? 64 : table_slots(share));
        if (K != 1) multi.key_store.reserve(static_cast<std::size_t>(share * multi.width));
        guard::charge(static_cast<uint64_t>(part_start[part + 1] - part_start[part]), columnar::kHashRowWork + A * columnar::kGroupCellWork);
        for (int64_t s = part_start[part]; s < part_start[part + 1]; ++s) {
          const double* cell = store.get() + s * stride;
          // A key not seen before is given the id next. Hence id == next marks a new group, and
          // next may grow only once that group's entries are appended.
          int64_t id = K == 1 ? columnar::hash_insert_or_find_hashed(single, columnar::normalise_key(cell[0]), slot_hash[s], next)
                              : columnar::multikey_insert_or_find(multi, cell, K, slot_hash[s], next);
          if (compact) {
            if (id == next) {
              out.compact.keys.insert(out.compact.keys.end(), cell, cell + K);
              out.compact.first_rows.push_back(ref_row[s]);
              compact_append_group(out.compact.state, codes);
              ++next;
            }
            // Taken after the append, which may move the buffer. Each group has two doubles per
            // value column: with A = 3, group 2 starts at element 12.
            double* st = out.compact.state.data() + id * 2 * A;
            for (int64_t j = 0; j < A; ++j)
              if ((ref_mask[s] >> j) & 1u) compact_update(st + 2 * j, codes[j], cell[K + j]);
            continue;
          }
          if (id == next) {
            out.keys.insert(out.keys.end(), cell, cell + K);
            GroupAccumulator fresh;
            // Holds the first key column only; the full key is in out.keys.
            fresh.key = cell[0];
            out.accs.insert(out.accs.end(), static_cast<std::size_t>(A), fresh);
            out.first_rows.push_back(ref_row[s]);
            ++next;
          }
          GroupAccumulator* accs = out.accs.data() + id * A;
          for (int64_t j = 0; j < A; ++j)
            if ((ref_mask[s] >> j) & 1u) accumulate_cell(accs[j], codes[j], cell[K + j]);
        }
        // Tasks share first_group, but a row belongs to one partition, so two partitions never
        // have the same first row.
        if (compact) compact_mark(view_of(out.compact, K, A), part, first_group.get());
      },
      parallel::FpMode::flush_denormals);

  int64_t null_rows = 0;
  for (int64_t c : skips) null_rows += c;
  if (compact) {
    std::vector<CompactView> compact_parts(16);
    for (int q = 0; q < 16; ++q) compact_parts[static_cast<std::size_t>(q)] = view_of(parts[static_cast<std::size_t>(q)].compact, K, A);
    GroupResult r = compact_assemble(compact_parts, first_group.get(), n, K, codes, W, null_rows);
    r.engine = "radix";
    return r;
  }
  std::vector<double> keys;
  std::vector<GroupAccumulator> accs;
  {
    // Counts groups, unlike the outer total, which counts rows.
    std::size_t total = 0;
    for (const PartitionOut& o : parts) total += o.first_rows.size();
    keys.reserve(total * static_cast<std::size_t>(K));
    accs.reserve(total * static_cast<std::size_t>(A));
  }
  std::size_t cursor[16] = {};
  while (true) {
    int best = -1;
    // n is above every row number, so best stays -1 only when all partitions are used up. With
    // heads at rows 7, 2 and 5, the group at row 2 is taken and its partition moves on; ties
    // cannot occur.
    int64_t bound = n;
    for (int q = 0; q < 16; ++q)
      if (cursor[q] < parts[q].first_rows.size() && parts[q].first_rows[cursor[q]] < bound) {
        bound = parts[q].first_rows[cursor[q]];
        best = q;
      }
    if (best < 0) break;
    std::size_t g = cursor[best]++;
    const PartitionOut& o = parts[best];
    keys.insert(keys.end(), o.keys.begin() + static_cast<std::ptrdiff_t>(g * K),
                o.keys.begin() + static_cast<std::ptrdiff_t>((g + 1) * K));
    accs.insert(accs.end(), o.accs.begin() + static_cast<std::ptrdiff_t>(g * A),
                o.accs.begin() + static_cast<std::ptrdiff_t>((g + 1) * A));
  }
  GroupResult r = finalize_groups(std::move(keys), K, accs, A, codes, null_rows);
  fill_medians(p, r);
  r.engine = "radix";
  return r;
}

}  // namespace vorn::groupby
