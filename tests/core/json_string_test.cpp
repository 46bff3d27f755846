#include "core/json_string.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "core/canonical.h"
#include "core/codec.h"
#include "core/fnv.h"
#include "core/json_text.h"
#include "core/pyjson.h"

namespace vorn {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

using json::Unescape;
using Stop = json::Unescaped::Stop;

// String content (the bytes between the quotes) where the readers differ:
// what the request getters, the query plans and the strict readers (the
// canonical encoding and the Python-semantics reader) make of it. When the
// strict readers refuse it, `strict` is what was decoded before the failure.
struct UnescapeCase {
  std::string in, lenient, verbatim, strict;
  std::string fails;   // canonical.from_json's message when the strict readers refuse it
  std::string python;  // pyjson::loads's message for the quoted content, when refused
  Stop stop = Stop::end;
  std::size_t at = std::string::npos;  // npos: the end of `in`
};

const UnescapeCase kUnescapeCases[] = {
    {R"(x\qy)", "xqy", R"(x\qy)", "x", "invalid string escape (byte 113)",
     "Invalid \\escape: line 1 column 3 (char 2)", Stop::unknown_escape, 1},
    {R"(\U0041)", "U0041", R"(\U0041)", "", "invalid string escape (byte 85)",
     "Invalid \\escape: line 1 column 2 (char 1)", Stop::unknown_escape, 0},
    {"\\\n", "\n", "\\\n", "", "invalid string escape (byte 10)", "Invalid \\escape: line 1 column 2 (char 1)",
     Stop::unknown_escape, 0},
    {R"(\u12)", "u12", R"(\u12)", "", "truncated \\u escape", "Invalid \\uXXXX escape: line 1 column 3 (char 2)",
     Stop::short_unicode, 0},
    {R"(\u0\t)", "u0\t", "\\u0\t", "", "truncated \\u escape", "Invalid \\uXXXX escape: line 1 column 3 (char 2)",
     Stop::short_unicode, 0},
    {R"(\uZZZZ!)", "uZZZZ!", R"(\uZZZZ!)", "", "\\u escape needs four hex digits",
     "Invalid \\uXXXX escape: line 1 column 3 (char 2)", Stop::bad_unicode, 0},
    {R"(\u00/0)", "u00/0", R"(\u00/0)", "", "\\u escape needs four hex digits",
     "Invalid \\uXXXX escape: line 1 column 3 (char 2)", Stop::bad_unicode, 0},
    {R"(\u00:0)", "u00:0", R"(\u00:0)", "", "\\u escape needs four hex digits",
     "Invalid \\uXXXX escape: line 1 column 3 (char 2)", Stop::bad_unicode, 0},
    {R"(\u00@0)", "u00@0", R"(\u00@0)", "", "\\u escape needs four hex digits",
     "Invalid \\uXXXX escape: line 1 column 3 (char 2)", Stop::bad_unicode, 0},
    {R"(\u00G0)", "u00G0", R"(\u00G0)", "", "\\u escape needs four hex digits",
     "Invalid \\uXXXX escape: line 1 column 3 (char 2)", Stop::bad_unicode, 0},
    {R"(\u00`0)", "u00`0", R"(\u00`0)", "", "\\u escape needs four hex digits",
     "Invalid \\uXXXX escape: line 1 column 3 (char 2)", Stop::bad_unicode, 0},
    {R"(\u00g0)", "u00g0", R"(\u00g0)", "", "\\u escape needs four hex digits",
     "Invalid \\uXXXX escape: line 1 column 3 (char 2)", Stop::bad_unicode, 0},
    {R"(\u12\u0041)", "u12A", R"(\u12A)", "", "\\u escape needs four hex digits",
     "Invalid \\uXXXX escape: line 1 column 3 (char 2)", Stop::bad_unicode, 0},
    {R"(\uD800\uZZZZ)", kFFFD + "uZZZZ", kFFFD + R"(\uZZZZ)", "\xED\xA0\x80", "\\u escape needs four hex digits",
     "Invalid \\uXXXX escape: line 1 column 9 (char 8)", Stop::bad_unicode, 6},
    {R"(ab\)", R"(ab\)", R"(ab\)", "ab", "string ends in a backslash",
     "Unterminated string starting at: line 1 column 1 (char 0)", Stop::final_backslash, 2},
    {R"(a\uD800b)", "a" + kFFFD + "b", "a" + kFFFD + "b", "a\xED\xA0\x80" "b", "", ""},
    {R"(\uDC00)", kFFFD, kFFFD, "\xED\xB0\x80", "", ""},
    {R"(\uD800\u0041)", kFFFD + "A", kFFFD + "A", "\xED\xA0\x80" "A", "", ""},
    {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "", ""},
    {R"(\udbff\udfff)", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "", ""},
    {R"(\"\/\\\b\f\n\r\t\u00e9\u00E9)", "\"/\\\b\f\n\r\t\xC3\xA9\xC3\xA9", "\"/\\\b\f\n\r\t\xC3\xA9\xC3\xA9",
     "\"/\\\b\f\n\r\t\xC3\xA9\xC3\xA9", "", ""},
    {"", "", "", "", "", ""},
    // Raw bytes are content's own business: a quote, a control byte, bytes that are not UTF-8.
    {"a\"b\x01\xFF", "a\"b\x01\xFF", "a\"b\x01\xFF", "a\"b\x01\xFF", "", ""},
};

TEST(Unescape, RulesDifferOnlyOnBrokenEscapes) {
  for (const auto& c : kUnescapeCases) {
    const std::size_t at = c.at == std::string::npos ? c.in.size() : c.at;
    std::string out = "<";
    json::Unescaped r = json::unescape(out, c.in, Unescape::lenient);
    EXPECT_EQ(out, "<" + c.lenient) << c.in;
    EXPECT_EQ(r.stop, Stop::end) << c.in;
    EXPECT_EQ(r.at, c.in.size()) << c.in;

    out = "<";
    r = json::unescape(out, c.in, Unescape::verbatim);
    EXPECT_EQ(out, "<" + c.verbatim) << c.in;
    EXPECT_EQ(r.stop, Stop::end) << c.in;

    out = "<";
    r = json::unescape(out, c.in, Unescape::strict);
    EXPECT_EQ(out, "<" + c.strict) << c.in;
    EXPECT_EQ(r.stop, c.stop) << c.in;
    EXPECT_EQ(r.at, at) << c.in;

    // Content without a raw quote or control byte reads as under strict.
    if (c.in.find_first_of("\"\x01\n") != std::string::npos) continue;
    out = "<";
    r = json::unescape(out, c.in, Unescape::document);
    EXPECT_EQ(out, "<" + c.strict) << c.in;
    EXPECT_EQ(r.stop, c.stop) << c.in;
    EXPECT_EQ(r.at, at) << c.in;
  }
}

// The document rule reads a string in place: from just after its opening
// quote to the first unescaped quote, or to the first problem.
TEST(Unescape, DocumentRuleEndsAtTheQuoteOrTheFirstProblem) {
  struct Case {
    std::string text;
    std::size_t from;
    std::string out;
    Stop stop;
    std::size_t at;
  } cases[] = {
      {R"("ab\"c"de")", 1, R"(ab"c)", Stop::quote, 6},
      {R"("")", 1, "", Stop::quote, 1},
      {"a\\n\x01\"", 0, "a\n", Stop::control_byte, 3},
      {"a\\q\x01", 0, "a", Stop::unknown_escape, 1},
      {"a\x01\\q", 0, "a", Stop::control_byte, 1},
      {"abc", 0, "abc", Stop::end, 3},
      {R"(ab\)", 0, "ab", Stop::final_backslash, 2},
      {R"(ab\")", 0, R"(ab")", Stop::end, 4},
      {R"(\u12")", 0, "", Stop::short_unicode, 0},
      {R"(\u12"}])", 0, "", Stop::bad_unicode, 0},
      {R"(x\uD800\uDC00"y)", 0, "x\xF0\x90\x80\x80", Stop::quote, 13},
  };
  for (const auto& c : cases) {
    std::string out;
    json::Unescaped r = json::unescape(out, c.text, Unescape::document, c.from);
    EXPECT_EQ(out, c.out) << c.text;
    EXPECT_EQ(r.stop, c.stop) << c.text;
    EXPECT_EQ(r.at, c.at) << c.text;
  }
}

// A string early in a long document takes room for itself only: reading
// each of many escaped strings must not size a buffer for the rest.
TEST(Unescape, DocumentRuleSizesForTheStringNotTheDocument) {
  std::string doc = R"(["a\nb", ")" + std::string(1 << 20, 'x') + R"("])";
  std::string out;
  json::Unescaped r = json::unescape(out, doc, Unescape::document, 2);
  EXPECT_EQ(out, "a\nb");
  EXPECT_EQ(r.stop, Stop::quote);
  EXPECT_EQ(r.at, 6u);
  EXPECT_LT(out.capacity(), 4096u);
  out.clear();
  out.shrink_to_fit();
  r = json::unescape(out, R"("a\\\"b" )" + std::string(1 << 20, ' '), Unescape::document, 1);
  EXPECT_EQ(out, "a\\\"b");
  EXPECT_EQ(r.at, 7u);
  EXPECT_LT(out.capacity(), 4096u);
}

// Plain text is scanned in blocks: an escape, a refused escape, a raw quote,
// a control byte or a byte above 0x7F at every offset of a run of plain
// bytes, on either side of each block edge, reads as it does alone.
TEST(Unescape, BlockEdgesChangeNothing) {
  for (std::size_t size : {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 71, 100}) {
    for (std::size_t at = 0; at <= 70 && at < size; ++at) {
      const std::string before(at, 'a'), after(size - at - 1, 'z');
      const std::string in = before + "\\n" + after;
      for (Unescape rule : {Unescape::lenient, Unescape::verbatim, Unescape::strict, Unescape::document}) {
        std::string out = "<";
        const json::Unescaped r = json::unescape(out, in, rule);
        EXPECT_EQ(out, "<" + before + "\n" + after) << size << " " << at;
        EXPECT_EQ(r.stop, Stop::end);
        EXPECT_EQ(r.at, in.size());
      }
      std::string out;
      json::Unescaped r = json::unescape(out, before + "\\q" + after, Unescape::strict);
      EXPECT_EQ(out, before) << size << " " << at;
      EXPECT_EQ(r.stop, Stop::unknown_escape);
      EXPECT_EQ(r.at, at);
      out.clear();
      r = json::unescape(out, before + "\\q" + after, Unescape::lenient);
      EXPECT_EQ(out, before + "q" + after) << size << " " << at;

      out.clear();
      r = json::unescape(out, before + "\\" + after, Unescape::strict);
      EXPECT_EQ(r.stop, after.empty() ? Stop::final_backslash : Stop::unknown_escape) << size << " " << at;
      EXPECT_EQ(r.at, at);

      for (char raw : {'"', '\x01', '\x1f', '\n'}) {
        const std::string text = before + raw + after;
        out.clear();
        r = json::unescape(out, text, Unescape::document);
        EXPECT_EQ(out, before) << size << " " << at << " " << int(raw);
        EXPECT_EQ(r.stop, raw == '"' ? Stop::quote : Stop::control_byte);
        EXPECT_EQ(r.at, at);
        out.clear();
        r = json::unescape(out, text, Unescape::strict);
        EXPECT_EQ(out, text);
        EXPECT_EQ(r.stop, Stop::end);
      }
      for (const std::string raw : {"\x7f", "\x80", "\xC3\xA9", "\xFF", " "}) {
        const std::string text = before + raw + after;
        out.clear();
        r = json::unescape(out, text, Unescape::document);
        EXPECT_EQ(out, text) << size << " " << at;
        EXPECT_EQ(r.stop, Stop::end);
      }
    }
  }
}

// Text as json.dumps writes it, whose decoding is known: two plain runs, a
// two-byte and a three-byte character, a line break.
const std::string kDumped = R"(ab\u00e9c\u65e5 d\n)";
const std::string kDumpedDecoded = "ab\xC3\xA9" "c\xE6\x97\xA5 d\n";

// Long text is decoded a block at a time. Each escape below, after a run of
// 0 to 129 plain bytes past the text's first escape (so at every place of a
// block) and followed by nothing or by text up to past a block, decodes as
// Python's json.loads reads it: strict as .encode("utf-8",
// "surrogatepass") writes it, the other rules with each lone surrogate
// U+FFFD.
TEST(Unescape, EscapesAtEveryPlaceOfABlockReadAsPython) {
  struct Fragment {
    std::string in, strict, lenient;
  } fragments[] = {
      {R"(\u00e9)", "\xC3\xA9", "\xC3\xA9"},
      {R"(\u65E5)", "\xE6\x97\xA5", "\xE6\x97\xA5"},
      {R"(\u0041)", "A", "A"},
      {R"(\u0000)", std::string(1, '\0'), std::string(1, '\0')},
      {R"(\u007f)", "\x7F", "\x7F"},
      {R"(\u0080)", "\xC2\x80", "\xC2\x80"},
      {R"(\u07FF)", "\xDF\xBF", "\xDF\xBF"},
      {R"(\u0800)", "\xE0\xA0\x80", "\xE0\xA0\x80"},
      {R"(\uffff)", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
      {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {R"(\udbff\udfff)", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {R"(\uD800)", "\xED\xA0\x80", kFFFD},
      {R"(\uDFFF)", "\xED\xBF\xBF", kFFFD},
      {R"(\udc00\ud800)", "\xED\xB0\x80\xED\xA0\x80", kFFFD + kFFFD},
      {R"(\ud800\ud800\udc00)", "\xED\xA0\x80\xF0\x90\x80\x80", kFFFD + "\xF0\x90\x80\x80"},
      {R"(\ud800\u00e9)", "\xED\xA0\x80\xC3\xA9", kFFFD + "\xC3\xA9"},
      {R"(\ud800\n)", "\xED\xA0\x80\n", kFFFD + "\n"},
      {R"(\n)", "\n", "\n"},
      {R"(\\)", "\\", "\\"},
      {R"(\")", "\"", "\""},
      {R"(\/)", "/", "/"},
      {R"(\b\f\r\t)", "\b\f\r\t", "\b\f\r\t"},
      {R"(\\u0041)", "\\u0041", "\\u0041"},
      {R"(\\\\\u00e9)", "\\\\\xC3\xA9", "\\\\\xC3\xA9"},
      {"\xC3\xA9\xE6\x97\xA5", "\xC3\xA9\xE6\x97\xA5", "\xC3\xA9\xE6\x97\xA5"},
  };
  std::string tail_in, tail_out;
  for (int k = 0; k < 12; ++k) tail_in += "y" + kDumped, tail_out += "y" + kDumpedDecoded;
  for (const Fragment& fragment : fragments)
    for (std::size_t pad = 0; pad < 130; ++pad)
      for (const std::size_t tail : {std::size_t{0}, std::size_t{25}, std::size_t{140}, tail_in.size()}) {
        // The tail cut where its decoding is known: at a "y".
        const std::size_t cut = tail == 0 ? 0 : tail_in.rfind('y', tail - 1);
        const std::size_t runs_cut = cut / (1 + kDumped.size());
        const std::string head = kDumped + std::string(pad, 'x') + kDumped;
        const std::string in = head + fragment.in + tail_in.substr(0, cut);
        const std::string head_out = kDumpedDecoded + std::string(pad, 'x') + kDumpedDecoded;
        const std::string after = tail_out.substr(0, runs_cut * (1 + kDumpedDecoded.size()));
        for (Unescape rule : {Unescape::lenient, Unescape::verbatim, Unescape::strict, Unescape::document}) {
          const bool raw = rule == Unescape::strict || rule == Unescape::document;
          std::string out = "<";
          const json::Unescaped r = json::unescape(out, in, rule);
          ASSERT_EQ(out, "<" + head_out + (raw ? fragment.strict : fragment.lenient) + after)
              << fragment.in << " pad " << pad << " tail " << tail << " rule " << static_cast<int>(rule);
          ASSERT_EQ(r.stop, Stop::end);
          ASSERT_EQ(r.at, in.size());
        }
      }
}

// Every code point of the Basic Multilingual Plane but the surrogates as a
// \uXXXX escape, its hex digits in either case, after 0 to 6 plain bytes:
// the text decodes under every rule to what Python reads.
TEST(Unescape, EveryBmpEscapeReadsAsPython) {
  std::string in;
  for (unsigned cp = 0; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char e[8];
    std::snprintf(e, sizeof e, (cp >> 2) & 1 ? "\\u%04X" : "\\u%04x", cp);
    in += std::string(cp % 7, 'x') + e;
  }
  ASSERT_EQ(in.size(), 571381u);
  for (Unescape rule : {Unescape::lenient, Unescape::verbatim, Unescape::strict, Unescape::document}) {
    std::string out;
    const json::Unescaped r = json::unescape(out, in, rule);
    EXPECT_EQ(r.stop, Stop::end) << static_cast<int>(rule);
    // Python: len and FNV-1a 64 of json.loads('"' + text + '"').encode("utf-8").
    EXPECT_EQ(out.size(), 378741u) << static_cast<int>(rule);
    EXPECT_EQ(fnv::fnv1a64(out), 0x10fcae5dc681cf07ull) << static_cast<int>(rule);
  }
}

// An escape that stops or changes the read, a raw quote or control byte
// (the document rule) or a final backslash at every place of a block of a
// long text, with text after it or at the text's end: what each rule makes
// of the text and where the strict ones stop are those of the short text
// alone (the table above) after the text before it.
TEST(Unescape, BrokenEscapesAtEveryPlaceOfABlock) {
  for (const auto& c : kUnescapeCases)
    for (std::size_t pad = 0; pad < 130; ++pad)
      for (const bool more : {false, true}) {
        // Text after the case where it reads the same: not after a final
        // backslash or a \u short of its digits.
        if (more && (c.stop == Stop::final_backslash || c.stop == Stop::short_unicode)) continue;
        const std::string head = kDumped + std::string(pad, 'x') + kDumped;
        const std::string head_out = kDumpedDecoded + std::string(pad, 'x') + kDumpedDecoded;
        std::string tail_in, tail_out;
        for (int k = 0; more && k < 8; ++k) tail_in += "y" + kDumped, tail_out += "y" + kDumpedDecoded;
        const std::string in = head + c.in + tail_in;
        const std::size_t at = c.at == std::string::npos ? in.size() : head.size() + c.at;
        const bool stops = c.stop != Stop::end;
        std::string out = "<";
        json::Unescaped r = json::unescape(out, in, Unescape::lenient);
        ASSERT_EQ(out, "<" + head_out + c.lenient + tail_out) << c.in << " pad " << pad;
        ASSERT_EQ(r.at, in.size());
        out = "<";
        r = json::unescape(out, in, Unescape::verbatim);
        ASSERT_EQ(out, "<" + head_out + c.verbatim + tail_out) << c.in << " pad " << pad;
        out = "<";
        r = json::unescape(out, in, Unescape::strict);
        ASSERT_EQ(out, "<" + head_out + c.strict + (stops ? "" : tail_out)) << c.in << " pad " << pad;
        ASSERT_EQ(r.stop, c.stop) << c.in << " pad " << pad;
        ASSERT_EQ(r.at, stops ? at : in.size()) << c.in << " pad " << pad;
        // Content without a raw quote or control byte reads under the
        // document rule as under strict.
        if (c.in.find_first_of("\"\x01\n") != std::string::npos) continue;
        out = "<";
        r = json::unescape(out, in, Unescape::document);
        ASSERT_EQ(out, "<" + head_out + c.strict + (stops ? "" : tail_out)) << c.in << " pad " << pad;
        ASSERT_EQ(r.stop, c.stop) << c.in << " pad " << pad;
        ASSERT_EQ(r.at, stops ? at : in.size()) << c.in << " pad " << pad;
      }
  // Under the document rule a raw quote ends the string and a raw control
  // byte stops the read, at every place of a block.
  for (std::size_t pad = 0; pad < 130; ++pad)
    for (const char raw : {'"', '\x01', '\x1f', '\n'}) {
      const std::string head = kDumped + std::string(pad, 'x') + kDumped;
      std::string out = "<";
      const json::Unescaped r = json::unescape(out, head + raw + "y" + kDumped + kDumped + "\"", Unescape::document);
      ASSERT_EQ(out, "<" + kDumpedDecoded + std::string(pad, 'x') + kDumpedDecoded) << pad << " " << int{raw};
      ASSERT_EQ(r.stop, raw == '"' ? Stop::quote : Stop::control_byte);
      ASSERT_EQ(r.at, head.size());
    }
}

// A text is read to its size and not a byte past it: the text below is a
// view that stops short of a "\q" in the bytes after it, its plain run
// after an escape ending at its end after 0 to 140 bytes.
TEST(Unescape, ReadsNoBytePastTheText) {
  for (std::size_t run = 0; run <= 140; ++run)
    for (const std::string& head : {std::string(R"(x\n)"), kDumped + kDumped + kDumped + kDumped + kDumped + kDumped + kDumped}) {
      const std::string buffer = head + std::string(run, 'p') + R"(\q)";
      const std::string_view text(buffer.data(), buffer.size() - 2);
      const std::string head_out = head == R"(x\n)" ? std::string("x\n") : [] {
        std::string h;
        for (int k = 0; k < 7; ++k) h += kDumpedDecoded;
        return h;
      }();
      for (Unescape rule : {Unescape::lenient, Unescape::verbatim, Unescape::strict, Unescape::document}) {
        std::string out;
        const json::Unescaped r = json::unescape(out, text, rule);
        ASSERT_EQ(out, head_out + std::string(run, 'p')) << run << " rule " << static_cast<int>(rule);
        ASSERT_EQ(r.stop, Stop::end) << run << " rule " << static_cast<int>(rule);
        ASSERT_EQ(r.at, text.size());
      }
    }
}

// A long text is copied in blocks of 16 KiB: an escape, a refused escape or
// a final backslash on either side of a block edge, or at the text's ends,
// with the text read from an offset and appended after other text, reads as
// the same bytes spelled out.
TEST(Unescape, LongTextBlockEdgesChangeNothing) {
  constexpr std::size_t kBlock = std::size_t{16} << 10, kSize = 5 * kBlock + 7;
  const std::string lead = "0123456789";
  for (std::size_t from : {std::size_t{0}, std::size_t{3}}) {
    for (std::size_t at : {std::size_t{0}, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock - 2, 4 * kBlock + 15,
                           kSize - 3, kSize - 2}) {
      std::string before(at, 'a'), after(kSize - at - 2, 'z');
      for (std::size_t k = 0; k < before.size(); k += 97) before[k] = static_cast<char>('A' + k % 26);
      const std::string in = lead.substr(0, from) + before + "\\n" + after;
      for (Unescape rule : {Unescape::lenient, Unescape::verbatim, Unescape::strict}) {
        std::string out = "<";
        const json::Unescaped r = json::unescape(out, in, rule, from);
        EXPECT_EQ(out, "<" + before + "\n" + after) << from << " " << at;
        EXPECT_EQ(r.stop, Stop::end);
        EXPECT_EQ(r.at, in.size());
      }
      std::string out = "<";
      json::Unescaped r = json::unescape(out, lead.substr(0, from) + before + "\\q" + after, Unescape::strict, from);
      EXPECT_EQ(out, "<" + before) << from << " " << at;
      EXPECT_EQ(r.stop, Stop::unknown_escape);
      EXPECT_EQ(r.at, from + at);
      out = "<";
      r = json::unescape(out, lead.substr(0, from) + before + "\\q" + after, Unescape::verbatim, from);
      EXPECT_EQ(out, "<" + before + "\\q" + after) << from << " " << at;
    }
    const std::string plain(kSize, 'p');
    std::string out = "<";
    json::Unescaped r = json::unescape(out, lead.substr(0, from) + plain + "\\", Unescape::strict, from);
    EXPECT_EQ(out, "<" + plain);
    EXPECT_EQ(r.stop, Stop::final_backslash);
    EXPECT_EQ(r.at, from + kSize);
    out = "<";
    r = json::unescape(out, lead.substr(0, from) + plain, Unescape::lenient, from);
    EXPECT_EQ(out, "<" + plain);
    EXPECT_EQ(r.at, from + kSize);
  }
}

// Long texts appended one after another to one string grow it as appends
// do, not by each text's length alone.
TEST(Unescape, LongTextsAppendedGrowGeometrically) {
  const std::string piece(std::size_t{80} << 10, 'x');
  std::string out;
  std::size_t moves = 0;
  const char* at = out.data();
  for (int k = 0; k < 64; ++k) {
    json::append_unescaped(out, piece);
    if (out.data() != at) ++moves, at = out.data();
  }
  EXPECT_EQ(out.size(), 64 * piece.size());
  EXPECT_LE(moves, 12u);
}

TEST(EscapeLength, WellFormedEscapesOnly) {
  struct Case {
    std::string text;
    std::size_t at, length;
  } cases[] = {
      {R"(\")", 0, 2},      {R"(\/)", 0, 2},     {R"(\\)", 0, 2},      {R"(\t)", 0, 2},
      {R"(\u00e9)", 0, 6},  {R"(\uD800)", 0, 6}, {R"(x\uABCDx)", 1, 6}, {R"(\uABC)", 0, 0},
      {R"(\uZZZZ)", 0, 0},  {R"(\q)", 0, 0},     {R"(\)", 0, 0},        {R"(a\n)", 0, 0},
      {R"(a\n)", 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(json::escape_length(c.text, c.at), c.length) << c.text << " at " << c.at;
}

TEST(Unescape, CallersKeepTheirRule) {
  for (const auto& c : kUnescapeCases) {
    std::string lenient;
    json::append_unescaped(lenient, c.in);
    EXPECT_EQ(lenient, c.lenient) << c.in;
    EXPECT_EQ(json::unquote_json_string("\"" + c.in + "\""), c.lenient) << c.in;

    const std::string quoted = "\"" + c.in + "\"";
    try {
      EXPECT_EQ(canonical::decode_string_token(quoted, 0, quoted.size()), c.strict) << c.in;
      EXPECT_TRUE(c.fails.empty()) << c.in;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), "canonical.from_json: " + c.fails) << c.in;
    }
    if (c.in.find_first_of("\"\x01") != std::string::npos) continue;  // not a Python string
    try {
      EXPECT_EQ(pyjson::loads(quoted).text, c.strict) << c.in;
      EXPECT_TRUE(c.python.empty()) << c.in;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.python) << c.in;
    }
  }
}

// The Python-semantics reader decodes in place: the string ends at the first
// unescaped quote, and whichever problem comes first is the one reported.
TEST(Unescape, PythonReaderStopsAtTheFirstProblem) {
  struct Case {
    std::string text, result;
  } cases[] = {
      {R"(["a\"b", "c"])", R"(["a\"b", "c"])"},
      {R"("a"b)", "Extra data: line 1 column 4 (char 3)"},
      {"\"a\x01\\q\"", "Invalid control character at: line 1 column 3 (char 2)"},
      {"\"\\q\x01\"", "Invalid \\escape: line 1 column 2 (char 1)"},
      {R"("abc\)", "Unterminated string starting at: line 1 column 1 (char 0)"},
      {R"("abc\")", "Unterminated string starting at: line 1 column 1 (char 0)"},
      {R"("\u12)", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
      {R"("\uD800\u)", "Invalid \\uXXXX escape: line 1 column 9 (char 8)"},
      {R"(["\ud800\udc00", "\udc00"])", R"(["\ud800\udc00", "\udc00"])"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = pyjson::dumps(pyjson::loads(c.text));
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.result) << c.text;
  }
}

// What each escaping rule writes: short forms, hex case, and whether bytes
// that are not UTF-8 are repaired (each maximal ill-formed subpart as U+FFFD).
TEST(Escape, RulesDifferInShortFormsHexCaseAndRepair) {
  struct Case {
    std::string in, reply, plan, raw_name, writer;
  } cases[] = {
      {"\"\\/", "\\\"\\\\/", "\\\"\\\\/", "\\\"\\\\/", "\\\"\\\\/"},
      {"\t\n\r", "\\t\\n\\r", "\\t\\n\\r", "\\u0009\\u000A\\u000D", "\\t\\n\\r"},
      {"\b\f", "\\u0008\\u000C", "\\u0008\\u000c", "\\u0008\\u000C", "\\b\\f"},
      {std::string("\x1B\x1F\x00", 3), "\\u001B\\u001F\\u0000", "\\u001b\\u001f\\u0000", "\\u001B\\u001F\\u0000",
       "\\u001b\\u001f\\u0000"},
      {"\x7F\xC3\xA9 ", "\x7F\xC3\xA9 ", "\x7F\xC3\xA9 ", "\x7F\xC3\xA9 ", "\x7F\xC3\xA9 "},
      {"a\xC3", "a" + kFFFD, "a\xC3", "a\xC3", "a\xC3"},
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD, "\xED\xA0\x80", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"\xFF\"\x01", kFFFD + "\\\"\\u0001", "\xFF\\\"\\u0001", "\xFF\\\"\\u0001", "\xFF\\\"\\u0001"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    for (auto [rule, want] : {std::pair{codec::Escape::reply, c.reply}, std::pair{codec::Escape::plan, c.plan},
                              std::pair{codec::Escape::raw_name, c.raw_name},
                              std::pair{codec::Escape::writer, c.writer}}) {
      EXPECT_EQ(codec::json_escape(c.in, rule), want) << c.in << " rule " << static_cast<int>(rule);
      std::string out = "<";
      codec::append_escaped(out, c.in, rule);
      EXPECT_EQ(out, "<" + want) << c.in << " rule " << static_cast<int>(rule);
    }
    EXPECT_EQ(codec::json_escape(c.in), c.reply) << c.in;
    EXPECT_EQ(codec::encode_string(c.in), "\"" + c.reply + "\"") << c.in;
  }
}

}  // namespace
}  // namespace vorn
