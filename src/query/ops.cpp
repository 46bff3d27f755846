// apply_op and the eleven plan operations.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "columnar/cardinality.h"
#include "columnar/growth.h"
#include "columnar/query_limits.h"
#include "core/codec.h"
#include "core/huge_pages.h"
#include "core/json_text.h"
#include "core/members.h"
#include "core/parallel.h"
#include "core/reply.h"
#include "core/utf8.h"
#include "groupby/groupby.h"
#include "query/join.h"
#include "query/kernels.h"
#include "query/plan.h"
#include "query/window.h"

namespace vorn::query {

using reply::quoted_text;

using columnar::bytes_of;
using columnar::check_intermediate;
using columnar::column_bytes;

namespace {

[[noreturn]] void raise(const std::string& m) { throw std::runtime_error(m); }
std::string S(int64_t v) { return std::to_string(v); }
constexpr int64_t kCap62 = int64_t{1} << 62;

int64_t resolve_column(const Batch& b, const std::string& name, const std::string& label) {
  int64_t i = batch_column_index(b, name);
  if (i < 0)
    raise("op references " + label + " column '" + quoted_text(name) + "', which the batch does not have" +
          columnar::known_columns_note(b, name));
  return i;
}

std::vector<int64_t> resolve_column_list(const Batch& b, std::string_view array, const std::string& label) {
  std::vector<int64_t> out;
  for (std::string_view el : plan_split_array(array)) out.push_back(resolve_column(b, plan_unquote(el), label));
  return out;
}

// The column the op's member key names: absent or null, the member is
// required (a column may be named "", so only a string names one).
int64_t resolve_column_member(const Batch& b, std::string_view op, std::string_view key, const std::string& what,
                              const std::string& label) {
  if (!plan_has_member(op, key)) raise(what + " requires '" + std::string(key) + "' (a column name)");
  return resolve_column(b, plan_string_member(op, key), label);
}

std::vector<std::string> name_list(std::string_view array) {
  std::vector<std::string> out;
  for (std::string_view el : plan_split_array(array)) out.push_back(plan_unquote(el));
  return out;
}

int64_t name_index(const std::vector<std::string>& names, const std::string& name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int64_t>(i);
  return -1;
}

// How the refusal of a table the plan does not supply goes on.
std::string known_tables_note(const std::vector<std::string>& names, const std::string& name) {
  if (names.empty()) return "; the request declares no 'tables'";
  std::vector<std::string> quoted;
  for (const std::string& n : names) quoted.push_back(quoted_text(n));
  return json::known_names_note(quoted_text(name), std::vector<std::string_view>(quoted.begin(), quoted.end()), "tables");
}

int64_t sat_mul(int64_t a, int64_t b) {
  if (a <= 0 || b <= 0) return 0;
  __int128 p = static_cast<__int128>(a) * b;
  return p > kCap62 ? kCap62 : static_cast<int64_t>(p);
}
int64_t sat_add(int64_t a, int64_t b) { return a > kCap62 - b ? kCap62 : a + b; }

// ---- filter, project, select, sort, top_k, distinct, limit ----

// The rows where `column OP literal` (or `literal OP column`) holds, OP a
// comparison, the column valid: what the predicate's nodes keep. Nothing
// where the predicate is of another shape.
template <int64_t Op>
void keep_compared(const Column& c, double x, bool column_left, std::vector<int64_t>& keep) {
  const double* d = column_data(c);
  const auto holds = [&](int64_t r) {
    return numeric::apply_lenient(Op, column_left ? d[r] : x, column_left ? x : d[r], 0.0) != 0.0;
  };
  // Eight rows a flag byte: a byte of valid rows is compared whole, others bit by bit.
  const int64_t n = std::max<int64_t>(c.length, 0);
  const int64_t bytes = std::min<int64_t>((n + 7) / 8, static_cast<int64_t>(c.validity.size()));
  for (int64_t byte = 0; byte < bytes; ++byte) {
    const uint8_t flags = c.validity[static_cast<std::size_t>(byte)];
    const int64_t r0 = 8 * byte;
    if (flags == 0xFF && r0 + 8 <= n) {
      for (int64_t r = r0; r < r0 + 8; ++r)
        if (holds(r)) keep.push_back(r);
      continue;
    }
    for (unsigned m = flags; m != 0; m &= m - 1) {
      const int64_t r = r0 + std::countr_zero(m);
      if (r < n && holds(r)) keep.push_back(r);
    }
  }
}

// A comparison of a column with a literal.
struct CompareTerm {
  const Column* column;
  double literal;
  int64_t op;
  bool column_left;
};

// The comparisons of a column with a literal that node i is, or is the
// `and` of (at most kMostTerms); false where it is of another shape.
constexpr std::size_t kMostTerms = 8;
bool compare_terms(const std::vector<ExprNode>& nodes, int64_t i, const Batch& b, std::vector<CompareTerm>& terms,
                   std::size_t depth = 0) {
  const auto n = static_cast<int64_t>(nodes.size());
  if (i < 0 || i >= n || depth > kMostTerms) return false;
  const ExprNode& e = nodes[i];
  if (e.op == op_and)
    return e.left < i && e.right < i && compare_terms(nodes, e.left, b, terms, depth + 1) &&
           compare_terms(nodes, e.right, b, terms, depth + 1);
  if (e.op < op_lt || e.op > op_ne || e.left < 0 || e.right < 0 || e.left >= n || e.right >= n) return false;
  const ExprNode& l = nodes[e.left];
  const ExprNode& r = nodes[e.right];
  const bool column_left = l.op == op_col_ref && r.op == op_literal;
  if (!column_left && !(l.op == op_literal && r.op == op_col_ref)) return false;
  const int64_t k = (column_left ? l : r).column;
  if (k < 0 || k >= static_cast<int64_t>(b.columns.size())) return false;
  const Column& c = b.columns[static_cast<std::size_t>(k)];
  if (c.length != b.n_rows || terms.size() >= kMostTerms) return false;
  terms.push_back({&c, (column_left ? r : l).value, e.op, column_left});
  return true;
}

// The rows where `column OP literal` (or `literal OP column`) holds, OP a
// comparison, the column valid, or where each of an `and` of such holds:
// what the predicate's nodes keep (an `and` is true where both sides are
// valid and true). Nothing where the predicate is of another shape.
std::optional<std::vector<int64_t>> compared_rows(const std::vector<ExprNode>& nodes, int64_t root, const Batch& b) {
  std::vector<CompareTerm> terms;
  if (!compare_terms(nodes, root, b, terms)) return std::nullopt;
  guard::charge(terms.size(), static_cast<uint64_t>(std::max<int64_t>(b.n_rows, 0)), columnar::kExprRowWork);
  check_intermediate(bytes_of(b.n_rows, sizeof(int64_t)));
  std::vector<int64_t> keep;
  if (terms.size() == 1) {
    const Column& c = *terms[0].column;
    const double x = terms[0].literal;
    const bool column_left = terms[0].column_left;
    switch (terms[0].op) {
      case op_lt: keep_compared<op_lt>(c, x, column_left, keep); break;
      case op_le: keep_compared<op_le>(c, x, column_left, keep); break;
      case op_gt: keep_compared<op_gt>(c, x, column_left, keep); break;
      case op_ge: keep_compared<op_ge>(c, x, column_left, keep); break;
      case op_eq: keep_compared<op_eq>(c, x, column_left, keep); break;
      default: keep_compared<op_ne>(c, x, column_left, keep); break;
    }
    return keep;
  }
  for (int64_t r = 0; r < b.n_rows; ++r) {
    bool holds = true;
    for (const CompareTerm& t : terms) {
      if (!row_valid(*t.column, r)) {
        holds = false;
        break;
      }
      const double v = column_raw_value(*t.column, r);
      if (numeric::apply_lenient(t.op, t.column_left ? v : t.literal, t.column_left ? t.literal : v, 0.0) == 0.0) {
        holds = false;
        break;
      }
    }
    if (holds) keep.push_back(r);
  }
  return keep;
}

Batch op_filter(const Batch& b, std::string_view op, bool strict) {
  std::string_view pred = plan_member_text(op, "predicate", '{');
  if (pred.empty()) raise("filter requires a 'predicate' object");
  std::vector<ExprNode> nodes = parse_expression_nodes(pred, b.names);
  int64_t root = json::int_member(pred, "root", static_cast<int64_t>(nodes.size()) - 1);
  std::string problem = validate_for_columnar(static_cast<int64_t>(b.columns.size()), nodes, root);
  if (!problem.empty()) raise("filter predicate: " + problem);
  columnar::Texts root_texts;
  problem = resolve_text_nodes(nodes, root, b, root_texts);
  if (!problem.empty()) raise("filter predicate: " + problem);
  if (root_texts) raise("filter predicate: its root (node " + S(root) + ") is a text column; compare it with a text literal");
  // A column compared with a literal: the rows kept in one pass, as the
  // nodes would keep them.
  if (std::optional<std::vector<int64_t>> kept = compared_rows(nodes, root, b)) return batch_take(b, *kept);
  // Every node runs over every row.
  guard::charge(nodes.size(), static_cast<uint64_t>(std::max<int64_t>(b.n_rows, 0)), columnar::kExprRowWork);
  Column mask = eval_expression(nodes, root, b, strict);
  std::vector<int64_t> keep;
  check_intermediate(bytes_of(mask.length, sizeof(int64_t)));
  guard::charge(static_cast<uint64_t>(std::max<int64_t>(mask.length, 0)), 2 * guard::kOp);
  for (int64_t r = 0; r < mask.length; ++r)
    if (row_valid(mask, r) && column_raw_value(mask, r) != 0.0) keep.push_back(r);
  return batch_take(b, keep);
}

Batch op_project(const Batch& b, std::string_view op, bool strict) {
  std::string_view expr = plan_member_text(op, "expressions", '{');
  if (expr.empty()) return select_columns(b, resolve_column_list(b, plan_member_text(op, "columns", '['), "projected"));
  std::vector<ExprNode> nodes = parse_expression_nodes(expr, b.names);
  std::vector<int64_t> roots;
  for (std::string_view el : plan_split_array(plan_member_text(expr, "roots", '[')))
    roots.push_back(codec::decode_int_arg(el));
  if (roots.empty()) roots.push_back(static_cast<int64_t>(nodes.size()) - 1);
  std::vector<columnar::Texts> texts(roots.size());
  for (std::size_t i = 0; i < roots.size(); ++i) {
    std::string p = validate_for_columnar(static_cast<int64_t>(b.columns.size()), nodes, roots[i]);
    if (p.empty()) p = resolve_text_nodes(nodes, roots[i], b, texts[i]);
    if (!p.empty()) raise("project expression " + S(static_cast<int64_t>(i)) + ": " + p);
  }
  Batch out = project_columns(b, nodes, roots, name_list(plan_member_text(op, "names", '[')), strict);
  // A text column projected as it is keeps its texts.
  for (std::size_t i = 0; i < roots.size() && i < out.columns.size(); ++i)
    if (texts[i]) out.columns[i].texts = texts[i], out.types[i] = 4;
  return out;
}

// A sorted batch: the sort's arrays, then its order beside the columns
// gathered by it, after the sort's other arrays were freed.
uint64_t sorted_batch_bytes(const Batch& b) {
  return std::max(sort_bytes(b.n_rows),
                  guard::saturating_sum(bytes_of(b.n_rows, sizeof(int64_t)),
                                        columnar::gathered_bytes(b.n_rows, static_cast<int64_t>(b.columns.size()))));
}

// With keep below the rows, only the first keep rows of the sorted batch are
// built; the outcome still reports the whole batch's rows and null cells.
Batch op_sort(const Batch& b, std::string_view op, int64_t keep, OpOutcome& outcome) {
  bool nulls_last = json::get_bool(op, "nulls_last", true);
  std::string_view by = plan_member_text(op, "by", '[');
  std::vector<int64_t> keys;
  std::vector<uint8_t> desc;
  if (!by.empty()) {
    keys = resolve_column_list(b, by, "sort");
    if (plan_has_member(op, "desc")) {
      // A single boolean is every key's direction; an array holds one flag a key.
      const std::string_view flags = plan_member_text(op, "desc", '[');
      if (flags.empty()) desc.assign(keys.size(), json::get_bool(op, "desc", false) ? 1 : 0);
      for (std::string_view el : plan_split_array(flags)) desc.push_back(el == "true");
      if (desc.size() > keys.size())
        raise("sort 'desc' holds " + S(static_cast<int64_t>(desc.size())) + " flags for " +
              S(static_cast<int64_t>(keys.size())) + " keys");
    }
    if (keep < 0 || keep >= b.n_rows) {
      check_intermediate(sorted_batch_bytes(b));
      return batch_take(b, sort_permutation_multi(b, keys, desc, nulls_last));
    }
  } else {
    keys.push_back(resolve_column_member(b, op, "by", "sort", "sort"));
    const std::string_view flags = plan_member_text(op, "desc", '[');
    if (flags.empty()) {
      desc.push_back(json::get_bool(op, "desc", false) ? 1 : 0);
    } else {
      for (std::string_view el : plan_split_array(flags)) desc.push_back(el == "true");
      if (desc.size() > 1) raise("sort 'desc' holds " + S(static_cast<int64_t>(desc.size())) + " flags for 1 key");
      if (desc.empty()) desc.push_back(0);
    }
    if (keep < 0 || keep >= b.n_rows) {
      check_intermediate(sorted_batch_bytes(b));
      return batch_take(b, sort_permutation(b, keys[0], desc[0] != 0, nulls_last));
    }
  }
  std::vector<int64_t> rows = sort_permutation_prefix(b, keys, desc, nulls_last, keep);
  outcome.whole_rows = b.n_rows;
  outcome.whole_nulls = 0;
  for (const Column& c : b.columns)
    outcome.whole_nulls += b.n_rows - columnar::count_valid(c.validity, std::min(c.length, b.n_rows));
  return batch_take(b, rows);
}

// The distinct rows by `keys`: their count is the key cells' sketch, and
// the index and lists are sized for it before they fill; then, the index
// gone, the rows kept beside their gathered columns.
Batch op_distinct(const Batch& b, const std::vector<int64_t>& keys) {
  // Text keys of no more tuples than rows: a flag a tuple, and no sketch.
  if (const int64_t tuples = coded_tuples(b, keys, b.n_rows); tuples > 0) {
    // The flags and the list of rows kept, reserved for the most tuples;
    // then, the flags gone, the rows kept (as many as they are) beside
    // their gathered columns.
    const int64_t most = std::min(tuples, b.n_rows);
    check_intermediate(guard::saturating_sum(bytes_of(tuples, 1), bytes_of(most, sizeof(int64_t))));
    std::vector<int64_t> rows = coded_distinct_rows(b, keys, tuples);
    const auto kept = static_cast<int64_t>(rows.size());
    check_intermediate(guard::saturating_sum(
        columnar::touched_bytes(bytes_of(most, sizeof(int64_t)), bytes_of(kept, sizeof(int64_t))),
        columnar::gathered_bytes(kept, static_cast<int64_t>(b.columns.size()))));
    return batch_take(b, rows);
  }
  int64_t expected = 0;
  if (b.n_rows > 0 && !keys.empty()) {
    std::vector<const Column*> cols;
    for (int64_t k : keys) cols.push_back(&b.columns[static_cast<std::size_t>(k)]);
    const int64_t d = columnar::estimate_distinct(cols, b.n_rows);
    expected = columnar::distinct_ceiling(d, b.n_rows);
    check_intermediate(std::max({columnar::estimate_distinct_bytes(b.n_rows),
                                 distinct_index_bytes(expected, static_cast<int64_t>(keys.size())),
                                 guard::saturating_sum(bytes_of(expected, sizeof(int64_t)),
                                                       columnar::gathered_bytes(d, static_cast<int64_t>(b.columns.size())))}));
  }
  return batch_take(b, distinct_rows(b, keys, expected));
}

Batch op_top_k(const Batch& b, std::string_view op) {
  int64_t key = resolve_column_member(b, op, "by", "top_k", "top_k");
  int64_t k = json::int_member(op, "k", 0);
  return batch_take(b, top_k_rows(b, key, k, json::get_bool(op, "desc", true), json::get_bool(op, "nulls_last", true)));
}

// ---- aggregate ----

Batch op_aggregate(const Batch& b, std::string_view op) {
  static const char* canonical[] = {"sum", "avg", "min", "max", "count", "var", "std", "median"};
  std::vector<int64_t> values, codes;
  std::vector<std::string> out_names;
  auto pair = [&](std::string_view obj, const std::string& where, const std::string& label) {
    if (!plan_has_member(obj, "agg")) raise(where + " requires 'agg'");
    std::string agg = plan_string_member(obj, "agg");
    int64_t code = aggregation_code(agg);
    if (code < 0) raise("unknown aggregation '" + quoted_text(agg) + "'" + aggregation_note(agg));
    values.push_back(resolve_column_member(b, obj, "value", where, label));
    const std::string value = plan_string_member(obj, "value");
    // A text column's codes order as its texts: its least and most text,
    // and its count.
    if (columnar::is_text(b.columns[static_cast<std::size_t>(values.back())]) && code != 2 && code != 3 && code != 4)
      raise("aggregate '" + std::string(canonical[code]) + "' of text column '" + quoted_text(value) +
            "': a text column takes count, min and max");
    codes.push_back(code);
    out_names.push_back(std::string(canonical[code]) + "_" + value);
  };
  std::string_view aggs = plan_member_text(op, "aggs", '[');
  bool one_pair = plan_has_member(op, "value") || plan_has_member(op, "agg");
  if (!aggs.empty() && one_pair) raise("aggregate accepts 'value'/'agg' (one pair) OR 'aggs' (a list of pairs), not both");
  if (!aggs.empty()) {
    std::vector<std::string_view> items = plan_split_array(aggs);
    if (items.empty()) raise("aggregate 'aggs' must be a non-empty array");
    if (items.size() > 32)
      raise("aggregate 'aggs' has " + S(static_cast<int64_t>(items.size())) + " pairs; at most 32 are fused into one pass");
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string at = "aggs[" + S(static_cast<int64_t>(i)) + "]";
      pair(items[i], "aggregate " + at, "aggregate value at " + at);
    }
  } else {
    pair(op, "aggregate", "aggregate value");
  }
  std::vector<int64_t> keys;
  std::string_view by = plan_member_text(op, "by", '[');
  if (!by.empty()) {
    keys = resolve_column_list(b, by, "group");
  } else {
    std::string name = plan_string_member(op, "by");
    if (name.empty()) raise("aggregate requires 'by' (a column name or an array)");
    keys.push_back(resolve_column(b, name, "group"));
  }
  int64_t cores = parallel::physical_cores();
  int64_t workers = b.n_rows < 65536 || cores <= 0 ? 1 : std::min<int64_t>(cores, b.n_rows);
  // The key columns and one a pair follow the group state.
  groupby::SharedGroups shared = groupby::group_by_shared(b, keys, values, codes, workers,
                                                          static_cast<int64_t>(keys.size() + values.size()));
  const groupby::GroupResult& g = shared.result;
  const int64_t K = static_cast<int64_t>(keys.size()), P = static_cast<int64_t>(values.size());
  // Aggregates reading the same cells share a slot of the result.
  const int64_t S = std::max<int64_t>(g.n_aggs, 1);
  // No key: one row of whole-table results.
  const int64_t G = K > 0 ? static_cast<int64_t>(g.keys.size()) / K : static_cast<int64_t>(g.values.size()) / S;
  check_intermediate(bytes_of(K + P, column_bytes(G)));
  Batch out;
  // Key columns, then one column per aggregate: each built by its own task
  // for large results (their pages are then faulted in side by side).
  out.columns.resize(static_cast<std::size_t>(K + P));
  auto build = [&](int64_t c) {
    const auto n = static_cast<std::size_t>(G);
    guard::charge(n, columnar::kCellCopyWork);
    std::vector<double> v;
    huge_pages::assign_zeros(v, n);
    Column col;
    col.length = G;
    col.validity.assign((n + 7) / 8, 0);
    uint8_t* bits = col.validity.data();
    if (c < K) {
      for (std::size_t i = 0; i < n; ++i) {
        v[i] = g.keys[i * static_cast<std::size_t>(K) + static_cast<std::size_t>(c)];
        bits[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
      }
    } else {
      const auto j = static_cast<std::size_t>(shared.slot_of[static_cast<std::size_t>(c - K)]);
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t cell = i * static_cast<std::size_t>(S) + j;
        if (cell < g.values.size() && g.valid[cell]) {
          v[i] = g.values[cell];
          bits[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
        }
      }
    }
    col.buffer = std::make_shared<const std::vector<double>>(std::move(v));
    // A text key's codes, and a text column's least or most, keep its texts.
    if (c < K) {
      col.texts = b.columns[static_cast<std::size_t>(keys[static_cast<std::size_t>(c)])].texts;
    } else if (const std::size_t p = static_cast<std::size_t>(c - K); codes[p] == 2 || codes[p] == 3) {
      col.texts = b.columns[static_cast<std::size_t>(values[p])].texts;
    }
    out.columns[static_cast<std::size_t>(c)] = std::move(col);
  };
  if (G >= 65536 && K + P > 1)
    parallel::parallel_for(K + P, build);
  else
    for (int64_t c = 0; c < K + P; ++c) build(c);
  for (int64_t k = 0; k < K; ++k) out.names.push_back(b.names[keys[k]]);
  for (int64_t j = 0; j < P; ++j) out.names.push_back(out_names[j]);
  out.types.assign(out.columns.size(), 0);
  for (std::size_t c = 0; c < out.columns.size(); ++c)
    if (columnar::is_text(out.columns[c])) out.types[c] = 4;
  out.n_rows = G;
  return out;
}

// ---- union ----

// The texts of several text columns (null for a column of numbers, which
// must then hold none) merged in byte order, and each column's codes in
// them. Columns of one dictionary share its map; where the merged
// dictionary is a column's own, its codes stay as they are.
struct MergedTexts {
  columnar::Texts texts;
  std::vector<std::vector<double>> code_of;  // per dictionary, its codes' new codes
  std::vector<int64_t> map_of;               // per column, its map in code_of; -1 where its codes stay
  // The dictionary whose codes move past the new texts placed at or before
  // them (shift_at, ascending), searched for each code; -1 if none.
  int64_t shifted = -1;
  std::vector<int64_t> shift_at;
};

// At most this many new texts are searched for each row's code rather
// than kept as a map of every code (a search of them stays in cache).
constexpr int64_t kSearchedShifts = 1024;
// A merged dictionary shares the largest one's base where it adds at most
// this many texts to it, and at most one for each kAddedShare of the base's:
// a code's text is then a search of the added ones' codes away.
constexpr int64_t kAddedTexts = 1024;
constexpr int64_t kAddedShare = 16;

// The heap bytes of an added text (a layered dictionary's) past the
// short-string buffer.
uint64_t long_text_bytes(std::string_view s) { return s.size() > 15 ? guard::heap_block_bytes(s.size() + 1) : 0; }

// Every column's dictionary is sorted and holds each text once, so the
// dictionaries merge as sorted runs: the smaller ones into one run, whose
// texts are then placed in the largest by a galloping search, and the
// largest is copied only if some text is new to it. `admit`, when given,
// sees the bytes of the runs' views and maps, of the merged dictionary
// (none where the largest is kept) and of the new codes, before the
// dictionary is built (and may throw).
MergedTexts merge_texts(const std::vector<const Column*>& cols,
                        const std::function<void(uint64_t, uint64_t, uint64_t)>& admit = {}) {
  MergedTexts out;
  std::vector<const columnar::Texts*> dicts;
  out.map_of.assign(cols.size(), -1);
  std::vector<int64_t> dict_of(cols.size(), -1);
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (!columnar::is_text(*cols[i])) continue;
    int64_t at = -1;
    for (std::size_t d = 0; d < dicts.size(); ++d)
      if (dicts[d]->get() == cols[i]->texts.get()) at = static_cast<int64_t>(d);
    if (at < 0) {
      at = static_cast<int64_t>(dicts.size());
      dicts.push_back(&cols[i]->texts);
    }
    dict_of[i] = at;
  }
  if (dicts.empty()) return out;
  std::size_t base = 0;
  for (std::size_t d = 1; d < dicts.size(); ++d)
    if ((*dicts[d])->size() > (*dicts[base])->size()) base = d;
  const columnar::TextDictionary& B = **dicts[base];
  const auto N = static_cast<int64_t>(B.size());
  // The other dictionaries' texts and bytes: each is compared through the
  // merge of their runs and the search in the largest.
  std::vector<std::size_t> others;
  uint64_t S = 0, others_bytes = 0;
  for (std::size_t d = 0; d < dicts.size(); ++d)
    if (d != base) {
      others.push_back(d);
      S = guard::saturating_sum(S, (*dicts[d])->size());
      others_bytes = guard::saturating_sum(others_bytes, (*dicts[d])->bytes);
    }
  const uint64_t K = others.size();
  const uint64_t search_steps = S > 0 ? std::bit_width(static_cast<uint64_t>(N) / S + 1) + 1 : 0;
  guard::charge(S, guard::saturating_sum(guard::saturating_product(std::bit_width(K), columnar::kCompareWork),
                                         guard::saturating_product(search_steps, guard::kFormula)));
  guard::charge(others_bytes, guard::saturating_product(std::bit_width(K) + search_steps, guard::kOp));
  // The merged run of the others (views into their dictionaries), each
  // one's texts' places in it, then each place's text found in the largest
  // or not.
  const uint64_t run_bytes =
      guard::saturating_sum(bytes_of(static_cast<int64_t>(S), sizeof(std::string_view) + 2 * sizeof(int64_t)),
                            bytes_of(static_cast<int64_t>(S), sizeof(int64_t)));
  check_intermediate(run_bytes);
  std::vector<std::string_view> run;
  std::vector<std::vector<int64_t>> place_in_run(dicts.size());
  run.reserve(static_cast<std::size_t>(S));
  {
    // A k-way merge: a heap of each run's next text.
    std::vector<std::size_t> next(dicts.size(), 0);
    auto later = [&](std::size_t a, std::size_t b) {
      const std::string_view x = (**dicts[a])[next[a]];
      const std::string_view y = (**dicts[b])[next[b]];
      return x > y || (x == y && a > b);
    };
    std::vector<std::size_t> heap;
    for (std::size_t d : others) {
      place_in_run[d].resize((*dicts[d])->size());
      if (!(*dicts[d])->empty()) heap.push_back(d);
    }
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      const std::size_t d = heap.back();
      const std::string_view s = (**dicts[d])[next[d]];
      if (run.empty() || run.back() != s) run.emplace_back(s);
      place_in_run[d][next[d]] = static_cast<int64_t>(run.size()) - 1;
      if (++next[d] < (*dicts[d])->size())
        std::push_heap(heap.begin(), heap.end(), later);
      else
        heap.pop_back();
    }
  }
  // Each run text's place in the largest: a galloping search from the last.
  const auto Rn = static_cast<int64_t>(run.size());
  std::vector<int64_t> at(static_cast<std::size_t>(Rn));
  std::vector<uint8_t> found(static_cast<std::size_t>(Rn), 0);
  int64_t fresh = 0;
  uint64_t fresh_bytes = 0, fresh_heap = 0, fresh_long = 0;
  {
    int64_t lo = 0;
    for (int64_t r = 0; r < Rn; ++r) {
      const std::string_view s = run[static_cast<std::size_t>(r)];
      int64_t step = 1, hi = lo;
      while (hi < N && std::string_view(B[static_cast<std::size_t>(hi)]) < s) {
        lo = hi + 1;
        hi = std::min<int64_t>(N, hi + step);
        step *= 2;
      }
      for (int64_t count = hi - lo; count > 0;) {
        const int64_t half = count / 2;
        if (std::string_view(B[static_cast<std::size_t>(lo + half)]) < s) lo += half + 1, count -= half + 1;
        else count = half;
      }
      at[static_cast<std::size_t>(r)] = lo;
      if (lo < N && std::string_view(B[static_cast<std::size_t>(lo)]) == s) {
        found[static_cast<std::size_t>(r)] = 1;
      } else {
        ++fresh;
        fresh_bytes += s.size();
        fresh_heap = guard::saturating_sum(fresh_heap, long_text_bytes(s));
        if (s.size() > 15) ++fresh_long;
      }
    }
  }
  // The merged dictionary: the largest itself; or, where the texts it adds
  // to the largest's base (the new ones and the largest's own) are few
  // beside that base, one on the same base holding only those; else a copy
  // with the new texts in their places. The largest's own codes move past
  // the new texts before them.
  const int64_t M = N + fresh;
  const columnar::Texts& largest = *dicts[base];
  const columnar::Texts root = largest->base ? largest->base : largest;
  const int64_t adding = static_cast<int64_t>(largest->added.size()) + fresh;
  const bool layered = fresh > 0 && fresh <= kSearchedShifts && adding <= kAddedTexts &&
                       adding <= static_cast<int64_t>(root->size()) / kAddedShare;
  uint64_t dictionary = 0;
  uint64_t long_texts = 0;
  if (layered) {
    uint64_t long_bytes = fresh_heap;
    for (const std::string& s : largest->added)
      if (s.size() > 15) long_bytes += long_text_bytes(s), ++long_texts;
    dictionary = guard::saturating_sum(
        guard::saturating_sum(guard::heap_block_bytes(sizeof(columnar::TextDictionary) + 16),
                              guard::saturating_sum(guard::heap_block_bytes(bytes_of(adding, sizeof(std::string))),
                                                    guard::heap_block_bytes(bytes_of(adding, sizeof(int64_t))))),
        long_bytes);
  } else if (fresh > 0) {
    guard::charge(static_cast<uint64_t>(N), guard::kOp);
    // The largest's texts' bytes and its long texts, counted on the pool
    // from some hundreds of thousands.
    const int64_t W = std::clamp<int64_t>(std::min<int64_t>(parallel::physical_cores(), N / 262144), 1, 64);
    std::vector<uint64_t> part_bytes(static_cast<std::size_t>(W), 0), part_texts(static_cast<std::size_t>(W), 0);
    parallel::parallel_for(W, [&](int64_t t) {
      const parallel::Range rg = parallel::chunk_range(t, N, W);
      uint64_t bytes = 0, count = 0;
      for (int64_t i = rg.begin; i < rg.end; ++i) {
        const std::size_t size = B[static_cast<std::size_t>(i)].size();
        bytes += size;
        count += size > 15;
      }
      part_bytes[static_cast<std::size_t>(t)] = bytes;
      part_texts[static_cast<std::size_t>(t)] = count;
    });
    uint64_t text_bytes = fresh_bytes;
    for (int64_t t = 0; t < W; ++t)
      text_bytes = guard::saturating_sum(text_bytes, part_bytes[static_cast<std::size_t>(t)]),
      long_texts += part_texts[static_cast<std::size_t>(t)];
    // The dictionary beside its control block, its texts' block and their places'.
    dictionary = guard::saturating_sum(
        guard::saturating_sum(guard::heap_block_bytes(sizeof(columnar::TextDictionary) + 16),
                              guard::heap_block_bytes(bytes_of(M + 1, sizeof(uint64_t)))),
        guard::heap_block_bytes(text_bytes));
  }
  // The others' new codes, and the largest's where it is copied with more
  // new texts than are searched for each row.
  const bool searched = fresh <= kSearchedShifts;
  const uint64_t codes =
      bytes_of(static_cast<int64_t>(guard::saturating_sum(S, fresh > 0 && !searched ? static_cast<uint64_t>(N) : 0)),
               sizeof(double));
  if (admit) admit(run_bytes, dictionary, codes);
  std::vector<double> run_code(static_cast<std::size_t>(Rn));
  out.code_of.resize(dicts.size());
  if (fresh == 0) {
    for (int64_t r = 0; r < Rn; ++r) run_code[static_cast<std::size_t>(r)] = static_cast<double>(at[static_cast<std::size_t>(r)]);
    out.texts = *dicts[base];
  } else {
    // Each text copied once with its bytes, a long one into a block of its own.
    guard::charge(static_cast<uint64_t>(layered ? adding : M), columnar::kCellCopyWork);
    guard::charge(guard::saturating_sum(long_texts, fresh_long), guard::kScattered);
    guard::charge(guard::saturating_sum(layered ? largest->bytes - root->bytes : largest->bytes, fresh_bytes), guard::kOp);
    // The new texts' places in the largest: its code c moves past those at
    // or before it. Few, they are searched for each row; many, each code's
    // new code is kept.
    std::vector<int64_t>& fresh_at = out.shift_at;
    std::vector<int64_t> fresh_run;
    fresh_at.reserve(static_cast<std::size_t>(fresh));
    fresh_run.reserve(static_cast<std::size_t>(fresh));
    for (int64_t r = 0, before = 0; r < Rn; ++r) {
      const int64_t i = at[static_cast<std::size_t>(r)];
      // The new texts at i come before the one found there.
      run_code[static_cast<std::size_t>(r)] = static_cast<double>(i + before);
      if (!found[static_cast<std::size_t>(r)]) fresh_at.push_back(i), fresh_run.push_back(r), ++before;
    }
    if (searched) {
      out.shifted = static_cast<int64_t>(base);
    } else {
      out.code_of[base].resize(static_cast<std::size_t>(N));
    }
    if (layered) {
      // The largest's added texts and the new ones, in order: a new text at
      // or before an added one's code comes first, and moves it on.
      auto dict = std::make_shared<columnar::TextDictionary>();
      dict->base = root;
      dict->bytes = largest->bytes + fresh_bytes;
      dict->added.reserve(static_cast<std::size_t>(adding));
      dict->added_code.reserve(static_cast<std::size_t>(adding));
      std::size_t j = 0;
      const auto add_new = [&](int64_t upto) {
        for (; j < fresh_at.size() && fresh_at[j] <= upto; ++j) {
          dict->added.emplace_back(run[static_cast<std::size_t>(fresh_run[j])]);
          dict->added_code.push_back(fresh_at[j] + static_cast<int64_t>(j));
        }
      };
      for (std::size_t k = 0; k < largest->added.size(); ++k) {
        add_new(largest->added_code[k]);
        dict->added.push_back(largest->added[k]);
        dict->added_code.push_back(largest->added_code[k] + static_cast<int64_t>(j));
      }
      add_new(N);
      out.texts = std::move(dict);
    } else {
      // The texts in order: the largest's in runs between the new ones, on
      // the pool from some tens of thousands, each part's place known from
      // the new texts before it, and its bytes' from the parts before it.
      const int64_t W = std::clamp<int64_t>(std::min<int64_t>(parallel::physical_cores(), N / 32768), 1, 64);
      // Part t's texts in order, each with its code (and the largest's code
      // of each of its own, -1 for a new one).
      const auto walk = [&](int64_t t, auto&& take) {
        const parallel::Range rg = parallel::chunk_range(t, N, W);
        auto f = std::lower_bound(fresh_at.begin(), fresh_at.end(), rg.begin);
        int64_t before = f - fresh_at.begin();
        for (int64_t i = rg.begin; i <= rg.end; ++i) {
          for (; f != fresh_at.end() && *f == i && (i < rg.end || t == W - 1); ++f, ++before)
            take(i + before, run[static_cast<std::size_t>(fresh_run[static_cast<std::size_t>(before)])], int64_t{-1});
          if (i == rg.end) break;
          take(i + before, B[static_cast<std::size_t>(i)], i);
        }
      };
      const auto on_parts = [W](const auto& part) {
        if (W == 1)
          part(0);
        else
          parallel::parallel_for(W, part);
      };
      std::vector<uint64_t> from(static_cast<std::size_t>(W) + 1, 0);
      on_parts([&](int64_t t) {
        uint64_t bytes = 0;
        walk(t, [&](int64_t, std::string_view s, int64_t) { bytes += s.size(); });
        from[static_cast<std::size_t>(t) + 1] = bytes;
      });
      for (std::size_t t = 0; t < static_cast<std::size_t>(W); ++t) from[t + 1] += from[t];
      auto dict = std::make_shared<columnar::TextDictionary>(static_cast<std::size_t>(M), from.back());
      on_parts([&](int64_t t) {
        uint64_t at = from[static_cast<std::size_t>(t)];
        walk(t, [&](int64_t code, std::string_view s, int64_t own) {
          if (own >= 0 && !searched) out.code_of[base][static_cast<std::size_t>(own)] = static_cast<double>(code);
          dict->put(static_cast<std::size_t>(code), at, s);
          at += s.size();
        });
      });
      dict->bytes = (*dicts[base])->bytes + fresh_bytes;
      out.texts = std::move(dict);
    }
  }
  for (std::size_t d : others) {
    std::vector<double>& m = out.code_of[d];
    m.resize(place_in_run[d].size());
    for (std::size_t j = 0; j < m.size(); ++j) m[j] = run_code[static_cast<std::size_t>(place_in_run[d][j])];
  }
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (dict_of[i] >= 0 && (static_cast<std::size_t>(dict_of[i]) != base || fresh > 0)) out.map_of[i] = dict_of[i];
  return out;
}

// The right table a text join reads, its key's codes taken into the left
// key's texts: a copy of the table's columns (each view's own bitmap, the
// values shared) whose key column is new.
uint64_t keyed_table_bytes(int64_t rows, int64_t columns) {
  return guard::saturating_sum(bytes_of(columns - 1, bytes_of((rows + 7) / 8, 1)), column_bytes(rows));
}

// The byte order of two texts (std::string_view's): below zero where a is
// first, zero where they are the same. Eight bytes a step, in line.
inline int text_order(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  const char* p = a.data();
  const char* q = b.data();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, q + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x), y = __builtin_bswap64(y);
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; ++i)
    if (p[i] != q[i]) return static_cast<unsigned char>(p[i]) < static_cast<unsigned char>(q[i]) ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The first place at or past `at` whose text is not below x, where every
// text before `at` is: steps of 1, 2, 4, ... from `at`, then a search of
// the last step.
std::size_t place_from(const columnar::TextDictionary& into, std::size_t at, std::string_view x) {
  const std::size_t n = into.size();
  if (at >= n || text_order(into[at], x) >= 0) return at;
  std::size_t lo = at, hi = n;  // into[lo] is below x; into[hi] (or the end) is not
  for (std::size_t step = 1; step < n - lo; step *= 2) {
    if (text_order(into[lo + step], x) >= 0) {
      hi = lo + step;
      break;
    }
    lo += step;
  }
  std::size_t first = lo + 1, count = hi - first;
  while (count > 0) {
    const std::size_t half = count / 2;
    if (text_order(into[first + half], x) < 0) first += half + 1, count -= half + 1;
    else count = half;
  }
  return first;
}

// A text key's codes taken into another column's texts: each text's code
// there, or its place between two of them (which no code equals, and which
// keeps a sorted key sorted); null where the join's keys must be whole (a
// text the left lacks matches nothing).
// `beside`: the bytes the caller holds for it meanwhile (the copied table's
// bitmaps).
Column codes_in(const Column& c, const columnar::TextDictionary& into, bool whole, uint64_t beside = 0) {
  const columnar::TextDictionary& from = *c.texts;
  guard::charge(from.size(), columnar::kHashRowWork);
  const auto T = static_cast<int64_t>(from.size());
  // Each of them written below.
  std::unique_ptr<double[]> code_of(new double[static_cast<std::size_t>(std::max<int64_t>(T, 1))]);
  huge_pages::advise(code_of.get(), static_cast<std::size_t>(std::max<int64_t>(T, 1)) * sizeof(double));
  // Both lists are in byte order, each text once: a run of the texts finds
  // its first by a search and each next one on from the place before (a
  // walk of the other's texts at most). On the pool from some thousands.
  const int64_t W = std::clamp<int64_t>(std::min<int64_t>(parallel::physical_cores(), T / 2048), 1, 64);
  parallel::parallel_for(W, [&](int64_t t) {
    const parallel::Range rg = parallel::chunk_range(t, T, W);
    if (rg.begin >= rg.end) return;
    std::size_t at = place_from(into, 0, from[static_cast<std::size_t>(rg.begin)]);
    for (int64_t i = rg.begin; i < rg.end; ++i) {
      const std::string_view x = from[static_cast<std::size_t>(i)];
      at = place_from(into, at, x);
      const auto pos = static_cast<double>(at);
      code_of[static_cast<std::size_t>(i)] =
          at < into.size() && into[at] == x ? pos : whole ? -1.0 : pos - 0.5;
    }
  });
  const auto n = static_cast<std::size_t>(std::max<int64_t>(c.length, 0));
  // Each text's new code, then each row's code and flag beside the column
  // made of them.
  check_intermediate(guard::saturating_sum(
      guard::saturating_sum(beside, bytes_of(static_cast<int64_t>(from.size()), sizeof(double))),
      guard::saturating_sum(bytes_of(c.length, 1), column_bytes(c.length))));
  guard::charge(n, columnar::kCellCopyWork);
  // The rows on the pool from some hundreds of thousands, each task's from
  // a multiple of 64 (no two write one byte of flags).
  std::vector<double> v;
  huge_pages::assign_zeros(v, n);
  Column out;
  out.length = static_cast<int64_t>(n);
  out.validity.assign((n + 7) / 8, 0);
  const auto rows = static_cast<int64_t>(n);
  const int64_t R = std::clamp<int64_t>(std::min<int64_t>(parallel::physical_cores(), rows / 131072), 1, 64);
  const double* codes = code_of.get();
  const double* cell = columnar::column_data(c);
  const uint8_t* valid = c.validity.data();
  const auto valid_rows = cell == nullptr ? 0 : std::min<int64_t>(rows, static_cast<int64_t>(c.validity.size()) * 8);
  double* to = v.data();
  uint8_t* flags = out.validity.data();
  const auto part = [=](int64_t t) {
    const int64_t lo = t == 0 ? 0 : (rows * t / R) & ~int64_t{63};
    const int64_t hi = t == R - 1 ? valid_rows : std::min(valid_rows, (rows * (t + 1) / R) & ~int64_t{63});
    for (int64_t r = lo; r < hi; ++r)
      if (((valid[r >> 3] >> (r & 7)) & 1u) != 0) {
        const double x = cell[r];
        const auto code = x >= 0 && x < static_cast<double>(T) ? static_cast<std::size_t>(x) : 0;
        if (x >= 0 && x < static_cast<double>(T) && (!whole || codes[code] >= 0)) {
          to[r] = codes[code];
          flags[r >> 3] = static_cast<uint8_t>(flags[r >> 3] | (1u << (r & 7)));
        }
      }
  };
  if (R == 1)
    part(0);
  else
    parallel::parallel_for(R, part);
  out.buffer = std::make_shared<const std::vector<double>>(std::move(v));
  return out;
}

// The flags of rows r to r + 63 of a bitmap of `bits` rows (0 past them),
// row r + k's as bit k.
inline uint64_t flag_word(const uint8_t* valid, int64_t bits, int64_t r) {
  const int64_t shift = r & 7;
  if (r + 64 + 8 <= bits) {
    uint64_t word = 0;
    std::memcpy(&word, valid + (r >> 3), 8);
    return shift == 0 ? word : (word >> shift) | (static_cast<uint64_t>(valid[(r >> 3) + 8]) << (64 - shift));
  }
  uint64_t word = 0;
  for (int64_t k = 0; k < 64 && r + k < bits; ++k)
    word |= static_cast<uint64_t>((valid[(r + k) >> 3] >> ((r + k) & 7)) & 1u) << k;
  return word;
}

// The count of sorted values at or below v, without branches.
inline int64_t count_at_or_below(const std::vector<int64_t>& sorted, int64_t v) {
  const int64_t* p = sorted.data();
  std::size_t n = sorted.size();
  while (n > 1) {
    const std::size_t half = n / 2;
    p = p[half] <= v ? p + half : p;
    n -= half;
  }
  return (p - sorted.data()) + (n == 1 && *p <= v ? 1 : 0);
}

Batch op_union(const Batch& b, std::string_view op, const NamedTables& nt, std::string& detail) {
  std::vector<std::string> names = name_list(plan_member_text(op, "tables", '['));
  if (names.empty()) raise("union requires 'tables' (a non-empty array of table names)");
  const int64_t C = static_cast<int64_t>(b.columns.size());
  int64_t R = b.n_rows;
  std::vector<const Batch*> operands;
  for (const std::string& name : names) {
    int64_t i = name_index(nt.names, name);
    if (i < 0)
      raise("union references table '" + quoted_text(name) + "', which the plan does not supply" +
            known_tables_note(nt.names, name));
    const Batch& t = *nt.tables[i];
    if (static_cast<int64_t>(t.columns.size()) != C)
      raise("union operand '" + quoted_text(name) + "' has " + S(static_cast<int64_t>(t.columns.size())) +
            " columns; the batch being unioned onto has " + S(C) +
            " -- every union operand must have the SAME columns (select first to drop or reorder any that differ)");
    for (const std::string& col : b.names)
      if (batch_column_index(t, col) < 0)
        raise("union operand '" + quoted_text(name) + "' has no column '" + quoted_text(col) + "'" +
              columnar::known_columns_note(t, col) + " -- union matches columns BY NAME, not position");
    if (t.n_rows > 0) R = sat_add(R, t.n_rows);
    operands.push_back(&t);
  }
  // Each column's values and bitmap, and the flags of the one being made.
  check_intermediate(guard::saturating_sum(bytes_of(static_cast<int64_t>(C), column_bytes(R)), bytes_of(R, 1)));
  Batch out;
  columnar::charge_names(b.names);
  out.names = b.names;
  out.types = b.types;
  // The columns made so far, and the merged texts among them.
  uint64_t made = 0, texts_made = 0;
  const uint64_t one_column = guard::saturating_sum(column_bytes(R), bytes_of(R, 1));
  for (int64_t c = 0; c < C; ++c) {
    guard::charge(static_cast<uint64_t>(R), 2 * columnar::kCellCopyWork);
    // The column in each operand; text columns merge their texts (a column
    // of numbers beside them must hold none).
    std::vector<const Column*> parts{&b.columns[c]};
    std::vector<int64_t> rows_of{b.n_rows};
    std::vector<std::string> from{"the batch"};
    for (std::size_t i = 0; i < operands.size(); ++i) {
      parts.push_back(&operands[i]->columns[batch_column_index(*operands[i], b.names[c])]);
      rows_of.push_back(operands[i]->n_rows);
      from.push_back("'" + quoted_text(names[i]) + "'");
    }
    MergedTexts merged;
    int64_t text_at = -1, number_at = -1;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (columnar::is_text(*parts[i])) {
        if (text_at < 0) text_at = static_cast<int64_t>(i);
      } else if (number_at < 0 && columnar::count_valid(parts[i]->validity, std::min(parts[i]->length, rows_of[i])) > 0) {
        number_at = static_cast<int64_t>(i);
      }
    }
    if (text_at >= 0 && number_at >= 0)
      raise("union column '" + quoted_text(b.names[c]) + "' is text in " + from[static_cast<std::size_t>(text_at)] +
            " and holds numbers in " + from[static_cast<std::size_t>(number_at)] +
            " -- every operand's column must hold the same kind");
    // A text column's merged texts and each operand's new codes stay
    // beside the views they are made from, then beside the column; the
    // texts go on with the batch.
    uint64_t texts_here = 0;
    if (text_at >= 0) {
      merged = merge_texts(parts, [&](uint64_t views, uint64_t dictionary, uint64_t codes) {
        texts_here = dictionary;
        check_intermediate(guard::saturating_sum(guard::saturating_sum(made, dictionary),
                                                 guard::saturating_sum(codes, std::max(views, one_column))));
      });
    } else if (texts_made > 0) {
      check_intermediate(guard::saturating_sum(made, one_column));
    }
    // Each operand's rows written in place, values and flags as bits, on
    // the pool from some hundreds of thousands (each part's rows from a
    // multiple of 64, so no two write one byte of flags).
    std::vector<double> v;
    huge_pages::assign_zeros(v, static_cast<std::size_t>(R));
    Column made_column;
    made_column.length = R;
    made_column.validity.assign(static_cast<std::size_t>((R + 7) / 8), 0);
    int64_t at = 0;
    auto append = [&](const Column& col, int64_t rows, auto code) {
      const int64_t have = std::clamp<int64_t>(std::min(rows, col.length), 0, R - at);
      const double* from = have > 0 ? col.buffer->data() + col.offset : nullptr;
      const auto bits = static_cast<int64_t>(col.validity.size()) * 8;
      const uint8_t* valid = col.validity.data();
      uint8_t* flags = made_column.validity.data();
      double* to = v.data();
      const int64_t W = std::clamp<int64_t>(std::min<int64_t>(parallel::physical_cores(), have / 131072), 1, 64);
      const int64_t first = at;
      auto part = [&, code](int64_t t) {
        const int64_t lo = t == 0 ? first : (first + have * t / W) & ~int64_t{63};
        const int64_t hi = t == W - 1 ? first + have : (first + have * (t + 1) / W) & ~int64_t{63};
        const auto row = [&](int64_t o) {
          const int64_t r = o - first;
          double x = from[r];
          if (r < bits && ((valid[r >> 3] >> (r & 7)) & 1u) != 0) {
            x = code(x);
            flags[o >> 3] = static_cast<uint8_t>(flags[o >> 3] | (1u << (o & 7)));
          }
          to[o] = x;
        };
        int64_t o = lo;
        if constexpr (std::endian::native == std::endian::little) {
          // Up to a multiple of 64 row by row, then 64 rows a flag word.
          for (; o < hi && (o & 63) != 0; ++o) row(o);
          for (; o + 64 <= hi; o += 64) {
            const int64_t r = o - first;
            const uint64_t word = flag_word(valid, bits, r);
            const double* in = from + r;
            double* out = to + o;
            if (word == ~uint64_t{0}) {
              for (int k = 0; k < 64; ++k) out[k] = code(in[k]);
            } else {
              for (int k = 0; k < 64; ++k) out[k] = ((word >> k) & 1u) != 0 ? code(in[k]) : in[k];
            }
            std::memcpy(flags + (o >> 3), &word, 8);
          }
        }
        for (; o < hi; ++o) row(o);
      };
      if (W == 1)
        part(0);
      else
        parallel::parallel_for(W, part);
      at += std::clamp<int64_t>(rows, 0, R - at);
    };
    const std::vector<int64_t>& shift_at = merged.shift_at;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const int64_t map = text_at >= 0 ? merged.map_of[i] : -1;
      if (map < 0) {
        append(*parts[i], rows_of[i], [](double x) { return x; });
      } else if (map == merged.shifted) {
        // A search of the new texts' places for each row.
        guard::charge(static_cast<uint64_t>(std::max<int64_t>(rows_of[i], 0)),
                      std::bit_width(static_cast<uint64_t>(shift_at.size())), guard::kOp);
        append(*parts[i], rows_of[i], [&shift_at](double x) {
          return x + static_cast<double>(count_at_or_below(shift_at, static_cast<int64_t>(x)));
        });
      } else {
        const std::vector<double>& codes = merged.code_of[static_cast<std::size_t>(map)];
        append(*parts[i], rows_of[i], [&codes](double x) { return codes[static_cast<std::size_t>(x)]; });
      }
    }
    made_column.buffer = std::make_shared<const std::vector<double>>(std::move(v));
    out.columns.push_back(std::move(made_column));
    if (text_at >= 0) {
      out.columns.back().texts = merged.texts;
      if (static_cast<std::size_t>(c) < out.types.size()) out.types[static_cast<std::size_t>(c)] = 4;
    }
    texts_made = guard::saturating_sum(texts_made, texts_here);
    made = guard::saturating_sum(made, guard::saturating_sum(column_bytes(R), texts_here));
  }
  out.n_rows = R;
  detail = S(R) + " rows after UNION ALL over " + S(static_cast<int64_t>(names.size())) + " table(s) (" + S(b.n_rows) +
           " running + " + S(R - b.n_rows) + " unioned)";
  return out;
}

// ---- join ----

std::string join_detail_text(const JoinIndices& ix) {
  std::string d = S(static_cast<int64_t>(ix.left_rows.size())) + " joined rows";
  if (ix.unmatched > 0)
    d += ", " + S(ix.unmatched) + " left rows unmatched" + (ix.keep_unmatched ? " (kept with nulls)" : " (dropped)");
  if (ix.null_keys > 0)
    d += ", " + S(ix.null_keys) +
         " left rows had a null key (null or NaN; already inside the unmatched count, not additional to it)";
  return d;
}

constexpr std::string_view kJoinKinds[] = {"inner", "left", "semi", "anti"};
constexpr std::string_view kJoinMethods[] = {"hash", "merge", "direct_address"};

// `reads`, when given, holds the names the ops after the join may read a
// column by: only those columns are gathered, and the outcome reports the
// shape of them all.
Batch op_join(const Batch& b, std::string_view op, const NamedTables& nt, const std::vector<std::string>* reads,
              OpOutcome& outcome) {
  std::string& detail = outcome.detail;
  std::string table = plan_string_member(op, "table");
  if (table.empty()) raise("join requires 'table'");
  int64_t t = name_index(nt.names, table);
  if (t < 0)
    raise("join references table '" + quoted_text(table) + "', which the plan does not supply" +
          known_tables_note(nt.names, table));
  const Batch& R_table = *nt.tables[t];
  std::string left_on = plan_string_member(op, "left_on"), right_on = plan_string_member(op, "right_on");
  std::string on = plan_string_member(op, "on");
  for (const char* m : {"left_on", "right_on", "on"})
    if (plan_has_member(op, m) && plan_string_member(op, m).empty())
      raise("join keys must each be a single column name: 'on', or both 'left_on' and 'right_on'. A composite "
            "multi-column equality key is not implemented (hash_join_indices takes one key column per side)");
  if (left_on.empty() || right_on.empty()) {
    if (on.empty()) raise("join requires 'on', or both 'left_on' and 'right_on'");
    left_on = right_on = on;
  }
  int64_t lk = resolve_column(b, left_on, "join left key");
  int64_t rk = resolve_column(R_table, right_on, "join right key");
  std::string how = plan_string_member(op, "how");
  if (how.empty()) how = "inner";
  if (how != "inner" && how != "left" && how != "semi" && how != "anti")
    raise("unknown join 'how' '" + quoted_text(how) + "'" + json::known_names_note(how, kJoinKinds, "join kinds") +
          " (right, outer, full and cross joins are not implemented)");
  std::string method = plan_string_member(op, "method");
  if (method.empty()) method = "hash";
  if (method != "hash" && method != "merge" && method != "direct_address")
    raise("unknown join 'method' '" + quoted_text(method) + "'" +
          json::known_names_note(method, kJoinMethods, "join methods"));
  if ((how == "semi" || how == "anti") && method != "hash")
    raise("join method '" + quoted_text(method) + "' is not defined for how '" + quoted_text(how) + "'");
  // Text keys match by their texts: the right key's codes are taken into the
  // left key's texts (the right table's own columns are what the join gives).
  const Column& left_key = b.columns[static_cast<std::size_t>(lk)];
  const Column& right_key = R_table.columns[static_cast<std::size_t>(rk)];
  // A key of no texts and no numbers (every row null, or no rows) takes
  // the other's kind: it matches nothing.
  const bool left_blank = holds_no_values(left_key, b.n_rows), right_blank = holds_no_values(right_key, R_table.n_rows);
  if (columnar::is_text(left_key) != columnar::is_text(right_key) && !left_blank && !right_blank)
    raise("join keys '" + quoted_text(left_on) + "' and '" + quoted_text(right_on) + "': one is a text column and " +
          "the other holds numbers; join a text key with a text key");
  Batch keyed;
  // The remapped table lives through the join, beside all it builds.
  uint64_t keyed_bytes = 0;
  // (A right text key beside a left key of nulls is taken into no texts.)
  static const columnar::TextDictionary no_texts;
  if (columnar::is_text(right_key) && left_key.texts != right_key.texts) {
    keyed = R_table;
    const auto rcols = static_cast<int64_t>(R_table.columns.size());
    keyed_bytes = keyed_table_bytes(R_table.n_rows, rcols);
    keyed.columns[static_cast<std::size_t>(rk)] =
        codes_in(right_key, columnar::is_text(left_key) ? *left_key.texts : no_texts, method == "direct_address",
                 bytes_of(rcols, bytes_of((R_table.n_rows + 7) / 8, 1)));
  }
  const Batch& R = keyed.columns.empty() ? R_table : keyed;
  // The hash index holds each right key's first and last rows, in lists
  // sized for the keys the right keys' sketch counts.
  const int64_t right_keys =
      method == "hash" && R.n_rows > 0
          ? columnar::distinct_ceiling(
                columnar::estimate_distinct({&R.columns[static_cast<std::size_t>(rk)]}, R.n_rows), R.n_rows)
          : R.n_rows;
  if (how == "semi" || how == "anti") {
    bool semi = how == "semi";
    const int64_t lc = static_cast<int64_t>(b.columns.size());
    const auto semi_bytes = [&](int64_t rows) {
      return guard::saturating_sum(semi_anti_bytes(b.n_rows, lc, R.n_rows, right_keys, rows), keyed_bytes);
    };
    // Where every left row kept would not fit, the index and each row's
    // verdict first; the rows kept once they are counted.
    if (!columnar::intermediate_fits(semi_bytes(b.n_rows))) check_intermediate(semi_bytes(0));
    std::vector<int64_t> kept =
        hash_semi_anti_rows(b, lk, R, rk, semi, right_keys, [&](int64_t rows) { check_intermediate(semi_bytes(rows)); });
    const Column& key = b.columns[lk];
    int64_t z = 0;
    for (int64_t r = 0; r < b.n_rows; ++r) z += !row_valid(key, r) || std::isnan(column_raw_value(key, r));
    detail = S(static_cast<int64_t>(kept.size())) + " of " + S(b.n_rows) + " left rows " +
             (semi ? "matched" : "kept (unmatched, non-null key)");
    if (z > 0)
      detail += ", " + S(z) +
                " left rows had a null key and are in NEITHER half (SQL NOT IN semantics: a null key does not match, "
                "and is not known not to match)";
    return batch_take(b, kept);
  }
  const bool keep = how == "left";
  if (method == "merge") {
    if (!is_sorted_nulls_last(b, lk))
      raise("join method 'merge' requires the left input sorted ascending on '" + quoted_text(left_on) +
            "' with nulls last; add a sort op before this join");
    if (!is_sorted_nulls_last(R, rk))
      raise("join method 'merge' requires table '" + quoted_text(table) + "' sorted ascending on '" +
            quoted_text(right_on) +
            "' with nulls last; a plan cannot sort a side table, so supply it sorted or use method 'hash'");
  }
  const int64_t lc = static_cast<int64_t>(b.columns.size()), rc = static_cast<int64_t>(R.columns.size());
  const int64_t C = lc + rc;
  if (C > 512)
    raise("join would produce " + S(C) + " columns (" + S(lc) + " left plus " + S(rc) +
          " right); at most 512 -- select fewer columns on either side first");
  std::string prefix = plan_string_member(op, "prefix");
  if (prefix.empty()) prefix = table + ".";
  // The columns out a later op reads (every one without `reads`): the
  // others are not gathered, nor held.
  std::vector<uint8_t> wanted;
  int64_t gathered = C;
  if (reads != nullptr) {
    uint64_t read_bytes = 0;
    for (const std::string& r : *reads) read_bytes += r.size();
    guard::charge(static_cast<uint64_t>(C), columnar::name_bytes_work(read_bytes + prefix.size()) + guard::kFormula);
    wanted.assign(static_cast<std::size_t>(C), 0);
    for (int64_t k = 0; k < C; ++k) {
      const std::size_t at = static_cast<std::size_t>(k < lc ? k : k - lc);
      const std::vector<std::string>& names = k < lc ? b.names : R.names;
      const std::string name = (k < lc ? std::string() : prefix) + (at < names.size() ? names[at] : std::string());
      wanted[static_cast<std::size_t>(k)] = std::find(reads->begin(), reads->end(), name) != reads->end();
    }
    gathered = static_cast<int64_t>(std::count(wanted.begin(), wanted.end(), uint8_t{1}));
  }
  int64_t B = sat_mul(b.n_rows, R.n_rows);
  // A right text key of as many texts as it has cells holds each once: a
  // left row matches one right row at most.
  if (columnar::is_text(right_key) &&
      static_cast<int64_t>(right_key.texts->size()) ==
          columnar::count_valid(right_key.validity, std::min(right_key.length, R_table.n_rows)))
    B = std::min(B, b.n_rows);
  if (keep && b.n_rows > 0) B = sat_add(B, b.n_rows);
  // Text keys are codes into the left key's texts: where those are no more
  // than the rows, the index is addressed by them.
  const int64_t codes =
      method == "hash" && columnar::is_text(left_key) &&
              static_cast<int64_t>(left_key.texts->size()) <= sat_add(b.n_rows, R.n_rows)
          ? static_cast<int64_t>(left_key.texts->size())
          : 0;
  const auto join_bytes = [&](int64_t pairs) {
    return guard::saturating_sum(join_peak_bytes(b.n_rows, R.n_rows, right_keys, pairs, gathered, method, codes),
                                 keyed_bytes);
  };
  // Where the most rows the join could make do not fit, it counts them: a
  // hash join as its probe finds them, before their lists are made.
  const bool most_fit = columnar::intermediate_fits(join_bytes(B));
  const bool probe_counts = !most_fit && method == "hash";
  const int64_t out_rows = most_fit || probe_counts ? B
                           : method == "merge"     ? merge_join_count(b, lk, R, rk, keep)
                                                   : hash_join_count(b, lk, R, rk, keep, right_keys, codes);
  {
    // Each right name is prefixed (a new string) once for itself and once
    // against every later one.
    uint64_t bytes = 0;
    for (int64_t i = 0; i < rc && i < static_cast<int64_t>(R.names.size()); ++i)
      bytes = guard::saturating_sum(bytes, guard::saturating_product(prefix.size() + R.names[i].size() + 1,
                                                                     static_cast<uint64_t>(rc - i)));
    guard::charge(columnar::name_bytes_work(bytes) + static_cast<uint64_t>(rc * rc / 2 + rc) * guard::kFormula);
  }
  for (int64_t j = 0; j < rc; ++j) {
    std::string name = prefix + (j < static_cast<int64_t>(R.names.size()) ? R.names[j] : std::string());
    if (batch_column_index(b, name) >= 0)
      raise("join produces two columns named '" + quoted_text(name) + "'; give this join a distinct 'prefix'");
    for (int64_t i = 0; i < j; ++i)
      if (i < static_cast<int64_t>(R.names.size()) && prefix + R.names[i] == name)
        raise("join produces two columns named '" + quoted_text(name) + "': table '" + quoted_text(table) +
              "' declares column " + S(i) + " and column " + S(j) +
              " under the same name, and no 'prefix' can separate them -- rename one of them "
              "in the table's 'columns'");
  }
  const auto admit = [&](int64_t pairs) {
    if (!columnar::intermediate_fits(join_bytes(pairs))) check_intermediate(join_bytes(pairs));
  };
  if (!probe_counts) admit(out_rows);
  JoinIndices ix = method == "merge"            ? merge_join(b, lk, R, rk, keep)
                   : method == "direct_address" ? direct_address_join(b, lk, R, rk, keep)
                                                : hash_join_indices(b, lk, R, rk, keep, right_keys, codes,
                                                                    probe_counts ? std::function<void(int64_t)>(admit)
                                                                                 : std::function<void(int64_t)>());
  // The pairs made: their columns come next.
  check_intermediate(join_bytes(static_cast<int64_t>(ix.left_rows.size())));
  detail = join_detail_text(ix);
  if (reads == nullptr) return join_output_batch(b, R_table, ix, prefix);
  int64_t skipped_nulls = 0;
  Batch out = join_output_batch(b, R_table, ix, prefix, &wanted, &skipped_nulls);
  if (gathered < C) {
    outcome.whole_rows = out.n_rows;
    outcome.whole_nulls = skipped_nulls;
    for (std::size_t k = 0; k < wanted.size(); ++k)
      if (wanted[k] != 0) {
        const Column& c = out.columns[k];
        outcome.whole_nulls += c.length - columnar::count_valid(c.validity, c.length);
      }
  }
  return out;
}

// ---- window ----

// The batch's columns and the window's new one.
Batch window_output(const Batch& b, Column col, const std::string& as) {
  const int64_t cols = static_cast<int64_t>(b.columns.size());
  Batch out;
  for (int64_t i = 0; i < cols; ++i) {
    out.columns.push_back(batch_column_copy(b, i));
    out.names.push_back(i < static_cast<int64_t>(b.names.size()) ? b.names[i] : std::string());
    out.types.push_back(i < static_cast<int64_t>(b.types.size()) ? b.types[i] : 3);
  }
  out.columns.push_back(std::move(col));
  out.names.push_back(as);
  out.types.push_back(columnar::is_text(out.columns.back()) ? 4 : 0);
  out.n_rows = b.n_rows;
  return out;
}

Batch op_window(const Batch& b, std::string_view op, std::string& detail) {
  std::string fn = plan_string_member(op, "fn");
  if (fn.empty()) raise("window requires 'fn'");
  static const char* fns[] = {"row_number", "rank", "dense_rank", "lag", "lead", "cumulative", "framed", "partition_total"};
  if (std::find(std::begin(fns), std::end(fns), fn) == std::end(fns))
    raise("unknown window function '" + quoted_text(fn) + "'" +
          json::known_names_note(fn, std::vector<std::string_view>(std::begin(fns), std::end(fns)), "window functions"));
  std::string as = plan_string_member(op, "as");
  if (as.empty()) raise("window requires 'as' (the output column name)");
  if (batch_column_index(b, as) >= 0)
    raise("window output column '" + quoted_text(as) + "' already exists in the batch (its columns: " +
          columnar::column_names_text(b) + ")");
  const int64_t cols = static_cast<int64_t>(b.columns.size());
  if (cols >= 512) raise("window would append a " + S(cols + 1) + "th column; at most 512");
  const int64_t n = b.n_rows;
  std::vector<int64_t> parts = resolve_column_list(b, plan_member_text(op, "partition_by", '['), "window partition");
  std::vector<int64_t> ords = resolve_column_list(b, plan_member_text(op, "order_by", '['), "window order");
  if (ords.empty() && fn != "partition_total")
    raise("window fn '" + quoted_text(fn) + "' requires a non-empty 'order_by'");
  if ((fn == "rank" || fn == "dense_rank") && ords.size() != 1)
    raise("window fn '" + quoted_text(fn) + "' requires exactly one 'order_by' column; got " +
          S(static_cast<int64_t>(ords.size())));
  std::vector<uint8_t> desc(ords.size(), 0);
  if (plan_has_member(op, "desc")) {
    std::vector<std::string_view> els = plan_split_array(plan_member_text(op, "desc", '['));
    if (els.size() != ords.size())
      raise("window 'desc' must be an array of one boolean per 'order_by' column (" + S(static_cast<int64_t>(ords.size())) +
            " expected, " + S(static_cast<int64_t>(els.size())) + " given)");
    for (std::size_t k = 0; k < els.size(); ++k) desc[k] = els[k] == "true";
  }
  const bool takes_value = fn != "row_number" && fn != "rank" && fn != "dense_rank";
  std::string value = plan_string_member(op, "value");
  int64_t vcol = -1;
  if (takes_value) {
    if (value.empty()) raise("window fn '" + quoted_text(fn) + "' requires 'value'");
    vcol = resolve_column(b, value, "window value");
  } else if (!value.empty()) {
    raise("window fn '" + quoted_text(fn) + "' takes no 'value'");
  }
  int64_t code = -1;
  if (fn == "cumulative" || fn == "framed" || fn == "partition_total") {
    if (!plan_has_member(op, "agg")) raise("window fn '" + quoted_text(fn) + "' requires 'agg'");
    std::string agg = plan_string_member(op, "agg");
    code = aggregation_code(agg);
    if (code < 0)
      raise("unknown window aggregation '" + quoted_text(agg) + "'" + window_aggregation_note(agg));
    if (code > 4)
      raise("window 'agg' must be sum, avg, min, max or count; got '" + quoted_text(agg) +
            "' (var, std and median are not defined over a window frame here)");
  }
  int64_t offset = 1, preceding = -1;
  if (fn == "lag" || fn == "lead") {
    offset = json::int_member(op, "offset", 1);
    if (offset < 1) raise("window fn '" + quoted_text(fn) + "' requires 'offset' >= 1");
  }
  // A text value's codes order as its texts: shifted, or its least or most
  // in a frame, it keeps them; counted, it gives numbers.
  const bool text_value = vcol >= 0 && columnar::is_text(b.columns[static_cast<std::size_t>(vcol)]);
  if (text_value && (code == 0 || code == 1))
    raise("window 'agg' '" + std::string(code == 0 ? "sum" : "avg") + "' of text column '" + quoted_text(value) +
          "': a text column takes count, min and max");
  const auto keep_texts = [&](Column& c) {
    if (text_value && code != 4) c.texts = b.columns[static_cast<std::size_t>(vcol)].texts;
  };
  if (fn == "framed") {
    preceding = json::int_member(op, "preceding", -1);
    if (preceding < 0) raise("window fn 'framed' requires 'preceding' >= 0; use fn 'cumulative' for an unbounded frame");
  }
  bool nulls_last = json::get_bool(op, "nulls_last", true);
  // No row count bounds a window: the sort and each function pay their steps
  // per row (framed per frame as it begins), so the call budget and the
  // memory bound refuse it.
  columnar::charge_names(b.names);
  Column col;
  std::string dense_detail;
  // A total by one key needs no order: each partition adds its rows in row
  // order, which is their order in the stable sort.
  if (fn == "partition_total" && ords.empty() && parts.size() == 1 &&
      window_partition_total_dense(b, parts[0], vcol, n, code, col, dense_detail)) {
    detail = dense_detail;
    keep_texts(col);
    return window_output(b, std::move(col), as);
  }
  // The sort's arrays are the peak: the order, the partitions' starts and
  // sizes and the new column come once they are gone. Beside them, the
  // bitmaps the result copies.
  check_intermediate(guard::saturating_sum(sort_bytes(n), bytes_of((n + 7) / 8, static_cast<uint64_t>(cols + 1))));
  WindowPartitions wp = window_partition_order(b, parts, ords, desc, nulls_last);
  // Then the order, the partitions' starts and sizes and the new column's
  // values and flags, beside the bitmaps: past the sort's arrays where the
  // rows are few and the partitions many.
  check_intermediate(guard::saturating_sum(
      guard::saturating_sum(bytes_of(n, 2 * sizeof(int64_t) + 1), bytes_of(static_cast<int64_t>(wp.starts.size()), 16)),
      bytes_of((n + 7) / 8, static_cast<uint64_t>(cols + 1))));
  if (fn == "row_number") col = window_row_number(n, wp);
  else if (fn == "rank" || fn == "dense_rank") col = window_rank(b, ords[0], n, wp, fn == "dense_rank");
  else if (fn == "lag") col = window_shift(b, vcol, n, wp, -offset);
  else if (fn == "lead") col = window_shift(b, vcol, n, wp, offset);
  else if (fn == "cumulative") col = window_frame_aggregate(b, vcol, n, wp, code, -1);
  else if (fn == "framed") col = window_frame_aggregate(b, vcol, n, wp, code, preceding);
  else col = window_partition_total(b, vcol, n, wp, code);
  detail = window_partition_summary(wp);
  keep_texts(col);
  return window_output(b, std::move(col), as);
}

// The ops apply_op runs.
constexpr std::string_view kOpNames[] = {"filter", "project", "select", "sort",  "top_k", "distinct",
                                         "limit",  "aggregate", "join", "union", "window"};

}  // namespace

OpOutcome apply_op(const Batch& b, std::string_view op, bool strict, const NamedTables& tables, int64_t keep,
                   const std::vector<std::string>* later_reads) {
  OpOutcome out;
  try {
    guard::charge(op.size(), columnar::kTextByteWork);  // its literals checked, its members found
    std::string bare = check_bare_literals(op, LiteralForm::byte);
    if (!bare.empty()) raise(bare);
    std::string name = plan_string_member(op, "op");
    if (name == "filter") out.batch = op_filter(b, op, strict);
    else if (name == "project") out.batch = op_project(b, op, strict);
    else if (name == "select") out.batch = select_columns(b, resolve_column_list(b, plan_member_text(op, "columns", '['), "selected"));
    else if (name == "sort") out.batch = op_sort(b, op, keep, out);
    else if (name == "top_k") out.batch = op_top_k(b, op);
    else if (name == "distinct")
      out.batch = op_distinct(b, resolve_column_list(b, plan_member_text(op, "columns", '['), "distinct"));
    else if (name == "limit")
      out.batch = batch_slice(b, json::int_member(op, "offset", 0), json::int_member(op, "count", b.n_rows));
    else if (name == "aggregate") out.batch = op_aggregate(b, op);
    else if (name == "join") out.batch = op_join(b, op, tables, later_reads, out);
    else if (name == "union") out.batch = op_union(b, op, tables, out.detail);
    else if (name == "window") out.batch = op_window(b, op, out.detail);
    else if (name.empty())
      raise("op object has no readable 'op' field; received: " + std::string(op.substr(0, utf8::boundary_at_or_before(op, 120))));
    else
      raise("unknown op '" + quoted_text(name) + "'" + json::known_names_note(name, kOpNames, "ops"));
    out.ok = true;
  } catch (const std::runtime_error& e) {
    out = OpOutcome{};
    out.error = e.what();
  }
  return out;
}

}  // namespace vorn::query
