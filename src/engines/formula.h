// The model-formula language: objectives, scenario outcomes and path outcomes
// written as text over named variables.
//
// Invariants of a parsed formula:
//   - every child index of a node is -1 or the index of an earlier node;
//   - the root returned by parse_formula is a valid index of the list;
//   - a text that no rule reads (an unknown name or function, a missing
//     operand, nesting deeper than kMaxParseDepth) is refused, FormulaError
//     saying what and at which byte offset; a text of whitespace alone is
//     the literal 0.0;
//   - a "+" or "-" after another operator, or after the "e" of a number's
//     exponent, is a sign, not an operator: "2*-3", "x - -y", "1e-3";
//     a sign binds tighter than every infix operator, as a leading minus
//     does ("-x^2" is (-x)^2);
//   - a chain of one precedence level (a - b + c, a * b / c, a ^ b ^ c, all
//     left-associative) ends in its operator nodes, in order, each one's
//     left operand the node just before it (see chain_start).
// A chain is read in one pass at one depth. Each group, call and sign
// scans its text again, so each pays for its text and the variable
// names it compares with (a spent call budget fails).
// Evaluation only reads the node list and the values, allocates nothing and
// never fails, so any number of threads may evaluate one list at once; it
// visits each node at most once, so callers charge eval_steps a run.
// Results that are not finite are returned as they are.
#pragma once
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/work_meter.h"
#include "numeric/opcodes.h"

namespace vorn::engines::formula {

// Operators are the engine's shared codes 0..38 (numeric/opcodes.h).
inline constexpr int64_t kMaxOpcode = numeric::op_expm1;

struct FormulaNode {
  int64_t op = numeric::op_literal;
  double value = 0.0;       // the constant of a literal, else 0.0
  int64_t var_index = -1;   // variable position of a var_ref, else -1
  int64_t left = -1;
  int64_t right = -1;
  int64_t extra = -1;
};

struct ParsedFormula {
  std::vector<FormulaNode> nodes;
  int64_t root = 0;
};

// Text nested deeper than this is refused. A parenthesised group, a call's
// arguments and the operand of a sign are one level deeper than the text
// around them; the terms of a chain are not.
inline constexpr int kMaxParseDepth = 1000;
// A node deeper than this below the root evaluates as 0.0 (only reachable
// with hand-built lists).
inline constexpr int kMaxEvalDepth = 4096;
// A level of parse depth holds at most four levels of nodes (a sum's term,
// its product's factor, its power's operand, then a call or minus), all a
// parsed formula can have below its root.
static_assert(kMaxEvalDepth >= 4 * (kMaxParseDepth + 1));

// The first node of the run ending at binary node i in which each node's
// left operand is the node just before it (i itself when there is none):
// evaluators walk a chain's run up from there instead of recursing down it.
inline int64_t chain_start(std::span<const FormulaNode> nodes, int64_t i) {
  while (i > 0 && nodes[static_cast<std::size_t>(i)].left == i - 1 &&
         numeric::formula_arity(nodes[static_cast<std::size_t>(i - 1)].op) == 2)
    --i;
  return i;
}

// A text that is not a formula over the names: what() is the reason and
// "at offset <n>", n the byte offset in the text where the unread part starts.
// For an unknown name or function, unknown holds it.
struct FormulaError : std::runtime_error {
  FormulaError(const std::string& reason, std::size_t at, std::string_view unknown_name = {},
               bool unknown_is_function = false);
  std::size_t offset;
  std::string unknown;
  bool is_function;
};

// Appends the nodes of text to `nodes` and returns the index of its root;
// throws FormulaError (nodes then holds a partial list).
// Variable i of `names` binds to position i of the values given to eval.
int64_t parse_formula(std::string_view text, std::span<const std::string> names,
                      std::vector<FormulaNode>& nodes);
ParsedFormula parse_formula(std::string_view text, std::span<const std::string> names);
// parse_formula of a request member's formula: a FormulaError is refused as
// invalid_arguments (vorn::InvalidArgument), "<member>: <what> of the
// formula '<text>'", then, for an unknown name or function,
// json::known_names_note over the names or the functions.
ParsedFormula parse_member_formula(std::string_view text, std::span<const std::string> names,
                                   std::string_view member);

double eval_formula(std::span<const FormulaNode> nodes, int64_t root, std::span<const double> values);
inline double eval_formula(const ParsedFormula& f, std::span<const double> values) {
  return eval_formula(f.nodes, f.root, values);
}
// Call-meter steps of one eval_formula of f: guard::kFewOps a node.
inline uint64_t eval_steps(const ParsedFormula& f) { return guard::saturating_product(f.nodes.size(), guard::kFewOps); }

// The parser's text routines. find_close_paren returns len - 1 when the
// walk runs off the end (or start is not before it).
std::size_t find_close_paren(std::string_view s, std::size_t start);
std::vector<std::string_view> split_call_args(std::string_view t);
// Strips the formula whitespace (9..13, 28..30, 32) from both ends.
std::string_view strip(std::string_view s);
// Strict literal grammar ("+" dropped, optional "-", digits with at most one
// point, optional exponent); correctly rounded. False when s is not a number.
bool parse_number_literal(std::string_view s, double& out);

}  // namespace vorn::engines::formula
