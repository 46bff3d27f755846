/*
 * Checks an expression's node list, turns its text operands into numbers, and evaluates it over a
 * batch one column at a time. Validation reports the first problem as a message, empty when there
 * is none, while evaluation throws. Text has to be resolved before evaluation: resolve_text_nodes
 * writes each text literal's position among the column's sorted texts into the node's value, so
 * the evaluator itself handles only doubles. eval_expression then walks the nodes in list order,
 * keeps one lane of values and null flags per node, and drops a lane after its last reader.
 */
#include "query/expr.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "columnar/query_limits.h"

namespace vorn::query {

using columnar::column_from_values;

namespace {

std::string S(int64_t v) { return std::to_string(v); }

// The opcodes a query evaluates, each with its name (7 to 38 and var_ref
// are known, but refused as a query validates them).
std::string evaluated_opcodes_text() {
  std::string out = "the opcodes a query evaluates:";
  for (int64_t op = 0; op <= op_case_when; ++op)
    if (numeric::is_ir_op(op) && op != op_var_ref) out.append(op == 0 ? " " : ", ").append(S(op) + " (" + opcode_name(op) + ")");
  return out;
}

}  // namespace

// Nodes are checked in list order and the first problem found is returned. Requiring a child's
// position to be below its parent's rules out cycles and lets eval_expression finish in one
// forward pass. The root may be any node, not just the last.
std::string validate_expression(const std::vector<ExprNode>& nodes, int64_t root, int64_t columns) {
  const int64_t n = static_cast<int64_t>(nodes.size());
  if (n == 0) return "expression has no nodes";
  if (root < 0 || root >= n) return "root index " + S(root) + " is out of range";
  for (int64_t i = 0; i < n; ++i) {
    const ExprNode& e = nodes[i];
    if (!numeric::is_ir_op(e.op) && !numeric::is_formula_function(e.op))
      return "node " + S(i) + " has unknown opcode " + S(e.op) + "; " + evaluated_opcodes_text();
    if (e.op == op_col_ref) {
      if (e.column < 0 || e.column >= columns)
        return "node " + S(i) + " references column " + S(e.column) + " but the batch has " + S(columns);
      // A column reference's child links are not looked at, so they may hold any number; the loops
      // in eval_expression test a link's range again before using it as an index.
      continue;
    }
    std::string name = opcode_name(e.op);
    // A negative link means no child, so these three tests catch only links to the node itself or
    // to later ones; the arity tests below decide whether a missing child matters.
    if (e.left >= i) return "node " + S(i) + " (" + name + ") references node " + S(e.left) + "; children must come earlier";
    if (e.right >= i)
      return "node " + S(i) + " (" + name + ") references node " + S(e.right) + "; children must come earlier";
    if (e.extra >= i)
      return "node " + S(i) + " references node " + S(e.extra) + " as its third child; children must come earlier";
    // Formula functions get the child order test but no arity test; validate_for_columnar refuses
    // them altogether.
    if (numeric::is_formula_function(e.op)) continue;
    int a = numeric::ir_arity(e.op);
    if (a >= 1 && e.left < 0) return "node " + S(i) + " (" + name + ") needs a left child";
    if (a == 1 && e.right >= 0) return "node " + S(i) + " (" + name + ") takes one child but has two";
    if (a >= 2 && e.right < 0) return "node " + S(i) + " (" + name + ") needs a right child";
    if (a == 3 && e.extra < 0) return "node " + S(i) + " (" + name + ") needs a third child (else branch)";
  }
  return {};
}

// Takes the column count first, where validate_expression takes it last. Every node is tested,
// including ones the root never reaches.
std::string validate_for_columnar(int64_t columns, const std::vector<ExprNode>& nodes, int64_t root) {
  std::string m = validate_expression(nodes, root, columns);
  if (!m.empty()) return m;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    int64_t op = nodes[i].op;
    if (op == op_var_ref || numeric::is_formula_function(op))
      return "node " + S(static_cast<int64_t>(i)) + " uses opcode " + S(op) + ", which the columnar evaluator does not implement";
  }
  return {};
}

bool holds_no_values(const Column& c, int64_t rows) {
  // Negative row counts are taken as zero, and zero rows count as holding no values. A text column
  // does not qualify even when all its rows are null.
  return !columnar::is_text(c) && columnar::count_valid(c.validity, std::min(c.length, std::max<int64_t>(rows, 0))) == 0;
}

namespace {

// Each of `texts`' places among `among`'s: the code of the same text, or
// half way between the two it falls between. Both are sorted: one walk.
std::shared_ptr<const std::vector<double>> places_among(const columnar::TextDictionary& among,
                                                        const columnar::TextDictionary& texts) {
  const columnar::TextDictionary& a = among;
  const columnar::TextDictionary& t = texts;
  guard::charge(guard::saturating_sum(among.bytes, texts.bytes) + a.size() + t.size(), columnar::kTextByteWork);
  columnar::check_intermediate(columnar::bytes_of(static_cast<int64_t>(t.size()), sizeof(double)));
  auto places = std::make_shared<std::vector<double>>(t.size());
  // p never moves back, because both lists ascend. With `among` {b, d} and `texts` {a, b, c, e}
  // the places are -0.5, 0, 0.5 and 1.5. A half never equals a whole code, so equality fails for a
  // missing text while less and greater still order it correctly.
  std::size_t p = 0;
  for (std::size_t j = 0; j < t.size(); ++j) {
    while (p < a.size() && a[p] < t[j]) ++p;
    (*places)[j] = p < a.size() && a[p] == t[j] ? static_cast<double>(p) : static_cast<double>(p) - 0.5;
  }
  return places;
}

}  // namespace

// Expects nodes that passed validation, since child links index the per-node lists here with no
// upper bound check. The rewritten literals and right_places fit only the texts of this batch's
// columns.
std::string resolve_text_nodes(std::vector<ExprNode>& nodes, int64_t root, const Batch& batch,
                               columnar::Texts& root_texts) {
  // Cleared first, so that a refusal or an early return leaves no texts from an earlier call.
  root_texts = nullptr;
  const auto n = static_cast<int64_t>(nodes.size());
  // Per node: the texts its values are codes of (a text column's), or a text
  // literal, or numbers.
  std::vector<const columnar::TextDictionary*> of(static_cast<std::size_t>(n), nullptr);
  std::vector<uint8_t> literal(static_cast<std::size_t>(n), 0);
  std::vector<const columnar::TextDictionary*> placed(static_cast<std::size_t>(n), nullptr);
  // A column of no texts and no numbers (every row null) compares with a
  // text as with a number: null in every row.
  std::vector<uint8_t> blank(static_cast<std::size_t>(n), 0), met(static_cast<std::size_t>(n), 0);
  bool any = false;
  for (int64_t i = 0; i < n; ++i) {
    const ExprNode& e = nodes[i];
    if (e.op == op_col_ref && e.column >= 0 && e.column < static_cast<int64_t>(batch.columns.size())) {
      const Column& c = batch.columns[e.column];
      of[i] = c.texts.get();
      blank[i] = holds_no_values(c, batch.n_rows);
    }
    literal[i] = e.op == op_literal && e.is_text;
    any = any || of[i] != nullptr || literal[i];
  }
  // With no text anywhere the nodes are left untouched.
  if (!any) return {};
  const auto text = [&](int64_t k) { return k >= 0 && (of[k] != nullptr || literal[k]); };
  const auto empty = [&](int64_t k) { return k >= 0 && blank[k]; };
  const auto node = [&](int64_t k) { return "node " + S(k) + " (" + opcode_name(nodes[k].op) + ")"; };
  for (int64_t i = 0; i < n; ++i) {
    ExprNode& e = nodes[i];
    if (e.op == op_col_ref || e.op == op_literal) continue;
    const bool l = text(e.left), r = text(e.right), x = text(e.extra);
    if (!l && !r && !x) continue;
    if (e.op == op_is_null || e.op == op_is_not_null) {
      if (literal[e.left]) return node(i) + " tests a text literal for null";
      continue;
    }
    const bool compare = e.op == op_lt || e.op == op_le || e.op == op_gt || e.op == op_ge || e.op == op_eq || e.op == op_ne;
    // coalesce and case_when are refused here too, so no computed node is ever text. That is why
    // only column references get an entry in `of`, and why a text root can be read as a column
    // further down.
    if (!compare) {
      const int64_t k = l ? e.left : r ? e.right : e.extra;
      return node(i) + " takes numbers, and node " + S(k) + " is " + (literal[k] ? "a text literal" : "a text column");
    }
    if (l != r) {
      const int64_t k = l ? e.left : e.right;
      // The other side is null in every row, so the comparison is null whatever the literal's
      // value is. `met` records that the literal was used, which keeps the final loop from
      // refusing it for having no place.
      if (empty(l ? e.right : e.left)) {
        met[k] = 1;
        continue;
      }
      return node(i) + " compares " + (literal[k] ? "a text literal" : "a text column") + " (node " + S(k) +
             ") with a number (node " + S(l ? e.right : e.left) + ")";
    }
    if (literal[e.left] && literal[e.right]) return node(i) + " compares two text literals";
    // Columns sharing one dictionary object compare by code directly. Separate dictionaries, even
    // with equal contents, go through places_among.
    if (!literal[e.left] && !literal[e.right]) {
      if (of[e.left] != of[e.right]) e.right_places = places_among(*of[e.left], *of[e.right]);
      continue;
    }
    // The literal takes its place among the column's texts.
    const int64_t lit = literal[e.left] ? e.left : e.right;
    const columnar::TextDictionary* dict = of[literal[e.left] ? e.right : e.left];
    // A literal node has a single value, so it can hold a place in one dictionary only; using it
    // again with the same one is fine.
    if (placed[lit] != nullptr && placed[lit] != dict)
      return "text literal node " + S(lit) + " is compared with columns of different texts; give each its own node";
    placed[lit] = dict;
    // The bit width approximates the steps of the binary search: 10 for a dictionary of 1000
    // texts.
    guard::charge(static_cast<uint64_t>(std::bit_width(dict->size() + 1)), columnar::name_bytes_work(nodes[lit].text.size() + 1));
    // With texts {apple, pear}, "pear" becomes 1, "fig" becomes 0.5 and "zebra" 1.5. Code 0 is
    // then below "fig" and code 1 above it, as the texts themselves are.
    const std::size_t at = dict->lower_bound(nodes[lit].text);
    const auto pos = static_cast<double>(at);
    nodes[lit].value = at < dict->size() && (*dict)[at] == nodes[lit].text ? pos : pos - 0.5;
  }
  // This also refuses a text literal that is the root or that no node reads.
  for (int64_t i = 0; i < n; ++i)
    if (literal[i] && placed[i] == nullptr && !met[i]) return "text literal node " + S(i) + " is compared with no text column";
  // eval_expression returns such a root as bare codes, so these texts are what gives the codes
  // their meaning.
  if (root >= 0 && root < n && of[root] != nullptr) root_texts = batch.columns[nodes[root].column].texts;
  return {};
}

namespace {

// One node's result: a value and a validity flag (1 valid, 0 null) per row. Null rows keep the
// value 0.0.
struct Lane {
  std::vector<double> v;
  std::vector<uint8_t> ok;
};

[[noreturn]] void eval_fail(const std::string& m) { throw std::runtime_error("query.eval: " + m); }

// NaN counts as true, since it differs from 0.0.
bool truthy(double x) { return x != 0.0; }
// x - x is 0 for a finite x and NaN for an infinity or NaN, and NaN fails the equality.
bool non_finite(double x) { return !(x - x == 0); }

// Row loops with the operator fixed at compile time, so that the shared
// kernel folds to the operator's one expression.
template <int64_t Op>
void unary_rows(const Lane& L, Lane& out, int64_t R) {
  for (int64_t r = 0; r < R; ++r) {
    if (!L.ok[r]) continue;
    out.ok[r] = 1;
    out.v[r] = numeric::apply_lenient(Op, L.v[r], 0.0, 0.0);
  }
}

// Arithmetic and comparisons (whose 1.0 or 0.0 never fails the strict test).
template <int64_t Op>
void binary_rows(const Lane& L, const Lane& Rt, Lane& out, int64_t R, bool strict, int64_t node) {
  for (int64_t r = 0; r < R; ++r) {
    if (!L.ok[r] || !Rt.ok[r]) continue;
    double a = L.v[r], b = Rt.v[r];
    // Tested ahead of the kernel, whose 0.0 for a zero divisor would pass the finite test below.
    if (Op == op_div && strict && b == 0.0) eval_fail("divide by zero at row " + S(r) + " in node " + S(node));
    // Division by zero gives 0.0.
    double x = numeric::apply_lenient(Op, a, b, 0.0);
    // Outside strict mode an infinity or NaN stays in the lane as a valid value.
    if (strict && non_finite(x)) eval_fail("non-finite result at row " + S(r) + " in node " + S(node));
    out.ok[r] = 1;
    out.v[r] = x;
  }
}

}  // namespace

// Repeats the structural validation but does not resolve text: literal values and right_places are
// read as they stand, so resolve_text_nodes must have run on these nodes with this batch if they
// involve text.
Column eval_expression(const std::vector<ExprNode>& nodes, int64_t root, const Batch& batch, bool strict,
                       int64_t held_bytes) {
  std::string problem = validate_expression(nodes, root, static_cast<int64_t>(batch.columns.size()));
  if (!problem.empty()) eval_fail(problem);
  const int64_t N = static_cast<int64_t>(nodes.size());
  const int64_t R = std::max<int64_t>(batch.n_rows, 0);
  // A node's lists are released after their last reader; the result is unchanged.
  std::vector<int64_t> last_use(N, -1);
  for (int64_t i = 0; i < N; ++i)
    for (int64_t c : {nodes[i].left, nodes[i].right, nodes[i].extra})
      if (c >= 0 && c < i) last_use[c] = i;
  // N is past every position, so the root's lane survives even when a later node reads it.
  last_use[root] = N;
  // The most lanes alive at once, each a value and a flag per row.
  int64_t live = 0, most = 0;
  for (int64_t i = 0; i < N; ++i) {
    // (A comparison of two text columns of different texts reads its right
    // one's places into a lane of their own.)
    most = std::max(most, ++live + (nodes[i].right_places ? 1 : 0));
    for (int64_t c : {nodes[i].left, nodes[i].right, nodes[i].extra})
      if (c >= 0 && c < i && last_use[c] == i) --live;
  }
  // Nine bytes are a double and its flag. For (a + b) * c, listed as a, b, +, c, *, three lanes
  // are the peak, or 27,000,000 bytes at a million rows. The check comes before any lane is
  // allocated.
  columnar::check_intermediate(guard::saturating_sum(columnar::bytes_of(most, 9 * static_cast<uint64_t>(R)),
                                                     static_cast<uint64_t>(held_bytes)));
  std::vector<Lane> lanes(N);
  for (int64_t i = 0; i < N; ++i) {
    const ExprNode& e = nodes[i];
    Lane out;
    out.v.assign(R, 0.0);
    out.ok.assign(R, 0);
    auto child = [&](int64_t k) -> const Lane& { return lanes[k]; };
    Lane placed;
    if (e.right_places && e.right >= 0 && e.right < i) {
      const Lane& codes = lanes[e.right];
      const std::vector<double>& at = *e.right_places;
      placed.v.assign(R, 0.0);
      placed.ok = codes.ok;
      // Null rows must be skipped: their 0.0 is not a code, and a dictionary without texts has no
      // places to read.
      for (int64_t r = 0; r < R; ++r)
        if (codes.ok[r]) placed.v[r] = at[static_cast<std::size_t>(codes.v[r])];
    }
    // The right operand of a comparison, as its places where they are read.
    const auto right = [&]() -> const Lane& { return e.right_places ? placed : lanes[e.right]; };
    switch (e.op) {
      case op_literal:
        std::fill(out.v.begin(), out.v.end(), e.value);
        std::fill(out.ok.begin(), out.ok.end(), 1);
        break;
      case op_col_ref: {
        const Column& c = batch.columns[e.column];
        for (int64_t r = 0; r < R; ++r)
          if (row_valid(c, r)) out.v[r] = column_raw_value(c, r), out.ok[r] = 1;
        break;
      }
      case op_neg: unary_rows<op_neg>(child(e.left), out, R); break;
      case op_cast_float: unary_rows<op_cast_float>(child(e.left), out, R); break;
      case op_cast_bool: unary_rows<op_cast_bool>(child(e.left), out, R); break;
      case op_not: unary_rows<op_not>(child(e.left), out, R); break;
      case op_is_null: case op_is_not_null: {
        const Lane& L = child(e.left);
        for (int64_t r = 0; r < R; ++r) {
          out.ok[r] = 1;
          // The result is valid in every row, because a null test never answers null.
          out.v[r] = (e.op == op_is_null) == (L.ok[r] == 0) ? 1.0 : 0.0;
        }
        break;
      }
      case op_and: case op_or: {
        const Lane& L = child(e.left);
        const Lane& Rt = child(e.right);
        bool is_and = e.op == op_and;
        for (int64_t r = 0; r < R; ++r) {
          bool lv = L.ok[r], rv = Rt.ok[r];
          bool lt = lv && truthy(L.v[r]), rt = rv && truthy(Rt.v[r]);
          // Three-valued logic: one operand can settle the answer although the other is null.
          // False and null give false, true or null give true, while true and null, or false or
          // null, stay null.
          if (is_and) {
            if ((lv && !lt) || (rv && !rt)) out.ok[r] = 1, out.v[r] = 0.0;
            else if (lv && rv) out.ok[r] = 1, out.v[r] = 1.0;
          } else {
            if (lt || rt) out.ok[r] = 1, out.v[r] = 1.0;
            else if (lv && rv) out.ok[r] = 1, out.v[r] = 0.0;
          }
        }
        break;
      }
      case op_coalesce: {
        const Lane& L = child(e.left);
        const Lane& Rt = child(e.right);
        for (int64_t r = 0; r < R; ++r) {
          if (L.ok[r]) out.ok[r] = 1, out.v[r] = L.v[r];
          else if (Rt.ok[r]) out.ok[r] = 1, out.v[r] = Rt.v[r];
        }
        break;
      }
      case op_case_when: {
        const Lane& L = child(e.left);
        const Lane& T = child(e.right);
        const Lane& E = child(e.extra);
        for (int64_t r = 0; r < R; ++r) {
          // A null condition takes the else branch. Both branches were already evaluated for all
          // rows, so in strict mode a division by zero throws even in rows where its branch is not
          // picked.
          const Lane& pick = (L.ok[r] && truthy(L.v[r])) ? T : E;
          out.ok[r] = pick.ok[r];
          out.v[r] = pick.ok[r] ? pick.v[r] : 0.0;
        }
        break;
      }
      case op_add: binary_rows<op_add>(child(e.left), child(e.right), out, R, strict, i); break;
      case op_sub: binary_rows<op_sub>(child(e.left), child(e.right), out, R, strict, i); break;
      case op_mul: binary_rows<op_mul>(child(e.left), child(e.right), out, R, strict, i); break;
      case op_div: binary_rows<op_div>(child(e.left), child(e.right), out, R, strict, i); break;
      // Comparisons read their right side through right(), which swaps in the translated places
      // when two text columns have different texts; arithmetic reads the child directly.
      case op_lt: binary_rows<op_lt>(child(e.left), right(), out, R, strict, i); break;
      case op_le: binary_rows<op_le>(child(e.left), right(), out, R, strict, i); break;
      case op_gt: binary_rows<op_gt>(child(e.left), right(), out, R, strict, i); break;
      case op_ge: binary_rows<op_ge>(child(e.left), right(), out, R, strict, i); break;
      case op_eq: binary_rows<op_eq>(child(e.left), right(), out, R, strict, i); break;
      case op_ne: binary_rows<op_ne>(child(e.left), right(), out, R, strict, i); break;
      default: {
        std::string msg = "opcode " + opcode_name(e.op) + " is not implemented by the columnar evaluator";
        // With a child missing the refusal is immediate. Otherwise it waits for a row where both
        // children are valid, and without one the node is null throughout.
        if (e.left < 0 || e.left >= i || e.right < 0 || e.right >= i) eval_fail(msg);
        const Lane& L = child(e.left);
        const Lane& Rt = child(e.right);
        for (int64_t r = 0; r < R; ++r)
          if (L.ok[r] && Rt.ok[r]) eval_fail(msg);
        break;
      }
    }
    // The result is stored before the children are released, as the operators read them by
    // reference.
    lanes[i] = std::move(out);
    for (int64_t c : {e.left, e.right, e.extra})
      if (c >= 0 && c < i && last_use[c] == i) lanes[c] = Lane{};
  }
  Lane& res = lanes[root];
  return column_from_values(std::move(res.v), res.ok);
}

}  // namespace vorn::query
