#include "engines/formula.h"

#include <cmath>
#include <cstring>

#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::engines::formula {

namespace {

struct FunctionName {
  std::string_view name;
  int64_t op;
};

// Searched in this order: "log" must come after "log10" and "log2" cannot
// shadow it because a match needs "(" right after the name.
constexpr FunctionName kFunctions[] = {
    {"ln", kLog},        {"log10", kLog10},   {"log2", kLog2},       {"exp", kExp},
    {"sqrt", kSqrt},     {"abs", kAbs},       {"floor", kFloor},     {"ceil", kCeil},
    {"round", kRound},   {"min", kMin},       {"max", kMax},         {"clip", kClip},
    {"if", kIf},         {"pow", kPow},       {"log", kLog},         {"sin", kSin},
    {"cos", kCos},       {"tan", kTan},       {"asin", kAsin},       {"acos", kAcos},
    {"atan", kAtan},     {"gamma", kGamma},   {"erf", kErf},         {"norm_cdf", kNormCdf},
    {"norm_pdf", kNormPdf}, {"factorial", kFactorial}, {"comb", kComb}, {"fibonacci", kFibonacci},
    {"fib", kFibonacci}, {"sign", kSign},     {"hypot", kHypot},     {"log1p", kLog1p},
    {"expm1", kExpm1},
};

bool is_strip_byte(unsigned char c) { return c == 32 || (c >= 9 && c <= 13) || (c >= 28 && c <= 30); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

int64_t parse_at(std::string_view text, std::span<const std::string> names, std::vector<FormulaNode>& nodes,
                 int depth) {
  std::string_view s = strip(text);
  std::size_t len = s.size();
  if (depth > kMaxParseDepth || len == 0) return append_literal(nodes, 0.0);

  double number = 0.0;
  if (parse_number_literal(s, number)) return append_literal(nodes, number);

  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == s) {
      FormulaNode n;
      n.op = kVarRef;
      n.var_index = static_cast<int64_t>(i);
      return append(nodes, n);
    }
  }

  for (const FunctionName& f : kFunctions) {
    std::size_t k = f.name.size();
    if (len <= k + 1 || s.substr(0, k) != f.name || s[k] != '(') continue;
    bool found = false;
    std::size_t close = close_paren(s, k + 1, found);
    if (!found || close != len - 1) continue;
    std::vector<std::string_view> args = split_call_args(s.substr(k + 1, close - (k + 1)));
    if (args.empty() || args.size() > 3) continue;
    FormulaNode n;
    n.op = f.op;
    n.left = parse_at(args[0], names, nodes, depth + 1);
    if (args.size() > 1) n.right = parse_at(args[1], names, nodes, depth + 1);
    if (args.size() > 2) n.extra = parse_at(args[2], names, nodes, depth + 1);
    return append(nodes, n);
  }

  // One right-to-left scan finds the split of each precedence level.
  std::size_t add_at = 0, mul_at = 0, pow_at = 0;
  int64_t paren = 0;
  for (std::size_t i = len; i-- > 1;) {
    char c = s[i];
    if (c == ')') {
      ++paren;
    } else if (c == '(') {
      --paren;
    } else if (paren == 0) {
      if (c == '+' || c == '-') {
        add_at = i;
        break;
      }
      if (mul_at == 0 && (c == '*' || c == '/' || c == '%')) mul_at = i;
      if (pow_at == 0 && c == '^') pow_at = i;
    }
  }
  std::size_t split = add_at ? add_at : (mul_at ? mul_at : pow_at);
  if (split != 0) {
    FormulaNode n;
    switch (s[split]) {
      case '+': n.op = kAdd; break;
      case '-': n.op = kSub; break;
      case '*': n.op = kMul; break;
      case '/': n.op = kDiv; break;
      case '%': n.op = kMod; break;
      default: n.op = kPow; break;
    }
    n.left = parse_at(s.substr(0, split), names, nodes, depth + 1);
    n.right = parse_at(s.substr(split + 1), names, nodes, depth + 1);
    return append(nodes, n);
  }

  if (len >= 3 && s.front() == '(' && s.back() == ')') return parse_at(s.substr(1, len - 2), names, nodes, depth + 1);

  if (len >= 2 && s.front() == '-') {
    FormulaNode n;
    n.op = kNeg;
    n.left = parse_at(s.substr(1), names, nodes, depth + 1);
    return append(nodes, n);
  }

  return append_literal(nodes, 0.0);
}

double trunc64(double x) { return static_cast<double>(rt::to_int64_trunc(x)); }

// Deeper evaluation (only reachable with hand-built lists) reads as 0.0.
constexpr int kMaxEvalDepth = 4096;
// A hand-built list may chain if-branches into a cycle; bound the walk.
constexpr int64_t kMaxIfSteps = int64_t{1} << 22;

double eval_at(std::span<const FormulaNode> nodes, int64_t i, std::span<const double> values, int depth) {
  if (depth > kMaxEvalDepth) return 0.0;
  const int64_t n = static_cast<int64_t>(nodes.size());
  for (int64_t steps = 0; steps < kMaxIfSteps; ++steps) {
    if (i < 0 || i >= n) return 0.0;
    const FormulaNode& node = nodes[static_cast<std::size_t>(i)];
    if (static_cast<uint64_t>(node.op) > static_cast<uint64_t>(kMaxOpcode)) return 0.0;
    auto arg = [&](int64_t child) { return eval_at(nodes, child, values, depth + 1); };
    switch (node.op) {
      case kLiteral: return node.value;
      case kVarRef:
        return node.var_index >= 0 && node.var_index < static_cast<int64_t>(values.size())
                   ? values[static_cast<std::size_t>(node.var_index)]
                   : 0.0;
      case kAdd: return arg(node.left) + arg(node.right);
      case kSub: return arg(node.left) - arg(node.right);
      case kMul: return arg(node.left) * arg(node.right);
      case kDiv: {
        double a = arg(node.left), b = arg(node.right);
        return b == 0.0 ? 0.0 : a / b;
      }
      case kNeg: return -arg(node.left);
      case kPow: {
        double a = arg(node.left), b = arg(node.right);
        return (a < 0.0 || std::isnan(a)) ? 0.0 : rt::pow(a, b);
      }
      case kLog: return rt::ln(rt::max(arg(node.left), 1e-300));
      case kLog10: return rt::ln(rt::max(arg(node.left), 1e-300)) / 2.302585092994046;
      case kLog2: return rt::ln(rt::max(arg(node.left), 1e-300)) / 0.6931471805599453;
      case kExp: return rt::exp(rt::min(arg(node.left), 709.0));
      case kSqrt: return std::sqrt(rt::max(arg(node.left), 0.0));
      case kAbs: return std::fabs(arg(node.left));
      case kFloor: {
        double a = arg(node.left), t = trunc64(a);
        return a < t ? t - 1.0 : t;
      }
      case kCeil: {
        double a = arg(node.left), t = trunc64(a);
        return a > t ? t + 1.0 : t;
      }
      case kRound: {
        double a = arg(node.left);
        return 0.0 <= a ? trunc64(a + 0.5) : trunc64(a - 0.5);
      }
      case kMin: return rt::min(arg(node.left), arg(node.right));
      case kMax: return rt::max(arg(node.left), arg(node.right));
      case kClip: {
        double x = arg(node.left), lo = arg(node.right);
        double hi = node.extra < 0 ? 1e300 : arg(node.extra);
        if (lo > x) return lo;
        if (hi < x) return hi;
        return x;
      }
      case kIf:
        // The chosen branch continues in this loop, so if-chains stay flat.
        i = arg(node.left) > 0.0 ? node.right : node.extra;
        continue;
      case kMod: {
        double a = arg(node.left), b = arg(node.right);
        if (b == 0.0) return 0.0;
        return std::fma(-trunc64(a / b), b, a);
      }
      case kSin: return std::sin(arg(node.left));
      case kCos: return std::cos(arg(node.left));
      case kTan: return std::tan(arg(node.left));
      case kAsin: return std::asin(rt::max(rt::min(arg(node.left), 1.0), -1.0));
      case kAcos: return std::acos(rt::max(rt::min(arg(node.left), 1.0), -1.0));
      case kAtan: return std::atan(arg(node.left));
      case kGamma: return gamma_lanczos(rt::max(arg(node.left), 1e-10));
      case kErf: return erf_approx(arg(node.left));
      case kNormCdf: return (erf_approx(arg(node.left) / 1.4142135623730951) + 1.0) * 0.5;
      case kNormPdf: {
        double a = arg(node.left);
        return rt::exp(a * (a * -0.5)) / 2.5066282746310002;
      }
      case kFactorial: return factorial_capped(arg(node.left));
      case kComb: {
        double a = arg(node.left), b = arg(node.right);
        double fb = factorial_capped(b), fab = factorial_capped(a - b);
        if (fb > 0.0 && fab > 0.0) return factorial_capped(a) / (fb * fab);
        return 0.0;
      }
      case kFibonacci: {
        int64_t m = rt::to_int64_trunc(rt::max(arg(node.left), 0.0));
        if (m <= 0) return 0.0;
        if (m == 1) return 1.0;
        double md = static_cast<double>(m);
        double phi = rt::pow(1.618033988749895, md), psi = rt::pow(-0.6180339887498948, md);
        return trunc64((phi - psi) / 2.23606797749979 + 0.5);
      }
      case kSign: {
        double a = arg(node.left);
        return a > 0.0 ? 1.0 : (a < 0.0 ? -1.0 : 0.0);
      }
      case kHypot: {
        double a = arg(node.left), b = arg(node.right);
        return std::sqrt(std::fma(a, a, b * b));
      }
      case kLog1p: return log1p_series(arg(node.left));
      case kExpm1: return expm1_series(arg(node.left));
      default: return 0.0;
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

int64_t parse_formula(std::string_view text, std::span<const std::string> names, std::vector<FormulaNode>& nodes) {
  return parse_at(text, names, nodes, 0);
}

ParsedFormula parse_formula(std::string_view text, std::span<const std::string> names) {
  ParsedFormula f;
  f.root = parse_formula(text, names, f.nodes);
  return f;
}

double eval_formula(std::span<const FormulaNode> nodes, int64_t root, std::span<const double> values) {
  return eval_at(nodes, root, values, 0);
}

double erf_approx(double x) {
  double t = 1.0 / std::fma(0.3275911, std::fabs(x), 1.0);
  double q = std::fma(t, 1.061405429, -1.453152027);
  q = std::fma(t, q, 1.421413741);
  q = std::fma(t, q, -0.284496736);
  q = std::fma(t, q, 0.254829592);
  double p = t * q;
  double y = std::fma(-p, rt::exp(-(x * x)), 1.0);
  return -x <= x ? y : -y;
}

double gamma_lanczos(double x) {
  constexpr double kPi = 3.141592653589793;
  if (x < 0.5) return kPi / (std::sin(kPi * x) * gamma_lanczos(1.0 - x));
  constexpr double c[9] = {0.9999999999998099,     676.5203681218851,     -1259.1392167224028,
                           771.3234287776531,      -176.6150291621406,    12.507343278686905,
                           -0.13857109526572012,   9.984369578019572e-06, 1.5056327351493116e-07};
  double z = x - 1.0;
  double t = z + 7.5;
  double a = c[0];
  for (int k = 1; k < 9; ++k) a = a + c[k] / (z + static_cast<double>(k));
  return ((rt::pow(t, z + 0.5) * 2.5066282746310002) * rt::exp(-t)) * a;
}

double log1p_series(double x) {
  if (std::fabs(x) < 1e-10) return x - x * x * 0.5 + x * x * x / 3.0;
  return rt::ln(1.0 + x);
}

double expm1_series(double x) {
  if (std::fabs(x) < 1e-10) return x + x * x * 0.5 + x * x * x / 6.0;
  return rt::exp(x) - 1.0;
}

double factorial_capped(double v) {
  int64_t m = rt::to_int64_trunc(v);
  if (m > 170) return 1e308;
  if (m < 0) return 0.0;
  if (m <= 1) return 1.0;
  double r = 1.0;
  for (int64_t k = 2; k <= m; ++k) r *= static_cast<double>(k);
  return r;
}

}  // namespace vorn::engines::formula
