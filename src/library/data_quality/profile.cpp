// Module data_quality.profile: counts and summary statistics of one Float64
// column (values with a validity mask) or of every column of a flat table.
//
// A cell is live when its mask entry is true and its value finite; the
// distinct count, mean, standard deviation, extremes, median and ordering
// are taken over the live values in row order. Input defects answer a
// refused profile (the status, every other field zero) rather than an error;
// only a statistic that overflows to a non-finite value makes the record
// unencodable, and the call then gets the generic failure.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "columnar/hash_index.h"
#include "core/argument_checks.h"
#include "core/bind.h"
#include "library/data_quality/contract.h"
#include "numeric/introsort.h"
#include "numeric/quantile.h"
#include "core/rtmath.h"

namespace vorn::lib::data_quality::profile {

using namespace contract;
using List = std::vector<double>;
using Mask = std::vector<bool>;
using IntList = std::vector<int64_t>;

struct ColumnProfile {
  int64_t status = 0;
  int64_t rows = 0;
  int64_t present = 0;
  int64_t nulls = 0;
  int64_t nans = 0;
  int64_t positive_infinities = 0;
  int64_t negative_infinities = 0;
  int64_t finite = 0;
  int64_t zeros = 0;
  int64_t negatives = 0;
  int64_t positives = 0;
  int64_t distinct = 0;
  bool has_null_fraction = false;
  double null_fraction = 0;
  bool has_mean = false;
  double mean = 0;
  bool has_std = false;
  double std = 0;
  bool has_min = false;
  double min = 0;
  bool has_max = false;
  double max = 0;
  bool has_median = false;
  double median = 0;
  bool has_order = false;
  int64_t order = 0;
};
VORN_RECORD(ColumnProfile, status, rows, present, nulls, nans, positive_infinities, negative_infinities, finite, zeros,
            negatives, positives, distinct, has_null_fraction, null_fraction, has_mean, mean, has_std, std, has_min,
            min, has_max, max, has_median, median, has_order, order)

struct TableProfile {
  int64_t status = 0;
  int64_t rows = 0;
  int64_t cols = 0;
  IntList nulls, nans, infinities, zeros, finite, distinct;
  IntList all_null_columns, constant_columns;
};
VORN_RECORD(TableProfile, status, rows, cols, nulls, nans, infinities, zeros, finite, distinct, all_null_columns,
            constant_columns)

namespace {

ColumnProfile refused(int64_t status) {
  ColumnProfile p;
  p.status = status;
  return p;
}

// Distinct values among the live cells, by the canonical keys of the Float64
// hash index (one key for both zeros).
int64_t count_distinct_live(const List& values, const Mask& live) {
  columnar::HashIndex index = columnar::hash_index_single(64);
  int64_t count = 0;
  const std::size_t n = std::min(live.size(), values.size());
  for (std::size_t i = 0; i < n; ++i)
    if (live[i] && columnar::hash_insert_or_find(index, values[i], count) == count) ++count;
  return count;
}

}  // namespace

// Name of a profiling status code, as `data_quality.contract.dq_status_name` gives it (0 "ok", 410
// no columns to profile, the common contract codes 400-409).
// Returns: the status name.
std::string profile_status_name(int64_t code) { return dq_status_name(code); }

// Profiles one Float64 column of n values with its validity mask (true = a value): counts of nulls,
// NaNs, infinities, zeros and signs, and over the live (present and finite) values in row order the
// distinct count (both zeros one value), the mean, the sample standard deviation (n - 1), the
// extremes, the median (mean of the middle two for an even count) and whether they strictly rise or
// fall. A negative or oversized n, or a mask or value list of another length, answers a profile
// carrying the status with every other field zero; a statistic that overflows fails the call.
// Returns: a ColumnProfile: status (0 ok; codes: see the family's status table), rows, present,
// nulls, nans, positive_infinities, negative_infinities, finite, zeros, negatives, positives,
// distinct, then each statistic with a has_ flag saying whether it is defined: null_fraction (n >=
// 1), mean, std (two live values or more), min, max, median, and order (1 strictly increasing, -1
// strictly decreasing, 0 neither; two live values or more).
ColumnProfile profile_column(const List& values, const Mask& mask, int64_t n) {
  if (n < 0) return refused(kNegativeShape);
  if (n > kMaxRows) return refused(kRowsExceedCeiling);
  if (mask.size() != static_cast<uint64_t>(n)) return refused(kMaskLength);
  if (values.size() != static_cast<uint64_t>(n)) return refused(kListLengthsDiffer);

  ColumnProfile p;
  p.rows = n;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!mask[i]) {
      ++p.nulls;
      continue;
    }
    ++p.present;
    const double x = values[i];
    if (std::isnan(x)) {
      ++p.nans;
    } else if (std::isinf(x)) {
      ++(x > 0 ? p.positive_infinities : p.negative_infinities);
    } else {
      ++p.finite;
      ++(x == 0 ? p.zeros : x < 0 ? p.negatives : p.positives);
    }
  }
  if (n >= 1) {
    p.has_null_fraction = true;
    p.null_fraction = static_cast<double>(p.nulls) / static_cast<double>(n);
  }

  const Mask live = dq_live_and_finite(values, mask);
  p.distinct = count_distinct_live(values, live);

  List s;  // the live values in row order
  s.reserve(static_cast<std::size_t>(p.finite));
  for (std::size_t i = 0; i < live.size(); ++i)
    if (live[i]) s.push_back(values[i]);
  const std::size_t m = s.size();
  if (m == 0) return p;

  double mean = 0;
  for (std::size_t i = 0; i < m; ++i) mean = mean + (s[i] - mean) / static_cast<double>(i + 1);
  p.has_mean = true;
  p.mean = mean;

  // Welford, a pass of its own.
  double wm = 0, m2 = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const double x = s[i];
    const double d = x - wm;
    wm = wm + d / static_cast<double>(i + 1);
    m2 = rt::fma(d, x - wm, m2);
  }
  if (m >= 2) {
    p.has_std = true;
    p.std = std::sqrt(m2 / static_cast<double>(m - 1));
  }

  double lo = s[0], hi = s[0];
  bool increasing = true, decreasing = true;
  for (std::size_t i = 1; i < m; ++i) {
    if (s[i] < lo) lo = s[i];
    if (s[i] > hi) hi = s[i];
    if (!(s[i] > s[i - 1])) increasing = false;
    if (!(s[i] < s[i - 1])) decreasing = false;
  }
  p.has_min = p.has_max = true;
  p.min = lo;
  p.max = hi;
  if (m >= 2) {
    p.has_order = true;
    p.order = increasing ? 1 : decreasing ? -1 : 0;
  }

  numeric::introsort(std::span<double>(s), static_cast<int64_t>(m));
  p.has_median = true;
  if (m == 1) {
    p.median = s[0];
  } else {
    p.median = numeric::quantile_lerp_gap(s, static_cast<double>(m - 1) * 0.5);
  }
  return p;
}

// Profiles one 0-based column of a flat row-major table (rows x cols cells with a cell-wise
// validity mask of the same length) as `data_quality.profile.profile_column` does. A bad shape,
// mask length or column answers a profile carrying the status.
// Returns: the column's ColumnProfile, fields as in `data_quality.profile.profile_column`.
ColumnProfile profile_column_at(const List& values, int64_t rows, int64_t cols, int64_t column, const Mask& mask) {
  if (const int64_t defect = dq_table_defect(values, rows, cols); defect != kOk) return refused(defect);
  if (mask.size() != values.size()) return refused(kMaskLength);
  if (column < 0 || column >= cols) return refused(kColumnOutOfRange);
  return profile_column(dq_column(values, rows, cols, column), dq_column_mask(mask, rows, cols, column), rows);
}

// Profiles every column of a flat row-major table (rows x cols cells, cell-wise validity mask of
// the same length). A bad shape or mask length answers the status with empty lists; no columns
// answer status 410.
// Returns: a TableProfile: status (0 ok; codes: see the family's status table), rows, cols, per
// column in order its nulls, nans, infinities, zeros, finite and distinct (live values) counts,
// all_null_columns (columns with no present cell) and constant_columns (columns with exactly one
// distinct live value), as 0-based indices.
TableProfile profile_table(const List& values, int64_t rows, int64_t cols, const Mask& mask) {
  TableProfile t;
  int64_t status = dq_table_defect(values, rows, cols);
  if (status == kOk && mask.size() != values.size()) status = kMaskLength;
  if (status != kOk) {
    t.status = status;
    return t;
  }
  if (cols == 0) {
    t.status = kNoColumnsToProfile;
    t.rows = rows;
    return t;
  }
  t.rows = rows;
  t.cols = cols;
  for (int64_t c = 0; c < cols; ++c) {
    const ColumnProfile p = profile_column_at(values, rows, cols, c, mask);
    t.nulls.push_back(p.nulls);
    t.nans.push_back(p.nans);
    t.infinities.push_back(p.positive_infinities + p.negative_infinities);
    t.zeros.push_back(p.zeros);
    t.finite.push_back(p.finite);
    t.distinct.push_back(p.distinct);
    if (p.present == 0)
      t.all_null_columns.push_back(c);
    else if (p.distinct == 1)
      t.constant_columns.push_back(c);
  }
  return t;
}

// Whether a column of n values with its validity mask has exactly one distinct live (present and
// finite) value, both zeros counting as one. A negative n, or values or mask of another length
// than n, is refused; n past 4,194,304 answers false, as does a column with no live value.
// Returns: true for a constant column.
bool profile_is_constant(const List& values, const Mask& mask, int64_t n) {
  argument_checks::require_count("n", n);
  if (n > kMaxRows) return false;
  if (values.size() != static_cast<uint64_t>(n))
    fail("values has " + std::to_string(values.size()) + " values, n = " + std::to_string(n));
  if (mask.size() != static_cast<uint64_t>(n))
    fail("mask has " + std::to_string(mask.size()) + " values, n = " + std::to_string(n));
  return count_distinct_live(values, dq_live_and_finite(values, mask)) == 1;
}

const Module& module() {
  static const Module m{"data_quality.profile",
                        {
                            fn("profile_status_name", &profile_status_name),
                            fn("profile_column", &profile_column),
                            fn("profile_column_at", &profile_column_at),
                            fn("profile_table", &profile_table),
                            fn("profile_is_constant", &profile_is_constant),
                        }};
  return m;
}

}  // namespace vorn::lib::data_quality::profile
