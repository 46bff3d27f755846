#include "core/codec.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/reply.h"
#include "core/uncleared.h"
#include "core/work_meter.h"

namespace vorn::codec {
namespace {

TEST(JsonEscape, ShortEscapesUpperHexAndPassThrough) {
  EXPECT_EQ(json_escape("\"\\\t\x01/\xC3\xA9\x7F\b\f"), "\\\"\\\\\\t\\u0001/\xC3\xA9\x7F\\u0008\\u000C");
  EXPECT_EQ(json_escape(""), "");
  EXPECT_EQ(json_escape("\x1F"), "\\u001F");
}

// Byte-level results that are not UTF-8: each maximal ill-formed subpart
// becomes one U+FFFD, as Python's "replace" decoding reads them.
TEST(JsonEscape, IllFormedBytesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xDE", r},
      {"a\xC3", "a" + r},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x82", r},
      {"\xE2(\xA1", r + "(" + r},
      {"\xF0\x80\x80", r + r + r},
      {"\xED\xA0\x80", r + r + r},  // an encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\xFF\"", r + "\\\""},
      {"\xE0\x80", r + r},
      {"ok\xF0\x9F\x98\x80\xF0\x9F\x98", "ok\xF0\x9F\x98\x80" + r},
  };
  for (const auto& c : cases) EXPECT_EQ(json_escape(c.in), c.out) << c.in;
}

// Text is scanned in blocks: every byte that is written otherwise than as
// given, and every byte of a character it meets, at every offset of a block
// and of the tail after the last one, between plain ASCII and between
// two-byte characters.
TEST(JsonEscape, EdgeBytesAtEveryBlockOffset) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, reply, plan, raw_name, writer;
  } cases[] = {
      {std::string(1, '\0'), "\\u0000", "\\u0000", "\\u0000", "\\u0000"},
      {"\b", "\\u0008", "\\u0008", "\\u0008", "\\b"},
      {"\t", "\\t", "\\t", "\\u0009", "\\t"},
      {"\n", "\\n", "\\n", "\\u000A", "\\n"},
      {"\f", "\\u000C", "\\u000c", "\\u000C", "\\f"},
      {"\r", "\\r", "\\r", "\\u000D", "\\r"},
      {"\x1B", "\\u001B", "\\u001b", "\\u001B", "\\u001b"},
      {"\x1F", "\\u001F", "\\u001f", "\\u001F", "\\u001f"},
      {"\"", "\\\"", "\\\"", "\\\"", "\\\""},
      {"\\", "\\\\", "\\\\", "\\\\", "\\\\"},
      {" /\x7F", " /\x7F", " /\x7F", " /\x7F", " /\x7F"},
      {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\x80", r, "\x80", "\x80", "\x80"},
      {"\xFF", r, "\xFF", "\xFF", "\xFF"},
      {"\xC3", r, "\xC3", "\xC3", "\xC3"},
      {"\xE2\x82", r, "\xE2\x82", "\xE2\x82", "\xE2\x82"},
      {"\xED\xA0\x80", r + r + r, "\xED\xA0\x80", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"\xC3\"", r + "\\\"", "\xC3\\\"", "\xC3\\\"", "\xC3\\\""},
  };
  const codec::Escape rules[] = {Escape::reply, Escape::plan, Escape::raw_name, Escape::writer};
  for (const std::string fill : {"a", "\xC3\xA9"}) {
    for (std::size_t len = 0; len <= 40; ++len) {
      for (std::size_t at = 0; at <= len; ++at) {
        std::string before, after;
        for (std::size_t k = 0; k < at; ++k) before += fill;
        for (std::size_t k = at; k < len; ++k) after += fill;
        for (const auto& c : cases) {
          const std::string want[] = {c.reply, c.plan, c.raw_name, c.writer};
          for (int k = 0; k < 4; ++k) {
            std::string out = "[";
            append_escaped(out, before + c.in + after, rules[k]);
            ASSERT_EQ(out, "[" + before + want[k] + after)
                << "fill " << fill << " at " << at << " of " << len << " rule " << k;
          }
        }
      }
    }
  }
}

// A long text is written in place when it fits whatever it holds: the same
// bytes as the text held to exactly its escaped size, which goes the
// measured way, for texts dense with escapes, Latin-1 read as UTF-8 and
// ill-formed bytes, under every rule.
TEST(JsonEscape, LongTextsInPlaceAsMeasured) {
  const codec::Escape rules[] = {Escape::reply, Escape::plan, Escape::raw_name, Escape::writer};
  uint64_t state = 121;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(state >> 33);
  };
  for (int shape = 0; shape < 5; ++shape) {
    for (std::size_t n : {std::size_t{4096}, std::size_t{4111}, std::size_t{70000}}) {
      std::string text;
      while (text.size() < n) {
        const unsigned b = next() & 0xFF;
        switch (shape) {
          case 0: text.push_back(static_cast<char>(b)); break;  // any byte
          case 1:                                               // Latin-1 as UTF-8
            if (b < 0x80) text.push_back(static_cast<char>(b));
            else text += {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
            break;
          case 2: text += next() % 64 ? 'a' : static_cast<char>(b); break;  // rare stops
          case 3: text += (b & 1) ? "\xE2\x82\xAC" : "\x01\""; break;
          default: text += (b & 1) ? "\xF0\x9F\x98" : "\xED\xA0\x80\\"; break;
        }
      }
      for (const Escape rule : rules) {
        std::string whole = "[";
        const uint64_t size = append_escaped(whole, text, rule, SIZE_MAX);
        ASSERT_EQ(size, whole.size());
        std::string measured = "[";
        ASSERT_EQ(append_escaped(measured, text, rule, size), size);
        ASSERT_EQ(whole, measured) << "shape " << shape << " size " << n << " rule " << static_cast<int>(rule);
      }
    }
  }
  // The single cases above, deep in a long text and at its end.
  const std::string fill(5000, 'a');
  EXPECT_EQ(json_escape(fill + "\x1F\xC3\xA9\xFF"), fill + "\\u001F\xC3\xA9\xEF\xBF\xBD");
  EXPECT_EQ(json_escape(fill + "\x1F\t\b", Escape::writer), fill + "\\u001f\\t\\b");
  EXPECT_EQ(json_escape(fill + "\t\xC3", Escape::raw_name), fill + "\\u0009\xC3");
}

// Long well-formed text goes in stretches of whole characters of about
// 16 KiB: an ill-formed byte after many of them, a character cut by a
// stretch's end, escapes beside it, read as Python's "replace" decoding
// and json.dumps(ensure_ascii=False) read them (\u00XX upper-case).
TEST(JsonEscape, IllFormedBytesDeepInLongWellFormedText) {
  const std::string r = "\xEF\xBF\xBD";
  const std::string fills[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x80\xA8x\xE2\x80\xA9"};
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xFF", r},
      {"\xE2\x82", r},
      {"\xF0\x9F\x98", r},
      {"\xED\xA0\x80", r + r + r},
      {"\xC0\xAF", r + r},
      {"\"\x01\\\xC3", "\\\"\\u0001\\\\" + r},
      {"\n\xE2\x82\xAC\t", "\\n\xE2\x82\xAC\\t"},
  };
  for (const std::string& fill : fills) {
    for (std::size_t before : {std::size_t{20}, std::size_t{16381}, std::size_t{16383}, std::size_t{16384},
                               std::size_t{16386}, std::size_t{40000}}) {
      std::string head;
      while (head.size() < before) head += fill;
      // Dense with escapes too, which writes long text in place.
      for (const std::string& tail : {std::string(300, 'z'), std::string(2000, '"')}) {
        std::string tail_out;
        for (const char c : tail) tail_out += c == '"' ? "\\\"" : std::string(1, c);
        for (const auto& c : cases) {
          ASSERT_EQ(json_escape(head + c.in + tail), head + c.out + tail_out)
              << "fill " << fill << " after " << head.size() << " in " << c.in;
          ASSERT_EQ(json_escape(tail + head + c.in), tail_out + head + c.out)
              << "fill " << fill << " after " << head.size() << " in " << c.in;
        }
      }
    }
  }
}

// Held to a limit, the text stops at the append that would pass it and is
// measured to its end.
TEST(JsonEscape, LimitStopsTheTextAndMeasuresTheRest) {
  std::string text, whole;
  for (int k = 0; k < 700; ++k) {
    text += "plain text\n\"\x01\xFF\xC3\xA9";
    whole += "plain text\\n\\\"\\u0001\xEF\xBF\xBD\xC3\xA9";
  }
  const std::size_t full = 1 + whole.size();
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{13}, std::size_t{4096},
                            full - 1, full, full + 1, std::size_t{SIZE_MAX}}) {
    std::string out = "[";
    EXPECT_EQ(append_escaped(out, text, Escape::reply, limit), full) << limit;
    EXPECT_LE(out.size(), std::max<std::size_t>(limit, 1)) << limit;
    if (limit >= full) {
      EXPECT_EQ(out, "[" + whole) << limit;
    }
    // What was kept is a prefix of the whole.
    EXPECT_EQ(out, ("[" + whole).substr(0, out.size())) << limit;
  }
}

TEST(Envelopes, ExactMemberOrderAndEscaping) {
  EXPECT_EQ(reply::error_envelope("invalid_arguments", "a\"b"),
            R"({"error":"invalid_arguments: a\"b","error_code":"invalid_arguments","error_message":"a\"b"})");
  EXPECT_EQ(result_envelope("[1]"), R"({"result":[1]})");
  EXPECT_EQ(result_envelope_with_mutated_args("null", R"({"0":[1]})"), R"({"result":null,"mutated_args":{"0":[1]}})");
  EXPECT_TRUE(is_error_reply(reply::error_envelope("c", "m")));
  EXPECT_FALSE(is_error_reply(R"({"result":{"error_code":"x"}})"));
}

TEST(ScalarDecoders, BoolExactUnsignedRanges) {
  EXPECT_TRUE(decode_bool_arg("true"));
  EXPECT_FALSE(decode_bool_arg("false"));
  for (const char* bad : {"True", "\"true\"", "1", " true"}) {
    try {
      decode_bool_arg(bad);
      ADD_FAILURE() << bad;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Expected Bool token, received ") + bad);
    }
  }
  EXPECT_EQ(decode_uint64_arg("7.9"), 7u);
  EXPECT_EQ(decode_uint64_arg("1e3"), 1000u);
  EXPECT_EQ(decode_uint64_arg("-0.5"), 0u);
  EXPECT_EQ(decode_uint64_arg("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(decode_uint64_arg("1.8446744073709551615e19"), UINT64_MAX);
  EXPECT_EQ(decode_unsigned_arg("255", 8, "UInt8"), 255u);
  EXPECT_EQ(decode_unsigned_arg("4294967295", 32, "UInt32"), 4294967295u);
  const std::pair<std::function<void()>, const char*> refused[] = {
      {[] { decode_uint64_arg("-1"); }, "Expected non-negative UInt64 token, received -1"},
      {[] { decode_uint64_arg("18446744073709551616"); }, "UInt64 token out of range: 18446744073709551616"},
      {[] { decode_uint64_arg("abc"); }, "expected a UInt64, got 'abc'"},
      {[] { decode_uint64_arg("\"3\""); }, "expected a UInt64, got a string"},
      {[] { decode_unsigned_arg("256", 8, "UInt8"); }, "UInt8 token out of range: 256"},
      {[] { decode_unsigned_arg("4294967296", 32, "UInt32"); }, "UInt32 token out of range: 4294967296"},
      {[] { decode_unsigned_arg("-3", 16, "UInt16"); }, "Expected non-negative UInt16 token, received -3"},
  };
  for (const auto& [f, message] : refused) {
    try {
      f();
      ADD_FAILURE() << message;
    } catch (const ArgumentRefusal& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

// An Int reads the number its token is: a whole number in any form, a
// fraction cut toward zero; past the range, or any other kind of token, is
// refused naming what it is. (Values worked out by hand from the digits.)
TEST(ScalarDecoders, IntsAreTheNumbersTheyAre) {
  const std::pair<const char*, int64_t> read[] = {
      {"1000", 1000},
      {"1e3", 1000},
      {"1000.0", 1000},
      {"1.0e3", 1000},
      {"1E+3", 1000},
      {"10000e-1", 1000},
      {"2.5", 2},
      {"-2.5", -2},
      {"-0.9", 0},
      {"1e-5", 0},
      {"0e999999999999", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9.223372036854775807e18", INT64_MAX},
      {"-9223372036854775808.99", INT64_MIN},
      {"0.000000000000000000001e21", 1},
      {" 42 ", 42},
  };
  for (const auto& [text, value] : read) EXPECT_EQ(decode_int_arg(text), value) << text;
  const std::pair<const char*, const char*> refused[] = {
      {"9223372036854775808", "9223372036854775808 is outside the Int range"},
      {"-9223372036854775809", "-9223372036854775809 is outside the Int range"},
      {"18446744073709551619", "18446744073709551619 is outside the Int range"},
      {"1e400", "1e400 is outside the Int range"},
      {"1e19", "1e19 is outside the Int range"},
      {"\"40\"", "expected an Int, got a string"},
      {"true", "expected an Int, got true"},
      {"null", "expected an Int, got null"},
      {"[1]", "expected an Int, got a list"},
      {"{\"a\":1}", "expected an Int, got an object"},
      {"NaN", "expected an Int, got 'NaN'"},
  };
  for (const auto& [text, message] : refused) {
    try {
      decode_int_arg(text);
      ADD_FAILURE() << text;
    } catch (const ArgumentRefusal& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(message)) << e.what();
    }
  }
  // A Float64 is the nearest double, refused past the range or not a number.
  EXPECT_EQ(decode_float64_arg("0.1"), 0.1);
  EXPECT_EQ(decode_float64_arg("1e-400"), 0.0);
  EXPECT_THROW(decode_float64_arg("1e999"), ArgumentRefusal);
  EXPECT_THROW(decode_float64_arg("\"1.5\""), ArgumentRefusal);
  EXPECT_THROW(decode_float64_arg("false"), ArgumentRefusal);
}

TEST(ListCodecs, ExtensionRules) {
  EXPECT_EQ(decode<std::vector<uint8_t>>("[0,255,1.9,-0]"), (std::vector<uint8_t>{0, 255, 1, 0}));
  EXPECT_THROW(decode<std::vector<uint8_t>>("[1,-1,2]"), ArgumentRefusal);
  EXPECT_THROW(decode<std::vector<uint8_t>>("[0,255,256]"), ArgumentRefusal);
  EXPECT_THROW(decode<std::vector<uint8_t>>("\"x\""), ArgumentRefusal);
  EXPECT_TRUE(decode<std::vector<uint8_t>>("null").empty());
  EXPECT_EQ(encode(std::vector<uint8_t>{0, 255}), "[0,255]");
  auto im = decode<std::vector<std::vector<int64_t>>>("[[1,2],[],null,[1e3]]");
  ASSERT_EQ(im.size(), 4u);
  EXPECT_EQ(im[0], (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(im[2].empty());
  EXPECT_EQ(im[3], (std::vector<int64_t>{1000}));
  auto fm = decode<std::vector<std::vector<double>>>(R"([[1.5,2],"@u8:AAE="])");
  ASSERT_EQ(fm.size(), 2u);
  EXPECT_EQ(fm[0], (std::vector<double>{1.5, 2.0}));
  EXPECT_EQ(fm[1], (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(decode<std::vector<std::string>>(R"(["a\n",1,null,[2]])"),
            (std::vector<std::string>{"a\n", "1", "null", "[2]"}));
  EXPECT_EQ(encode(std::vector<std::string>{"a\"", "\x01"}), R"(["a\"","\u0001"])");
  EXPECT_EQ(decode<std::vector<int64_t>>(R"([1, 3.9, -4, 1e3, 1.0e3, 1000.0])"),
            (std::vector<int64_t>{1, 3, -4, 1000, 1000, 1000}));
  EXPECT_THROW(decode<std::vector<bool>>("[true,1]"), std::exception);
  EXPECT_THROW(encode(std::vector<double>{1.0, std::nan("")}), std::exception);
  EXPECT_EQ(encode(std::vector<double>{}), "[]");
  EXPECT_THROW(decode<std::vector<float>>("[1e400]"), std::exception);
  // The first element that does not fit is named, on the pool as alone.
  const auto refusal = [](auto decode_it) -> std::string {
    try {
      decode_it();
      return "read";
    } catch (const ArgumentRefusal& e) {
      return e.what();
    }
  };
  EXPECT_EQ(refusal([] { decode<std::vector<int64_t>>(R"([1, "2", 3])"); }), "element 1: expected an Int, got a string");
  EXPECT_EQ(refusal([] { decode<std::vector<double>>("[8,12,null]"); }), "element 2: expected a Float64, got null");
  EXPECT_EQ(refusal([] { decode<std::vector<double>>("[1,1e999]"); }),
            "element 1: non_finite_argument: 1e999 is past the Float64 range");
  EXPECT_EQ(refusal([] { decode<std::vector<double>>("5"); }), "expected a list of Float64, got a number");
  EXPECT_EQ(refusal([] { decode<std::vector<std::vector<double>>>("[[1],[2,true]]"); }),
            "row 1, element 1: expected a Float64, got true");
  std::string long_list = "[";
  for (int i = 0; i < 400000; ++i) long_list += (i ? "," : "") + std::to_string(i % 1000);
  const std::string with_bad = long_list + ",1e999," + std::to_string(7) + ",18446744073709551626]";
  EXPECT_EQ(refusal([&] { decode<std::vector<double>>(with_bad); }),
            "element 400000: non_finite_argument: 1e999 is past the Float64 range");
  EXPECT_EQ(refusal([&] { decode<std::vector<int64_t>>(with_bad); }),
            "element 400000: 1e999 is outside the Int range (-9223372036854775808 to 9223372036854775807)");
  EXPECT_EQ(decode<std::vector<int64_t>>(long_list + "]").size(), 400000u);
}

// A Float64 list held with another allocator (storage that starts
// unwritten) has the List[Float64] text both ways, byte form and failures
// included.
TEST(ListCodecs, Float64ListsWithAnotherAllocator) {
  using Other = uncleared::Vector<double>;
  EXPECT_EQ(wire_type<Other>()->kind, WireKind::List);
  EXPECT_EQ(wire_type<Other>()->element, &kFloat64);
  for (const std::vector<double>& x : {std::vector<double>{}, std::vector<double>{1.5, -0.0, 1e300, 5e-324, 0.1}}) {
    const Other y(x.begin(), x.end());
    EXPECT_EQ(encode(y), encode(x));
  }
  std::vector<double> many(5000);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i) / 7.0 - 300.0;
  EXPECT_EQ(encode(Other(many.begin(), many.end())), encode(many));
  EXPECT_THROW(encode(Other{1.0, std::nan("")}), std::exception);
  EXPECT_THROW(encode(Other{1.0, -HUGE_VAL}), std::exception);
  for (const char* text : {"[1.5,-0.0,2]", R"("@u8:AAE=")", "[]", "null", "[0.1, 3e-310]"}) {
    const Other y = decode<Other>(text);
    EXPECT_EQ(std::vector<double>(y.begin(), y.end()), decode<std::vector<double>>(text)) << text;
  }
}

struct Duo {
  double a = 0;
  double b = 0;
};
VORN_RECORD(Duo, a, b)

// A list of records of Float64 fields has the record-by-record text at
// every length (one buffer, and chunks on the pool); a non-finite field
// fails, and a list past the limit is refused at its whole text's size.
TEST(ListCodecs, Float64RecordLists) {
  // Python's repr of each value.
  const std::vector<std::pair<double, std::string>> values = {
      {0.1, "0.1"},       {-2.5e-05, "-2.5e-05"}, {1e16, "1e+16"}, {123456789012345.6, "123456789012345.6"},
      {5e-324, "5e-324"}, {-0.0, "-0.0"},         {1e300, "1e+300"}, {1.0, "1.0"},
      {-7.0, "-7.0"},     {0.3333333333333333, "0.3333333333333333"}};
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{40000}}) {
    std::vector<Duo> list(n);
    std::string want = "[";
    for (std::size_t i = 0; i < n; ++i) {
      const auto& [a, a_text] = values[i % values.size()];
      const auto& [b, b_text] = values[(3 * i + 1) % values.size()];
      list[i] = {a, b};
      want += (i ? "," : "") + std::string("{\"__corvane_struct\":\"Duo\",\"v\":[") + a_text + "," + b_text + "]}";
    }
    want += "]";
    EXPECT_EQ(encode(list), want) << n;
    std::string out;
    try {
      wire_type<std::vector<Duo>>()->encode(out, &list, want.size() - 1);
      ADD_FAILURE() << n << ": not refused";
    } catch (const guard::ReplyTooLarge& e) {
      EXPECT_EQ(e.size, want.size()) << n;
    }
  }
  std::vector<Duo> bad(20000, Duo{1.0, 2.0});
  bad[12345].b = std::nan("");
  EXPECT_THROW(encode(bad), std::exception);
  bad[12345].b = -HUGE_VAL;
  EXPECT_THROW(encode(bad), std::exception);
}

// Writing charges nothing, so the backstop looks as the text passes each
// MiB: a reply of 1.4 MiB is looked at while it is written, whatever reply
// the thread wrote before it.
TEST(ReplyWriting, EachReplyLooksAsItPassesAMiB) {
  auto looks_writing = [](const std::vector<std::string>& strings) {
    guard::CallScope call;
    std::string out = "{\"result\":";
    kStringList.encode(out, &strings, reply::kFrameCapBytes);
    return guard::call_clock_reads();
  };
  const std::vector<std::string> reply(2, std::string(700 << 10, 'x'));
  const std::vector<std::string> larger(3, std::string(750 << 10, 'y'));
  EXPECT_GE(looks_writing(reply), 1u) << "alone";
  for (int k = 0; k < 3; ++k) {
    looks_writing(larger);
    EXPECT_GE(looks_writing(reply), 1u) << "after a larger reply, " << k;
  }
}

}  // namespace
}  // namespace vorn::codec
