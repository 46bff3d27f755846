#include "query/kernels.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "columnar/hash_index.h"

namespace vorn::query {

using columnar::MultiKeyIndex;
using columnar::column_from_values;
using columnar::empty_column;
using columnar::hash_index_new;
using columnar::row_key_hash;

Batch project_columns(const Batch& b, const std::vector<ExprNode>& nodes, const std::vector<int64_t>& roots,
                      const std::vector<std::string>& names, bool strict) {
  Batch out;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    out.columns.push_back(eval_expression(nodes, roots[i], b, strict));
    out.names.push_back(i < names.size() ? names[i] : "col_" + std::to_string(i));
    out.types.push_back(3);
  }
  out.n_rows = b.n_rows;
  return out;
}

Batch select_columns(const Batch& b, const std::vector<int64_t>& positions) {
  Batch out;
  const int64_t C = static_cast<int64_t>(b.columns.size());
  for (int64_t p : positions) {
    if (p >= 0 && p < C) {
      out.columns.push_back(b.columns[p]);
      out.names.push_back(p < static_cast<int64_t>(b.names.size()) ? b.names[p] : std::string());
    } else {
      std::size_t n = static_cast<std::size_t>(std::max<int64_t>(b.n_rows, 0));
      out.columns.push_back(column_from_values(std::vector<double>(n, 0.0), {}));
      out.names.push_back("missing_" + std::to_string(p));
    }
    out.types.push_back(3);
  }
  out.n_rows = b.n_rows;
  return out;
}

void sort_rows_by_column(std::vector<int64_t>& rows, const Column& key, bool desc, bool nulls_last) {
  if (rows.size() < 2) return;
  // Nulls gather at one end in their current order; NaN rows split the rest
  // into segments that are each sorted stably and never cross a NaN.
  std::vector<int64_t> values, nulls;
  values.reserve(rows.size());
  for (int64_t r : rows) (row_valid(key, r) ? values : nulls).push_back(r);
  auto val = [&](int64_t r) { return column_raw_value(key, r); };
  auto less = [&](int64_t a, int64_t b) { return desc ? val(a) > val(b) : val(a) < val(b); };
  std::size_t s = 0;
  for (std::size_t i = 0; i <= values.size(); ++i) {
    if (i == values.size() || std::isnan(val(values[i]))) {
      std::stable_sort(values.begin() + static_cast<std::ptrdiff_t>(s), values.begin() + static_cast<std::ptrdiff_t>(i), less);
      s = i + 1;
    }
  }
  rows.clear();
  if (!nulls_last) rows.insert(rows.end(), nulls.begin(), nulls.end());
  rows.insert(rows.end(), values.begin(), values.end());
  if (nulls_last) rows.insert(rows.end(), nulls.begin(), nulls.end());
}

namespace {
const Column& key_column(const Batch& b, int64_t key) {
  static const Column empty = empty_column();
  if (key < 0 || key >= static_cast<int64_t>(b.columns.size())) return empty;
  return b.columns[key];
}
std::vector<int64_t> identity(int64_t n) {
  std::vector<int64_t> rows(static_cast<std::size_t>(std::max<int64_t>(n, 0)));
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int64_t>(i);
  return rows;
}
}  // namespace

std::vector<int64_t> sort_permutation(const Batch& b, int64_t key, bool desc, bool nulls_last) {
  std::vector<int64_t> rows = identity(b.n_rows);
  sort_rows_by_column(rows, key_column(b, key), desc, nulls_last);
  return rows;
}

std::vector<int64_t> sort_permutation_multi(const Batch& b, const std::vector<int64_t>& keys,
                                            const std::vector<uint8_t>& desc, bool nulls_last) {
  std::vector<int64_t> rows = identity(b.n_rows);
  for (std::size_t j = keys.size(); j-- > 0;)
    sort_rows_by_column(rows, key_column(b, keys[j]), j < desc.size() && desc[j] != 0, nulls_last);
  return rows;
}

std::vector<int64_t> top_k_rows(const Batch& b, int64_t key, int64_t k, bool desc, bool nulls_last) {
  std::vector<int64_t> out;
  if (b.n_rows <= 0 || k < 1) return out;
  const Column& c = key_column(b, key);
  // The literal buffer always reads [nulls] S0 N0 S1 N1 ... Sm [nulls]: sorted
  // segments Si of numbers separated by NaN rows Ni. A number enters the
  // first segment holding a value it strictly precedes (else the last), so a
  // prefix extreme per segment finds the target by binary search.
  auto before = [desc](double a, double b2) { return desc ? a > b2 : a < b2; };
  struct Entry {
    double v;
    int64_t row;
  };
  struct EntryLess {
    bool desc;
    bool operator()(const Entry& a, const Entry& b2) const {
      bool ab = desc ? a.v > b2.v : a.v < b2.v, ba = desc ? b2.v > a.v : b2.v < a.v;
      if (ab || ba) return ab;
      return a.row < b2.row;
    }
  };
  using Segment = std::map<Entry, char, EntryLess>;
  std::vector<Segment> segs;
  std::vector<int64_t> nan_rows;      // nan_rows[i] follows segs[i]
  std::vector<double> prefix;         // most extreme last value over segs[0..i]
  std::vector<uint8_t> has_prefix;
  std::vector<int64_t> nulls;
  int64_t size = 0;
  auto push_segment = [&]() {
    segs.emplace_back(EntryLess{desc});
    bool h = !has_prefix.empty() && has_prefix.back();
    prefix.push_back(h ? prefix.back() : 0.0);
    has_prefix.push_back(h ? 1 : 0);
  };
  auto refresh_last = [&]() {
    std::size_t i = segs.size() - 1;
    bool h = i > 0 && has_prefix[i - 1];
    double p = h ? prefix[i - 1] : 0.0;
    if (!segs[i].empty()) {
      double last = std::prev(segs[i].end())->first.v;
      if (!h || before(p, last)) p = last;
      h = true;
    }
    prefix[i] = p;
    has_prefix[i] = h ? 1 : 0;
  };
  auto drop_last = [&]() {
    --size;
    int64_t numbers = size + 1 - static_cast<int64_t>(nulls.size());
    if ((nulls_last && !nulls.empty()) || numbers == 0) {
      nulls.pop_back();
      return;
    }
    if (segs.back().empty()) {
      segs.pop_back();
      prefix.pop_back();
      has_prefix.pop_back();
      nan_rows.pop_back();
      return;
    }
    segs.back().erase(std::prev(segs.back().end()));
    refresh_last();
  };
  push_segment();
  for (int64_t r = 0; r < b.n_rows; ++r) {
    const bool full = size >= k;
    const bool numbers = size > static_cast<int64_t>(nulls.size());
    if (!row_valid(c, r)) {
      bool passes = !nulls_last && numbers;
      if (full && !passes) continue;
      nulls.push_back(r);
    } else if (double v = column_raw_value(c, r); std::isnan(v)) {
      bool passes = nulls_last && !nulls.empty();
      if (full && !passes) continue;
      nan_rows.push_back(r);
      push_segment();
    } else {
      std::size_t lo = 0, hi = segs.size();
      while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (has_prefix[mid] && before(v, prefix[mid])) hi = mid;
        else lo = mid + 1;
      }
      bool passes = lo < segs.size() || (nulls_last && !nulls.empty());
      if (full && !passes) continue;
      std::size_t target = lo < segs.size() ? lo : segs.size() - 1;
      segs[target].emplace(Entry{v, r}, 0);
      if (target == segs.size() - 1) refresh_last();
    }
    if (++size > k) drop_last();
  }
  if (!nulls_last) out.insert(out.end(), nulls.begin(), nulls.end());
  for (std::size_t i = 0; i < segs.size(); ++i) {
    for (const auto& e : segs[i]) out.push_back(e.first.row);
    if (i < nan_rows.size()) out.push_back(nan_rows[i]);
  }
  if (nulls_last) out.insert(out.end(), nulls.begin(), nulls.end());
  return out;
}

std::vector<int64_t> distinct_rows(const Batch& b, const std::vector<int64_t>& keys) {
  std::vector<int64_t> out;
  if (b.n_rows <= 0) return out;
  if (keys.empty()) return {0};
  const int64_t w = 2 * static_cast<int64_t>(keys.size());
  MultiKeyIndex ix = hash_index_new(w, 64);
  std::vector<const Column*> cols;
  for (int64_t k : keys) cols.push_back(&key_column(b, k));
  std::vector<double> row(static_cast<std::size_t>(w));
  for (int64_t r = 0; r < b.n_rows; ++r) {
    for (std::size_t j = 0; j < cols.size(); ++j) {
      bool ok = row_valid(*cols[j], r);
      row[2 * j] = ok ? column_raw_value(*cols[j], r) : 0.0;
      row[2 * j + 1] = ok ? 1.0 : 0.0;
    }
    int64_t id = static_cast<int64_t>(out.size());
    if (multikey_insert_or_find(ix, row.data(), w, row_key_hash(row.data(), w, w), id) == id) out.push_back(r);
  }
  return out;
}

}  // namespace vorn::query
