// Module sheet.formula: the function-name table, the formula tokenizer and
// the recursive-descent parser that appends formula trees to a workbook's
// shared node lists.
//
// Every parsing routine refuses once called at depth kParseDepthLimit or
// more, and each call into a deeper routine raises the depth by at least one,
// so the native stack stays at a few hundred frames whatever the text.
#include "library/sheet/formula.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "library/sheet/detail/records.h"
#include "library/sheet/refs.h"
#include "library/sheet/values.h"

namespace vorn::lib::sheet::formula {

// The id of a built-in spreadsheet function by exact, case-sensitive upper-case name: 1 .. 47 for
// the supported functions (1 OFFSET, 2 ROW, 3 MIN, 4 IF, 5 SUM, ... 47 DATE, in the engine's table
// order), -2 for the volatile TODAY, NOW, RAND and RANDBETWEEN, -1 for any other name ("sum"
// included).
// Returns: the function id, -2 or -1.
int64_t function_id_of(const std::string& name) {
  for (int64_t id = 1; id <= kFunctionCount; ++id)
    if (name == kFunctionNames[id]) return id;
  for (std::string_view v : kVolatileNames)
    if (name == v) return kFnVolatile;
  return kFnUnknown;
}

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_name_start(unsigned char c) { return is_letter(c) || c == '_' || c == '$' || c == '\\' || c == '?' || c >= 0x80; }
bool is_name_byte(unsigned char c) { return is_name_start(c) || is_digit(c) || c == '.'; }
bool is_error_byte(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '/'; }

char upper_byte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper_byte(c);
  return out;
}

int64_t punctuation_kind(unsigned char c) {
  switch (c) {
    case '!': return kTokBang;
    case '(': return kTokLParen;
    case ')': return kTokRParen;
    case ',': return kTokComma;
    case ':': return kTokColon;
    case ';': return kTokSemicolon;
    case '{': return kTokLBrace;
    case '}': return kTokRBrace;
    case '[': return kTokLBracket;
    case '+': return kTokPlus;
    case '-': return kTokMinus;
    case '*': return kTokStar;
    case '/': return kTokSlash;
    case '^': return kTokCaret;
    case '&': return kTokAmp;
    case '%': return kTokPercent;
    case '=': return kTokEq;
    default: return -1;
  }
}

}  // namespace

// Splits a formula text (without its leading "=") into tokens, replacing the tokens list: numbers,
// strings, error literals, names (cell references and function names come out as names), quoted
// sheet names and punctuation and operator tokens, ending with one end token (kind 0). A text over
// 32,768 bytes, or an unterminated string or quoted sheet name, answers false with the list empty.
// Returns: true when the text tokenised; the tokens come back as the changed argument
// (mutated_args), each a Token record {kind (0 end, 1 number, 2 string, 3 error, 4 name, 5 quoted
// sheet, 6 .. 28 punctuation and operators), num, text}.
bool tokenize(const std::string& text, std::vector<Token>& tokens) {
  tokens.clear();
  const std::size_t n = text.size();
  if (n > static_cast<std::size_t>(kMaxFormulaBytes)) return false;
  auto at = [&](std::size_t k) -> unsigned char { return k < n ? static_cast<unsigned char>(text[k]) : 0; };
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = at(i);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::string s;
      std::size_t j = i + 1;
      bool closed = false;
      while (j < n) {
        if (at(j) == c) {
          if (j + 1 < n && at(j + 1) == c) {
            s.push_back(static_cast<char>(c));
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        s.push_back(text[j]);
        ++j;
      }
      if (!closed) return false;
      tokens.push_back({c == '"' ? kTokString : kTokQuotedSheet, 0.0, std::move(s)});
      i = j;
      continue;
    }
    if (c == '#') {
      std::size_t j = i + 1;
      while (j < n && is_error_byte(at(j))) ++j;
      if (j < n && (at(j) == '?' || at(j) == '!')) ++j;
      tokens.push_back({kTokError, 0.0, upper_ascii(std::string_view(text).substr(i, j - i))});
      i = j;
      continue;
    }
    if (is_digit(c) || c == '.') {
      std::size_t j = i;
      bool point = false, digit = false;
      while (j < n && (is_digit(at(j)) || (at(j) == '.' && !point))) {
        if (at(j) == '.') point = true;
        else digit = true;
        ++j;
      }
      if (!digit) {
        tokens.push_back({kTokOther, 0.0, ""});
        i = j;
        continue;
      }
      if (at(j) == 'e' || at(j) == 'E') {
        std::size_t k = j + 1;
        if (at(k) == '+' || at(k) == '-') ++k;
        if (is_digit(at(k))) {
          while (k < n && is_digit(at(k))) ++k;
          j = k;
        }
      }
      std::string literal = text.substr(i, j - i);
      const values::NumberRead r = values::parse_number_strict(literal, 0.0);
      if (r.ok) tokens.push_back({kTokNumber, r.value, std::move(literal)});
      else tokens.push_back({kTokOther, 0.0, ""});
      i = j;
      continue;
    }
    if (is_name_start(c)) {
      std::size_t j = i + 1;
      while (j < n && is_name_byte(at(j))) ++j;
      tokens.push_back({kTokName, 0.0, text.substr(i, j - i)});
      i = j;
      continue;
    }
    int64_t kind = punctuation_kind(c);
    std::size_t width = 1;
    if (c == '<') {
      kind = at(i + 1) == '>' ? kTokNe : at(i + 1) == '=' ? kTokLe : kTokLt;
      if (kind != kTokLt) width = 2;
    } else if (c == '>') {
      kind = at(i + 1) == '=' ? kTokGe : kTokGt;
      if (kind != kTokGt) width = 2;
    }
    tokens.push_back({kind < 0 ? kTokOther : kind, 0.0, ""});
    i += width;
  }
  tokens.push_back({kTokEnd, 0.0, ""});
  return true;
}

namespace {

constexpr int64_t kWholeRowFlags = kRow1Relative + kRow2Relative + kWholeRows;

struct Parser {
  std::vector<Token> tokens;
  std::size_t pos = 0;
  bool failed = false;
  std::string_view reason;
  const std::vector<std::string>& sheet_names;
  std::vector<FNode>& nodes;
  std::vector<int64_t>& children;

  Parser(const std::vector<std::string>& names, std::vector<FNode>& n, std::vector<int64_t>& c)
      : sheet_names(names), nodes(n), children(c) {}

  // The token `ahead` places after the current one; the end token past the list.
  const Token& peek(std::size_t ahead = 0) const {
    const std::size_t k = pos + ahead;
    return k < tokens.size() ? tokens[k] : tokens.back();
  }
  int64_t kind(std::size_t ahead = 0) const { return peek(ahead).kind; }
  void step() {
    if (pos + 1 < tokens.size()) ++pos;
  }

  int64_t refuse(std::string_view why) {
    if (!failed) {
      failed = true;
      reason = why;
    }
    return -1;
  }
  bool too_deep(int64_t depth) {
    if (depth >= kParseDepthLimit) refuse(kReasonDeepExpr);
    return failed;
  }

  int64_t append(FNode node) {
    nodes.push_back(std::move(node));
    return static_cast<int64_t>(nodes.size()) - 1;
  }
  // A node without children for the current token, which is consumed.
  int64_t take_leaf(int64_t node_kind, double num = 0.0, std::string text = {}, int64_t i1 = 0) {
    FNode node;
    node.kind = node_kind;
    node.num = num;
    node.text = std::move(text);
    node.i1 = i1;
    step();
    return append(std::move(node));
  }
  int64_t take_error_literal(const Token& t) {
    const int64_t code = values::error_code_of(t.text);
    if (code < 1 || code > 7) return refuse(kReasonModernError);
    return take_leaf(kNodeError, 0.0, {}, code);
  }
  int64_t append_with_children(FNode node, const std::vector<int64_t>& kids) {
    node.child_start = static_cast<int64_t>(children.size());
    node.child_count = static_cast<int64_t>(kids.size());
    children.insert(children.end(), kids.begin(), kids.end());
    return append(std::move(node));
  }
  int64_t make_infix_node(int64_t left, int64_t right, int64_t op) {
    if (left < 0 || right < 0) return -1;
    FNode node;
    node.kind = kNodeInfix;
    node.i1 = op;
    return append_with_children(std::move(node), {left, right});
  }
  int64_t make_unary_node(int64_t operand, int64_t op) {
    if (operand < 0) return -1;
    FNode node;
    node.kind = kNodeUnary;
    node.i1 = op;
    return append_with_children(std::move(node), {operand});
  }
  int64_t range_node(int64_t sheet, int64_t r1, int64_t c1, int64_t r2, int64_t c2, int64_t flags) {
    FNode node;
    node.kind = kNodeRange;
    node.i1 = sheet;
    node.i2 = r1;
    node.i3 = c1;
    node.i4 = r2;
    node.i5 = c2;
    node.i6 = flags;
    return append(std::move(node));
  }
  int64_t take_cell(int64_t sheet, const A1Parse& a) {
    step();
    FNode node;
    node.kind = kNodeCell;
    node.i1 = sheet;
    node.i2 = a.row;
    node.i3 = a.col;
    node.i6 = (a.row_relative ? kRow1Relative : 0) + (a.col_relative ? kCol1Relative : 0);
    return append(std::move(node));
  }

  static refs::IndexRead row_number(const Token& t) {
    if (t.kind != kTokNumber) return {};
    return refs::parse_row_digits(t.text, 0, static_cast<int64_t>(t.text.size()));
  }

  // number ":" number with both numbers row numbers: a whole-row range,
  // consuming the three tokens; -1 (nothing consumed) otherwise.
  int64_t try_row_range(int64_t sheet) {
    if (kind(1) != kTokColon) return -1;
    const refs::IndexRead a = row_number(peek()), b = row_number(peek(2));
    if (!a.ok || !b.ok) return -1;
    step();
    step();
    step();
    return range_node(sheet, a.value < b.value ? a.value : b.value, 0, a.value < b.value ? b.value : a.value,
                      kLastCol, kWholeRowFlags);
  }

  int64_t parse_level(int64_t level, int64_t depth);
  int64_t parse_comparison(int64_t depth) { return parse_level(0, depth); }
  int64_t parse_unary(int64_t depth);
  int64_t parse_primary(int64_t depth);
  int64_t parse_call(const std::string& name, int64_t depth);
  int64_t parse_array();
  int64_t parse_qualified_ref(const std::string& sheet);
  int64_t parse_range_tail(const std::string& first, int64_t sheet);
  int64_t parse_plain_name(const std::string& name);
};

// Operator code of the current token at an infix level, 0 when it is none
// of the level's operators. Levels: 0 comparison, 1 concatenation,
// 2 additive, 3 multiplicative, 4 power.
int64_t infix_code(int64_t level, int64_t token_kind) {
  switch (level) {
    case 0:
      switch (token_kind) {
        case kTokEq: return kOpEq;
        case kTokNe: return kOpNe;
        case kTokLt: return kOpLt;
        case kTokGt: return kOpGt;
        case kTokLe: return kOpLe;
        case kTokGe: return kOpGe;
        default: return 0;
      }
    case 1: return token_kind == kTokAmp ? kOpConcat : 0;
    case 2: return token_kind == kTokPlus ? kOpAdd : token_kind == kTokMinus ? kOpSub : 0;
    case 3: return token_kind == kTokStar ? kOpMul : token_kind == kTokSlash ? kOpDiv : 0;
    default: return token_kind == kTokCaret ? kOpPow : 0;
  }
}

int64_t Parser::parse_level(int64_t level, int64_t depth) {
  if (failed || too_deep(depth)) return -1;
  auto operand = [&]() { return level == 4 ? parse_unary(depth + 1) : parse_level(level + 1, depth + 1); };
  int64_t left = operand();
  while (!failed) {
    const int64_t op = infix_code(level, kind());
    if (op == 0) break;
    step();
    const int64_t right = operand();
    left = make_infix_node(left, right, op);
  }
  return failed ? -1 : left;
}

int64_t Parser::parse_unary(int64_t depth) {
  if (failed || too_deep(depth)) return -1;
  if (kind() == kTokPlus) {
    step();
    return parse_unary(depth + 1);
  }
  if (kind() == kTokMinus) {
    step();
    return make_unary_node(parse_unary(depth + 1), kOpNeg);
  }
  int64_t operand = parse_primary(depth + 2);
  while (!failed && kind() == kTokPercent) {
    step();
    operand = make_unary_node(operand, kOpPercent);
  }
  return failed ? -1 : operand;
}

int64_t Parser::parse_primary(int64_t depth) {
  if (failed || too_deep(depth)) return -1;
  const Token& t = peek();
  switch (t.kind) {
    case kTokNumber: {
      const int64_t range = try_row_range(kOwnSheet);
      return range >= 0 ? range : take_leaf(kNodeNumber, t.num);
    }
    case kTokString: return take_leaf(kNodeString, 0.0, t.text);
    case kTokError: return take_error_literal(t);
    case kTokName: {
      const std::string name = t.text;
      switch (kind(1)) {
        case kTokBang:
          step();
          step();
          return parse_qualified_ref(name);
        case kTokLParen:
          step();
          step();
          return parse_call(name, depth);
        case kTokColon:
          step();
          step();
          return parse_range_tail(name, kOwnSheet);
        case kTokLBracket: return refuse(kReasonStructuredRef);
        default: return parse_plain_name(name);
      }
    }
    case kTokQuotedSheet: {
      if (kind(1) != kTokBang) return refuse(kReasonParse);
      if (!t.text.empty() && t.text[0] == '[') return refuse(kReasonExternalRef);
      const std::string name = t.text;
      step();
      step();
      return parse_qualified_ref(name);
    }
    case kTokLParen: {
      step();
      const int64_t inner = parse_comparison(depth + 1);
      if (failed) return -1;
      if (kind() == kTokRParen) {
        step();
        return inner;
      }
      return refuse(kind() == kTokComma ? kReasonRangeUnion : kReasonParse);
    }
    case kTokLBrace: step(); return parse_array();
    case kTokLBracket: return refuse(kReasonExternalRef);
    default: return refuse(kReasonParse);
  }
}

int64_t Parser::parse_call(const std::string& written, int64_t depth) {
  std::string name = upper_ascii(written);
  for (std::string_view prefix : {std::string_view("_XLFN.XLWS."), std::string_view("_XLFN."),
                                  std::string_view("_XLWS."), std::string_view("_XLPM.")}) {
    if (std::string_view(name).substr(0, prefix.size()) == prefix) {
      name.erase(0, prefix.size());
      break;
    }
  }
  std::vector<int64_t> args;
  if (kind() != kTokRParen) {
    while (true) {
      if (kind() == kTokComma || kind() == kTokRParen) {
        FNode missing;
        missing.kind = kNodeMissing;
        args.push_back(append(std::move(missing)));
      } else {
        const int64_t arg = parse_comparison(depth + 1);
        if (failed) return -1;
        args.push_back(arg);
      }
      if (kind() == kTokComma) {
        step();
        continue;
      }
      if (kind() == kTokRParen) break;
      return refuse(kReasonParse);
    }
  }
  FNode node;
  node.kind = kNodeCall;
  node.i2 = function_id_of(name);
  node.text = std::move(name);
  step();
  return append_with_children(std::move(node), args);
}

int64_t Parser::parse_array() {
  std::vector<int64_t> elements;
  int64_t rows = 0, cols = 0, in_row = 0;
  while (true) {
    const Token& t = peek();
    const std::string upper = t.kind == kTokName ? upper_ascii(t.text) : std::string();
    int64_t element = -1;
    if (t.kind == kTokNumber) {
      element = take_leaf(kNodeNumber, t.num);
    } else if (t.kind == kTokMinus && kind(1) == kTokNumber) {
      step();
      element = take_leaf(kNodeNumber, -peek().num);
    } else if (t.kind == kTokString) {
      element = take_leaf(kNodeString, 0.0, t.text);
    } else if (t.kind == kTokError) {
      element = take_error_literal(t);
      if (element < 0) return -1;
    } else if (upper == "TRUE" || upper == "FALSE") {
      element = take_leaf(kNodeBool, upper == "TRUE" ? 1.0 : 0.0);
    } else {
      return refuse(kReasonParse);
    }
    elements.push_back(element);
    ++in_row;
    const int64_t sep = kind();
    if (sep == kTokComma) {
      step();
      continue;
    }
    if (sep != kTokSemicolon && sep != kTokRBrace) return refuse(kReasonParse);
    if (rows == 0) cols = in_row;
    else if (in_row != cols) return refuse(kReasonParse);
    ++rows;
    in_row = 0;
    step();
    if (sep == kTokRBrace) break;
  }
  FNode array;
  array.kind = kNodeArray;
  array.i1 = rows;
  array.i2 = cols;
  return append_with_children(std::move(array), elements);
}

int64_t Parser::parse_qualified_ref(const std::string& sheet_name) {
  int64_t sheet = kMissingSheet;
  for (std::size_t k = 0; k < sheet_names.size(); ++k) {
    if (values::text_equal_ci(sheet_names[k], sheet_name)) {
      sheet = static_cast<int64_t>(k);
      break;
    }
  }
  const Token& t = peek();
  if (t.kind == kTokNumber) {
    const int64_t range = try_row_range(sheet);
    return range >= 0 ? range : refuse(kReasonParse);
  }
  if (t.kind == kTokError) return take_leaf(kNodeError, 0.0, {}, kErrRef);
  if (t.kind == kTokName) {
    const std::string name = t.text;
    if (kind(1) == kTokColon) {
      step();
      step();
      return parse_range_tail(name, sheet);
    }
    const A1Parse a = refs::parse_a1_cell(name);
    if (a.ok) return take_cell(sheet, a);
  }
  return refuse(kReasonParse);
}

// One side of a whole-column or whole-row range: an optional "$", then column
// letters (columns) or row digits.
struct Side {
  bool ok = false;
  int64_t value = 0;
  bool relative = false;
};

Side read_side(std::string_view part, bool columns) {
  const int64_t d = (!part.empty() && part[0] == '$') ? 1 : 0;
  const int64_t end = static_cast<int64_t>(part.size());
  const refs::IndexRead r = columns ? refs::parse_col_letters(part, d, end) : refs::parse_row_digits(part, d, end);
  return {r.ok, r.value, d == 0};
}

int64_t Parser::parse_range_tail(const std::string& first, int64_t sheet) {
  const Token& t = peek();
  if (t.kind != kTokName && t.kind != kTokNumber) return refuse(kReasonParse);
  const std::string second = t.text;
  step();
  const A1Parse a = refs::parse_a1_cell(first), b = refs::parse_a1_cell(second);
  if (a.ok && b.ok) {
    const A1Parse& top = b.row < a.row ? b : a;
    const A1Parse& bottom = b.row < a.row ? a : b;
    const A1Parse& left = b.col < a.col ? b : a;
    const A1Parse& right = b.col < a.col ? a : b;
    const int64_t flags = (top.row_relative ? kRow1Relative : 0) + (left.col_relative ? kCol1Relative : 0) +
                          (bottom.row_relative ? kRow2Relative : 0) + (right.col_relative ? kCol2Relative : 0);
    return range_node(sheet, top.row, left.col, bottom.row, right.col, flags);
  }
  // Whole columns and rows: the relative bits go with the sorted corners.
  for (const bool columns : {true, false}) {
    const Side x = read_side(first, columns), y = read_side(second, columns);
    if (!x.ok || !y.ok) continue;
    const Side& lo = y.value < x.value ? y : x;
    const Side& hi = y.value < x.value ? x : y;
    if (columns)
      return range_node(sheet, 0, lo.value, kLastRow, hi.value,
                        kWholeColumns + (lo.relative ? kCol1Relative : 0) + (hi.relative ? kCol2Relative : 0));
    return range_node(sheet, lo.value, 0, hi.value, kLastCol,
                      kWholeRows + (lo.relative ? kRow1Relative : 0) + (hi.relative ? kRow2Relative : 0));
  }
  return refuse(kReasonDynamicRange);
}

int64_t Parser::parse_plain_name(const std::string& name) {
  const std::string upper = upper_ascii(name);
  if (upper == "TRUE" || upper == "FALSE") return take_leaf(kNodeBool, upper == "TRUE" ? 1.0 : 0.0);
  const A1Parse a = refs::parse_a1_cell(name);
  if (a.ok) return take_cell(kOwnSheet, a);
  return take_leaf(kNodeName, 0.0, values::fold_ascii(name), -1);
}

int64_t failure_node(std::vector<FNode>& nodes, std::size_t entry, std::string_view reason) {
  nodes.resize(entry);
  FNode node;
  node.kind = kNodeFailure;
  node.text = std::string(reason);
  nodes.push_back(std::move(node));
  return static_cast<int64_t>(nodes.size()) - 1;
}

}  // namespace

// Parses one formula text (without the leading "=") by recursive descent into a tree appended to
// the shared node lists: references resolve their sheet part against sheet_names (-1 the formula's
// own sheet, -2 a sheet the list lacks), names are lower-cased, calls carry their upper-cased name
// and function id, and a node's children (in node_children) have smaller indices than the node. A
// text that does not parse, nests deeper than 200 levels or needs more than 65,536 nodes leaves
// nodes as it was plus one failure node (kind 13, text the reason such as "PARSE").
// Returns: the index of the formula's root node (always valid); nodes and node_children come back
// as the changed arguments (mutated_args).
int64_t parse_formula(const std::string& text, const std::vector<std::string>& sheet_names, std::vector<FNode>& nodes,
                      std::vector<int64_t>& node_children) {
  const std::size_t entry = nodes.size();
  Parser p(sheet_names, nodes, node_children);
  if (!tokenize(text, p.tokens)) return failure_node(nodes, entry, kReasonParse);
  const int64_t root = p.parse_comparison(0);
  const bool complete = p.kind() == kTokEnd && p.pos + 1 == p.tokens.size();
  if (!p.failed && complete && nodes.size() - entry <= static_cast<std::size_t>(kMaxFormulaNodes) && root >= 0)
    return root;
  return failure_node(nodes, entry, p.failed ? p.reason : kReasonParse);
}

const Module& module() {
  static const Module m{"sheet.formula",
                        {
                            fn("function_id_of", &function_id_of),
                            fn("tokenize", &tokenize),
                            fn("parse_formula", &parse_formula),
                        }};
  return m;
}

}  // namespace vorn::lib::sheet::formula
