#include "engines/formula.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/error.h"
#include "core/members.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/work_meter.h"

namespace vorn::engines::formula {

using enum numeric::Opcode;

namespace {

struct FunctionName {
  std::string_view name;
  int64_t op;
};

// Searched in this order: "log" must come after "log10" and "log2" cannot
// shadow it because a match needs "(" right after the name.
constexpr FunctionName kFunctions[] = {
    {"ln", op_log},              {"log10", op_log10},         {"log2", op_log2},           {"exp", op_exp},
    {"sqrt", op_sqrt},           {"abs", op_abs},             {"floor", op_floor},         {"ceil", op_ceil},
    {"round", op_round},         {"min", op_min},             {"max", op_max},             {"clip", op_clip},
    {"if", op_if},               {"pow", op_pow},             {"log", op_log},             {"sin", op_sin},
    {"cos", op_cos},             {"tan", op_tan},             {"asin", op_asin},           {"acos", op_acos},
    {"atan", op_atan},           {"gamma", op_gamma},         {"erf", op_erf},             {"norm_cdf", op_norm_cdf},
    {"norm_pdf", op_norm_pdf},   {"factorial", op_factorial}, {"comb", op_comb},           {"fibonacci", op_fibonacci},
    {"fib", op_fibonacci},       {"sign", op_sign},           {"hypot", op_hypot},         {"log1p", op_log1p},
    {"expm1", op_expm1},
};

bool is_strip_byte(unsigned char c) { return c == 32 || (c >= 9 && c <= 13) || (c >= 28 && c <= 30); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_operator_byte(char c) { return c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '^'; }
// A byte after which a "+" or "-" starts an operand: an operator, an opening
// parenthesis or a comma.
bool opens_operand(char c) { return is_operator_byte(c) || c == '(' || c == ','; }

// Whether the "+" or "-" at i (not 0) of s is a sign rather than an
// operator: it follows another operator (whitespace between), as in "2*-3"
// and "x - -y", or it is the sign of a number's exponent, as in "1e-3" (an
// "e" right after digits that begin an operand, a digit right after it).
bool is_sign(std::string_view s, std::size_t i) {
  std::size_t p = i;
  while (p > 0 && is_strip_byte(static_cast<unsigned char>(s[p - 1]))) --p;
  if (p == 0 || opens_operand(s[p - 1])) return true;
  if (p != i || (s[i - 1] != 'e' && s[i - 1] != 'E') || i + 1 >= s.size() || !is_digit(s[i + 1])) return false;
  std::size_t m = i - 1;
  bool digit = false;
  while (m > 0 && (is_digit(s[m - 1]) || s[m - 1] == '.')) digit |= is_digit(s[--m]);
  return digit && (m == 0 || is_strip_byte(static_cast<unsigned char>(s[m - 1])) || opens_operand(s[m - 1]));
}

std::string quoted(std::string_view t) { return "'" + reply::quoted_text(t) + "'"; }

// What a parse reads: the whole text (for offsets), the names and the list.
struct Parse {
  std::string_view whole;
  std::span<const std::string> names;
  std::vector<FormulaNode>& nodes;

  std::size_t offset(std::string_view part) const { return static_cast<std::size_t>(part.data() - whole.data()); }
  [[noreturn]] void refuse(std::string reason, std::string_view at) const { throw FormulaError(reason, offset(at)); }
  [[noreturn]] void refuse_unknown(std::string_view what, std::string_view name, bool function,
                                   std::string_view at) const {
    throw FormulaError(std::string(what) + " " + quoted(name), offset(at), name, function);
  }
};

// The refusals parse_at meets, built out of line: its frame, repeated at
// every level of nesting, holds no message text.
[[noreturn, gnu::noinline, gnu::cold]] void refuse_too_deep(const Parse& p, std::string_view s) {
  p.refuse("nested more than " + std::to_string(kMaxParseDepth) + " levels deep", s);
}
[[noreturn, gnu::noinline, gnu::cold]] void refuse_missing(const Parse& p, std::string_view s) {
  p.refuse("missing operand", s);
}
[[noreturn, gnu::noinline, gnu::cold]] void refuse_arity(const Parse& p, std::string_view s, std::string_view name,
                                                          std::size_t given) {
  p.refuse(std::string(name) + "() takes 1 to 3 arguments, not " + std::to_string(given), s);
}

// The bytes of a name or number as s starts with them: up to the first
// whitespace, operator, parenthesis or comma.
std::string_view leading_word(std::string_view s) {
  std::size_t e = 0;
  while (e < s.size() && !is_strip_byte(static_cast<unsigned char>(s[e])) && !opens_operand(s[e]) && s[e] != ')') ++e;
  return s.substr(0, e);
}

int64_t append(std::vector<FormulaNode>& nodes, FormulaNode n) {
  nodes.push_back(n);
  return static_cast<int64_t>(nodes.size()) - 1;
}

int64_t append_literal(std::vector<FormulaNode>& nodes, double v) {
  FormulaNode n;
  n.value = v;
  return append(nodes, n);
}

// find_close_paren that also says whether a ")" at depth 1 ended the walk.
std::size_t close_paren(std::string_view s, std::size_t start, bool& found) {
  found = false;
  std::size_t last = s.empty() ? 0 : s.size() - 1;
  int64_t depth = 1;
  for (std::size_t i = start; i < s.size(); ++i) {
    if (s[i] == '(') {
      ++depth;
    } else if (s[i] == ')') {
      if (depth == 1) {
        found = true;
        return i;
      }
      --depth;
    }
  }
  return last;
}

int64_t parse_at(const Parse& p, std::string_view text, int depth);

int64_t chain_op(char c) {
  switch (c) {
    case '+': return op_add;
    case '-': return op_sub;
    case '*': return op_mul;
    case '/': return op_div;
    case '%': return op_mod;
    default: return op_pow;
  }
}

// Reads s (stripped) as t0 o1 t1 ... om tm at the operators `ops`, all of one
// level, ascending: ((t0 o1 t1) o2 t2) ..., in one pass and at one depth.
// A prefix of s ending before an operator that is whole a variable's name
// ("a-b") is read as that, as the text would be alone, and the longest such
// prefix is the chain's first term.
int64_t parse_chain(const Parse& p, std::string_view s, std::span<const std::size_t> ops, int depth) {
  const std::size_t m = ops.size();
  // The length of the prefix before ops[j], trailing whitespace dropped;
  // s starts with none, and the lengths increase with j.
  std::vector<std::size_t> left_len(m);
  for (std::size_t j = 0; j < m; ++j) {
    std::size_t e = ops[j];
    while (e > 0 && is_strip_byte(static_cast<unsigned char>(s[e - 1]))) --e;
    left_len[j] = e;
  }
  std::size_t first = 0;
  // A name can equal only the prefix of its own length, found by bisection.
  guard::charge(p.names.size(), std::bit_width(m), guard::kOp);
  for (const std::string& name : p.names) {
    auto it = std::lower_bound(left_len.begin() + 1, left_len.end(), name.size());
    if (it == left_len.end() || *it != name.size()) continue;
    guard::charge(name.size(), guard::kOp);
    if (s.substr(0, name.size()) == name) first = std::max(first, static_cast<std::size_t>(it - left_len.begin()));
  }

  int64_t left = parse_at(p, s.substr(0, ops[first]), depth);
  std::vector<int64_t> rights;
  rights.reserve(m - first);
  for (std::size_t j = first; j < m; ++j) {
    std::size_t end = j + 1 < m ? ops[j + 1] : s.size();
    rights.push_back(parse_at(p, s.substr(ops[j] + 1, end - ops[j] - 1), depth));
  }
  // The operators go last and in order, each one's left operand the node
  // just before it: the run chain_start finds.
  for (std::size_t j = first; j < m; ++j) {
    FormulaNode n;
    n.op = chain_op(s[ops[j]]);
    n.left = left;
    n.right = rights[j - first];
    left = append(p.nodes, n);
  }
  return left;
}

// What no rule reads: an unknown name, a number that is not one, an unknown
// function, or text of no other form.
[[noreturn, gnu::noinline, gnu::cold]] void refuse_unread(const Parse& p, std::string_view s) {
  const std::string_view word = leading_word(s);
  const std::string_view rest = strip(s.substr(word.size()));
  if (!word.empty() && rest.empty()) {
    if (is_digit(word[0]) || word[0] == '.') p.refuse("not a number: " + quoted(word), s);
    p.refuse_unknown("unknown name", word, false, s);
  }
  if (!word.empty() && s.size() > word.size() && s[word.size()] == '(') {
    bool known = false;
    for (const FunctionName& f : kFunctions) known |= f.name == word;
    if (!known) p.refuse_unknown("unknown function", word, true, s);
  }
  p.refuse("cannot read " + quoted(s), s);
}

int64_t parse_at(const Parse& p, std::string_view text, int depth) {
  std::string_view s = strip(text);
  std::size_t len = s.size();
  if (depth > kMaxParseDepth) refuse_too_deep(p, s);
  if (len == 0) refuse_missing(p, s);
  guard::charge(len + p.names.size(), guard::kOp);

  double number = 0.0;
  if (parse_number_literal(s, number)) return append_literal(p.nodes, number);

  for (std::size_t i = 0; i < p.names.size(); ++i) {
    if (p.names[i] == s) {
      FormulaNode n;
      n.op = op_var_ref;
      n.var_index = static_cast<int64_t>(i);
      return append(p.nodes, n);
    }
  }

  for (const FunctionName& f : kFunctions) {
    std::size_t k = f.name.size();
    if (len <= k + 1 || s.substr(0, k) != f.name || s[k] != '(') continue;
    bool found = false;
    std::size_t close = close_paren(s, k + 1, found);
    if (!found || close != len - 1) continue;
    std::vector<std::string_view> args = split_call_args(s.substr(k + 1, close - (k + 1)));
    // Only one name can match: each is followed by "(".
    if (args.empty() || args.size() > 3)
      refuse_arity(p, s, f.name, args.size());
    FormulaNode n;
    n.op = f.op;
    n.left = parse_at(p, args[0], depth + 1);
    if (args.size() > 1) n.right = parse_at(p, args[1], depth + 1);
    if (args.size() > 2) n.extra = parse_at(p, args[2], depth + 1);
    return append(p.nodes, n);
  }

  // One right-to-left scan finds the top-level operators of the loosest
  // precedence level present (+ -, then * / %, then ^); the first byte is
  // never an operator, nor is a sign (is_sign). Parentheses are counted from
  // the right end, so a prefix ending before one of these operators counts
  // them the same way.
  std::vector<std::size_t> ops;
  int level = 3;
  int64_t paren = 0;
  for (std::size_t i = len; i-- > 1;) {
    char c = s[i];
    if (c == ')') {
      ++paren;
    } else if (c == '(') {
      --paren;
    } else if (paren == 0) {
      int l = c == '+' || c == '-' ? 0 : c == '*' || c == '/' || c == '%' ? 1 : c == '^' ? 2 : 3;
      if (l == 0 && is_sign(s, i)) l = 3;
      if (l < level) {
        level = l;
        ops.clear();
      }
      if (l == level && l < 3) ops.push_back(i);
    }
  }
  if (!ops.empty()) {
    std::reverse(ops.begin(), ops.end());
    return parse_chain(p, s, ops, depth);
  }

  if (len >= 3 && s.front() == '(' && s.back() == ')') return parse_at(p, s.substr(1, len - 2), depth + 1);

  if (len >= 2 && s.front() == '-') {
    FormulaNode n;
    n.op = op_neg;
    n.left = parse_at(p, s.substr(1), depth + 1);
    return append(p.nodes, n);
  }
  // A plus sign adds no node.
  if (len >= 2 && s.front() == '+') return parse_at(p, s.substr(1), depth + 1);

  refuse_unread(p, s);
}

// A hand-built list may chain if-branches into a cycle; bound the walk.
constexpr int64_t kMaxIfSteps = int64_t{1} << 22;

double eval_at(std::span<const FormulaNode> nodes, int64_t i, std::span<const double> values, int depth);

// A chain's run of operators ending at i, walked from its first node up, so
// its length costs no depth. Kept out of eval_at (measured: inlined in each
// binary case it slowed every formula).
[[gnu::noinline]] double eval_run(std::span<const FormulaNode> nodes, int64_t i, std::span<const double> values,
                                  int depth) {
  const int64_t first = chain_start(nodes, i);
  double acc = eval_at(nodes, nodes[static_cast<std::size_t>(first)].left, values, depth + 1);
  for (int64_t k = first; k <= i; ++k) {
    const FormulaNode& c = nodes[static_cast<std::size_t>(k)];
    double b = eval_at(nodes, c.right, values, depth + 1);
    acc = numeric::apply_lenient(c.op, acc, b, 0.0);
  }
  return acc;
}

double eval_at(std::span<const FormulaNode> nodes, int64_t i, std::span<const double> values, int depth) {
  if (depth > kMaxEvalDepth) return 0.0;
  const int64_t n = static_cast<int64_t>(nodes.size());
  for (int64_t steps = 0; steps < kMaxIfSteps; ++steps) {
    if (i < 0 || i >= n) return 0.0;
    const FormulaNode& node = nodes[static_cast<std::size_t>(i)];
    if (static_cast<uint64_t>(node.op) > static_cast<uint64_t>(kMaxOpcode)) return 0.0;
    auto arg = [&](int64_t child) { return eval_at(nodes, child, values, depth + 1); };
    // One operand or two, as the operator takes them (formula_arity); the
    // values come from the shared kernel, folded per operator below.
    auto unary = [&](int64_t op) { return numeric::apply_lenient(op, arg(node.left), 0.0, 0.0); };
    auto binary = [&](int64_t op) {
      if (node.left == i - 1) return eval_run(nodes, i, values, depth);
      double a = arg(node.left), b = arg(node.right);
      return numeric::apply_lenient(op, a, b, 0.0);
    };
    switch (node.op) {
      case op_literal: return node.value;
      case op_var_ref:
        return node.var_index >= 0 && node.var_index < static_cast<int64_t>(values.size())
                   ? values[static_cast<std::size_t>(node.var_index)]
                   : 0.0;
      case op_add: return binary(op_add);
      case op_sub: return binary(op_sub);
      case op_mul: return binary(op_mul);
      case op_div: return binary(op_div);
      case op_pow: return binary(op_pow);
      case op_min: return binary(op_min);
      case op_max: return binary(op_max);
      case op_mod: return binary(op_mod);
      case op_comb: return binary(op_comb);
      case op_hypot: return binary(op_hypot);
      case op_clip: {
        double x = arg(node.left), lo = arg(node.right);
        double hi = node.extra < 0 ? 1e300 : arg(node.extra);
        return numeric::apply_lenient(op_clip, x, lo, hi);
      }
      case op_if:
        // The chosen branch continues in this loop, so if-chains stay flat.
        i = arg(node.left) > 0.0 ? node.right : node.extra;
        continue;
      default: return unary(node.op);
    }
  }
  return 0.0;
}

}  // namespace

std::string_view strip(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_strip_byte(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_strip_byte(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool parse_number_literal(std::string_view s, double& out) {
  std::size_t p = 0;
  if (p < s.size() && s[p] == '+') ++p;
  std::string_view body = s.substr(p);  // what is converted: "+" dropped
  if (p < s.size() && s[p] == '-') ++p;
  std::size_t mant_start = p, digits = 0, points = 0;
  while (p < s.size() && (is_digit(s[p]) || s[p] == '.')) {
    if (s[p] == '.') {
      ++points;
    } else {
      ++digits;
    }
    ++p;
  }
  if (digits == 0 || points > 1 || p == mant_start) return false;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    std::size_t exp_start = p;
    while (p < s.size() && is_digit(s[p])) ++p;
    if (p == exp_start) return false;
  }
  if (p != s.size()) return false;
  out = num::parse_float64(body);
  return true;
}

std::size_t find_close_paren(std::string_view s, std::size_t start) {
  bool found = false;
  return close_paren(s, start, found);
}

std::vector<std::string_view> split_call_args(std::string_view t) {
  std::vector<std::string_view> pieces;
  int64_t depth = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      pieces.push_back(strip(t.substr(begin, i - begin)));
      begin = i + 1;
    }
  }
  std::string_view last = strip(t.substr(begin));
  if (!last.empty()) pieces.push_back(last);
  return pieces;
}

FormulaError::FormulaError(const std::string& reason, std::size_t at, std::string_view unknown_name,
                           bool unknown_is_function)
    : std::runtime_error(reason + " at offset " + std::to_string(at)),
      offset(at),
      unknown(unknown_name),
      is_function(unknown_is_function) {}

int64_t parse_formula(std::string_view text, std::span<const std::string> names, std::vector<FormulaNode>& nodes) {
  if (strip(text).empty()) return append_literal(nodes, 0.0);
  const Parse p{text, names, nodes};
  return parse_at(p, text, 0);
}

ParsedFormula parse_formula(std::string_view text, std::span<const std::string> names) {
  ParsedFormula f;
  f.root = parse_formula(text, names, f.nodes);
  return f;
}

ParsedFormula parse_member_formula(std::string_view text, std::span<const std::string> names,
                                   std::string_view member) {
  try {
    return parse_formula(text, names);
  } catch (const FormulaError& e) {
    std::string m = std::string(member) + ": " + e.what() + " of the formula '" + reply::quoted_text(text) + "'";
    if (!e.unknown.empty()) {
      std::vector<std::string_view> known;
      if (e.is_function)
        for (const FunctionName& f : kFunctions) known.push_back(f.name);
      else
        known.assign(names.begin(), names.end());
      m += json::known_names_note(e.unknown, known, e.is_function ? "functions" : "variables");
    }
    refuse_invalid(m);
  }
}

double eval_formula(std::span<const FormulaNode> nodes, int64_t root, std::span<const double> values) {
  return eval_at(nodes, root, values, 0);
}

}  // namespace vorn::engines::formula
