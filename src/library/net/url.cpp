// net.url: splitting and joining URLs, percent-coding and &-separated query
// strings. Everything works on bytes: positions, lengths and comparisons are
// in bytes and pieces cut from an input are copied byte for byte. Nothing is
// validated and nothing fails; the query functions neither encode nor decode.
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"

namespace vorn::lib::net::url {

struct URL {
  std::string scheme;
  std::string host;
  int64_t port = 0;
  std::string path;
  std::string query;
  std::string fragment;
};
VORN_RECORD(URL, scheme, host, port, path, query, fragment)

using Pairs = std::vector<std::vector<std::string>>;

// Splits a URL into its parts, byte by byte, without validating or decoding: the scheme before
// "://" (empty without one), the fragment after the first "#", the query between the first "?" and
// the fragment, the path from the first "/" after the authority, and the authority split at its
// last ":" into host and port (the leading digits after it, 0 when absent; any user info stays in
// the host). Never fails.
// Returns: a URL record: scheme, host, port (0 for none), path (with its leading "/"), query
// (without "?") and fragment (without "#").
URL url_parse(const std::string& text) {
  URL u;
  const std::size_t n = text.size();
  std::size_t s = 0;
  if (std::size_t i = n >= 3 ? text.find("://") : std::string::npos; i != std::string::npos) {
    u.scheme = text.substr(0, i);
    s = i + 3;
  }
  std::size_t e1 = n;
  if (std::size_t h = text.find('#', s); h != std::string::npos) {
    u.fragment = text.substr(h + 1);
    e1 = h;
  }
  std::size_t e2 = e1;
  if (std::size_t q = text.find('?', s); q != std::string::npos && q < e1) {
    u.query = text.substr(q + 1, e1 - q - 1);
    e2 = q;
  }
  std::size_t a = e2;
  if (std::size_t p = text.find('/', s); p != std::string::npos && p < e2) {
    u.path = text.substr(p, e2 - p);
    a = p;
  }
  const std::string_view authority = std::string_view(text).substr(s, a - s);
  const std::size_t c = authority.rfind(':');
  if (c == std::string_view::npos) {
    u.host = std::string(authority);
    return u;
  }
  u.host = std::string(authority.substr(0, c));
  // A long digit run wraps modulo 2^64, like the runtime's Int reading.
  uint64_t port = 0;
  for (std::size_t i = c + 1; i < authority.size() && authority[i] >= '0' && authority[i] <= '9'; ++i)
    port = port * 10 + static_cast<uint64_t>(authority[i] - '0');
  u.port = static_cast<int64_t>(port);
  return u;
}

// Joins a URL record back into text: scheme + "://" (when the scheme is not empty), host, ":" +
// port (when port > 0), path, "?" + query and "#" + fragment (each when not empty). Nothing is
// encoded.
// Returns: the URL text.
std::string url_to_string(const URL& u) {
  std::string out;
  if (!u.scheme.empty()) out.append(u.scheme).append("://");
  out.append(u.host);
  if (u.port > 0) {
    out.push_back(':');
    num::append_int(out, u.port);
  }
  out.append(u.path);
  if (!u.query.empty()) out.append("?").append(u.query);
  if (!u.fragment.empty()) out.append("#").append(u.fragment);
  return out;
}

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The pieces between '&' separators; a trailing empty piece is dropped.
Pairs split_query(const std::string& query) {
  Pairs pairs;
  const std::size_t n = query.size();
  std::size_t start = 0;
  while (start < n) {
    std::size_t amp = query.find('&', start);
    std::string_view piece = std::string_view(query).substr(start, amp == std::string::npos ? n - start : amp - start);
    std::size_t eq = piece.find('=');
    guard::charge(guard::kFormula);  // each pair as it is kept, so the backstop looks as it runs
    if (eq == std::string_view::npos)
      pairs.push_back({std::string(piece), std::string()});
    else
      pairs.push_back({std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1))});
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return pairs;
}

}  // namespace

// Percent-encodes text byte by byte: the unreserved characters A-Z, a-z, 0-9, "-", ".", "_" and "~"
// are kept and every other byte becomes %XX with upper-case hex (a space becomes %20, not "+").
// Returns: the encoded text.
std::string url_encode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Decodes percent-encoded text: each %XX with two hex digits (either case) becomes its byte and "+"
// becomes a space; a "%" not followed by two hex digits is kept as it is. Never fails, and the
// bytes are not checked to be UTF-8.
// Returns: the decoded text.
std::string url_decode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%' && i + 2 < n) {
      int hi = hex_value(static_cast<unsigned char>(text[i + 1]));
      int lo = hex_value(static_cast<unsigned char>(text[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 3;
        continue;
      }
    }
    out.push_back(c == '+' ? ' ' : static_cast<char>(c));
    ++i;
  }
  return out;
}

// Splits a query string at "&" into key/value pairs, each segment cut at its first "=" (a segment
// without one has an empty value); a trailing empty segment is dropped, other empty segments are kept.
// Nothing is decoded.
// Returns: the pairs in order, each a two-element list [key, value].
Pairs query_parse(const std::string& query) { return split_query(query); }

// Value of the first pair whose key equals key exactly (byte for byte, no decoding) in a query
// string split as `net.url.query_parse`. A missing key answers the empty string.
// Returns: the value, or "" when the key is absent.
std::string query_get(const std::string& query, const std::string& key) {
  for (auto& pair : split_query(query))
    if (pair[0] == key) return pair[1];
  return {};
}

// Joins key/value pairs into a query string: pairs separated by "&", each written key=value (a
// one-element pair as the key alone, an empty pair as nothing; elements past the second are
// ignored). Nothing is encoded.
// Returns: the query string, without a leading "?".
std::string query_build(const codec::StringRows& pairs) {
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i) out.push_back('&');
    const codec::StringRows::Row p = pairs[i];
    if (!p.empty()) out.append(p[0]);
    if (p.size() >= 2) out.append("=").append(p[1]);
  }
  return out;
}

const Module& module() {
  static const Module m{"net.url",
                        {
                            fn("url_parse", &url_parse),
                            fn("url_to_string", &url_to_string),
                            fn("url_encode", &url_encode),
                            fn("url_decode", &url_decode),
                            fn("query_parse", &query_parse),
                            fn("query_get", &query_get),
                            fn("query_build", &query_build),
                        }};
  return m;
}

}  // namespace vorn::lib::net::url
