// Module serialization_io: named Float64 lists as a line-oriented weight
// string, read back bit for bit, and a 32-bit checksum of any text.
//
// A line is  v1|<name>|<count>|<v>,<v>,...  ended by "\n". Every finite value
// is written exactly: sign + decimal(m * 2^e) when that integer stays below
// 2^62, else sign + m + "p" + e, with |x| = m * 2^e and m odd; "0", "-0",
// "nan", "inf", "-inf" for the rest. The reader accepts only these forms.
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/numtext.h"

namespace vorn::lib::serialization_io {

struct WeightsBundle {
  bool ok = false;  // the whole text parsed; both lists empty when false
  std::vector<std::string> names;
  std::vector<std::vector<double>> weights;  // parallel to names
};
VORN_RECORD(WeightsBundle, ok, names, weights)

namespace {

constexpr uint64_t kMaxCount = 100'000'000;
constexpr uint64_t kMaxDigitRun = 461'168'601'842'738'790;  // a run above this fails before its next digit
constexpr uint64_t kMaxMantissa = (uint64_t{1} << 53) - 1;
constexpr int64_t kMaxExponent = 100'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string format_weight_value(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  // The bits give |x| = m * 2^e exactly, as the scaling to [2^52, 2^53)
  // would; then m is made odd.
  uint64_t bits = std::bit_cast<uint64_t>(x);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  auto biased = static_cast<int64_t>((bits >> 52) & 0x7FF);
  uint64_t m = biased == 0 ? fraction : fraction | (uint64_t{1} << 52);
  int64_t e = biased == 0 ? -1074 : biased - 1075;
  int tz = std::countr_zero(m);
  m >>= tz;
  e += tz;
  std::string out = std::signbit(x) ? "-" : "";
  if (e >= 0 && static_cast<int64_t>(std::bit_width(m)) + e <= 62) {
    num::append_int(out, static_cast<int64_t>(m << e));
  } else {
    num::append_int(out, static_cast<int64_t>(m));
    out.push_back('p');
    num::append_int(out, e);
  }
  return out;
}

// A whole token of one of the forms format_weight_value writes; nullopt for
// anything else.
std::optional<double> parse_weight_value(std::string_view t) {
  bool negative = !t.empty() && t[0] == '-';
  if (negative) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  if (t == "nan") {
    if (negative) return std::nullopt;
    return std::nan("");
  }
  if (t == "inf") return negative ? -INFINITY : INFINITY;
  std::size_t i = 0;
  uint64_t n = 0;
  for (; i < t.size() && is_digit(t[i]); ++i) {
    if (n > kMaxDigitRun) return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(t[i] - '0');
  }
  if (i == 0) return std::nullopt;
  auto with_sign = [negative](double x) { return negative ? -x : x; };  // negation flips only the sign bit
  if (i == t.size()) {
    auto x = static_cast<double>(n);
    if (x >= 0x1p63 || static_cast<uint64_t>(x) != n) return std::nullopt;  // not exactly representable
    return with_sign(x);
  }
  if (t[i] != 'p' || n > kMaxMantissa) return std::nullopt;
  ++i;
  bool negative_exp = i < t.size() && t[i] == '-';
  if (negative_exp) ++i;
  std::size_t digits_start = i;
  int64_t e = 0;
  for (; i < t.size() && is_digit(t[i]); ++i) {
    e = e * 10 + (t[i] - '0');
    if (e > kMaxExponent) return std::nullopt;
  }
  if (i == digits_start || i != t.size()) return std::nullopt;
  if (negative_exp) e = -e;
  if (e < -1074 || e > 1024 - static_cast<int64_t>(std::bit_width(n))) return std::nullopt;
  // n < 2^53 and -1074 <= e keep n * 2^e exactly representable, so the
  // scaling is exact.
  double x = std::ldexp(static_cast<double>(n), static_cast<int>(e));
  return with_sign(x);
}

// Writes named Float64 lists as a line-oriented text, one line "v1|<name>|<count>|<v>,<v>,..." plus
// "\n" per list, every value exact (an integer when m * 2^e stays below 2^62, else "<m>p<e>" with m
// odd), so `serialization_io.weights_from_string` reads it back bit for bit. "|", "\n" and "\r" in
// a name become "_". Lists of unequal length answer "".
// Returns: the text, or "".
//
// Lists of unequal length (or none) give the empty text; "|", "\n" and "\r"
// in a name become "_".
std::string weights_to_string(const std::vector<std::string>& names, const std::vector<std::vector<double>>& weights) {
  std::string out;
  if (names.size() != weights.size()) return out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += "v1|";
    for (char c : names[i]) out.push_back(c == '|' || c == '\n' || c == '\r' ? '_' : c);
    out.push_back('|');
    num::append_int(out, static_cast<int64_t>(weights[i].size()));
    out.push_back('|');
    for (std::size_t k = 0; k < weights[i].size(); ++k) {
      if (k) out.push_back(',');
      out += format_weight_value(weights[i][k]);
    }
    out.push_back('\n');
  }
  return out;
}

namespace {

// One line without its end; false on the first violation.
bool parse_line(std::string_view line, WeightsBundle& b) {
  if (line.size() < 3 || line.substr(0, 3) != "v1|") return false;
  line.remove_prefix(3);
  std::size_t bar = line.find('|');
  if (bar == std::string_view::npos) return false;
  std::string_view name = line.substr(0, bar);
  line.remove_prefix(bar + 1);
  std::size_t i = 0;
  uint64_t count = 0;
  for (; i < line.size() && is_digit(line[i]); ++i) {
    count = count * 10 + static_cast<uint64_t>(line[i] - '0');
    if (count > kMaxCount) return false;
  }
  if (i == 0 || i >= line.size() || line[i] != '|') return false;
  std::string_view values = line.substr(i + 1);
  std::vector<double> parsed;
  if (!values.empty()) {
    // Values are collected as read: the count is compared afterwards, so it
    // never sizes an allocation.
    for (std::size_t start = 0;;) {
      std::size_t comma = values.find(',', start);
      std::string_view piece =
          values.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      auto v = parse_weight_value(piece);
      if (!v) return false;
      parsed.push_back(*v);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  if (parsed.size() != count) return false;
  b.names.emplace_back(name);
  b.weights.push_back(std::move(parsed));
  return true;
}

}  // namespace

// Reads the text of `serialization_io.weights_to_string` back: lines split at "\n" (a trailing "\r"
// dropped, empty lines skipped), each "v1|name|count|values" with exactly count values in the exact
// forms the writer uses. One malformed line makes the whole answer ok false with empty lists; a
// stored nan or inf cannot be answered and fails (the generic failure).
// Returns: a WeightsBundle record: ok (the whole text parsed), names and weights (parallel lists in
// line order; both empty when ok is false).
//
// Lines split at "\n", a trailing "\r" dropped, empty lines skipped; one bad
// line makes the whole answer ok false with empty lists.
WeightsBundle weights_from_string(const std::string& text) {
  WeightsBundle b;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (!parse_line(line, b)) return {};
  }
  b.ok = true;
  return b;
}

// A 32-bit checksum of the text's bytes: FNV-1a 64 folded to 32 bits (high half XOR low half). Not
// an integrity check: collisions are trivial to make.
// Returns: the checksum as a Float64 integer in 0 .. 2^32 - 1.
//
// FNV-1a 64 folded to 32 bits (high half XOR low half). Not an integrity
// check: collisions are trivial to make.
double string_checksum(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return static_cast<double>((h >> 32) ^ (h & 0xFFFFFFFFull));
}

const Module& module() {
  static const Module m{"serialization_io",
                        {
                            fn("weights_to_string", &weights_to_string),
                            fn("weights_from_string", &weights_from_string),
                            fn("string_checksum", &string_checksum),
                        }};
  return m;
}

}  // namespace vorn::lib::serialization_io
