#include "core/codec.h"

#include "core/error.h"
#include "core/huge_pages.h"
#include "core/json_string.h"
#include "core/json_text.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/text_marks.h"
#include "core/utf8.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn::codec {

namespace {

struct EscapeForm {
  const char* hex;
  bool tab_lf_cr;  // \t \n \r
  bool bs_ff;      // \b \f
  bool repair;
};

EscapeForm form_of(Escape rule) {
  switch (rule) {
    case Escape::plan: return {"0123456789abcdef", true, false, false};
    case Escape::raw_name: return {"0123456789ABCDEF", false, false, false};
    case Escape::writer: return {"0123456789abcdef", true, true, false};
    case Escape::reply: break;
  }
  return {"0123456789ABCDEF", true, false, true};
}

// The two-byte escape of a byte below 0x20, a quote or a backslash, or null.
const char* short_escape(unsigned char c, const EscapeForm& f) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\t': return f.tab_lf_cr ? "\\t" : nullptr;
    case '\n': return f.tab_lf_cr ? "\\n" : nullptr;
    case '\r': return f.tab_lf_cr ? "\\r" : nullptr;
    case '\b': return f.bs_ff ? "\\b" : nullptr;
    case '\f': return f.bs_ff ? "\\f" : nullptr;
    default: return nullptr;
  }
}

// The offset of the first byte at or after i that a plain run cannot hold
// (a quote, a backslash, a byte below 0x20 and, when high, a byte from 0x80
// up, which is checked as UTF-8), or n; 16 bytes at a time.
template <bool high>
std::size_t run_end(const char* s, std::size_t n, std::size_t i) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20), below = _mm_set1_epi8(0x1F);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // As signed bytes those from 0x80 up are below 0x20 too.
    const __m128i control = high ? _mm_cmplt_epi8(v, space) : _mm_cmpeq_epi8(_mm_max_epu8(v, below), below);
    const __m128i stop = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    if (const int m = _mm_movemask_epi8(stop); m != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\' || (high && c >= 0x80)) return i;
  }
  return n;
}

// Appends to out while it stays within limit bytes; past that it only
// counts what would have been appended.
class Sink {
 public:
  Sink(std::string& out, std::size_t limit) : out_(out), limit_(limit), size_(out.size()) {}
  void put(const char* p, std::size_t n) {
    size_ += n;
    if (size_ <= limit_) out_.append(p, n);
  }
  uint64_t size() const { return size_; }

 private:
  std::string& out_;
  uint64_t limit_;
  uint64_t size_;
};

// utf8::char_length, with the two- and three-byte characters of most
// scripts read in line.
inline std::size_t char_length(std::string_view text, std::size_t i, std::size_t* skip) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned c = p[i];
  if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) return 2;
  if (c >= 0xE1 && c <= 0xEF && c != 0xED && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80)
    return 3;
  return utf8::char_length(text, i, skip);
}

// The reply rule's one reading of the character at text[i], a byte from
// 0x80 up: its length, and whether it is an ill-formed subpart, which is
// written as U+FFFD.
struct ReplyChar {
  std::size_t length;
  bool ill_formed;
};
constexpr char kReplacement[] = "\xEF\xBF\xBD";
inline ReplyChar reply_char(std::string_view text, std::size_t i) {
  std::size_t skip = 0;
  const std::size_t len = char_length(text, i, &skip);
  return len != 0 ? ReplyChar{len, false} : ReplyChar{skip, true};
}

template <bool repair>
void escape(Sink& sink, std::string_view text, const EscapeForm& f) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t run = 0;  // start of the pending unescaped run
  for (std::size_t i = run_end<repair>(s, n, 0); i < n; i = run_end<repair>(s, n, i)) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // The characters up to the next ASCII byte, read here.
      do {
        const ReplyChar ch = reply_char(text, i);
        if (ch.ill_formed) {
          sink.put(s + run, i - run);
          sink.put(kReplacement, 3);
          run = i + ch.length;
        }
        i += ch.length;
      } while (i < n && static_cast<unsigned char>(s[i]) >= 0x80);
      continue;
    }
    sink.put(s + run, i - run);
    if (const char* two = short_escape(c, f)) {
      sink.put(two, 2);
    } else {
      const char six[6] = {'\\', 'u', '0', '0', f.hex[c >> 4], f.hex[c & 15]};
      sink.put(six, 6);
    }
    run = ++i;
  }
  sink.put(s + run, n - run);
}

// The reply rule's repair changes nothing in well-formed text, so a long
// text is taken in stretches of whole characters, each checked at once
// (utf8::valid, many bytes a step) and then escaped as bytes, its runs
// between escapes appended whole. From the first stretch that is not
// well-formed on, the repairing reading takes over: the text before it ends
// on a whole character, so that reading goes as it would from the start.
constexpr std::size_t kStretchFrom = 64;
constexpr std::size_t kStretch = std::size_t{1} << 14;

// The length of the well-formed stretch at text[at], up to kStretch bytes
// and ending on a whole character, or 0 where it is not well-formed.
inline std::size_t whole_stretch(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  const std::size_t len = utf8::boundary_at_or_before(rest, kStretch);
  return len != 0 && utf8::valid(rest.substr(0, len)) ? len : 0;
}

void escape_reply(Sink& sink, std::string_view text, const EscapeForm& f) {
  std::size_t at = 0;
  if (text.size() >= kStretchFrom) {
    while (at < text.size()) {
      const std::size_t len = whole_stretch(text, at);
      if (len == 0) break;
      escape<false>(sink, text.substr(at, len), f);
      at += len;
    }
  }
  escape<true>(sink, text.substr(at), f);
}

// The form of each byte under one rule: itself, its two-byte escape or
// \u00XX, padded to eight bytes so that it is written whole and the output
// advanced by its length (bytes from 0x80 up as themselves: the UTF-8 they
// belong to is checked apart).
struct ByteForms {
  uint64_t bytes[256];
  uint8_t length[256];
};

ByteForms make_byte_forms(const EscapeForm& f) {
  ByteForms t{};
  for (unsigned c = 0; c < 256; ++c) {
    char b[8] = {};
    if (const char* two = short_escape(static_cast<unsigned char>(c), f)) {
      b[0] = two[0], b[1] = two[1], t.length[c] = 2;
    } else if (c < 0x20) {
      const char six[6] = {'\\', 'u', '0', '0', f.hex[c >> 4], f.hex[c & 15]};
      std::memcpy(b, six, 6);
      t.length[c] = 6;
    } else {
      b[0] = static_cast<char>(c), t.length[c] = 1;
    }
    std::memcpy(&t.bytes[c], b, 8);
  }
  return t;
}

const ByteForms& byte_forms(Escape rule) {
  static const ByteForms reply = make_byte_forms(form_of(Escape::reply)),
                         plan = make_byte_forms(form_of(Escape::plan)),
                         raw_name = make_byte_forms(form_of(Escape::raw_name)),
                         writer = make_byte_forms(form_of(Escape::writer));
  switch (rule) {
    case Escape::plan: return plan;
    case Escape::raw_name: return raw_name;
    case Escape::writer: return writer;
    case Escape::reply: break;
  }
  return reply;
}

inline char* put_form(char* o, const ByteForms& forms, unsigned c) {
  std::memcpy(o, &forms.bytes[c], 8);
  return o + forms.length[c];
}

// escape() into storage known to hold the result and eight bytes more, 16
// bytes at a time: a block with nothing to escape is copied whole, one with
// escapes whose other bytes are ASCII or two-byte characters (Latin-1 read
// as text, most alphabets) is written byte by byte from the table without a
// branch, and any other (three- and four-byte characters, ill-formed UTF-8
// to repair) a character at a time. Returns the end of what was written.
template <bool repair>
char* escape_into(char* o, std::string_view text, const ByteForms& forms) {
  const char* s = text.data();
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  const std::size_t n = text.size();
  std::size_t i = 0;
  // One character at i, under the reply rule's repair of ill-formed UTF-8.
  auto character = [&] {
    const unsigned c = p[i];
    if (!repair || c < 0x80) {
      o = put_form(o, forms, c);
      ++i;
      return;
    }
    const ReplyChar ch = reply_char(text, i);
    std::memcpy(o, ch.ill_formed ? kReplacement : s + i, ch.ill_formed ? 3 : ch.length);
    o += ch.ill_formed ? 3 : ch.length;
    i += ch.length;
  };
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i lead_from = _mm_set1_epi8(static_cast<char>(0xC2)), lead_span = _mm_set1_epi8(0xDF - 0xC2);
  const __m128i cont_from = _mm_set1_epi8(static_cast<char>(0x80)), cont_span = _mm_set1_epi8(0x3F);
  // Whether each byte lies in [from, from + span], unsigned.
  const auto within = [](__m128i v, __m128i from, __m128i span) {
    const __m128i d = _mm_sub_epi8(v, from);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, span), d)));
  };
  // A 17th byte is read to finish a two-byte character the block ends on.
  while (i + 17 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, below), below);
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)))));
    const unsigned high = repair ? static_cast<unsigned>(_mm_movemask_epi8(v)) : 0;
    std::size_t take = 16;
    if (high != 0) {
      // Only whole two-byte characters: each lead followed by a
      // continuation byte, each continuation byte after a lead.
      const unsigned lead = within(v, lead_from, lead_span), cont = within(v, cont_from, cont_span);
      const bool last_lead = (lead >> 15) != 0;
      if (high != (lead | cont) || cont != ((lead << 1) & 0xFFFFu) ||
          (last_lead && (p[i + 16] & 0xC0) != 0x80)) {
        const std::size_t end = i + 16;
        while (i < end) character();
        continue;
      }
      take += last_lead;
    }
    if (stops == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      o[16] = s[i + 16];  // kept only when take is 17
      o += take;
      i += take;
      continue;
    }
    for (std::size_t k = 0; k < take; ++k) o = put_form(o, forms, p[i + k]);
    i += take;
  }
#endif
  while (i < n) character();
  return o;
}

// A long text is measured before it is escaped, 16 bytes at a time, so
// that one dense with escapes is written into one block instead of growing
// it: its quotes and backslashes, control bytes and bytes from 0x80 up.
constexpr std::size_t kReserveFrom = 4096;
struct Counts {
  std::size_t marks = 0, controls = 0, high = 0;
};
Counts counts_of(const char* s, std::size_t n) {
  Counts k;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  const __m128i below = _mm_set1_epi8(0x1F), zero = _mm_setzero_si128();
  // Byte-wide counts (each match subtracts -1), summed every 255 blocks.
  const auto sum = [&](__m128i c) {
    const __m128i t = _mm_sad_epu8(c, zero);
    return static_cast<std::size_t>(_mm_cvtsi128_si32(t)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(t, t)));
  };
  while (i + 16 <= n) {
    __m128i marks = zero, controls = zero, high = zero;
    for (int b = 0; b < 255 && i + 16 <= n; ++b, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      controls = _mm_sub_epi8(controls, _mm_cmpeq_epi8(_mm_max_epu8(v, below), below));
      marks = _mm_sub_epi8(marks, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
      high = _mm_sub_epi8(high, _mm_cmplt_epi8(v, zero));
    }
    k.marks += sum(marks), k.controls += sum(controls), k.high += sum(high);
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    k.marks += c == '"' || c == '\\';
    k.controls += c < 0x20;
    k.high += c >= 0x80;
  }
  return k;
}

// Room asked for before a long text is escaped into out: the text, its
// escapes (a quote or backslash one byte more, a control byte at most five)
// and the bytes that close a reply after it. Ill-formed UTF-8, repaired to
// U+FFFD, may grow it once more.
std::size_t room_for(std::size_t n, const Counts& k) { return n + k.marks + 5 * k.controls + 64; }
// The most it can take: two bytes more for each byte from 0x80 up, U+FFFD
// in place of an ill-formed one.
std::size_t most_for(std::size_t n, const Counts& k) { return room_for(n, k) + 2 * k.high; }

}  // namespace

// Byte-level text (a percent-decoded URL, say) may not be UTF-8: under the
// reply rule each maximal ill-formed subpart becomes U+FFFD, as a "replace"
// decoder reads it, so that every reply stays valid UTF-8.
uint64_t append_escaped(std::string& out, std::string_view text, Escape rule, std::size_t limit) {
  const EscapeForm f = form_of(rule);
  if (text.size() >= kReserveFrom && out.size() < limit) {
    const Counts k = counts_of(text.data(), text.size());
    // A long text dense with escapes that fits whatever it holds is written
    // in place; long plain runs copy as fast appended.
    if (const std::size_t most = most_for(text.size(), k);
        (k.marks + k.controls) * 32 >= text.size() && most <= limit - out.size()) {
      const std::size_t from = out.size();
      if (out.capacity() < from + most) {
        out.reserve(from + most);
        huge_pages::advise(out.data() + from, out.capacity() - from);
      }
      out.resize(from + most);
      const ByteForms& forms = byte_forms(rule);
      char* o = out.data() + from;
      if (f.repair) {
        std::size_t at = 0;
        while (at < text.size()) {
          const std::size_t len = whole_stretch(text, at);
          if (len == 0) break;
          o = escape_into<false>(o, text.substr(at, len), forms);
          at += len;
        }
        o = escape_into<true>(o, text.substr(at), forms);
      } else {
        o = escape_into<false>(o, text, forms);
      }
      out.resize(static_cast<std::size_t>(o - out.data()));
      return out.size();
    }
    const std::size_t had = out.capacity();
    out.reserve(out.size() + std::min(room_for(text.size(), k), limit - out.size()));
    // Fresh storage takes huge pages before it is written.
    if (out.capacity() != had) huge_pages::advise(out.data() + out.size(), out.capacity() - out.size());
  }
  Sink sink(out, limit);
  if (f.repair) escape_reply(sink, text, f);
  else escape<false>(sink, text, f);
  return sink.size();
}

void append_escaped(std::string& out, std::string_view text, Escape rule) { append_escaped(out, text, rule, SIZE_MAX); }

std::string json_escape(std::string_view text, Escape rule) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, rule);
  return out;
}

void append_quoted(std::string& out, std::string_view text, Escape rule) {
  out.push_back('"');
  append_escaped(out, text, rule);
  out.push_back('"');
}

std::string encode_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

std::string result_envelope(std::string_view json) {
  std::string out;
  out.reserve(json.size() + 11);
  out.append("{\"result\":").append(json).push_back('}');
  return out;
}

std::string result_envelope_with_mutated_args(std::string_view result, std::string_view object) {
  std::string out;
  out.reserve(result.size() + object.size() + 28);
  out.append("{\"result\":").append(result).append(",\"mutated_args\":").append(object).push_back('}');
  return out;
}

bool is_error_reply(std::string_view reply) { return !json::get_string(reply, "error_code").empty(); }

namespace {

// A token as a refusal quotes it: whole up to 40 bytes, else its first 40
// (never splitting a character) and "...".
std::string shown(std::string_view token) {
  constexpr std::size_t kShown = 40;
  if (token.size() <= kShown) return std::string(token);
  std::size_t end = kShown;
  while (end > 0 && (static_cast<unsigned char>(token[end]) & 0xC0) == 0x80) --end;
  return std::string(token.substr(0, end)) + "...";
}

std::string_view trimmed(std::string_view token) {
  const auto [b, e] = num::trim_bounds(token);
  return token.substr(b, e - b);
}

// The number token, or the refusal naming what the token holds instead.
std::string_view number_token(std::string_view token, std::string_view expected) {
  const std::string_view t = trimmed(token);
  if (!t.empty() && (num::is_digit(t[0]) || t[0] == '-') && num::read_whole_number(t).number) return t;
  std::string m = "expected ";
  m.append(expected).append(", got ");
  if (t.empty()) m.append("nothing");
  else if (t[0] == '"') m.append("a string");
  else if (t == "true" || t == "false" || t == "null") m.append(t);
  else if (t[0] == '[') m.append("a list");
  else if (t[0] == '{') m.append("an object");
  else m.append("'").append(shown(t)).append("'");
  refuse_argument(m);
}

// The magnitude of an unsigned argument of the given width, refused when
// negative or past the width.
uint64_t unsigned_arg(std::string_view token, int bits, std::string_view type_name) {
  const std::string_view t = number_token(token, "a " + std::string(type_name));
  const num::WholeNumber w = num::read_whole_number(t);
  if (w.negative && (w.magnitude != 0 || w.overflow))
    refuse_argument("Expected non-negative " + std::string(type_name) + " token, received " + shown(t));
  if (w.overflow || (bits < 64 && w.magnitude >> bits != 0))
    refuse_argument(std::string(type_name) + " token out of range: " + shown(t));
  return w.magnitude;
}

}  // namespace

bool decode_bool_arg(std::string_view token) {
  if (token == "true") return true;
  if (token == "false") return false;
  refuse_argument("Expected Bool token, received " + shown(token));
}

double decode_float64_arg(std::string_view token) {
  const std::string_view t = number_token(token, "a Float64");
  const double x = num::parse_float64(t);
  if (!num::finite(x)) refuse_argument("non_finite_argument: " + shown(t) + " is past the Float64 range");
  return x;
}

int64_t decode_int_arg(std::string_view token) {
  const std::string_view t = number_token(token, "an Int");
  int64_t v = 0;
  if (!num::whole_int64(num::read_whole_number(t), v))
    refuse_argument(shown(t) + " is outside the Int range (-9223372036854775808 to 9223372036854775807)");
  return v;
}

uint64_t decode_uint64_arg(std::string_view token) { return unsigned_arg(token, 64, "UInt64"); }

uint64_t decode_unsigned_arg(std::string_view token, int bits, std::string_view type_name) {
  return unsigned_arg(token, bits, type_name);
}

bool is_null_token(std::string_view token) { return trimmed(token) == "null"; }

namespace {
constexpr std::size_t kLongString = std::size_t{64} << 10;
constexpr std::size_t kNone = std::string_view::npos;

// Offset of the first backslash in the body of a string token, or kNone;
// read from the marks m, which cover it.
std::size_t first_backslash(std::string_view body, const json::TextMarks& m) {
  const char* b = body.data();
  const char* e = b + body.size();
  for (const char* p = m.first_in(b, e); p != e; p = m.first_in(p + 1, e))
    if (*p == '\\') return static_cast<std::size_t>(p - b);
  return kNone;
}

std::size_t first_backslash(std::string_view body) {
  if (const json::TextMarks* m = json::marks_covering(body.data(), body.data() + body.size()))
    return first_backslash(body, *m);
  const void* b = std::memchr(body.data(), '\\', body.size());
  return b ? static_cast<std::size_t>(static_cast<const char*>(b) - body.data()) : kNone;
}

}  // namespace

void decode_text_arg(std::string_view token, std::string_view& view, std::string& own) {
  if (token.size() < kLongString || token.front() != '"' || token.back() != '"') {
    own = json::unquote_json_string(token);
    view = own;
    return;
  }
  const std::string_view body = token.substr(1, token.size() - 2);
  const std::size_t at = first_backslash(body);
  if (at == kNone) {
    view = body;
    return;
  }
  // Decoded from the first backslash on, as decode_string_arg does.
  own.clear();
  own.reserve(body.size());
  own.append(body.data(), at);
  json::unescape(own, body, json::Unescape::lenient, at);
  view = own;
}

// A long string is copied a block at a time, each block found free of
// backslashes by memchr just before its copy (while its bytes are in
// cache), or all at once up to the first backslash the marks in scope show;
// from the first backslash on the escapes are decoded as usual.
std::string decode_string_arg(std::string_view token) {
  constexpr std::size_t kBlock = std::size_t{16} << 10;
  if (token.size() < kLongString || token.front() != '"' || token.back() != '"') return json::unquote_json_string(token);
  const std::string_view body = token.substr(1, token.size() - 2);
  std::string out;
  out.reserve(body.size());
  if (const json::TextMarks* m = json::marks_covering(body.data(), body.data() + body.size())) {
    const std::size_t at = first_backslash(body, *m);
    out.append(body.data(), at == kNone ? body.size() : at);
    if (at != kNone) json::unescape(out, body, json::Unescape::lenient, at);
    return out;
  }
  for (std::size_t i = 0; i < body.size(); i += kBlock) {
    const std::size_t len = std::min(kBlock, body.size() - i);
    if (const void* b = std::memchr(body.data() + i, '\\', len)) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(b) - body.data());
      out.append(body.data() + i, at - i);
      json::unescape(out, body, json::Unescape::lenient, at);
      return out;
    }
    out.append(body.data() + i, len);
  }
  return out;
}

std::vector<std::string_view> list_elements(std::string_view token) {
  std::size_t p = json::skip_ws(token, 0);
  if (p >= token.size() || token[p] != '[') return {};
  return json::split_array(token.substr(p, json::skip_value(token, p) - p));
}

std::string generic_failure(std::string_view module, std::string_view function, std::string_view detail) {
  std::string m = "Vorn library execution failed for ";
  m.append(module).append(".").append(function).append(".");
  return reply::error_envelope("vorn_library_execution_failed", m, Escape::reply, detail);
}

std::string non_finite_failure(std::string_view module, std::string_view function, std::string_view detail) {
  std::string m;
  m.append(module).append(".").append(function);
  m.append(
      " produced a non-finite Float64 (nan or +/-inf). JSON has no such value, and emitting it would "
      "make the whole response unparseable.");
  return reply::error_envelope("non_finite_result", m, Escape::reply, detail);
}

}  // namespace vorn::codec
