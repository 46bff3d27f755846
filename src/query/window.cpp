#include "query/window.h"

#include <algorithm>

#include "columnar/hash_index.h"
#include "columnar/query_limits.h"
#include "query/kernels.h"

namespace vorn::query {

using columnar::kFrameRowWork;
using columnar::kHashRowWork;
using columnar::MultiKeyIndex;
using columnar::column_from_values;
using columnar::empty_column;
using columnar::hash_index_new;
using columnar::normalise_key;
using columnar::row_key_hash;

namespace {
const Column& view(const Batch& b, int64_t pos) {
  static const Column empty = empty_column();
  if (pos < 0 || pos >= static_cast<int64_t>(b.columns.size())) return empty;
  return b.columns[pos];
}
}  // namespace

WindowPartitions window_partition_order(const Batch& b, const std::vector<int64_t>& parts,
                                        const std::vector<int64_t>& ords, const std::vector<uint8_t>& desc,
                                        bool nulls_last) {
  std::vector<int64_t> keys = parts;
  keys.insert(keys.end(), ords.begin(), ords.end());
  std::vector<uint8_t> flags(parts.size(), 0);
  for (std::size_t j = 0; j < ords.size(); ++j) flags.push_back(j < desc.size() ? desc[j] : 0);
  std::vector<int64_t> perm = sort_permutation_multi(b, keys, flags, nulls_last);
  WindowPartitions wp;
  const int64_t n = static_cast<int64_t>(perm.size());
  if (parts.empty()) {
    wp.order = std::move(perm);
    wp.starts = {0};
    wp.sizes = {n};
    return wp;
  }
  const int64_t w = 2 * static_cast<int64_t>(parts.size());
  MultiKeyIndex ix = hash_index_new(w, 64);
  std::vector<double> key(static_cast<std::size_t>(w));
  std::vector<int64_t> pid(static_cast<std::size_t>(n));
  guard::charge(static_cast<uint64_t>(n), kHashRowWork + static_cast<uint64_t>(w) * guard::kFewOps);
  for (int64_t i = 0; i < n; ++i) {
    int64_t r = perm[i];
    for (std::size_t j = 0; j < parts.size(); ++j) {
      const Column& c = view(b, parts[j]);
      bool ok = row_valid(c, r);
      key[2 * j] = ok ? 1.0 : 0.0;
      key[2 * j + 1] = ok ? column_raw_value(c, r) : 0.0;
    }
    int64_t id = static_cast<int64_t>(wp.sizes.size());
    int64_t g = multikey_insert_or_find(ix, key.data(), w, row_key_hash(key.data(), w, w), id);
    if (g == id) wp.sizes.push_back(0);
    ++wp.sizes[g];
    pid[i] = g;
  }
  wp.starts.assign(wp.sizes.size(), 0);
  for (std::size_t p = 1; p < wp.sizes.size(); ++p) wp.starts[p] = wp.starts[p - 1] + wp.sizes[p - 1];
  std::vector<int64_t> cursor = wp.starts;
  wp.order.assign(static_cast<std::size_t>(n), 0);
  for (int64_t i = 0; i < n; ++i) wp.order[cursor[pid[i]]++] = perm[i];
  return wp;
}

std::string window_partition_summary(const WindowPartitions& wp) {
  int64_t largest = 0;
  for (int64_t s : wp.sizes) largest = std::max(largest, s);
  return std::to_string(wp.starts.size()) + " partitions, largest " + std::to_string(largest) + " rows";
}

int64_t window_row_at(const WindowPartitions& wp, int64_t p, int64_t k) {
  if (p < 0 || k < 0 || p >= static_cast<int64_t>(wp.starts.size()) || k >= wp.sizes[p]) return -1;
  return wp.order[wp.starts[p] + k];
}

namespace {
// Charges a pass over rows of the given work each.
void charge_rows(int64_t rows, uint64_t each) { guard::charge(static_cast<uint64_t>(std::max<int64_t>(rows, 0)), each); }
struct Out {
  std::vector<double> v;
  std::vector<uint8_t> ok;
  explicit Out(int64_t n) : v(static_cast<std::size_t>(std::max<int64_t>(n, 0)), 0.0), ok(v.size(), 0) {}
  void set(int64_t r, double x) {
    if (r >= 0 && r < static_cast<int64_t>(v.size())) v[r] = x, ok[r] = 1;
  }
  Column done() { return column_from_values(std::move(v), ok); }
};
}  // namespace

Column window_row_number(int64_t n, const WindowPartitions& wp) {
  Out out(n);
  for (std::size_t p = 0; p < wp.starts.size(); ++p) {
    charge_rows(wp.sizes[p], 2 * guard::kOp);
    for (int64_t k = 0; k < wp.sizes[p]; ++k) out.set(window_row_at(wp, static_cast<int64_t>(p), k), static_cast<double>(k + 1));
  }
  return out.done();
}

Column window_rank(const Batch& b, int64_t order_col, int64_t n, const WindowPartitions& wp, bool dense) {
  Out out(n);
  const Column& c = view(b, order_col);
  for (std::size_t p = 0; p < wp.starts.size(); ++p) {
    charge_rows(wp.sizes[p], 4 * guard::kOp);
    double current = 1, next = 1;
    for (int64_t k = 0; k < wp.sizes[p]; ++k) {
      int64_t r = window_row_at(wp, static_cast<int64_t>(p), k);
      if (k == 0) {
        current = 1;
      } else {
        int64_t q = window_row_at(wp, static_cast<int64_t>(p), k - 1);
        bool a = row_valid(c, r), bv = row_valid(c, q);
        bool tied = (a && bv && normalise_key(column_raw_value(c, r)) == normalise_key(column_raw_value(c, q))) ||
                    (!a && !bv);
        if (!tied) current = next;
      }
      out.set(r, current);
      next = dense ? current + 1 : static_cast<double>(k + 2);
    }
  }
  return out.done();
}

Column window_shift(const Batch& b, int64_t value_col, int64_t n, const WindowPartitions& wp, int64_t shift) {
  Out out(n);
  const Column& c = view(b, value_col);
  for (std::size_t p = 0; p < wp.starts.size(); ++p) {
    charge_rows(wp.sizes[p], 2 * guard::kOp);
    for (int64_t k = 0; k < wp.sizes[p]; ++k) {
      bool inside = shift >= 0 ? shift < wp.sizes[p] - k : -shift <= k;
      int64_t src = inside ? window_row_at(wp, static_cast<int64_t>(p), k + shift) : -1;
      if (src >= 0 && row_valid(c, src)) out.set(window_row_at(wp, static_cast<int64_t>(p), k), column_raw_value(c, src));
    }
  }
  return out.done();
}

namespace {
struct FrameAgg {
  double count = 0, sum = 0, mean = 0, mn = 0, mx = 0;
  void add(double x) {
    count += 1;
    sum += x;
    mean += (x - mean) / count;
    if (count == 1) {
      mn = mx = x;
    } else {
      if (x < mn) mn = x;
      if (x > mx) mx = x;
    }
  }
  void write(Out& out, int64_t r, int64_t code) const {
    switch (code) {
      case 0: out.set(r, sum); break;
      case 4: out.set(r, count); break;
      case 1: if (count > 0) out.set(r, mean); break;
      case 2: if (count > 0) out.set(r, mn); break;
      case 3: if (count > 0) out.set(r, mx); break;
      default: break;
    }
  }
};
}  // namespace

Column window_frame_aggregate(const Batch& b, int64_t value_col, int64_t n, const WindowPartitions& wp, int64_t code,
                              int64_t preceding) {
  Out out(n);
  if (code < 0 || code > 4) return out.done();
  const Column& c = view(b, value_col);
  for (std::size_t p = 0; p < wp.starts.size(); ++p) {
    const int64_t P = static_cast<int64_t>(p), size = wp.sizes[p];
    if (preceding < 0) {
      charge_rows(size, kFrameRowWork);
      // A re-walk from position 0 performs the same steps as one running state.
      FrameAgg a;
      for (int64_t k = 0; k < size; ++k) {
        int64_t r = window_row_at(wp, P, k);
        if (row_valid(c, r)) a.add(column_raw_value(c, r));
        a.write(out, r, code);
      }
      continue;
    }
    for (int64_t k = 0; k < size; ++k) {
      FrameAgg a;
      const int64_t first = std::max<int64_t>(0, k - std::min(preceding, k));
      charge_rows(k - first + 1, kFrameRowWork);  // each frame's walk as it begins
      for (int64_t j = first; j <= k; ++j) {
        int64_t r = window_row_at(wp, P, j);
        if (row_valid(c, r)) a.add(column_raw_value(c, r));
      }
      a.write(out, window_row_at(wp, P, k), code);
    }
  }
  return out.done();
}

Column window_partition_total(const Batch& b, int64_t value_col, int64_t n, const WindowPartitions& wp, int64_t code) {
  Out out(n);
  if (code < 0 || code > 4) return out.done();
  const Column& c = view(b, value_col);
  for (std::size_t p = 0; p < wp.starts.size(); ++p) {
    charge_rows(wp.sizes[p], kFrameRowWork + guard::kOp);
    FrameAgg a;
    for (int64_t k = 0; k < wp.sizes[p]; ++k) {
      int64_t r = window_row_at(wp, static_cast<int64_t>(p), k);
      if (row_valid(c, r)) a.add(column_raw_value(c, r));
    }
    for (int64_t k = 0; k < wp.sizes[p]; ++k) a.write(out, window_row_at(wp, static_cast<int64_t>(p), k), code);
  }
  return out.done();
}

}  // namespace vorn::query
