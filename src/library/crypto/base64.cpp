// Module crypto.base64: Base64 of a text's bytes (RFC 4648, standard and
// URL-safe alphabets) and a lenient decoder.
//
// Encoding is strict: padded for the standard alphabet, unpadded for the
// URL-safe one. Decoding accepts both alphabets, drops trailing "=" and
// skips every other byte outside them; leftover bits under 8 are dropped.
// Decoded bytes come back as the code points U+0000..U+00FF (Latin-1), so
// non-ASCII text does not round-trip. This decoder stays apart from the
// codec's own strict one.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/bind.h"
#include "core/guard.h"
#include "core/huge_pages.h"

namespace vorn::lib::crypto::base64 {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of an alphabet byte of either alphabet, -1 for any other.
constexpr std::array<int8_t, 256> make_values() {
  std::array<int8_t, 256> v{};
  for (auto& x : v) x = -1;
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kStandard[i])] = static_cast<int8_t>(i);
  v['-'] = 62;
  v['_'] = 63;
  return v;
}
constexpr std::array<int8_t, 256> kValues = make_values();

// The UTF-8 form of each byte read as Latin-1, two bytes wide (the second
// unused below 0x80), and its length: written whole, advanced by the length.
struct Latin1 {
  char bytes[2];
  uint8_t length;
};
constexpr std::array<Latin1, 256> make_latin1() {
  std::array<Latin1, 256> t{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x80) t[b] = {{static_cast<char>(b), 0}, 1};
    else t[b] = {{static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))}, 2};
  }
  return t;
}
constexpr std::array<Latin1, 256> kLatin1 = make_latin1();

inline char* put_latin1(char* o, uint32_t b) {
  const Latin1& l = kLatin1[b & 0xFF];
  std::memcpy(o, l.bytes, 2);
  return o + l.length;
}

// The padded text: four characters for every three bytes or part of them,
// written in place.
std::string encode_standard(std::string_view text) {
  const std::size_t n = text.size();
  const std::size_t len = (n + 2) / 3 * 4;
  std::string out;
  out.reserve(len);
  huge_pages::advise(out.data(), len);
  out.resize(len, '=');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    o[0] = kStandard[v >> 18];
    o[1] = kStandard[(v >> 12) & 63];
    o[2] = kStandard[(v >> 6) & 63];
    o[3] = kStandard[v & 63];
  }
  if (i < n) {
    const uint32_t v = (uint32_t{p[i]} << 16) | (n - i == 2 ? uint32_t{p[i + 1]} << 8 : 0);
    o[0] = kStandard[v >> 18];
    o[1] = kStandard[(v >> 12) & 63];
    if (n - i == 2) o[2] = kStandard[(v >> 6) & 63];
  }
  return out;
}

}  // namespace

// Base64 of the text's UTF-8 bytes in the standard alphabet of RFC 4648 (A-Z a-z 0-9 + /), padded with "=" to
// a multiple of four characters, without line breaks ("é" gives "w6k=").
// Returns: the encoded text, 4 * ceil(n / 3) characters for n bytes.
std::string b64_encode(std::string_view text) {
  guard::check_result_string(guard::saturating_product((text.size() + 2) / 3, 4));
  return encode_standard(text);
}

// Decodes base64 leniently: both the standard (+ /) and the URL-safe (- _) alphabets are read, trailing "="
// are dropped, every other byte outside the alphabets (spaces, line breaks, an inner "=") is skipped, and
// leftover bits short of a byte are dropped; nothing is refused. Each decoded byte becomes the character
// U+0000 to U+00FF of the same value (Latin-1), so encoded non-ASCII UTF-8 does not come back as the same
// text ("w6k=" gives "Ã©", not "é").
// Returns: the decoded bytes as a Latin-1 string.
std::string b64_decode(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;
  // At most three bytes for every four characters, each at most two wide
  // (and two written for every byte, the second spare below 0x80).
  const std::size_t most = (end / 4 + 1) * 6 + 2;
  std::string out;
  out.reserve(most);
  huge_pages::advise(out.data(), most);
  out.resize(most);
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  uint32_t bits = 0;
  int pending = 0;
  std::size_t i = 0;
  while (i < end) {
    // Four alphabet characters are three whole bytes when no bits are
    // pending: the common case, read a group at a time.
    if (pending == 0) {
      for (; i + 4 <= end; i += 4) {
        const int a = kValues[p[i]], b = kValues[p[i + 1]], c = kValues[p[i + 2]], d = kValues[p[i + 3]];
        if ((a | b | c | d) < 0) break;
        bits = (static_cast<uint32_t>(a) << 18) | (static_cast<uint32_t>(b) << 12) | (static_cast<uint32_t>(c) << 6) |
               static_cast<uint32_t>(d);
        o = put_latin1(o, bits >> 16);
        o = put_latin1(o, bits >> 8);
        o = put_latin1(o, bits);
      }
      if (i >= end) break;
    }
    const int v = kValues[p[i++]];
    if (v < 0) continue;
    bits = ((bits << 6) | static_cast<uint32_t>(v)) & 0xFFFFFFu;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      o = put_latin1(o, bits >> pending);
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// Base64 of the text's UTF-8 bytes in the URL-safe alphabet of RFC 4648 ("-" and "_" in place of "+" and
// "/"), without "=" padding.
// Returns: the encoded text, ceil(4n / 3) characters for n bytes.
std::string b64_url_encode(const std::string& text) {
  // Unpadded: ceil(4n / 3) characters.
  guard::check_result_string((guard::saturating_product(text.size(), 4) + 2) / 3);
  std::string out = encode_standard(text);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return out;
}

// Decodes URL-safe or standard base64 with or without padding, exactly as `crypto.base64.b64_decode` does
// (the same lenient reading; each byte answered as the Latin-1 character of its value).
// Returns: the decoded bytes as a Latin-1 string.
//
// Translating "-" and "_" and re-padding changes nothing the lenient
// decoder reads, so this is b64_decode of the same text.
std::string b64_url_decode(std::string_view text) { return b64_decode(text); }

const Module& module() {
  static const Module m{"crypto.base64",
                        {
                            fn("b64_decode", &b64_decode),
                            fn("b64_encode", &b64_encode),
                            fn("b64_url_decode", &b64_url_decode),
                            fn("b64_url_encode", &b64_url_encode),
                        }};
  return m;
}

}  // namespace vorn::lib::crypto::base64
