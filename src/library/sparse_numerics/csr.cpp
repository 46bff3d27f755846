// Module sparse_numerics.csr: building, validating, converting, transposing,
// sorting, coalescing, slicing and multiplying CSR and CSC matrices, each in
// a record form and a flat "_driver" form (see csr.h for the invariants).
//
// Every transformation rests on one stable counting-sort transposition (the
// CSC conversions are one each); sorting gives what two of them give, by a
// stable sort of each row, and coalescing is a sort and one merge pass.
// Record forms refuse an invalid matrix as invalid_arguments, naming the
// check it fails; flat forms answer the validation status in their record.
#include "library/sparse_numerics/csr.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>

#include "core/cpu_features.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/huge_pages.h"
#include "core/numtext.h"
#include "core/scratch.h"

namespace vorn::lib::sparse_numerics::csr {

using IntList = std::vector<int64_t>;
using Values = std::vector<double>;
using sparse::COOEntry;
using sparse::SparseMatrixCOO;

namespace {

// Fewest bytes one list element takes on the wire ("0," and "0.0,"): results
// sized by a request's Ints rather than by its lists are held to the reply
// frame with these before anything is allocated.
constexpr uint64_t kMinIntText = 2;
constexpr uint64_t kMinFloatText = 4;

// The least text of a matrix's lists: offsets offsets, and nnz columns (or
// rows) and values.
uint64_t least_lists_text(uint64_t offsets, uint64_t nnz) {
  return guard::saturating_sum(guard::least_list_text(offsets, guard::kLeastIntText),
                               guard::saturating_sum(guard::least_list_text(nnz, guard::kLeastIntText),
                                                     guard::least_list_text(nnz, guard::kLeastFloatText)));
}

// The least text of a CSRMatrix or CSCMatrix record (both tags 9 bytes):
// the lists, two Ints and two flags.
uint64_t least_matrix_text(uint64_t offsets, uint64_t nnz) {
  return guard::least_record_text(
      9, 7,
      guard::saturating_sum(least_lists_text(offsets, nnz), 2 * guard::kLeastIntText + 2 * guard::kLeastFlagText));
}

// The least text of a flat form's CSRResult: six Ints, two flags, the lists.
uint64_t least_result_text(uint64_t offsets, uint64_t nnz) {
  return guard::least_record_text(
      9, 11,
      guard::saturating_sum(least_lists_text(offsets, nnz), 6 * guard::kLeastIntText + 2 * guard::kLeastFlagText));
}

uint64_t offsets_of(int64_t n) { return static_cast<uint64_t>(n) + 1; }

std::size_t size_of(int64_t n) { return static_cast<std::size_t>(n); }
int64_t count_of(std::size_t n) { return static_cast<int64_t>(n); }

CSRMatrix empty_matrix() {
  CSRMatrix m;
  m.indptr = {0};
  m.duplicate_free = true;
  m.sorted_indices = true;
  return m;
}

CSRResult refused(int64_t status, int64_t layout = 0) {
  CSRResult r;
  r.status = status;
  r.layout = layout;
  return r;
}

CSRResult result_of(CSRMatrix m, int64_t status, int64_t dropped) {
  CSRResult r;
  r.status = status;
  r.nrows = m.nrows;
  r.ncols = m.ncols;
  r.nnz = count_of(m.values.size());
  r.dropped = dropped;
  r.duplicate_free = m.duplicate_free;
  r.sorted_indices = m.sorted_indices;
  r.indptr = std::move(m.indptr);
  r.indices = std::move(m.indices);
  r.values = std::move(m.values);
  return r;
}

// Scratch slots of the transposition's scatter (core/scratch.h).
constexpr int kScatterRowsSlot = 14;
constexpr int kScatterValuesSlot = 15;

// The counting sort of a transposition in one scatter, with 64-bit offsets
// and rows, for more entries or rows than 32 bits count. Rows and values are
// scattered into scratch and the result lists written once, after it.
template <class Idx>
void transpose_into(std::span<const int64_t> indptr, std::span<const int64_t> indices, std::span<const double> values,
                    int64_t nrows, int64_t ncols, CSRMatrix& t) {
  const std::size_t nnz = indices.size();
  // next[c + 1] counts column c; after the prefix sums next[c] is the first
  // slot of output row c, and after the scatter its end.
  std::vector<Idx> next(size_of(ncols) + 1, 0);
  for (std::size_t k = 0; k < nnz; ++k) ++next[size_of(indices[k]) + 1];
  for (std::size_t j = 0; j < size_of(ncols); ++j) next[j + 1] += next[j];
  const scratch::Lease<Idx> rows(kScatterRowsSlot, nnz);
  const scratch::Lease<double> vals(kScatterValuesSlot, nnz);
  Idx* out_rows = rows.get();
  double* out_vals = vals.get();
  for (int64_t r = 0; r < nrows; ++r) {
    const std::size_t end = size_of(indptr[size_of(r) + 1]);
    for (std::size_t k = size_of(indptr[size_of(r)]); k < end; ++k) {
      const std::size_t p = static_cast<std::size_t>(next[size_of(indices[k])]++);
      out_rows[p] = static_cast<Idx>(r);
      out_vals[p] = values[k];
    }
  }
  t.indptr.reserve(size_of(ncols) + 1);
  t.indptr.push_back(0);
  for (std::size_t j = 0; j < size_of(ncols); ++j) t.indptr.push_back(static_cast<int64_t>(next[j]));
  t.indices.assign(out_rows, out_rows + nnz);
  t.values.assign(out_vals, out_vals + nnz);
}

// One entry on its way to its output row: the column within its bucket, the
// row, the value.
struct BucketEntry {
  uint32_t col;
  uint32_t row;
  double value;
};
constexpr int kBucketSlot = 13;
// The product's copy of a large x, and the size from which it is made.
constexpr int kGatherSlot = 13;
constexpr std::size_t kGatherCopyBytes = std::size_t{4} << 20;
// About this many column buckets: each bucket's entries then fit in cache.
constexpr unsigned kBucketBits = 9;

// The same counting sort in two stable passes, for 32-bit entry counts and
// rows: entries are first moved, in storage order, to the bucket of their
// column's high bits (a few hundred sequential streams instead of one
// random write each), then each bucket is counted and scattered by column in
// a buffer that stays in cache and appended to the result lists, which are
// thus written once, in order.
void transpose_bucketed(std::span<const int64_t> indptr, std::span<const int64_t> indices,
                        std::span<const double> values, int64_t nrows, int64_t ncols, CSRMatrix& t) {
  const std::size_t nnz = indices.size();
  const auto cols = static_cast<uint64_t>(ncols);
  t.indptr.reserve(size_of(ncols) + 1);
  t.indptr.push_back(0);
  if (cols == 0) return;  // no entries either
  const unsigned bits = static_cast<unsigned>(std::bit_width(cols - 1));
  const unsigned shift = bits > kBucketBits ? bits - kBucketBits : 0;
  const std::size_t buckets = static_cast<std::size_t>(((cols - 1) >> shift) + 1);
  std::vector<std::size_t> start(buckets + 1, 0);
  for (std::size_t k = 0; k < nnz; ++k) ++start[(static_cast<uint64_t>(indices[k]) >> shift) + 1];
  for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
  const scratch::Lease<BucketEntry> moved(kBucketSlot, nnz);
  BucketEntry* e = moved.get();
  {
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (int64_t r = 0; r < nrows; ++r) {
      const std::size_t end = size_of(indptr[size_of(r) + 1]);
      for (std::size_t k = size_of(indptr[size_of(r)]); k < end; ++k) {
        const auto c = static_cast<uint64_t>(indices[k]);
        e[fill[c >> shift]++] =
            BucketEntry{static_cast<uint32_t>(c & ((uint64_t{1} << shift) - 1)), static_cast<uint32_t>(r), values[k]};
      }
    }
  }
  t.indices.reserve(nnz);
  t.values.reserve(nnz);
  const std::size_t width = std::size_t{1} << shift;
  std::vector<uint32_t> next(width + 1);
  std::vector<uint32_t> rows;
  std::vector<double> vals;
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::size_t lo = start[b], n = start[b + 1] - lo;
    const std::size_t first_col = b << shift;
    const std::size_t span = std::min<std::size_t>(width, size_of(ncols) - first_col);
    std::fill(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(span) + 1, 0u);
    for (std::size_t k = lo; k < lo + n; ++k) ++next[e[k].col + 1];
    for (std::size_t j = 0; j < span; ++j) {
      next[j + 1] += next[j];
      t.indptr.push_back(static_cast<int64_t>(lo + next[j + 1]));
    }
    rows.resize(n);
    vals.resize(n);
    for (std::size_t k = lo; k < lo + n; ++k) {
      const uint32_t p = next[e[k].col]++;
      rows[p] = e[k].row;
      vals[p] = e[k].value;
    }
    t.indices.insert(t.indices.end(), rows.begin(), rows.end());
    t.values.insert(t.values.end(), vals.begin(), vals.end());
  }
}

// Stable counting-sort transposition of arrays that passed validation.
CSRMatrix transpose_valid(std::span<const int64_t> indptr, std::span<const int64_t> indices,
                          std::span<const double> values, int64_t nrows, int64_t ncols, bool duplicate_free) {
  guard::check_allocation(static_cast<uint64_t>(ncols) + 1, sizeof(int64_t));
  guard::charge(entry_pass_steps(indices.size(), static_cast<uint64_t>(nrows) + static_cast<uint64_t>(ncols)));
  CSRMatrix t;
  if (indices.size() <= INT32_MAX && nrows <= INT32_MAX)
    transpose_bucketed(indptr, indices, values, nrows, ncols, t);
  else
    transpose_into<int64_t>(indptr, indices, values, nrows, ncols, t);
  t.nrows = ncols;
  t.ncols = nrows;
  t.duplicate_free = duplicate_free;
  t.sorted_indices = true;
  return t;
}

CSRMatrix transpose_valid(const CSRMatrix& m, bool duplicate_free) {
  return transpose_valid(m.indptr, m.indices, m.values, m.nrows, m.ncols, duplicate_free);
}

// Rows up to this length are sorted by insertion, longer ones by
// std::stable_sort.
constexpr std::size_t kInsertionSortRow = 32;
static_assert(kInsertionSortRow <= 32, "a short row's keys hold positions in 5 bits");

// Stable insertion sort of n (column, value) pairs by column.
void insertion_sort_row(int64_t* idx, double* val, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    const int64_t c = idx[i];
    const double v = val[i];
    std::size_t j = i;
    for (; j > 0 && idx[j - 1] > c; --j) {
      idx[j] = idx[j - 1];
      val[j] = val[j - 1];
    }
    idx[j] = c;
    val[j] = v;
  }
}

// csr_sort_indices of a valid matrix. Transposing twice orders each row by
// column and keeps entries of one column in storage order; a stable sort of
// each row on its own gives the same lists without the two scatters.
CSRMatrix sort_valid(const CSRMatrix& m) {
  CSRMatrix s = m;
  s.sorted_indices = true;
  if (m.sorted_indices) return s;
  // A row of k entries sorts in about k log k steps: priced as 4 passes.
  guard::charge(entry_pass_steps(s.indices.size(), static_cast<uint64_t>(s.nrows)), 4);
  int64_t* idx = s.indices.data();
  double* val = s.values.data();
  std::vector<std::pair<int64_t, double>> long_row;
  for (std::size_t r = 0; r < size_of(s.nrows); ++r) {
    const std::size_t begin = size_of(s.indptr[r]), end = size_of(s.indptr[r + 1]);
    if (std::is_sorted(idx + begin, idx + end)) continue;
    if (end - begin <= kInsertionSortRow) {
      insertion_sort_row(idx + begin, val + begin, end - begin);
    } else {
      long_row.clear();
      for (std::size_t k = begin; k < end; ++k) long_row.emplace_back(idx[k], val[k]);
      std::stable_sort(long_row.begin(), long_row.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t k = begin; k < end; ++k) {
        idx[k] = long_row[k - begin].first;
        val[k] = long_row[k - begin].second;
      }
    }
  }
  return s;
}

// csr_coalesce of a valid matrix: sorted, then every run of one column within
// a row summed left to right into its first entry. Each row is sorted in a
// small buffer (as sort_valid sorts it) and merged straight into the result,
// which is written once.
CSRMatrix coalesce_valid(const CSRMatrix& m) {
  if (m.duplicate_free && m.sorted_indices) return m;
  if (!m.sorted_indices)
    guard::charge(entry_pass_steps(m.indices.size(), static_cast<uint64_t>(m.nrows)), 4);
  guard::charge(entry_pass_steps(m.indices.size(), static_cast<uint64_t>(m.nrows)));
  CSRMatrix s;
  s.nrows = m.nrows;
  s.ncols = m.ncols;
  s.indptr.reserve(size_of(m.nrows) + 1);
  s.indptr.push_back(0);
  s.indices.reserve(m.indices.size());
  s.values.reserve(m.values.size());
  huge_pages::advise(s.indices.data(), m.indices.size() * sizeof(int64_t));
  huge_pages::advise(s.values.data(), m.values.size() * sizeof(double));
  IntList row_idx;
  Values row_val;
  std::vector<std::pair<int64_t, double>> long_row;
  guard::PaidPasses rows_done(guard::kOp);  // paid above, the rows report as they end
  for (std::size_t r = 0; r < size_of(m.nrows); ++r, rows_done.pass()) {
    const std::size_t begin = size_of(m.indptr[r]), end = size_of(m.indptr[r + 1]);
    const int64_t* idx = m.indices.data() + begin;
    const double* val = m.values.data() + begin;
    const std::size_t n = end - begin;
    if (!m.sorted_indices && !std::is_sorted(idx, idx + n)) {
      if (n <= kInsertionSortRow) {
        // A short row sorts as one list of keys (column, position), which
        // are distinct: sorting them is the stable sort of the entries.
        std::array<uint64_t, kInsertionSortRow> key;
        for (std::size_t k = 0; k < n; ++k) key[k] = static_cast<uint64_t>(idx[k]) << 5 | k;
        for (std::size_t a = 1; a < n; ++a) {
          const uint64_t v = key[a];
          std::size_t j = a;
          for (; j > 0 && key[j - 1] > v; --j) key[j] = key[j - 1];
          key[j] = v;
        }
        std::size_t i = 0;
        while (i < n) {
          const uint64_t c = key[i] >> 5;
          double x = val[key[i] & 31];
          ++i;
          while (i < n && key[i] >> 5 == c) x = x + val[key[i++] & 31];
          s.indices.push_back(static_cast<int64_t>(c));
          s.values.push_back(x);
        }
        s.indptr.push_back(count_of(s.indices.size()));
        continue;
      }
      long_row.clear();
      for (std::size_t k = 0; k < n; ++k) long_row.emplace_back(idx[k], val[k]);
      std::stable_sort(long_row.begin(), long_row.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      row_idx.clear();
      row_val.clear();
      for (const auto& [c, v] : long_row) {
        row_idx.push_back(c);
        row_val.push_back(v);
      }
      idx = row_idx.data();
      val = row_val.data();
    }
    std::size_t i = 0;
    while (i < n) {
      const int64_t c = idx[i];
      double x = val[i];
      ++i;
      while (i < n && idx[i] == c) x = x + val[i++];
      s.indices.push_back(c);
      s.values.push_back(x);
    }
    s.indptr.push_back(count_of(s.indices.size()));
  }
  s.duplicate_free = true;
  s.sorted_indices = true;
  return s;
}

// Row-major dense copy of a valid matrix with duplicates summed in storage
// order.
Values dense_valid(const CSRMatrix& m) {
  guard::check_allocation(guard::saturating_product(static_cast<uint64_t>(m.nrows), static_cast<uint64_t>(m.ncols)),
                          sizeof(double));
  Values d(size_of(m.nrows) * size_of(m.ncols), 0.0);
  for (std::size_t r = 0; r < size_of(m.nrows); ++r) {
    const std::size_t base = r * size_of(m.ncols);
    for (std::size_t k = size_of(m.indptr[r]); k < size_of(m.indptr[r + 1]); ++k) {
      double& cell = d[base + size_of(m.indices[k])];
      cell = m.values[k] + cell;
    }
  }
  return d;
}

// A dense nrows x ncols list the record form may answer: within the
// allocation guard and the reply frame.
bool dense_reply_fits(int64_t nrows, int64_t ncols) {
  const uint64_t n = guard::saturating_product(static_cast<uint64_t>(nrows), static_cast<uint64_t>(ncols));
  return guard::allocation_ok(n, sizeof(double)) && guard::saturating_product(n, kMinFloatText) <= guard::kMaxReplyBytes;
}

// Entries inside rows x cols, placed row by row in list order, then
// coalesced. rows and cols lie in 0..kMaxCsrDim.
template <class Entry>
CSRMatrix build_from_entries(std::span<const Entry> entries, int64_t rows, int64_t cols) {
  // Also built for other modules' smaller replies: only offsets past the
  // frame alone are refused here, the calls on the wire check exactly.
  guard::check_result_at_least(static_cast<uint64_t>(rows) + 1, kMinIntText);
  CSRMatrix m;
  m.nrows = rows;
  m.ncols = cols;
  m.indptr.assign(size_of(rows) + 1, 0);
  std::size_t kept = 0;
  for (const Entry& e : entries)
    if (e.row >= 0 && e.row < rows && e.col >= 0 && e.col < cols) {
      ++m.indptr[size_of(e.row) + 1];
      ++kept;
    }
  // The two passes over the rows, paid as the first begins, report as they run.
  guard::charge(size_of(rows), 2 * guard::kOp);
  guard::PaidPasses swept(guard::kOp);
  for (std::size_t r = 0; r < size_of(rows); ++r, swept.pass()) m.indptr[r + 1] += m.indptr[r];
  m.indices.resize(kept);
  m.values.resize(kept);
  for (const Entry& e : entries)
    if (e.row >= 0 && e.row < rows && e.col >= 0 && e.col < cols) {
      const std::size_t p = size_of(m.indptr[size_of(e.row)]++);
      m.indices[p] = e.col;
      m.values[p] = e.value;
    }
  for (std::size_t r = size_of(rows); r > 0; --r, swept.pass()) m.indptr[r] = m.indptr[r - 1];
  m.indptr[0] = 0;
  return coalesce_valid(m);
}

struct Triplet {
  int64_t row;
  int64_t col;
  double value;
};

// y[r] = the row's fused multiply-adds in storage order from 0.0, for rows
// r0 .. r1 - 1. Built twice: the baseline target, where std::fma is a library
// call, and AVX2+FMA, where it is one instruction; both give the same bits.
// With `ahead`, the x reads of a large x run a fixed distance ahead as
// prefetches: its gathers are what the product waits for.
// With `checked`, every index is also tested against `limit` (x's length,
// at least 1): an index out of range reads x[0] instead and makes the answer
// false, and the caller drops the product.
template <bool kPrefetch, bool kChecked>
[[gnu::always_inline]] inline bool matvec_rows(const int64_t* ptr, const int64_t* idx, const double* val,
                                               const double* x, std::size_t rows, uint64_t limit, double* y) {
  constexpr std::size_t kAhead = 48;
  const std::size_t nnz = size_of(ptr[rows]);
  bool bad = false;
  for (std::size_t r = 0; r < rows; ++r) {
    double acc = 0.0;
    const std::size_t end = size_of(ptr[r + 1]);
    for (std::size_t k = size_of(ptr[r]); k < end; ++k) {
      // The address as an integer: an index still to be checked may lie
      // outside x, which a prefetch never faults on.
      if (kPrefetch && k + kAhead < nnz)
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(x) +
                                                         static_cast<uintptr_t>(idx[k + kAhead]) * sizeof(double)));
      auto c = static_cast<uint64_t>(idx[k]);
      if (kChecked) {
        bad |= c >= limit;
        c = c < limit ? c : 0;
      }
      acc = std::fma(val[k], x[c], acc);
    }
    y[r] = acc;
  }
  return !bad;
}
[[gnu::always_inline]] inline bool matvec_body(const int64_t* ptr, const int64_t* idx, const double* val,
                                               const double* x, std::size_t rows, uint64_t limit, double* y,
                                               bool ahead, bool checked) {
  if (checked)
    return ahead ? matvec_rows<true, true>(ptr, idx, val, x, rows, limit, y)
                 : matvec_rows<false, true>(ptr, idx, val, x, rows, limit, y);
  return ahead ? matvec_rows<true, false>(ptr, idx, val, x, rows, limit, y)
               : matvec_rows<false, false>(ptr, idx, val, x, rows, limit, y);
}

// Every index in 0..ncols-1 (ncols >= 0), tested a block at a time without an
// early exit inside the block, so that the test vectorises.
inline bool indices_in_range_body(const int64_t* idx, std::size_t n, int64_t ncols) {
  constexpr std::size_t kBlock = 4096;
  const auto limit = static_cast<uint64_t>(ncols);
  for (std::size_t b = 0; b < n; b += kBlock) {
    const std::size_t e = std::min(n, b + kBlock);
    bool bad = false;
    for (std::size_t k = b; k < e; ++k) bad |= static_cast<uint64_t>(idx[k]) >= limit;
    if (bad) return false;
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2,fma")]] bool matvec_fma(const int64_t* ptr, const int64_t* idx, const double* val, const double* x,
                                            std::size_t rows, uint64_t limit, double* y, bool ahead, bool checked) {
  return matvec_body(ptr, idx, val, x, rows, limit, y, ahead, checked);
}
[[gnu::target("avx2,fma")]] bool indices_in_range_avx2(const int64_t* idx, std::size_t n, int64_t ncols) {
  return indices_in_range_body(idx, n, ncols);
}
#else
bool matvec_fma(const int64_t* ptr, const int64_t* idx, const double* val, const double* x, std::size_t rows,
                uint64_t limit, double* y, bool ahead, bool checked) {
  return matvec_body(ptr, idx, val, x, rows, limit, y, ahead, checked);
}
bool indices_in_range_avx2(const int64_t* idx, std::size_t n, int64_t ncols) {
  return indices_in_range_body(idx, n, ncols);
}
#endif
bool matvec_portable(const int64_t* ptr, const int64_t* idx, const double* val, const double* x, std::size_t rows,
                     uint64_t limit, double* y, bool ahead, bool checked) {
  return matvec_body(ptr, idx, val, x, rows, limit, y, ahead, checked);
}
bool indices_in_range_portable(const int64_t* idx, std::size_t n, int64_t ncols) {
  return indices_in_range_body(idx, n, ncols);
}

bool indices_in_range(std::span<const int64_t> indices, int64_t ncols) {
  return cpu::has_avx2_fma() ? indices_in_range_avx2(indices.data(), indices.size(), ncols)
                             : indices_in_range_portable(indices.data(), indices.size(), ncols);
}

}  // namespace

// ---- Validation and names ----------------------------------------------------

namespace {

// csr_validate_arrays without its last check, the range of the indices.
int64_t structure_status(std::span<const int64_t> indptr, std::span<const int64_t> indices, std::size_t nvalues,
                         int64_t nrows, int64_t ncols) {
  if (nrows < 0 || ncols < 0) return kCsrNegativeShape;
  if (nrows > kMaxCsrDim || ncols > kMaxCsrDim) return kCsrDimensionExceedsMax;
  if (indices.size() != nvalues) return kCsrIndicesValuesLengthMismatch;
  if (indptr.size() != size_of(nrows) + 1) return kCsrIndptrLength;
  if (indptr[0] != 0) return kCsrIndptrStart;
  for (std::size_t r = 1; r <= size_of(nrows); ++r)
    if (indptr[r] < indptr[r - 1]) return kCsrIndptrNotMonotonic;
  if (indptr[size_of(nrows)] != count_of(indices.size())) return kCsrIndptrTail;
  return kCsrOk;
}

}  // namespace

int64_t csr_validate_arrays(std::span<const int64_t> indptr, std::span<const int64_t> indices, std::size_t nvalues,
                            int64_t nrows, int64_t ncols) {
  const int64_t s = structure_status(indptr, indices, nvalues, nrows, ncols);
  if (s != kCsrOk) return s;
  if (!indices_in_range(indices, ncols)) return kCsrIndexOutOfRange;
  return kCsrOk;
}

// Checks CSR arrays of an nrows x ncols matrix, in this order: dimensions not negative, dimensions at most
// 67,108,864, as many indices as values, indptr of nrows + 1 offsets starting at 0 and never decreasing, last
// offset equal to the number of entries, every column index in 0..ncols-1. Duplicates, unsorted rows and non-finite
// values are allowed.
// Returns: the code of the first failing check (1, 9, 2, 3, 4, 5, 6, 7; names as in
// `sparse_numerics.csr.csr_status_name`), or 0 when the arrays are valid; never 8.
int64_t csr_validate_flat(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows,
                          int64_t ncols) {
  return csr_validate_arrays(indptr, indices, values.size(), nrows, ncols);
}

// Checks the arrays and sizes of a CSR record as `sparse_numerics.csr.csr_validate_flat` does; the duplicate_free
// and sorted_indices flags are taken on trust, not checked.
// Returns: 0 for a valid record, else the code of the first failing check (see
// `sparse_numerics.csr.csr_status_name`).
int64_t csr_validate(const CSRMatrix& m) { return csr_validate_arrays(m.indptr, m.indices, m.values.size(), m.nrows, m.ncols); }

// Checks a CSC record by validating its arrays as the CSR arrays of the ncols x nrows transpose (column offsets,
// row indices in 0..nrows-1).
// Returns: 0 for a valid record, else the first failing CSR status code (see
// `sparse_numerics.csr.csr_status_name`).
int64_t csc_validate(const CSCMatrix& m) { return csr_validate_arrays(m.indptr, m.indices, m.values.size(), m.ncols, m.nrows); }

namespace {

// A record form's refusal of an argument that fails validation: the check
// that fails (csr_status_name) and the record's sizes.
template <class Matrix>
void require_valid(const char* function, const char* arg, const Matrix& m, int64_t status, const char* kind) {
  if (status == kCsrOk) return;
  refuse_invalid(std::string("sparse_numerics.csr.") + function + ": " + arg + " is not a valid " + kind +
                 " matrix (status " + num::format_int(status) + ", " + csr_status_name(status) +
                 "; nrows = " + num::format_int(m.nrows) + ", ncols = " + num::format_int(m.ncols) +
                 ", len(indptr) = " + num::format_int(count_of(m.indptr.size())) +
                 ", len(indices) = " + num::format_int(count_of(m.indices.size())) +
                 ", len(values) = " + num::format_int(count_of(m.values.size())) + ")");
}
void require_valid(const char* function, const CSRMatrix& m) {
  require_valid(function, "m", m, csr_validate(m), "CSR");
}
void require_valid(const char* function, const CSCMatrix& m) {
  require_valid(function, "m", m, csc_validate(m), "CSC");
}

void require_dimension(const char* function, const char* name, int64_t n) {
  if (n < 0)
    refuse_invalid(std::string("sparse_numerics.csr.") + function + ": " + name + " = " + num::format_int(n) +
                   " must not be negative");
}

}  // namespace

// Names a status code of the CSR family shared by the sparse_numerics modules' flat forms and validators.
// Returns: the name of the code: 0 ok, 1 negative_shape, 2 indices_values_length_mismatch, 3
// indptr_length_not_nrows_plus_one, 4 indptr_does_not_start_at_zero, 5 indptr_not_monotonic, 6 indptr_tail_not_nnz,
// 7 index_out_of_range, 8 invalid_dimensions, 9 dimension_exceeds_max_csr_dim; any other code gives
// "unknown_status".
std::string csr_status_name(int64_t code) {
  static constexpr std::array<const char*, 10> kNames = {
      "ok",                                // the matrix passed its checks and the answer is complete
      "negative_shape",                    // nrows or ncols is negative
      "indices_values_length_mismatch",    // the indices and values lists differ in length
      "indptr_length_not_nrows_plus_one",  // indptr does not hold nrows + 1 offsets
      "indptr_does_not_start_at_zero",     // indptr's first offset is not 0
      "indptr_not_monotonic",              // indptr decreases somewhere
      "indptr_tail_not_nnz",               // indptr's last offset is not the count of stored entries
      "index_out_of_range",                // a column index is negative or not below ncols
      "invalid_dimensions",                // triplet lists differ in length, a side is negative, or a row asked for is
                                           // not one of the rows
      "dimension_exceeds_max_csr_dim",     // nrows or ncols is past 2^26 (67,108,864)
  };
  const auto u = static_cast<uint64_t>(code);
  return u < kNames.size() ? kNames[u] : "unknown_status";
}

// Tells whether a dense row-major list of count values fills an nrows x ncols matrix exactly: both dimensions
// within 0..67,108,864 and count equal to nrows * ncols (a zero dimension needs count 0).
// Returns: true when the count fits the shape, false otherwise (also for a negative or too large argument).
bool dims_fit(int64_t nrows, int64_t ncols, int64_t count) {
  if (nrows < 0 || ncols < 0 || nrows > kMaxCsrDim || ncols > kMaxCsrDim || count < 0) return false;
  if (nrows == 0 || ncols == 0) return count == 0;
  return nrows * ncols == count;
}

// ---- Construction, transposition, canonical form -----------------------------

// Builds the nrows x ncols CSR matrix with no stored entries; a negative dimension is refused as
// invalid_arguments and a dimension above 67,108,864 with the generic failure.
// Returns: the CSRMatrix with indptr of nrows + 1 zeros, no indices or values, and both flags (duplicate_free,
// sorted_indices) true.
CSRMatrix csr_empty(int64_t nrows, int64_t ncols) {
  require_dimension("csr_empty", "nrows", nrows);
  require_dimension("csr_empty", "ncols", ncols);
  if (nrows > kMaxCsrDim || ncols > kMaxCsrDim) fail("csr_empty: dimension above the limit");
  CSRMatrix m;
  m.nrows = nrows < 0 ? 0 : nrows;
  m.ncols = ncols < 0 ? 0 : ncols;
  guard::check_result_text(least_matrix_text(offsets_of(m.nrows), 0));
  m.indptr.assign(size_of(m.nrows) + 1, 0);
  m.duplicate_free = true;
  m.sorted_indices = true;
  return m;
}

// Builds the nrows x ncols CSC matrix with no stored entries; a negative dimension is refused as
// invalid_arguments and a dimension above 67,108,864 with the generic failure.
// Returns: the CSCMatrix with indptr of ncols + 1 zeros, no indices or values, and both flags true.
CSCMatrix csc_empty(int64_t nrows, int64_t ncols) {
  require_dimension("csc_empty", "nrows", nrows);
  require_dimension("csc_empty", "ncols", ncols);
  if (nrows > kMaxCsrDim || ncols > kMaxCsrDim) fail("csc_empty: dimension above the limit");
  CSCMatrix m;
  m.nrows = nrows < 0 ? 0 : nrows;
  m.ncols = ncols < 0 ? 0 : ncols;
  guard::check_result_text(least_matrix_text(offsets_of(m.ncols), 0));
  m.indptr.assign(size_of(m.ncols) + 1, 0);
  m.duplicate_free = true;
  m.sorted_indices = true;
  return m;
}

// Wraps row offsets (nrows + 1 of them), column indices (0-based) and values into a CSR record exactly as given;
// nothing is checked, so pass the result to `sparse_numerics.csr.csr_validate` before relying on it.
// Returns: the CSRMatrix holding copies of the lists and the two sizes, with duplicate_free and sorted_indices
// false.
CSRMatrix csr_from_arrays(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows,
                          int64_t ncols) {
  return CSRMatrix{indptr, indices, values, nrows, ncols, false, false};
}

// Wraps column offsets (ncols + 1 of them), row indices (0-based) and values into a CSC record exactly as given,
// without any check.
// Returns: the CSCMatrix holding copies of the lists and the two sizes, with both flags false.
CSCMatrix csc_from_arrays(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows,
                          int64_t ncols) {
  return CSCMatrix{indptr, indices, values, nrows, ncols, false, false};
}

CSRMatrix csr_transpose_arrays(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows,
                               int64_t ncols, bool duplicate_free) {
  if (csr_validate_flat(indptr, indices, values, nrows, ncols) != kCsrOk) fail("csr_transpose_arrays: invalid arrays");
  return transpose_valid(indptr, indices, values, nrows, ncols, duplicate_free);
}

// Transposes a CSR matrix with a stable counting sort: entries of one column keep their storage order and come out
// by ascending row. An invalid matrix is refused as invalid_arguments, naming the check it fails.
// Returns: the ncols x nrows CSRMatrix, duplicate_free as given and sorted_indices true.
CSRMatrix csr_transpose(const CSRMatrix& m) {
  require_valid("csr_transpose", m);
  guard::check_result_text(least_matrix_text(offsets_of(m.ncols), m.values.size()));
  return transpose_valid(m, m.duplicate_free);
}

// Orders the column indices of every row ascending with a stable sort (equal columns keep their storage order),
// without summing duplicates; a record already flagged sorted_indices comes back as it is. An invalid matrix is
// refused as invalid_arguments, naming the check it fails.
// Returns: the sorted CSRMatrix with duplicate_free as given and sorted_indices true.
CSRMatrix csr_sort_indices(const CSRMatrix& m) {
  require_valid("csr_sort_indices", m);
  return sort_valid(m);
}

// Puts a CSR matrix in canonical form: each row sorted by column, then every run of one column summed left to right
// into one entry (a sum of zero stays stored). A record flagged both duplicate_free and sorted_indices comes back
// as it is; an invalid matrix is refused as invalid_arguments, naming the check it fails.
// Returns: the canonical CSRMatrix with both flags true.
CSRMatrix csr_coalesce(const CSRMatrix& m) {
  require_valid("csr_coalesce", m);
  return coalesce_valid(m);
}

// Converts a CSR matrix to CSC form of the same matrix (column offsets, row indices ascending within each column,
// duplicates kept). An invalid matrix is refused as invalid_arguments, naming the check it fails.
// Returns: the CSCMatrix with the same nrows and ncols, duplicate_free as given and sorted_indices true.
CSCMatrix csc_from_csr(const CSRMatrix& m) {
  require_valid("csc_from_csr", m);
  guard::check_result_text(least_matrix_text(offsets_of(m.ncols), m.values.size()));
  CSRMatrix t = transpose_valid(m, m.duplicate_free);
  return CSCMatrix{std::move(t.indptr), std::move(t.indices), std::move(t.values), m.nrows, m.ncols,
                   m.duplicate_free, true};
}

// Converts a CSC matrix to CSR form of the same matrix, its arrays validated as those of the ncols x nrows
// transpose (column indices come out ascending within each row, duplicates kept). An invalid matrix is refused as
// invalid_arguments, naming the check it fails.
// Returns: the CSRMatrix with the same nrows and ncols, duplicate_free as given and sorted_indices true.
CSRMatrix csr_from_csc(const CSCMatrix& m) {
  require_valid("csr_from_csc", m);
  guard::check_result_text(least_matrix_text(offsets_of(m.nrows), m.values.size()));
  // The CSC arrays are the CSR arrays of the ncols x nrows transpose.
  return transpose_valid(m.indptr, m.indices, m.values, m.ncols, m.nrows, m.duplicate_free);
}

// ---- Conversions ---------------------------------------------------------------

// Builds a CSR matrix from coordinate entries (0-based row and column): entries outside rows x cols are left out
// silently, the rest placed row by row in list order and coalesced (sorted, duplicates summed). A negative
// dimension is refused as invalid_arguments; a too large one answers the empty 0 x 0 matrix.
// Returns: the canonical CSRMatrix of rows x cols with both flags true.
CSRMatrix csr_from_coo(const SparseMatrixCOO& coo) {
  // Above the dimension limit the coalescing would refuse the matrix anyway:
  // answer its empty matrix before allocating rows + 1 counters.
  require_dimension("csr_from_coo", "coo.rows", coo.rows);
  require_dimension("csr_from_coo", "coo.cols", coo.cols);
  if (coo.rows > kMaxCsrDim || coo.cols > kMaxCsrDim) return empty_matrix();
  // The offsets; entries outside or merged may leave none.
  guard::check_result_text(least_matrix_text(offsets_of(coo.rows), 0));
  return build_from_entries<COOEntry>(coo.entries, coo.rows, coo.cols);
}

// Lists the stored entries of a CSR matrix as coordinate entries in storage order, duplicates and stored zeros
// included. An invalid matrix is refused as invalid_arguments, naming the check it fails.
// Returns: the SparseMatrixCOO whose entries are (row, col, value) records, with rows = nrows and cols = ncols.
SparseMatrixCOO csr_to_coo(const CSRMatrix& m) {
  require_valid("csr_to_coo", m);
  SparseMatrixCOO coo;
  // An entry is at least {"__corvane_struct":"COOEntry","v":[0,0,0.0]}; the
  // record adds the two sizes.
  const uint64_t entry = guard::least_record_text(8, 3, 2 * guard::kLeastIntText + guard::kLeastFloatText);
  const uint64_t entries = guard::least_list_text(m.values.size(), entry);
  guard::check_result_text(guard::least_record_text(15, 3, guard::saturating_sum(entries, 2 * guard::kLeastIntText)));
  coo.rows = m.nrows;
  coo.cols = m.ncols;
  coo.entries.reserve(m.values.size());
  for (std::size_t r = 0; r < size_of(m.nrows); ++r)
    for (std::size_t k = size_of(m.indptr[r]); k < size_of(m.indptr[r + 1]); ++k)
      coo.entries.push_back(COOEntry{count_of(r), m.indices[k], m.values[k]});
  return coo;
}

CSRMatrix csr_from_dense(const Values& dense, int64_t nrows, int64_t ncols, double tol) {
  if (!dims_fit(nrows, ncols, count_of(dense.size()))) return empty_matrix();
  // Read row-major, the kept elements are already sorted and distinct: the
  // coalescing of the coordinate build leaves them as they are.
  CSRMatrix m;
  m.nrows = nrows;
  m.ncols = ncols;
  m.duplicate_free = true;
  m.sorted_indices = true;
  m.indptr.reserve(size_of(nrows) + 1);
  m.indptr.push_back(0);
  for (std::size_t r = 0; r < size_of(nrows); ++r) {
    for (std::size_t c = 0; c < size_of(ncols); ++c) {
      const double v = dense[r * size_of(ncols) + c];
      if (std::fabs(v) >= tol) {
        m.indices.push_back(count_of(c));
        m.values.push_back(v);
      }
    }
    m.indptr.push_back(count_of(m.values.size()));
  }
  return m;
}

// Expands a CSR matrix into a flat row-major list, 0.0 where nothing is stored and the sum where a position is
// stored more than once. An invalid matrix is refused as invalid_arguments, naming the check it fails; one with a
// zero dimension, or one too large for a reply, answers an empty list.
// Returns: the nrows * ncols values in row-major order.
Values csr_to_dense(const CSRMatrix& m) {
  require_valid("csr_to_dense", m);
  if (m.nrows < 1 || m.ncols < 1) return {};
  if (!dense_reply_fits(m.nrows, m.ncols)) return {};
  return dense_valid(m);
}

Values csr_dense_values(const CSRMatrix& m) {
  if (csr_validate(m) != kCsrOk) fail("csr_dense_values: invalid matrix");
  return dense_valid(m);
}

// Counts the stored entries of each row (duplicates and stored zeros included). An invalid matrix is refused as
// invalid_arguments, naming the check it fails; one with no rows answers an empty list.
// Returns: the nrows entry counts, row 0 first.
IntList csr_row_counts(const CSRMatrix& m) {
  require_valid("csr_row_counts", m);
  if (m.nrows <= 0) return {};
  IntList counts(size_of(m.nrows));
  for (std::size_t r = 0; r < counts.size(); ++r) counts[r] = m.indptr[r + 1] - m.indptr[r];
  return counts;
}

CSRResult csr_build_from_triplets(const IntList& rows, const IntList& cols, const Values& vals, int64_t nrows,
                                  int64_t ncols) {
  if (rows.size() != cols.size() || rows.size() != vals.size() || nrows < 0 || ncols < 0)
    return refused(kCsrInvalidDimensions);
  if (nrows > kMaxCsrDim || ncols > kMaxCsrDim) return refused(kCsrDimensionExceedsMax);
  std::vector<Triplet> triplets(rows.size());
  int64_t dropped = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    triplets[i] = Triplet{rows[i], cols[i], vals[i]};
    if (rows[i] < 0 || rows[i] >= nrows || cols[i] < 0 || cols[i] >= ncols) ++dropped;
  }
  return result_of(build_from_entries<Triplet>(triplets, nrows, ncols), kCsrOk, dropped);
}

// ---- Slices and product --------------------------------------------------------

// Extracts one row (0-based) of a CSR matrix in storage order; an invalid matrix or a row outside 0..nrows-1 is
// refused with status 8.
// Returns: the SparseSlice: status (0 or 8), index (the requested row, also when refused), nnz (entries in the
// row), indices (their columns) and values.
SparseSlice csr_row_slice(const CSRMatrix& m, int64_t row) {
  SparseSlice s;
  s.index = row;
  if (csr_validate(m) != kCsrOk || row < 0 || row >= m.nrows) {
    s.status = kCsrInvalidDimensions;
    return s;
  }
  const auto begin = m.indptr[size_of(row)], end = m.indptr[size_of(row) + 1];
  s.indices.assign(m.indices.begin() + begin, m.indices.begin() + end);
  s.values.assign(m.values.begin() + begin, m.values.begin() + end);
  s.nnz = end - begin;
  return s;
}

// Extracts one column (0-based) of a CSC matrix in storage order; an invalid matrix or a column outside 0..ncols-1
// is refused with status 8.
// Returns: the SparseSlice: status (0 or 8), index (the requested column, also when refused), nnz (entries in the
// column), indices (their rows) and values.
SparseSlice csc_col_slice(const CSCMatrix& m, int64_t col) {
  SparseSlice s;
  s.index = col;
  if (csc_validate(m) != kCsrOk || col < 0 || col >= m.ncols) {
    s.status = kCsrInvalidDimensions;
    return s;
  }
  const auto begin = m.indptr[size_of(col)], end = m.indptr[size_of(col) + 1];
  s.indices.assign(m.indices.begin() + begin, m.indices.begin() + end);
  s.values.assign(m.values.begin() + begin, m.values.begin() + end);
  s.nnz = end - begin;
  return s;
}

namespace {

// The product of a matrix that passed structure_status with an x of ncols
// values; false, with y unspecified, when an index is out of range and
// `checked` (then x has at least one value).
bool matvec_into(const CSRMatrix& m, std::span<const double> x, Values& y, bool checked) {
  const std::size_t rows = size_of(m.nrows);
  y.reserve(rows);
  huge_pages::advise(y.data(), rows * sizeof(double));
  y.resize(rows);
  // A large x is gathered from a copy on huge pages: the random reads then
  // miss the TLB far less often.
  const double* xs = x.data();
  std::optional<scratch::Lease<double>> copy;
  const bool large = x.size() * sizeof(double) >= kGatherCopyBytes;
  if (large && m.indices.size() >= 2 * x.size()) {
    copy.emplace(kGatherSlot, x.size());
    std::copy(x.begin(), x.end(), copy->get());
    xs = copy->get();
  }
  const uint64_t limit = std::max<uint64_t>(x.size(), 1);
  return cpu::has_avx2_fma()
             ? matvec_fma(m.indptr.data(), m.indices.data(), m.values.data(), xs, rows, limit, y.data(), large, checked)
             : matvec_portable(m.indptr.data(), m.indices.data(), m.values.data(), xs, rows, limit, y.data(), large,
                               checked);
}

}  // namespace

Values csr_matvec_values(const CSRMatrix& m, std::span<const double> x) {
  if (x.size() != size_of(m.ncols) || m.indptr.size() != size_of(m.nrows) + 1)
    fail("csr_matvec_values: shapes do not fit");
  guard::charge(entry_pass_steps(m.indices.size(), static_cast<uint64_t>(m.nrows)));
  Values y;
  matvec_into(m, x, y, false);
  return y;
}

// Multiplies a CSR matrix by a dense vector x of ncols values: each row's sum runs over its stored entries in
// storage order, from 0.0 with one fused multiply-add per entry (duplicates add up).
// Returns: the CSRVectorResult: status (0, the validation code, or 8 when x does not hold ncols values), n (nrows,
// 0 when refused) and the nrows values of A x.
//
// Validation's last check, the range of the indices, runs inside the product;
// the work is charged once the matrix has proved valid.
CSRVectorResult csr_matvec(const CSRMatrix& m, const Values& x) {
  CSRVectorResult r;
  r.status = structure_status(m.indptr, m.indices, m.values.size(), m.nrows, m.ncols);
  if (r.status != kCsrOk) return r;
  if (x.size() != size_of(m.ncols) || (x.empty() && !m.indices.empty())) {
    r.status = indices_in_range(m.indices, m.ncols) ? kCsrInvalidDimensions : kCsrIndexOutOfRange;
    return r;
  }
  Values y;
  if (!matvec_into(m, x, y, true)) {
    r.status = kCsrIndexOutOfRange;
    return r;
  }
  guard::charge(entry_pass_steps(m.indices.size(), static_cast<uint64_t>(m.nrows)));
  r.values = std::move(y);
  r.n = count_of(r.values.size());
  return r;
}

namespace {

// ---- Flat forms ----------------------------------------------------------------

// Builds a CSR matrix from a dense matrix given as a flat row-major list of nrows * ncols values, keeping the
// elements with magnitude at least tol (default 1e-15; NaN is never kept, and tol 0 keeps every zero). A negative
// dimension, or a list whose length is not nrows * ncols, is refused as invalid_arguments; a dimension above
// 67,108,864 answers the empty 0 x 0 matrix.
// Returns: the CSRMatrix, sorted and duplicate-free (both flags true).
//
// With no columns, nrows + 1 offsets come from the request alone.
CSRMatrix csr_from_dense_reply(const Values& dense, int64_t nrows, int64_t ncols, double tol) {
  require_dimension("csr_from_dense", "nrows", nrows);
  require_dimension("csr_from_dense", "ncols", ncols);
  if (nrows <= kMaxCsrDim && ncols <= kMaxCsrDim &&
      static_cast<unsigned __int128>(nrows) * static_cast<uint64_t>(ncols) != dense.size())
    refuse_invalid("sparse_numerics.csr.csr_from_dense: dense has " + num::format_int(count_of(dense.size())) +
                   " values, nrows * ncols = " + num::format_int(nrows) + " * " + num::format_int(ncols));
  if (dims_fit(nrows, ncols, count_of(dense.size()))) guard::check_result_text(least_matrix_text(offsets_of(nrows), 0));
  return csr_from_dense(dense, nrows, ncols, tol);
}

// Builds a CSR matrix from three parallel lists of 0-based rows, columns and values: triplets outside nrows x ncols
// are left out and counted, the rest coalesced (sorted, duplicates summed in list order). Lists of unequal length
// or a negative dimension are refused with status 8, a dimension above 67,108,864 with status 9.
// Returns: the CSRResult: status, layout 0, nrows, ncols, nnz, dropped (triplets left out), the two flags (true),
// indptr, indices, values; a refused call holds only its status, zeros, both flags true and empty lists.
//
// The offsets of a matrix in range; entries outside or merged may leave none.
CSRResult csr_build_from_triplets_reply(const IntList& rows, const IntList& cols, const Values& vals, int64_t nrows,
                                        int64_t ncols) {
  if (rows.size() == cols.size() && rows.size() == vals.size() && nrows >= 0 && ncols >= 0 && nrows <= kMaxCsrDim &&
      ncols <= kMaxCsrDim)
    guard::check_result_text(least_result_text(offsets_of(nrows), 0));
  return csr_build_from_triplets(rows, cols, vals, nrows, ncols);
}

// Flat form of `sparse_numerics.csr.csr_from_dense`: the dense matrix is a flat row-major list of nrows * ncols
// values and the elements with magnitude at least tol are kept (NaN never; tol 0 keeps zeros). A length that does
// not fit the shape or a dimension outside 0..67,108,864 is refused with status 8.
// Returns: the CSRResult: status, layout 0, nrows, ncols, nnz, dropped 0, both flags true, indptr, indices, values;
// refused: status 8, zeros, both flags true, empty lists.
CSRResult csr_from_dense_driver(const Values& dense, int64_t nrows, int64_t ncols, double tol) {
  if (!dims_fit(nrows, ncols, count_of(dense.size()))) return refused(kCsrInvalidDimensions);
  guard::check_result_text(least_result_text(offsets_of(nrows), 0));
  return result_of(csr_from_dense(dense, nrows, ncols, tol), kCsrOk, 0);
}

// Flat form of `sparse_numerics.csr.csr_to_dense`: validates the CSR arrays and expands them row-major, summing
// duplicates; a matrix too large for a reply is refused with status 8 and a zero dimension gives no values.
// Returns: the CSRVectorResult: status (0, the validation code, or 8), n (number of values) and the nrows * ncols
// values in row-major order.
CSRVectorResult csr_to_dense_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                    int64_t nrows, int64_t ncols) {
  CSRVectorResult r;
  const CSRMatrix m = csr_from_arrays(indptr, indices, values, nrows, ncols);
  r.status = csr_validate(m);
  if (r.status != kCsrOk) return r;
  if (!dense_reply_fits(nrows, ncols)) {
    r.status = kCsrInvalidDimensions;
    return r;
  }
  r.values = csr_to_dense(m);
  r.n = count_of(r.values.size());
  return r;
}

// Flat form of `sparse_numerics.csr.csr_transpose`: validates the CSR arrays and transposes them by a stable
// counting sort.
// Returns: the CSRResult of the ncols x nrows transpose (duplicate_free false, sorted_indices true, dropped 0);
// invalid arrays give the validation status with zeros, both flags true and empty lists.
CSRResult csr_transpose_driver(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows,
                               int64_t ncols) {
  const int64_t s = csr_validate_flat(indptr, indices, values, nrows, ncols);
  if (s != kCsrOk) return refused(s);
  guard::check_result_text(least_result_text(offsets_of(ncols), values.size()));
  return result_of(transpose_valid(indptr, indices, values, nrows, ncols, false), kCsrOk, 0);
}

// Flat form of `sparse_numerics.csr.csr_coalesce`: validates the CSR arrays, sorts each row by column and sums
// every run of one column (zero sums stay stored).
// Returns: the CSRResult of the canonical matrix (both flags true, dropped 0); invalid arrays give the validation
// status with zeros, both flags true and empty lists.
CSRResult csr_coalesce_driver(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows,
                              int64_t ncols) {
  const CSRMatrix m = csr_from_arrays(indptr, indices, values, nrows, ncols);
  const int64_t s = csr_validate(m);
  if (s != kCsrOk) return refused(s);
  return result_of(coalesce_valid(m), kCsrOk, 0);
}

// Flat form of `sparse_numerics.csr.csr_sort_indices`: validates the CSR arrays and sorts each row by column,
// stably and without summing duplicates.
// Returns: the CSRResult of the sorted matrix (duplicate_free false, sorted_indices true, dropped 0); invalid
// arrays give the validation status with zeros, both flags true and empty lists.
CSRResult csr_sort_indices_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                  int64_t nrows, int64_t ncols) {
  const CSRMatrix m = csr_from_arrays(indptr, indices, values, nrows, ncols);
  const int64_t s = csr_validate(m);
  if (s != kCsrOk) return refused(s);
  return result_of(sort_valid(m), kCsrOk, 0);
}

// Flat form of `sparse_numerics.csr.csc_from_csr`: validates the CSR arrays and answers the CSC arrays of the same
// matrix.
// Returns: the CSRResult with layout 1 (also when refused): indptr holds ncols + 1 column offsets, indices row
// numbers ascending within each column, nrows and ncols are the matrix's own, duplicate_free false, sorted_indices
// true; invalid arrays give the validation status with zeros and empty lists.
CSRResult csc_from_csr_driver(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows,
                              int64_t ncols) {
  const int64_t s = csr_validate_flat(indptr, indices, values, nrows, ncols);
  if (s != kCsrOk) return refused(s, 1);
  guard::check_result_text(least_result_text(offsets_of(ncols), values.size()));
  CSRMatrix t = transpose_valid(indptr, indices, values, nrows, ncols, false);
  t.nrows = nrows;  // the arrays are CSC arrays of the matrix itself
  t.ncols = ncols;
  CSRResult r = result_of(std::move(t), kCsrOk, 0);
  r.layout = 1;
  return r;
}

// Flat form of `sparse_numerics.csr.csr_from_csc`: the arrays are CSC arrays (ncols + 1 column offsets, row
// indices), validated as the CSR arrays of the ncols x nrows transpose, and converted to CSR arrays of the same
// matrix.
// Returns: the CSRResult with layout 0, the matrix's nrows and ncols, duplicate_free false, sorted_indices true,
// dropped 0; invalid arrays give the validation status with zeros, both flags true and empty lists.
CSRResult csr_from_csc_driver(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows,
                              int64_t ncols) {
  const int64_t s = csr_validate_flat(indptr, indices, values, ncols, nrows);
  if (s != kCsrOk) return refused(s);
  guard::check_result_text(least_result_text(offsets_of(nrows), values.size()));
  return result_of(transpose_valid(indptr, indices, values, ncols, nrows, false), kCsrOk, 0);
}

// Flat form of `sparse_numerics.csr.csr_row_counts`: the number of stored entries of each row of the CSR arrays.
// Returns: the CSRIntsResult: status (0 or the validation code), n (nrows, 0 when refused) and the per-row counts.
CSRIntsResult csr_row_counts_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                    int64_t nrows, int64_t ncols) {
  CSRIntsResult r;
  const CSRMatrix m = csr_from_arrays(indptr, indices, values, nrows, ncols);
  r.status = csr_validate(m);
  if (r.status != kCsrOk) return r;
  r.values = csr_row_counts(m);
  r.n = count_of(r.values.size());
  return r;
}

// Flat form of `sparse_numerics.csr.csr_row_slice`: one row (0-based) of the CSR arrays in storage order; invalid
// arrays or a row outside 0..nrows-1 are refused with status 8.
// Returns: the SparseSlice: status (0 or 8), index (the requested row), nnz, indices (columns) and values.
SparseSlice csr_row_slice_driver(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows,
                                 int64_t ncols, int64_t row) {
  return csr_row_slice(csr_from_arrays(indptr, indices, values, nrows, ncols), row);
}

// Flat form of `sparse_numerics.csr.csc_col_slice`: one column (0-based) of CSC arrays (ncols + 1 column offsets,
// row indices) in storage order; invalid arrays or a column outside 0..ncols-1 are refused with status 8.
// Returns: the SparseSlice: status (0 or 8), index (the requested column), nnz, indices (rows) and values.
SparseSlice csc_col_slice_driver(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows,
                                 int64_t ncols, int64_t col) {
  return csc_col_slice(csc_from_arrays(indptr, indices, values, nrows, ncols), col);
}

// Flat form of `sparse_numerics.csr.csr_matvec`: the product of the CSR arrays with a dense x of ncols values, each
// row summed in storage order with one fused multiply-add per entry.
// Returns: the CSRVectorResult: status (0, the validation code, or 8 when x does not hold ncols values), n (nrows,
// 0 when refused) and the values of A x.
CSRVectorResult csr_matvec_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                  int64_t nrows, int64_t ncols, const Values& x) {
  return csr_matvec(csr_from_arrays(indptr, indices, values, nrows, ncols), x);
}

}  // namespace

const Module& module() {
  static const Module m{"sparse_numerics.csr",
                        {
                            fn("dims_fit", &dims_fit),
                            fn("csr_status_name", &csr_status_name),
                            fn("csr_empty", &csr_empty),
                            fn("csc_empty", &csc_empty),
                            fn("csr_from_arrays", &csr_from_arrays),
                            fn("csc_from_arrays", &csc_from_arrays),
                            fn("csr_validate_flat", &csr_validate_flat),
                            fn("csr_validate", &csr_validate),
                            fn("csc_validate", &csc_validate),
                            fn("csr_transpose", &csr_transpose),
                            fn("csr_sort_indices", &csr_sort_indices),
                            fn("csr_coalesce", &csr_coalesce),
                            fn("csc_from_csr", &csc_from_csr),
                            fn("csr_from_csc", &csr_from_csc),
                            fn("csr_from_coo", &csr_from_coo),
                            fn("csr_to_coo", &csr_to_coo),
                            fn("csr_from_dense", &csr_from_dense_reply, 1e-15),
                            fn("csr_to_dense", &csr_to_dense),
                            fn("csr_row_slice", &csr_row_slice),
                            fn("csc_col_slice", &csc_col_slice),
                            fn("csr_matvec", &csr_matvec),
                            fn("csr_row_counts", &csr_row_counts),
                            fn("csr_build_from_triplets", &csr_build_from_triplets_reply),
                            fn("csr_from_dense_driver", &csr_from_dense_driver),
                            fn("csr_to_dense_driver", &csr_to_dense_driver),
                            fn("csr_transpose_driver", &csr_transpose_driver),
                            fn("csr_coalesce_driver", &csr_coalesce_driver),
                            fn("csr_sort_indices_driver", &csr_sort_indices_driver),
                            fn("csc_from_csr_driver", &csc_from_csr_driver),
                            fn("csr_from_csc_driver", &csr_from_csc_driver),
                            fn("csr_row_slice_driver", &csr_row_slice_driver),
                            fn("csc_col_slice_driver", &csc_col_slice_driver),
                            fn("csr_matvec_driver", &csr_matvec_driver),
                            fn("csr_row_counts_driver", &csr_row_counts_driver),
                        }};
  return m;
}

}  // namespace vorn::lib::sparse_numerics::csr
