// Module database: a small table store over a value record the caller owns
// and sends with every call. Only table_insert_row changes a table, and
// hands it back as mutated argument "0".
//
// A column index c is in range when 0 <= c < the number of names; one out
// of range names no column and is refused with the generic failure. Queries
// read the first row_count values of a column; a Table sent by a caller
// need not hold them (names, row count and data lists are not tied together
// on the wire), and such a table is refused with the generic failure rather
// than read past its stored values; so is a negative row_count.
//
// Joins and groupings find equal keys through an ordered index and a hash
// map instead of nested scans; pairs, groups and their order are the ones
// the nested loops give (left-major pairs, groups in order of their first
// row, exact Float64 equality: -0.0 equals 0.0, NaN equals nothing).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"

namespace vorn::lib::database {

using List = std::vector<double>;

struct Table {
  std::vector<std::string> column_names;
  int64_t row_count = 0;
  std::vector<List> columns;
};
VORN_RECORD(Table, column_names, row_count, columns)

namespace {

bool in_range(const Table& t, int64_t c) { return c >= 0 && static_cast<uint64_t>(c) < t.column_names.size(); }

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Column c with at least `need` (the row_count) stored values; `side` is "" or the table's
// "left " or "right ".
const List& stored(const Table& t, int64_t c, int64_t need, const char* side = "") {
  const auto i = static_cast<uint64_t>(c);
  if (i >= t.columns.size())
    fail(std::string(side) + "columns holds " + counted(t.columns.size(), "data list", "data lists") +
         ", none for column " + std::to_string(c));
  if (t.columns[i].size() < static_cast<uint64_t>(need))
    fail(std::string(side) + "columns[" + std::to_string(c) + "] holds " +
         counted(t.columns[i].size(), "value", "values") + ", fewer than " + side +
         "row_count = " + std::to_string(need));
  return t.columns[i];
}

// One key per class of equal doubles: both zeros share one.
uint64_t key_bits(double v) { return v == 0 ? 0 : std::bit_cast<uint64_t>(v); }

bool matches(double v, int64_t code, double x) {
  switch (code) {
    case 0: return v == x;
    case 1: return v > x;
    case 2: return v < x;
    case 3: return v >= x;
    case 4: return v <= x;
    default: return false;
  }
}

// An unknown code would answer a plausible list or number for a question
// nobody asked (no rows, or a sum), so it is refused before anything runs.
void check_comparison(int64_t code) {
  if (code < 0 || code > 4)
    refuse_invalid("database.table_where: unknown comparison code " + std::to_string(code) +
                   " for code (argument 3); known: 0 (==), 1 (>), 2 (<), 3 (>=), 4 (<=)");
}

// A column index that names no column of the table is refused: there is
// nothing to read there, and an empty or zero answer would read as data.
void require_column(const Table& t, const char* name, int64_t c, const char* table = "the table") {
  if (in_range(t, c)) return;
  const std::size_t n = t.column_names.size();
  fail(std::string(name) + " = " + std::to_string(c) + " is outside " + table + " (" +
       (n == 0 ? std::string("column_names is empty") : "column_names holds " + counted(n, "name", "names")) + ")");
}

// A table record's row_count is a count: a negative one is refused.
void require_rows(const Table& t, const char* name = "row_count") {
  argument_checks::require_count(name, t.row_count);
}

void check_aggregate(const char* function, int64_t code, int position) {
  if (code < 0 || code > 4)
    refuse_invalid(std::string("database.") + function + ": unknown aggregate code " + std::to_string(code) +
                   " for code (argument " + std::to_string(position) +
                   "); known: 0 (sum), 1 (mean), 2 (minimum), 3 (maximum), 4 (count)");
}

}  // namespace

// Creates an empty table with the given column names (one empty Float64 column per name, row_count
// 0). The second argument is read but not used.
// Returns: the Table record: column_names, row_count (0) and columns (one empty list per name).
Table table_create(const std::vector<std::string>& names, [[maybe_unused]] int64_t n) {
  Table t;
  t.column_names = names;
  t.columns.resize(names.size());
  return t;
}

// Appends one row to a table in place (handed back as mutated argument 0): one value per column
// name, in column order. A row of another length, or a table with fewer data lists than names, is
// refused (the generic failure) rather than answered as a success that dropped the row.
// Returns: nothing; the updated table comes back as the mutated argument.
void table_insert_row(Table& t, const List& row) {
  const std::size_t n = t.column_names.size();
  if (row.size() != n)
    fail("table_insert_row: row holds " + counted(row.size(), "value", "values") + ", not one for each of the " +
         counted(n, "name", "names") + " of column_names");
  if (t.columns.size() < n)
    fail("table_insert_row: columns holds " + counted(t.columns.size(), "data list", "data lists") +
         ", fewer than the " + counted(n, "name", "names") + " of column_names");
  require_rows(t);
  for (std::size_t c = 0; c < n; ++c) t.columns[c].push_back(row[c]);
  t.row_count = static_cast<int64_t>(static_cast<uint64_t>(t.row_count) + 1);
}

// The stored values of one 0-based column. A column index outside the names, a name without a
// data list or a negative row_count is refused (the generic failure).
// Returns: the column's values in row order.
List table_select_column(const Table& t, int64_t c) {
  require_column(t, "column c", c);
  require_rows(t);
  return stored(t, c, 0);
}

// Rows whose value in a 0-based column satisfies a comparison with x: code 0 equal, 1 greater, 2
// less, 3 greater or equal, 4 less or equal (NaN matches nothing); any other code is refused
// (invalid_arguments) rather than matching nothing. A column outside the names, one holding fewer
// values than row_count, or a negative row_count, is refused (the generic failure); an empty table
// answers an empty list.
// Returns: the matching 0-based row indices, ascending.
std::vector<int64_t> table_where(const Table& t, int64_t c, int64_t code, double x) {
  check_comparison(code);
  require_column(t, "column c", c);
  require_rows(t);
  if (t.row_count < 1) return {};
  const List& v = stored(t, c, t.row_count);
  std::vector<int64_t> out;
  for (int64_t r = 0; r < t.row_count; ++r)
    if (matches(v[static_cast<std::size_t>(r)], code, x)) out.push_back(r);
  return out;
}

// Aggregate of the first row_count values of a 0-based column: code 0 sum, 1 mean, 2 minimum, 3
// maximum, 4 row count; any other code is refused (invalid_arguments) rather than summed. A column
// outside the names, a negative row_count and a column holding fewer values than row_count are
// refused (the generic failure). An empty table sums to 0.0 and counts 0; it has no mean, minimum or
// maximum, and those are refused.
// Returns: the aggregate value.
double table_aggregate(const Table& t, int64_t c, int64_t code) {
  check_aggregate("table_aggregate", code, 3);
  require_column(t, "column c", c);
  const int64_t n = t.row_count;
  argument_checks::require_count("row_count", n);
  if (code == 4) return static_cast<double>(n);
  if (n == 0) {
    if (code == 0) return 0.0;
    fail(std::string("the table has no rows: no ") + (code == 1 ? "mean" : code == 2 ? "minimum" : "maximum"));
  }
  if (code == 2 || code == 3) {
    const List& v = stored(t, c, n);
    double best = v[0];
    for (int64_t r = 1; r < n; ++r) {
      const double x = v[static_cast<std::size_t>(r)];
      if (code == 2 ? x < best : x > best) best = x;
    }
    return best;
  }
  const List& v = stored(t, c, n);
  double sum = 0.0;
  for (int64_t r = 0; r < n; ++r) sum += v[static_cast<std::size_t>(r)];
  return code == 1 ? sum / static_cast<double>(n) : sum;
}

// Stable sort order of the rows by one 0-based column, ascending or descending; equal values keep
// their row order in both directions. A column outside the names or a negative row_count is refused
// (the generic failure); an empty table answers an empty list.
// Returns: the 0-based row indices in sorted order.
std::vector<int64_t> table_sort_by(const Table& t, int64_t c, bool ascending) {
  require_column(t, "column c", c);
  require_rows(t);
  if (t.row_count <= 0) return {};
  const List& v = stored(t, c, t.row_count);
  std::vector<int64_t> idx(static_cast<std::size_t>(t.row_count));
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int64_t>(i);
  // Stable: equal values keep index order in both directions.
  if (ascending)
    std::stable_sort(idx.begin(), idx.end(), [&](int64_t a, int64_t b) { return v[a] < v[b]; });
  else
    std::stable_sort(idx.begin(), idx.end(), [&](int64_t a, int64_t b) { return v[a] > v[b]; });
  return idx;
}

// Inner equi-join of two tables on a 0-based column of each (exact Float64 equality: -0.0 equals
// 0.0, NaN matches nothing). Pairs come as nested loops give them: left rows in order, and for each
// its matching right rows ascending. A column outside its table's names is refused (the generic
// failure), as are a negative row_count of either table and a result too large for a reply; an
// empty left table answers an empty list.
// Returns: one [left row, right row] pair per match, 0-based, left-major.
std::vector<std::vector<int64_t>> table_join_inner(const Table& left, int64_t lc, const Table& right, int64_t rc) {
  require_column(left, "column lc", lc, "the left table");
  require_column(right, "column rc", rc, "the right table");
  require_rows(left, "left row_count");
  require_rows(right, "right row_count");
  if (left.row_count <= 0) return {};
  const List& lv = stored(left, lc, left.row_count, "left ");
  const int64_t nr = std::max<int64_t>(right.row_count, 0);
  const List& rv = stored(right, rc, nr, "right ");
  // Right rows ordered by key, equal keys in ascending row order.
  std::vector<int64_t> order;
  order.reserve(static_cast<std::size_t>(nr));
  for (int64_t j = 0; j < nr; ++j)
    if (rv[static_cast<std::size_t>(j)] == rv[static_cast<std::size_t>(j)]) order.push_back(j);
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) { return rv[a] < rv[b]; });
  auto equal_rows = [&](double x) {
    auto lo = std::lower_bound(order.begin(), order.end(), x, [&](int64_t j, double k) { return rv[j] < k; });
    auto hi = std::upper_bound(lo, order.end(), x, [&](double k, int64_t j) { return k < rv[j]; });
    return std::pair{lo, hi};
  };
  uint64_t pairs = 0;
  for (int64_t i = 0; i < left.row_count; ++i) {
    auto [lo, hi] = equal_rows(lv[static_cast<std::size_t>(i)]);
    pairs += static_cast<uint64_t>(hi - lo);
  }
  guard::check_result(pairs, 6);  // "[i,j]," at least
  guard::check_allocation(pairs, sizeof(std::vector<int64_t>) + 2 * sizeof(int64_t));
  std::vector<std::vector<int64_t>> out;
  out.reserve(static_cast<std::size_t>(pairs));
  for (int64_t i = 0; i < left.row_count; ++i) {
    auto [lo, hi] = equal_rows(lv[static_cast<std::size_t>(i)]);
    for (auto it = lo; it != hi; ++it) out.push_back({i, *it});
  }
  return out;
}

// Groups rows by the value of a key column and aggregates a value column per group: code 0 sum, 1
// mean, 2 minimum, 3 maximum, 4 row count; any other code is refused (invalid_arguments) rather
// than summed. Keys are equal by Float64 equality (both zeros one key; each NaN key row is a group
// of its own). A key or value column outside the names, or a negative row_count, is refused (the
// generic failure); an empty
// table answers an empty list.
// Returns: one [key, aggregate] row per group, groups in order of their first row.
std::vector<List> table_group_aggregate(const Table& t, int64_t kc, int64_t vc, int64_t code) {
  check_aggregate("table_group_aggregate", code, 4);
  require_column(t, "key column kc", kc);
  require_column(t, "value column vc", vc);
  require_rows(t);
  if (t.row_count <= 0) return {};
  const List& keys = stored(t, kc, t.row_count);
  const List& vals = stored(t, vc, t.row_count);
  struct Group {
    double key, sum, min, max;
    int64_t rows;
  };
  std::vector<Group> groups;
  std::unordered_map<uint64_t, std::size_t> seen;
  for (int64_t r = 0; r < t.row_count; ++r) {
    const double k = keys[static_cast<std::size_t>(r)], x = vals[static_cast<std::size_t>(r)];
    std::size_t g = groups.size();
    if (k == k) {
      auto [it, fresh] = seen.try_emplace(key_bits(k), g);
      if (!fresh) g = it->second;
    }
    if (g == groups.size()) {
      groups.push_back({k, 0.0 + x, x, x, 1});
      continue;
    }
    Group& G = groups[g];
    G.sum += x;
    if (x < G.min) G.min = x;
    if (x > G.max) G.max = x;
    ++G.rows;
  }
  std::vector<List> out;
  out.reserve(groups.size());
  for (const Group& G : groups) {
    double a;
    switch (code) {
      case 1: a = G.sum / static_cast<double>(G.rows); break;
      case 2: a = G.min; break;
      case 3: a = G.max; break;
      case 4: a = static_cast<double>(G.rows); break;
      default: a = G.sum;
    }
    out.push_back({G.key, a});
  }
  return out;
}

// The table's row count as stored in its record; a negative one is refused.
// Returns: row_count.
int64_t table_row_count(const Table& t) {
  require_rows(t);
  return t.row_count;
}

const Module& module() {
  static const Module m{"database",
                        {
                            fn("table_create", &table_create),
                            fn("table_insert_row", &table_insert_row),
                            fn("table_select_column", &table_select_column),
                            fn("table_where", &table_where),
                            fn("table_aggregate", &table_aggregate),
                            fn("table_sort_by", &table_sort_by),
                            fn("table_join_inner", &table_join_inner),
                            fn("table_group_aggregate", &table_group_aggregate),
                            fn("table_row_count", &table_row_count),
                        }};
  return m;
}

}  // namespace vorn::lib::database
