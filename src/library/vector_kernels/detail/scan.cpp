/*
 * Picks members, flat objects and bracketed lists out of raw request text by plain character
 * search, and appends numbers and echoed bytes to reply text. Member and bracket lookups both
 * start from the same quoted-key search, and the integer reading builds on the member lookup. Text
 * results are views into the caller's buffer, which must outlive them.
 */
#include "library/vector_kernels/detail/scan.h"

#include <cmath>

#include "core/codec.h"
#include "core/json_string.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::vector_kernels {

namespace {
// Gives the index just past the closing quote, so callers search on from there. Matching both
// quotes keeps top_k from being found inside "top_k2".
std::size_t find_quoted_key(std::string_view text, std::string_view key) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  quoted.push_back('"');
  quoted.append(key);
  quoted.push_back('"');
  std::size_t at = text.find(quoted);
  return at == std::string_view::npos ? at : at + quoted.size();
}
}  // namespace

std::string_view scan_member_text(std::string_view text, std::string_view key) {
  std::size_t p = find_quoted_key(text, key);
  if (p == std::string_view::npos) return {};
  p = text.find(':', p);
  if (p == std::string_view::npos) return {};
  ++p;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  if (p >= text.size()) return {};
  if (text[p] == '"') {
    std::size_t q = text.find('"', p + 1);
    if (q == std::string_view::npos) return {};
    return text.substr(p + 1, q - p - 1);
  }
  std::size_t q = text.find_first_of(",}", p);
  if (q == std::string_view::npos) q = text.size();
  // An unquoted value keeps its trailing blanks: {"k": 5 } gives "5 ".
  return text.substr(p, q - p);
}

int64_t scan_top_k(std::string_view request, int64_t fallback) {
  std::string_view t = scan_member_text(request, "top_k");
  int64_t k = 0;
  if (t.empty() || !num::parse_int_standard(t, k) || k < 1) return fallback;
  return k;
}

void append_fixed4(std::string& out, float v) {
  if (v < 0.0f) {
    out.push_back('-');
    v = -v;
  }
  // Adding 0.5 before the truncating cast rounds to the nearest ten-thousandth: 2.0625 gives
  // 20625.5, then 20625, split into 2 and 0625. NaN fails the range test below and is written as
  // 0.
  const float scaled = rt::fma(v, 10000.0f, 0.5f);
  // Reply figures are bounded far below 2^63 (a token overlap is at most the
  // query's token count).
  const uint64_t n = scaled < 9.2e18f ? static_cast<uint64_t>(scaled) : 0;
  num::append_uint(out, n / 10000u);
  out.push_back('.');
  const uint64_t frac = n % 10000u;
  char digits[4] = {static_cast<char>('0' + frac / 1000u), static_cast<char>('0' + frac / 100u % 10u),
                    static_cast<char>('0' + frac / 10u % 10u), static_cast<char>('0' + frac % 10u)};
  out.append(digits, 4);
}

void append_echo(std::string& out, std::string_view raw) {
  out.push_back('"');
  for (std::size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    if (c == '\\') {
      // A whole escape is copied in one step; otherwise the quote in \" would be met on its own
      // and escaped again.
      const std::size_t n = json::escape_length(raw, i);
      if (n != 0) {
        out.append(raw.substr(i, n));
        i += n;
        continue;
      }
    }
    if (c == '\\' || c == '"' || static_cast<unsigned char>(c) < 0x20)
      codec::append_escaped(out, raw.substr(i, 1));
    else
      out.push_back(c);
    ++i;
  }
  out.push_back('"');
}

// On false, pos and object stay unchanged. The limit binds only the opening brace.
bool next_flat_object(std::string_view text, std::size_t& pos, std::size_t limit, std::string_view& object) {
  const std::size_t ob = text.find('{', pos);
  if (ob == std::string_view::npos || ob >= limit) return false;
  const std::size_t cb = text.find('}', ob);
  if (cb == std::string_view::npos) return false;
  object = text.substr(ob, cb - ob + 1);
  pos = cb + 1;
  return true;
}

BracketBody find_bracket_body(std::string_view text, std::string_view key) {
  BracketBody b;
  std::size_t p = find_quoted_key(text, key);
  if (p == std::string_view::npos) return b;
  b.found_key = true;
  // The search for '[' starts at the key itself; a quoted key holds no '['.
  const std::size_t lb = text.find('[', p);
  if (lb == std::string_view::npos) return b;
  const std::size_t rb = text.find(']', lb);
  if (rb == std::string_view::npos) return b;
  // open and close hold real positions only once this is set; before that both are 0.
  b.bracketed = true;
  b.open = lb;
  b.close = rb;
  return b;
}

}  // namespace vorn::lib::vector_kernels
