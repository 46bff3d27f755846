// json::StrictCheck accepts exactly what Python's json.loads accepts once
// NaN, Infinity and -Infinity are refused (RFC 8259's grammar): a table of
// texts, then generated documents and their mutations, long enough that the
// 64-byte block walk, the quote-free byte reads and tokens across blocks are
// all reached, compared with pyjson (Python's json.loads in C++). Reading a
// text in stretches gives the same verdict and fault as reading it whole.
#include "core/json_strict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "core/pyjson.h"

namespace vorn::json {
namespace {

struct Verdict {
  bool ok;
  std::size_t at;
  std::string expected;
  bool operator==(const Verdict&) const = default;
};

Verdict whole(std::string_view text) {
  StrictCheck c(text);
  const bool ok = c.read_to(text.size());
  return {ok, ok ? 0 : c.fault_at(), ok ? "" : c.expected()};
}

// Read in stretches ending at the given offsets, then to the end.
Verdict stretched(std::string_view text, const std::vector<std::size_t>& stops) {
  StrictCheck c(text);
  for (const std::size_t s : stops)
    if (!c.read_to(s)) return {false, c.fault_at(), c.expected()};
  const bool ok = c.read_to(text.size());
  return {ok, ok ? 0 : c.fault_at(), ok ? "" : c.expected()};
}

// json.loads with parse_constant raising. No text here holds NaN or
// Infinity but as the constant (the generator has no N or I).
bool python_accepts(const std::string& text) {
  if (text.find("NaN") != std::string::npos || text.find("Infinity") != std::string::npos) return false;
  try {
    pyjson::loads(text);
    return true;
  } catch (...) {
    return false;
  }
}

TEST(StrictCheck, AcceptsAndRefusesAsTheGrammar) {
  struct Case {
    std::string text;
    bool ok;
    std::size_t at;
    const char* expected;
  } cases[] = {
      {"0", true, 0, ""},
      {"-0.0e+0", true, 0, ""},
      {" [1, 2.5E-3 ,\t\"a\\u00e9\\/\"]\r\n", true, 0, ""},
      {"{\"a\":{\"b\":[true,false,null,{}]},\"\":[]}", true, 0, ""},
      {"\"\\ud800\"", true, 0, ""},
      {"123456789012345678901234567890e999", true, 0, ""},
      {"", false, 0, "a value"},
      {" ", false, 1, "a value"},
      {"01", false, 1, "the end of the value"},
      {"1.", false, 2, "a digit"},
      {"1.e5", false, 2, "a digit"},
      {"1e", false, 2, "a digit"},
      {"1e+", false, 3, "a digit"},
      {"-", false, 1, "a digit"},
      {"+1", false, 0, "a value"},
      {".5", false, 0, "a value"},
      {"[1,]", false, 3, "a value"},
      {"[,1]", false, 1, "a value or ']'"},
      {"{\"a\":1,}", false, 7, "a key string"},
      {"{,}", false, 1, "a key string or '}'"},
      {"{\"a\" 1}", false, 5, "':'"},
      {"{1:2}", false, 1, "a key string or '}'"},
      {"[1 2]", false, 3, "',' or ']'"},
      {"{\"a\":1 \"b\":2}", false, 7, "',' or '}'"},
      {"[1]]", false, 3, "the end of the value"},
      {"[[1]", false, 4, "',' or ']'"},
      {"\"a", false, 2, "a closing quote"},
      {"\"a\tb\"", false, 2, "a string character, not a raw control byte"},
      {"\"\\x\"", false, 1, "a valid escape"},
      {"\"\\u12g4\"", false, 1, "a valid escape"},
      {"tru", false, 0, "a value"},
      {"nulll", false, 4, "the end of the value"},
      {"NaN", false, 0, "a value"},
      {"[Infinity]", false, 1, "a value or ']'"},
      {"-Infinity", false, 1, "a digit"},
      {"[1,\f2]", false, 3, "a value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(whole(c.text), (Verdict{c.ok, c.at, c.expected})) << c.text;
    EXPECT_EQ(python_accepts(c.text), c.ok) << c.text;
  }
}

// Texts from a small generator: nested arrays and objects of numbers of
// every form, strings with escapes and multi-byte characters, words and
// whitespace.
class Texts {
 public:
  explicit Texts(uint64_t seed) : x_(seed) {}
  uint64_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 7;
    x_ ^= x_ << 17;
    return x_;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

  void space(std::string& out) {
    static const char* const kSpaces[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    out += kSpaces[below(7)];
  }
  void number(std::string& out) {
    if (below(4) == 0) out += '-';
    if (below(5) == 0) {
      out += '0';
    } else {
      out += static_cast<char>('1' + below(9));
      for (std::size_t k = below(below(3) == 0 ? 25 : 8); k > 0; --k) out += static_cast<char>('0' + below(10));
    }
    if (below(2) == 0) {
      out += '.';
      for (std::size_t k = 1 + below(12); k > 0; --k) out += static_cast<char>('0' + below(10));
    }
    if (below(5) == 0) {
      out += below(2) ? 'e' : 'E';
      if (below(2)) out += below(2) ? '+' : '-';
      for (std::size_t k = 1 + below(3); k > 0; --k) out += static_cast<char>('0' + below(10));
    }
  }
  void string(std::string& out) {
    static const char* const kPieces[] = {"a", "bc", "x y", "\\\"", "\\\\", "\\/", "\\n", "\\t", "\\b\\f\\r",
                                          "\\u00e9", "\\uD83D\\uDE00", "\\ud800", "\xC3\xA9", "{[:,]}", "0.5e"};
    out += '"';
    const std::size_t n = below(6) == 0 ? 20 + below(120) : below(6);
    for (std::size_t k = 0; k < n; ++k) out += kPieces[below(15)];
    out += '"';
  }
  void value(std::string& out, int depth) {
    const std::size_t kind = depth > 12 ? below(5) : below(9);
    space(out);
    switch (kind) {
      case 0: case 1: number(out); break;
      case 2: string(out); break;
      case 3: out += below(2) ? "true" : "false"; break;
      case 4: out += "null"; break;
      case 5: case 6: {
        out += '[';
        const std::size_t n = below(depth < 2 ? 40 : 6);
        if (n == 0) space(out);
        for (std::size_t k = 0; k < n; ++k) {
          if (k) out += ',';
          value(out, depth + 1);
        }
        out += ']';
        break;
      }
      default: {
        out += '{';
        const std::size_t n = below(depth < 2 ? 30 : 5);
        if (n == 0) space(out);
        for (std::size_t k = 0; k < n; ++k) {
          if (k) out += ',';
          space(out);
          string(out);
          space(out);
          out += ':';
          value(out, depth + 1);
        }
        out += '}';
      }
    }
    space(out);
  }
  // Replaces, inserts or removes a byte, or cuts the text short.
  void mutate(std::string& t) {
    static const char kBytes[] = "[]{}:,\"\\ \t\n0123456789.eE+-truefalsnx\x01\x1f";
    const std::size_t at = below(t.size() + 1);
    const char c = kBytes[below(sizeof kBytes - 1)];
    switch (below(4)) {
      case 0: if (at < t.size()) t[at] = c; break;
      case 1: t.insert(at, 1, c); break;
      case 2: if (at < t.size()) t.erase(at, 1); break;
      default: t.resize(at);
    }
  }

 private:
  uint64_t x_;
};

TEST(StrictCheck, AgreesWithPythonOnGeneratedTexts) {
  Texts gen(0x9E3779B97F4A7C15ull);
  std::size_t accepted = 0, refused = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string text;
    gen.value(text, round % 3 == 0 ? 0 : 2);
    const std::size_t edits = round % 4;
    for (std::size_t k = 0; k < edits; ++k) gen.mutate(text);
    const Verdict v = whole(text);
    ASSERT_EQ(v.ok, python_accepts(text)) << text;
    (v.ok ? accepted : refused) += 1;
    // Stretches ending anywhere, inside tokens included.
    std::vector<std::size_t> stops;
    for (std::size_t s = gen.below(70); s < text.size(); s += 1 + gen.below(200)) stops.push_back(s);
    ASSERT_EQ(stretched(text, stops), v) << text;
  }
  // Both verdicts are well represented.
  EXPECT_GT(accepted, 1500u);
  EXPECT_GT(refused, 1500u);
}

// A long text of each shape the store holds (the block walk and the byte
// reads take turns over it), whole, and with one byte made wrong at places
// spread over it, read in the store's 64 KiB stretches.
TEST(StrictCheck, LongTextsAgreeWithPython) {
  std::vector<std::string> texts;
  std::string numbers = "[", objects = "[", rows = "[", nested = "[";
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i * 7919 % 100003);
    const char* sep = i ? "," : "";
    numbers += sep + n + "." + std::to_string(i % 97);
    objects += std::string(sep) + "{\"a\":" + n + ",\"b\":\"x\"}";
    rows += std::string(sep) + "[" + n + ",1.25,\"s" + std::to_string(i % 100) + "\"]";
    nested += std::string(sep) + "[[" + n + "," + n + "],[" + n + "]]";
  }
  for (std::string* t : {&numbers, &objects, &rows, &nested}) *t += "]";
  // Long keys and values, escapes spread over them: a string longer than a
  // stretch pauses inside itself, and goes on where it paused.
  std::string escaped = std::string(200000, 'e');
  for (std::size_t at = 3; at < escaped.size(); at += 65531) escaped.replace(at, 2, "\\n");
  for (std::size_t at = 65534; at < escaped.size(); at += 65536) escaped.replace(at, 6, "\\u00e9");
  const std::string members = "{\"" + std::string(150000, 'k') + "\":\"" + escaped + "\",\"b\":[\"" + escaped + "\"]}";
  texts = {numbers, objects, rows, nested, "\"" + std::string(300000, 'q') + "\"", members};
  Texts gen(42);
  for (const std::string& base : texts) {
    std::vector<std::size_t> stops;
    for (std::size_t s = base.size() == members.size() ? 7777 : 65536; s < base.size();
         s += base.size() == members.size() ? 7777 : 65536)
      stops.push_back(s);
    EXPECT_TRUE(whole(base).ok);
    for (int k = 0; k < 60; ++k) {
      std::string t = base;
      gen.mutate(t);
      const Verdict v = whole(t);
      ASSERT_EQ(v.ok, python_accepts(t)) << k;
      ASSERT_EQ(stretched(t, stops), v) << k;
    }
  }
}


// The fast read (bit masks 64 bytes at a time) says valid exactly where the
// byte reads do, for texts nested at most 64 deep, with the AVX2 blocks and
// the AVX-512 ones alike; check_json's verdict and fault are the byte
// reads'. Texts: the generator's and their mutations, moved across block
// edges by leading whitespace; numbers and escapes of every form at every
// offset of a block; nesting on both sides of 64 levels.
class FastRead : public ::testing::Test {
 protected:
  // Checks one text; counts which verdicts were seen.
  // The text is read where it lies at each offset from a 64-byte boundary
  // in turn, as a frame's text lies 4 bytes into its buffer.
  void agree(const std::string& whole_text, bool deep = false) {
    const std::size_t offset = calls_++ % 64;
    alignas(64) static char buffer[1 << 20];
    const bool fits = whole_text.size() + offset <= sizeof buffer;
    if (fits) std::memcpy(buffer + offset, whole_text.data(), whole_text.size());
    const std::string_view text = fits ? std::string_view(buffer + offset, whole_text.size()) : whole_text;
    const Verdict v = whole(text);
    for (const bool narrow : {false, true}) {
      bool stopped = false;
      const bool fast = fast_check_valid(text, nullptr, stopped, narrow);
      ASSERT_FALSE(stopped);
      if (!supported_) {
        ASSERT_FALSE(fast);
        continue;
      }
      // Past 64 levels the fast read may leave a valid text to the byte reads.
      if (deep) ASSERT_TRUE(!fast || v.ok) << text;
      else ASSERT_EQ(fast, v.ok) << (narrow ? "32: " : "64: ") << text;
    }
    const JsonVerdict c = check_json(text, nullptr);
    ASSERT_EQ(c.ok, v.ok) << text;
    if (!v.ok) {
      ASSERT_EQ(c.fault_at, v.at) << text;
      ASSERT_EQ(std::string(c.expected), v.expected) << text;
    }
    (v.ok ? accepted_ : refused_) += 1;
  }
  void SetUp() override {
    bool stopped = false;
    supported_ = fast_check_valid("[1]", nullptr, stopped);
  }
  bool supported_ = false;
  std::size_t calls_ = 0, accepted_ = 0, refused_ = 0;
};

TEST_F(FastRead, AgreesOnGeneratedTextsAtEveryBlockOffset) {
  Texts gen(0xC0FFEEull);
  for (int round = 0; round < 8000; ++round) {
    std::string text;
    gen.value(text, round % 3 == 0 ? 0 : 2);
    for (std::size_t k = round % 4; k > 0; --k) gen.mutate(text);
    agree(std::string(gen.below(64), ' ') + text);
  }
  EXPECT_GT(accepted_, 2000u);
  EXPECT_GT(refused_, 2000u);
}

TEST_F(FastRead, AgreesOnTokensAtEveryOffset) {
  const char* const tokens[] = {
      "0", "-0", "7", "-12", "0.5", "-0.0", "1.25e3", "1E+9", "2e-07", "123456789012345678901234567890",
      "0.12345678901234567", "01", "-01", "00", "1.", ".5", "-", "+1", "1e", "1e+", "1.2.3", "1e2e3", "1e2.5",
      "1.e5", "1-2", "1+2", "--1", "-e1", "0x10", "1f", "1e+-5", "1e-", "1.5e", "1e5+", "1e5-", "0.", "-.", "1..2",
      "1.5.", "1ee2", "1e+5e", "12e", "-0e-0", "1E-0001", "0-1", "1e1.", "-0.0e+00", "true", "false", "null", "tru", "nul", "truex", "nulll",
      "True", "NaN", "-Infinity", "\"\"", "\"a\"", "\"\\\"\"", "\"\\\\\"", "\"\\\\\\\"\"", "\"\\u00e9\"", "\"\\u00g9\"",
      "\"\\u12\"", "\"\\x\"", "\"\\/\\b\\f\\n\\r\\t\"", "\"a\tb\"", "\"\x01\"", "\"\xC3\xA9\"", "\"unterminated",
      "\"\\\"", "[]", "{}", "[1,]", "[,1]", "{\"a\":1}", "{\"a\" :1,}", "{\"a\"}", "{1:2}", "[1 2]", "\"\\\\\\\\\"",
  };
  for (const char* tok : tokens)
    for (std::size_t pad = 0; pad < 130; ++pad) {
      const std::string filler(pad, ' ');
      agree(filler + tok);
      agree("[" + filler + tok + "]");
      agree("[" + std::string(pad, '1') + "," + tok + "," + tok + "]");
      agree("{\"" + std::string(pad, 'k') + "\":" + tok + "}");
      agree("[\"" + std::string(pad, 'x') + "\",[" + tok + "],{\"k\":" + tok + "}]" + filler);
    }
}

TEST_F(FastRead, AgreesOnBackslashRunsAndLongTexts) {
  // Runs of backslashes ending at every offset, before a quote or not.
  for (std::size_t pad = 0; pad < 140; ++pad)
    for (std::size_t run = 1; run <= 9; ++run)
      for (const char* after : {"\"", "\"]", "n\"", "u0041\"", "\"\"", "x\""}) {
        agree("[\"" + std::string(pad, 'a') + std::string(run, '\\') + after);
        agree("[\"" + std::string(pad, 'a') + std::string(run, '\\') + after + "]");
      }
  // Long texts of the shapes requests carry, whole and with one byte changed.
  std::string numbers = "[[", rows = "[", objects = "[", dataset = "{\"value\":{\"rows\":[", nested = "{\"a\":[{\"b\":[";
  Texts gen(99);
  for (int i = 0; i < 30000; ++i) {
    const char* sep = i ? "," : "";
    std::string n;
    gen.number(n);
    numbers += sep + n;
    rows += std::string(sep) + "[" + std::to_string(i % 10) + "," + n + ",\"s\",null,true]";
    objects += std::string(sep) + "{\"module\":\"m\",\"args\":[[1,2," + n + "]]}";
    dataset += std::string(sep) + "[" + std::to_string(i) + "," + n + "]";
    // Levels closed back to an object's, in the middle of a block and at its edges.
    nested += std::string(sep) + (i % 7 == 0 ? "[[" + n + "]]]},{\"b\":[" + n : i % 3 == 0 ? "[[1],[" + n + ",[2]]]" : n);
  }
  numbers += "]]";
  rows += "]";
  objects += "]";
  dataset += "]},\"name\":\"x\"}";
  nested += "]}]}";
  for (const std::string* base : {&numbers, &rows, &objects, &dataset, &nested}) {
    agree(*base);
    for (int k = 0; k < 200; ++k) {
      std::string t = *base;
      gen.mutate(t);
      agree(t);
    }
  }
}

// Long strings as json.dumps writes text past ASCII: runs of \uXXXX and
// two-byte escapes, each escape below at every place of a 64-byte block (its
// hex digits across the block's edge) and near the text's end. Texts of the
// escapes Python's json.loads takes are JSON; one of those it refuses is
// found at its backslash (Python names the same escape, at its u for a
// \uXXXX), a raw control byte at itself.
TEST_F(FastRead, EscapesAtEveryPlaceOfALongString) {
  const std::string dumped = R"(ab\u00e9c\u65e5 d\n)";
  std::string run;
  for (int k = 0; k < 12; ++k) run += dumped;
  const char* const valid[] = {R"(\u00e9)", R"(\u65E5)", R"(\uD83D\uDE00)", R"(\uD800)", R"(\udc00\ud800)", R"(\n)",
                               R"(\\)", R"(\")", R"(\/)", R"(\b\f\r\t)", R"(\\u0041)", R"(\\\\\u00e9)", "\xC3\xA9"};
  const struct {
    const char* fragment;
    std::size_t at;
    const char* expected;
  } faults[] = {
      {R"(\q)", 0, "a valid escape"},          {R"(\u12G4)", 0, "a valid escape"},
      {R"(\u00e")", 0, "a valid escape"},      {R"(\uD800\u12)", 6, "a valid escape"},
      {R"(\U0041)", 0, "a valid escape"},      {R"(\x41)", 0, "a valid escape"},
      {"\\\xC3\xA9", 0, "a valid escape"},     {R"(\u00E)", 0, "a valid escape"},
      {R"(\uD83D\uDE0)", 6, "a valid escape"}, {"\x01", 0, "a string character, not a raw control byte"},
      {"\x1f", 0, "a string character, not a raw control byte"},
  };
  for (std::size_t pad = 0; pad < 130; ++pad)
    for (const bool at_end : {false, true}) {
      const std::string head = "[\"" + run + std::string(pad, 'x');
      const std::string tail = at_end ? "y\"]" : "y" + run + "\",1]";
      for (const char* fragment : valid) {
        const std::string text = head + fragment + tail;
        ASSERT_TRUE(whole(text).ok) << text;
        agree(text);
      }
      // A backslash past the string's end is no escape of it: the grammar
      // wanted a ',' or a ']' there (Python: "Expecting ',' delimiter").
      for (const char* after : {R"(" \q)", R"("\u00e9)", R"(",1 \n)"}) {
        const std::string text = head + after + std::string(100, ' ') + "]";
        const Verdict v = whole(text);
        ASSERT_FALSE(v.ok) << text;
        ASSERT_EQ(v.at, text.find('\\', head.size())) << text;
        ASSERT_EQ(v.expected, "',' or ']'") << text;
        agree(text);
      }
      for (const auto& f : faults) {
        const std::string text = head + f.fragment + tail;
        const Verdict v = whole(text);
        ASSERT_FALSE(v.ok) << text;
        ASSERT_EQ(v.at, head.size() + f.at) << text;
        ASSERT_EQ(v.expected, f.expected) << text;
        agree(text);
      }
    }
}

// A string argument past the size from which a text is read in parts on
// the pool: its escapes are read by the parts' byte reads, each verdict
// and fault the one read's.
TEST(StrictCheck, PartsReadLongStringsOfEscapes) {
  std::string text = "[\"";
  while (text.size() < (std::size_t{9} << 20)) text += R"(ab\u00e9c\u65E5 d\n\uD83D\uDE00x\"\\)";
  text += "\"]";
  const struct {
    std::size_t at;
    std::string bytes;
    const char* expected;
  } faults[] = {
      {0, "", nullptr},
      {text.size() / 3, R"(\u12G4)", "a valid escape"},
      {text.size() / 2, R"(\q)", "a valid escape"},
      {text.size() - 10, std::string(1, '\x01'), "a string character, not a raw control byte"},
  };
  for (const int cores : {1, 4}) {
    parallel::set_physical_cores_for_testing(cores);
    for (const auto& f : faults) {
      std::string t = text;
      // At a plain run's start: the fault's bytes replace none of an escape's.
      const std::size_t at = f.bytes.empty() ? 0 : t.rfind("ab", f.at);
      if (!f.bytes.empty()) t.insert(at, f.bytes);
      const JsonVerdict v = check_json(t, nullptr);
      ASSERT_EQ(v.ok, f.expected == nullptr) << cores << " at " << at;
      if (f.expected == nullptr) continue;
      EXPECT_EQ(v.fault_at, at) << cores;
      EXPECT_EQ(std::string(v.expected), f.expected) << cores;
    }
  }
  parallel::set_physical_cores_for_testing(0);
}

TEST_F(FastRead, DeepNestingIsLeftToTheByteReads) {
  for (const std::size_t depth : {1, 2, 62, 63, 64, 65, 66, 127, 128, 129, 300}) {
    for (const bool objects : {false, true}) {
      std::string open, close;
      for (std::size_t k = 0; k < depth; ++k) {
        open += objects ? "{\"k\":" : "[";
        close += objects ? "}" : "]";
      }
      agree(open + "1" + close, depth > 64);
      agree(open + "1" + close + "]", depth > 64);
      agree(open + "1" + close.substr(1), depth > 64);
      agree(open + "[1,2]" + close, depth > 63);
    }
  }
}

// The check of a whole text read in parts on the pool gives the one read's
// verdict and fault: long texts whose parts begin where the guess of their
// state holds (numbers, rows, objects) and where it fails (commas followed
// by a digit inside strings, rows of differing depth), each also with one
// byte made wrong near a part's cut, in the middle of a part, or at the end.
TEST(StrictCheck, PartsOnThePoolGiveTheOneReadsVerdict) {
  parallel::set_physical_cores_for_testing(4);
  std::vector<std::string> texts;
  std::string numbers = "[", rows = "[", objects = "[", tricky = "[", uneven = "[";
  for (int64_t i = 0; i < 1100000; ++i) {
    const std::string n = std::to_string(i * 7919 % 100003) + "." + std::to_string(i % 97);
    const char* sep = i ? "," : "";
    numbers += sep + n;
    rows += std::string(sep) + "[" + n + ",1.25,-3]";
    objects += std::string(sep) + "{\"a\":" + n + ",\"b\":[true,null]}";
    // A string full of ",<digit>" looks like the place between two numbers.
    tricky += std::string(sep) + (i % 3 == 0 ? "\"x,1,2,3,4\"" : n);
    uneven += std::string(sep) + (i % 5000 == 0 ? "[[" + n + "],[1]]" : n);
  }
  for (std::string* t : {&numbers, &rows, &objects, &tricky, &uneven}) *t += "]";
  texts = {numbers, rows, objects, tricky, uneven};
  Texts gen(7);
  for (const std::string& base : texts) {
    ASSERT_GT(base.size(), std::size_t{8} << 20);
    const JsonVerdict whole_base = check_json(base, nullptr);
    EXPECT_TRUE(whole_base.ok) << base.substr(0, 80);
    for (int k = 0; k < 24; ++k) {
      std::string t = base;
      // Near a part's cut (the parts are about size / 16 apart), anywhere, or at the end.
      const std::size_t at = k % 3 == 0 ? t.size() / 16 * (1 + gen.below(15)) + gen.below(64)
                             : k % 3 == 1 ? gen.below(t.size()) : t.size() - 1 - gen.below(8);
      const char bytes[] = "]}\",x\\ 0";
      if (k % 2 == 0) t[at] = bytes[gen.below(sizeof bytes - 1)];
      else t.insert(at, 1, bytes[gen.below(sizeof bytes - 1)]);
      const JsonVerdict parts = check_json(t, nullptr);
      const Verdict one = whole(t);
      ASSERT_EQ(parts.ok, one.ok) << k << " at " << at;
      if (!one.ok) {
        EXPECT_EQ(parts.fault_at, one.at) << k;
        EXPECT_EQ(std::string(parts.expected), one.expected) << k;
      }
    }
  }
  parallel::set_physical_cores_for_testing(0);
}

// The keys of each object are compared by the same read, whichever way it
// goes (byte reads, blocks, parts on the pool): a key whose text repeats an
// earlier key of its object is found at its place, escapes decoded, and
// keys of other objects or that differ once decoded are not.
TEST(StrictCheck, AKeyTwiceInOneObjectIsFoundByEveryRead) {
  const struct {
    const char* text;
    std::size_t object_at, first_at, twice_at;  // twice_at npos: none
  } cases[] = {
      {R"({"a":1,"a":2})", 0, 1, 7},
      {R"({"a":1,"\u0061":2})", 0, 1, 7},
      {R"({"a\"b":1,"a\u0022b":2})", 0, 1, 10},
      {R"([{"a":1},{"b":{"x":0,"a":1,"x":[]}}])", 14, 15, 27},
      {R"({"a":{"a":1},"b":[{"a":1},{"a":2}],"ab":1,"a\\b":2,"a\/b":3,"a/c":4})", 0, 0, std::string::npos},
      // Nine keys and more are hashed: the first repeat by place.
      {R"({"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k3":0,"k2":0})", 0, 15, 64},
  };
  for (const auto& c : cases) {
    for (const std::string& pad : {std::string(), std::string(300, ' ')}) {
      // Padded, the text is read in blocks.
      const std::string t = pad + c.text;
      const JsonVerdict v = check_json(t, nullptr);
      ASSERT_TRUE(v.ok) << t;
      EXPECT_EQ(v.twice_at, c.twice_at == std::string::npos ? c.twice_at : c.twice_at + pad.size()) << t;
      if (c.twice_at == std::string::npos) continue;
      EXPECT_EQ(v.first_at, c.first_at + pad.size()) << t;
      EXPECT_EQ(v.object_at, c.object_at + pad.size()) << t;
    }
  }
  // Read in parts: the repeat near a part's cut, inside an object open
  // across cuts, or none; the earliest found whichever part finds it.
  std::string rows = "{\"rows\":[";
  for (int64_t i = 0; i < 1000000; ++i) rows += (i ? ",{\"a\":" : "{\"a\":") + std::to_string(i) + ",\"b\":[true]}";
  rows += "],\"rows\":1}";
  const std::size_t late = rows.size() - 9;
  for (const int cores : {1, 4}) {
    parallel::set_physical_cores_for_testing(cores);
    const JsonVerdict whole = check_json(rows, nullptr);
    EXPECT_EQ(whole.twice_at, late) << cores;
    EXPECT_EQ(whole.first_at, 1u) << cores;
    for (const std::size_t at : {rows.size() / 16 * 5, rows.size() / 2, rows.size() - 100}) {
      std::string t = rows;
      const std::size_t row = t.find("{\"a\":", at);
      t.insert(row + 1, "\"b\":0,");
      const JsonVerdict v = check_json(t, nullptr);
      EXPECT_EQ(v.twice_at, t.find("\"b\"", row + 7)) << cores << " at " << at;
      EXPECT_EQ(v.first_at, row + 1) << cores << " at " << at;
      EXPECT_EQ(v.object_at, row) << cores << " at " << at;
    }
  }
  parallel::set_physical_cores_for_testing(0);
}

}  // namespace
}  // namespace vorn::json
