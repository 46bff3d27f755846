// Module data_quality.duplicates: rows of a flat table that share their values
// in a chosen list of key columns. Keys are grouped through the multi-column
// hash index (0.0 and -0.0 one key, every NaN one key), optionally after
// snapping each finite key value to a decimal grid. Groups are numbered in
// order of first occurrence; refusals are statuses inside the report.
#include <cstdint>
#include <string>
#include <vector>

#include "columnar/hash_index.h"
#include "core/bind.h"
#include "library/data_quality/contract.h"

namespace vorn::lib::data_quality::duplicates {

using namespace contract;

struct DuplicateReport {
  int64_t status = 0;
  int64_t rows = 0;
  int64_t key_columns = 0;
  int64_t decimals = 0;
  int64_t keyed_rows = 0;
  int64_t null_key_rows = 0;
  int64_t non_finite_key_rows = 0;
  int64_t distinct_keys = 0;
  int64_t duplicate_rows = 0;
  int64_t duplicate_groups = 0;
  int64_t largest_group = 0;
  int64_t first_duplicate_row = -1;
  std::vector<int64_t> row_group;
  int64_t groups_reported = 0;
  bool truncated = false;
  std::vector<int64_t> group_first_row;
  std::vector<int64_t> group_size;
};
VORN_RECORD(DuplicateReport, status, rows, key_columns, decimals, keyed_rows, null_key_rows, non_finite_key_rows,
            distinct_keys, duplicate_rows, duplicate_groups, largest_group, first_duplicate_row, row_group,
            groups_reported, truncated, group_first_row, group_size)

namespace {

constexpr int64_t kMaxKeys = 64;
constexpr int64_t kMaxListed = 4096;

// A report with nothing counted.
DuplicateReport refused(int64_t status, int64_t rows, int64_t key_columns, int64_t decimals) {
  DuplicateReport r;
  r.status = status;
  r.rows = rows;
  r.key_columns = key_columns;
  r.decimals = decimals;
  return r;
}

int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Name of a duplicates status code, as `data_quality.contract.dq_status_name` gives it (0 "ok",
// 440-442 the key-list codes, the common contract codes 400-410).
// Returns: the status name.
std::string duplicate_status_name(int64_t code) { return dq_status_name(code); }

// Check of a list of 0-based key column indices against a column count, tests in this order: an
// empty list (440), more than 64 keys (441), an index outside [0, n_cols) (406), a column listed
// twice (442).
// Returns: the status Int: 0 (ok) for a usable key list, else the first failing code; codes: see
// the family's status table.
int64_t duplicate_key_defect(const std::vector<int64_t>& keys, int64_t n_cols) {
  if (keys.empty()) return kNoKeyColumns;
  if (static_cast<int64_t>(keys.size()) > kMaxKeys) return kTooManyKeyColumns;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] < 0 || keys[i] >= n_cols) return kColumnOutOfRange;
    for (std::size_t j = i + 1; j < keys.size(); ++j)
      if (keys[j] == keys[i]) return kKeyColumnTwice;
  }
  return kOk;
}

// Finds rows of a flat row-major table (n_rows x n_cols cells, with a cell-wise validity mask of
// the same length, true = a value) that share their values in the key columns. Key values are
// compared after normalisation (0.0 and -0.0 one key, every NaN one key) and, when decimals is 0 to
// 15, after rounding each finite key value to that many decimal places (-1: no grid). A row with a
// null key cell is not keyed. Groups are numbered 0, 1, ... by first occurrence; up to group_limit
// (clamped to 0..4,096) duplicate groups are listed. A bad shape, mask length, key list or grid, or
// a key value that cannot be placed on the grid, answers a report carrying the status and nothing
// counted.
// Returns: a DuplicateReport: status (0 ok; codes: see the family's status table), rows,
// key_columns, decimals, keyed_rows, null_key_rows, non_finite_key_rows, distinct_keys,
// duplicate_rows (keyed rows after the first of their group), duplicate_groups (groups of two or
// more), largest_group, first_duplicate_row (-1 for none), row_group (each row's group, -1 when not
// keyed), groups_reported, truncated (more duplicate groups than listed), and group_first_row and
// group_size of the listed groups in group order.
DuplicateReport duplicate_scan_flat(const std::vector<double>& cells, int64_t n_rows, int64_t n_cols,
                                    const std::vector<bool>& mask, const std::vector<int64_t>& keys, int64_t decimals,
                                    int64_t group_limit) {
  const int64_t limit = clamp(group_limit, 0, kMaxListed);
  const int64_t n_keys = static_cast<int64_t>(keys.size());
  if (int64_t s = dq_table_defect(cells, n_rows, n_cols); s != kOk) return refused(s, 0, n_keys, decimals);
  if (mask.size() != cells.size()) return refused(kMaskLength, 0, n_keys, decimals);
  if (int64_t s = duplicate_key_defect(keys, n_cols); s != kOk) return refused(s, n_rows, n_keys, decimals);
  if (decimals < -1 || decimals > kMaxDecimals) return refused(kDecimalGridOutOfRange, n_rows, n_keys, decimals);

  DuplicateReport rep = refused(kOk, n_rows, n_keys, decimals);
  rep.row_group.assign(static_cast<std::size_t>(n_rows), -1);
  std::vector<int64_t> first_row, size;
  columnar::MultiKeyIndex index = columnar::hash_index_new(n_keys, 64);
  std::vector<double> key(static_cast<std::size_t>(n_keys));
  for (int64_t r = 0; r < n_rows; ++r) {
    bool complete = true, non_finite = false;
    for (int64_t i = 0; i < n_keys; ++i) {
      std::size_t cell = static_cast<std::size_t>(r * n_cols + keys[static_cast<std::size_t>(i)]);
      if (!mask[cell]) {
        complete = false;
        break;
      }
      double v = cells[cell];
      if (!dq_is_finite(v)) {
        non_finite = true;
      } else if (decimals >= 0) {
        if (!dq_quantize_exact(v, decimals)) return refused(kOffGrid, n_rows, n_keys, decimals);
        v = dq_quantize(v, decimals);
      }
      key[static_cast<std::size_t>(i)] = v;
    }
    if (!complete) {
      ++rep.null_key_rows;
      continue;
    }
    if (non_finite) ++rep.non_finite_key_rows;
    uint64_t h = columnar::row_key_hash(key.data(), n_keys, n_keys);
    int64_t g = columnar::multikey_insert_or_find(index, key.data(), n_keys, h, rep.distinct_keys);
    if (g == rep.distinct_keys) {
      first_row.push_back(r);
      size.push_back(1);
      ++rep.distinct_keys;
    } else {
      ++size[static_cast<std::size_t>(g)];
      ++rep.duplicate_rows;
      if (rep.first_duplicate_row < 0) rep.first_duplicate_row = r;
    }
    rep.row_group[static_cast<std::size_t>(r)] = g;
    ++rep.keyed_rows;
  }
  for (std::size_t g = 0; g < size.size(); ++g) {
    if (size[g] > rep.largest_group) rep.largest_group = size[g];
    if (size[g] < 2) continue;
    ++rep.duplicate_groups;
    if (rep.groups_reported < limit) {
      rep.group_first_row.push_back(first_row[g]);
      rep.group_size.push_back(size[g]);
      ++rep.groups_reported;
    } else {
      rep.truncated = true;
    }
  }
  return rep;
}

// The 0-based rows of one group from a row_group list (as
// `data_quality.duplicates.duplicate_scan_flat` gives), in row order, at most `limit` (capped at
// 4,096). A negative group, an empty list or a limit below 1 answers an empty list.
// Returns: the row indices of the group, ascending.
std::vector<int64_t> duplicate_rows_of_group(const std::vector<int64_t>& row_group, int64_t group, int64_t limit) {
  std::vector<int64_t> out;
  if (group < 0 || row_group.empty() || limit < 1) return out;
  const std::size_t cap = static_cast<std::size_t>(limit < kMaxListed ? limit : kMaxListed);
  for (std::size_t r = 0; r < row_group.size() && out.size() < cap; ++r)
    if (row_group[r] == group) out.push_back(static_cast<int64_t>(r));
  return out;
}

const Module& module() {
  static const Module m{"data_quality.duplicates",
                        {
                            fn("duplicate_status_name", &duplicate_status_name),
                            fn("duplicate_key_defect", &duplicate_key_defect),
                            fn("duplicate_scan_flat", &duplicate_scan_flat),
                            fn("duplicate_rows_of_group", &duplicate_rows_of_group),
                        }};
  return m;
}

}  // namespace vorn::lib::data_quality::duplicates
