#include "core/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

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
  EXPECT_THROW(decode_uint64_arg("-1"), std::exception);
  EXPECT_EQ(decode_uint64_arg("abc"), 0u);
  EXPECT_EQ(decode_uint64_arg("7.9"), 7u);
  EXPECT_EQ(decode_uint64_arg("18446744073709551615"), UINT64_MAX);
  EXPECT_THROW(decode_uint64_arg("18446744073709551616"), std::exception);
  EXPECT_EQ(decode_unsigned_arg("256", 8, "UInt8"), 0u);
  EXPECT_EQ(decode_unsigned_arg("4294967296", 32, "UInt32"), 0u);
  try {
    decode_unsigned_arg("-3", 16, "UInt16");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Expected non-negative UInt16 token, received -3");
  }
}

TEST(ListCodecs, ExtensionRules) {
  EXPECT_EQ(decode<std::vector<uint8_t>>("[0,255,256,300]"), (std::vector<uint8_t>{0, 255, 0, 44}));
  EXPECT_THROW(decode<std::vector<uint8_t>>("[1,-1,2]"), std::exception);
  EXPECT_EQ(decode<std::vector<uint8_t>>("[-0,1.9]"), (std::vector<uint8_t>{0, 1}));
  EXPECT_TRUE(decode<std::vector<uint8_t>>("\"x\"").empty());
  EXPECT_EQ(encode(std::vector<uint8_t>{0, 255}), "[0,255]");
  auto im = decode<std::vector<std::vector<int64_t>>>("[[1,2],[],3]");
  ASSERT_EQ(im.size(), 3u);
  EXPECT_EQ(im[0], (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(im[2].empty());
  auto fm = decode<std::vector<std::vector<double>>>(R"([[1.5,null],"@u8:AAE="])");
  ASSERT_EQ(fm.size(), 2u);
  EXPECT_EQ(fm[0], (std::vector<double>{1.5, 0.0}));
  EXPECT_EQ(fm[1], (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(decode<std::vector<std::string>>(R"(["a\n",1,null,[2]])"),
            (std::vector<std::string>{"a\n", "1", "null", "[2]"}));
  EXPECT_EQ(encode(std::vector<std::string>{"a\"", "\x01"}), R"(["a\"","\u0001"])");
  EXPECT_EQ(decode<std::vector<int64_t>>(R"([1, "2", 3.9, -4])"), (std::vector<int64_t>{1, 0, 3, -4}));
  EXPECT_THROW(decode<std::vector<bool>>("[true,1]"), std::exception);
  EXPECT_THROW(encode(std::vector<double>{1.0, std::nan("")}), std::exception);
  EXPECT_EQ(encode(std::vector<double>{}), "[]");
  EXPECT_THROW(decode<std::vector<float>>("[1e400]"), std::exception);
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
  for (const char* text : {"[1.5,null,-0.0,2]", R"("@u8:AAE=")", "[]", "[0.1, 3e-310]"}) {
    const Other y = decode<Other>(text);
    EXPECT_EQ(std::vector<double>(y.begin(), y.end()), decode<std::vector<double>>(text)) << text;
  }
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
