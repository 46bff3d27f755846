#include "core/reply.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn::reply {
namespace {

TEST(ReplyWriter, SeparatorsNestingAndValues) {
  Writer w;
  w.open_object().key("a").open_array().integer(-3).uinteger(18446744073709551615ull).number(0.1).number(1e22);
  w.boolean(true).null().open_object().close_object().open_array().close_array().close_array();
  w.key("b").string("x").key("c").raw(R"({"k":[1,2]})").close_object();
  EXPECT_EQ(w.take(), R"({"a":[-3,18446744073709551615,0.1,1e+22,true,null,{},[]],"b":"x","c":{"k":[1,2]}})");
  EXPECT_EQ(Writer().open_array().close_array().take(), "[]");
}

TEST(ReplyWriter, EveryStringIsEscapedUnderItsRule) {
  Writer w;
  w.open_object().key("q\"k").string("a\\b\t\x01\xff").close_object();
  EXPECT_EQ(w.take(), "{\"q\\\"k\":\"a\\\\b\\t\\u0001\xEF\xBF\xBD\"}");
  Writer plan(kFrameCapBytes, Escape::plan);
  plan.string("\x1f\xff");
  EXPECT_EQ(plan.take(), "\"\\u001f\xff\"");
  EXPECT_EQ(error_envelope("c", "m\n\"", Escape::plan), R"({"error":"c: m\n\"","error_code":"c","error_message":"m\n\""})");
}

// The cap holds the text: an append that would pass it is dropped with all
// that follows, and only counted.
TEST(ReplyWriter, CapKeepsNothingPastIt) {
  Writer exact(7);
  exact.open_array().raw("12345").close_array();
  EXPECT_FALSE(exact.over_cap());
  EXPECT_EQ(exact.size(), 7u);
  EXPECT_EQ(exact.take(), "[12345]");

  Writer w(7);
  w.open_array().raw("12345").raw("6").raw("7890").close_array();
  EXPECT_TRUE(w.over_cap());
  EXPECT_EQ(w.size(), 14u);
  // A reply cut at the cap is never handed out.
  try {
    (void)w.take();
    ADD_FAILURE() << "take() past the cap returned";
  } catch (const guard::ReplyTooLarge& e) {
    EXPECT_EQ(e.size, 14u);
  }
}

// Escaped text counts at its escaped length: a string that passes the cap
// as it is escaped is dropped, and what follows is measured.
TEST(ReplyWriter, CapHoldsEscapedText) {
  Writer exact(11);
  exact.open_array().string("\n\n\n\n");
  EXPECT_FALSE(exact.over_cap());
  EXPECT_EQ(exact.take(), "[\"\\n\\n\\n\\n\"");

  Writer w(12);
  w.open_array().string("\n\n\n\n").string("\x01").close_array();
  EXPECT_TRUE(w.over_cap());
  EXPECT_EQ(w.size(), 21u);  // [ "\n\n\n\n" , "\u0001" ]

  Writer inside(5);
  inside.string("\n\n\n");
  EXPECT_TRUE(inside.over_cap());
  EXPECT_EQ(inside.size(), 8u);
}

TEST(ReplyWriter, QuotedTextKeepsAShortPrefixAndTheLength) {
  const std::string at_limit(256, 'a');
  EXPECT_EQ(quoted_text(""), "");
  EXPECT_EQ(quoted_text(at_limit), at_limit);
  EXPECT_EQ(quoted_text(at_limit + "b"), at_limit + "... (257 bytes)");
  EXPECT_EQ(quoted_text(std::string(34000000, 'm')), std::string(256, 'm') + "... (34000000 bytes)");
  // A cut inside a character goes back to its start (é is two bytes).
  const std::string accents = std::string(255, 'a') + "\xc3\xa9" + "tail";
  EXPECT_EQ(quoted_text(accents), std::string(255, 'a') + "... (261 bytes)");
}

TEST(ReplyWriter, TooLargeMessageNamesSizeAndCap) {
  EXPECT_EQ(too_large_message("the batch reply", 70000000, "split it"),
            "the batch reply would hold at least 70000000 bytes; a reply may hold at most 67108864 (the transport "
            "frame cap is 64 MB) -- split it");
}

}  // namespace
}  // namespace vorn::reply
