// sheet.formula on worker_s021 with texts too long for a case file: the
// nesting limit at its edge, the text-length limit, long literals and long
// chains.
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S021_BIN;
class SheetFormula : public LibrarySuite<kWorker> {};

const std::string M = "sheet.formula";

std::string node(int kind, const std::string& num, const std::string& text, long i1, long i2, long start,
                 long count) {
  return R"({"__corvane_struct":"FNode","v":[)" + std::to_string(kind) + "," + num + ",\"" + text + "\"," +
         std::to_string(i1) + "," + std::to_string(i2) + ",0,0,0,0," + std::to_string(start) + "," +
         std::to_string(count) + "]}";
}
std::string token(int kind, const std::string& num, const std::string& text) {
  return R"({"__corvane_struct":"Token","v":[)" + std::to_string(kind) + "," + num + ",\"" + text + "\"]}";
}

std::string parse_args(const std::string& text) { return "[\"" + text + "\",[],[],[]]"; }
std::string refused(const std::string& reason) {
  return mutated("0", R"({"2":[)" + node(13, "0.0", reason, 0, 0, 0, 0) + R"(],"3":[]})");
}
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// n prefix minus signs: the number, then n minus nodes, each over the one before.
std::string minus_chain(int n) {
  std::string nodes = node(1, "1.0", "", 0, 0, 0, 0), kids;
  for (int k = 0; k < n; ++k) {
    nodes += "," + node(10, "0.0", "", 20, 0, k, 1);
    kids += (k ? "," : "") + std::to_string(k);
  }
  return mutated(std::to_string(n), R"({"2":[)" + nodes + R"(],"3":[)" + kids + "]}");
}

// A primary runs at depth 7 plus 8 per enclosing parenthesis or call and 1 per
// prefix sign; depth 201 is refused.
TEST_F(SheetFormula, NestingIsRefusedAtDepth201) {
  EXPECT_EQ(call(M, "parse_formula", parse_args(repeat("-", 193) + "1")), minus_chain(193));
  EXPECT_EQ(call(M, "parse_formula", parse_args(repeat("-", 194) + "1")), refused("DEEP_EXPR"));
  EXPECT_EQ(call(M, "parse_formula", parse_args(repeat("+", 193) + "1")), mutated("0", R"({"2":[)" + node(1, "1.0", "", 0, 0, 0, 0) + R"(],"3":[]})"));
  EXPECT_EQ(call(M, "parse_formula", parse_args(repeat("+", 194) + "1")), refused("DEEP_EXPR"));

  // 24 parentheses and one sign: the primary at depth 200 exactly.
  const std::string one = node(1, "1.0", "", 0, 0, 0, 0);
  EXPECT_EQ(call(M, "parse_formula", parse_args(repeat("(", 24) + "-1" + repeat(")", 24))),
            mutated("1", R"({"2":[)" + one + "," + node(10, "0.0", "", 20, 0, 0, 1) + R"(],"3":[0]})"));
  EXPECT_EQ(call(M, "parse_formula", parse_args(repeat("(", 24) + "--1" + repeat(")", 24))), refused("DEEP_EXPR"));
  EXPECT_EQ(call(M, "parse_formula", parse_args(repeat("(", 24) + "2^-1" + repeat(")", 24))),
            mutated("3", R"({"2":[)" + node(1, "2.0", "", 0, 0, 0, 0) + "," + one + "," +
                             node(10, "0.0", "", 20, 0, 0, 1) + "," + node(9, "0.0", "", 5, 0, 1, 2) +
                             R"(],"3":[1,0,2]})"));

  // Call arguments count like parentheses.
  std::string calls = one, kids;
  for (int k = 0; k < 24; ++k) {
    calls += "," + node(8, "0.0", "ABS", 0, 15, k, 1);
    kids += (k ? "," : "") + std::to_string(k);
  }
  EXPECT_EQ(call(M, "parse_formula", parse_args(repeat("abs(", 24) + "1" + repeat(")", 24))),
            mutated("24", R"({"2":[)" + calls + R"(],"3":[)" + kids + "]}"));
  EXPECT_EQ(call(M, "parse_formula", parse_args(repeat("abs(", 25) + "1" + repeat(")", 25))), refused("DEEP_EXPR"));
  EXPECT_EQ(call(M, "parse_formula", parse_args(repeat("(", 4000) + "1" + repeat(")", 4000))), refused("DEEP_EXPR"));
  EXPECT_EQ(call(M, "parse_formula", parse_args(repeat("-(", 3000) + "1" + repeat(")", 3000))), refused("DEEP_EXPR"));
}

// "1+1+...+11" of exactly 32,768 bytes is read; one byte more is refused.
TEST_F(SheetFormula, TextsUpTo32768Bytes) {
  const int pairs = 16383;
  const std::string text = repeat("1+", pairs) + "11";
  ASSERT_EQ(text.size(), 32768u);

  std::string tokens;
  for (int k = 0; k < pairs; ++k) tokens += token(1, "1.0", "1") + "," + token(15, "0.0", "") + ",";
  tokens += token(1, "11.0", "11") + "," + token(0, "0.0", "");
  EXPECT_EQ(call(M, "tokenize", "[\"" + text + "\",[]]"), mutated("true", R"({"1":[)" + tokens + "]}"));
  EXPECT_EQ(call(M, "tokenize", "[\"" + text + "1\",[]]"), mutated("false", R"({"1":[]})"));
  EXPECT_EQ(call(M, "tokenize", "[\" " + text + "\",[]]"), mutated("false", R"({"1":[]})"));

  // Left-associative: ((1+1)+1)+...; node 2k+1 is a literal, 2k+2 the sum.
  std::string nodes = node(1, "1.0", "", 0, 0, 0, 0), kids;
  for (int k = 0; k < pairs; ++k) {
    nodes += "," + node(1, k + 1 < pairs ? "1.0" : "11.0", "", 0, 0, 0, 0);
    nodes += "," + node(9, "0.0", "", 1, 0, 2 * k, 2);
    kids += (k ? "," : "") + std::to_string(2 * k) + "," + std::to_string(2 * k + 1);
  }
  EXPECT_EQ(call(M, "parse_formula", parse_args(text)),
            mutated(std::to_string(2 * pairs), R"({"2":[)" + nodes + R"(],"3":[)" + kids + "]}"));
  EXPECT_EQ(call(M, "parse_formula", parse_args(text + "1")), refused("PARSE"));
}

// The number reader takes literals of up to 512 bytes.
TEST_F(SheetFormula, NumberLiteralsUpTo512Bytes) {
  const std::string n512 = repeat("0", 511) + "1", n513 = repeat("0", 512) + "1";
  EXPECT_EQ(call(M, "tokenize", "[\"" + n512 + "\",[]]"),
            mutated("true", R"({"1":[)" + token(1, "1.0", n512) + "," + token(0, "0.0", "") + "]}"));
  EXPECT_EQ(call(M, "tokenize", "[\"" + n513 + "\",[]]"),
            mutated("true", R"({"1":[)" + token(28, "0.0", "") + "," + token(0, "0.0", "") + "]}"));
  EXPECT_EQ(call(M, "parse_formula", parse_args(n512)),
            mutated("0", R"({"2":[)" + node(1, "1.0", "", 0, 0, 0, 0) + R"(],"3":[]})"));
  EXPECT_EQ(call(M, "parse_formula", parse_args(n513)), refused("PARSE"));
}

// Postfix percent does not deepen the parse: 32,767 of them in a row.
TEST_F(SheetFormula, LongPercentChain) {
  const int n = 32767;
  std::string nodes = node(1, "1.0", "", 0, 0, 0, 0), kids;
  for (int k = 0; k < n; ++k) {
    nodes += "," + node(10, "0.0", "", 21, 0, k, 1);
    kids += (k ? "," : "") + std::to_string(k);
  }
  EXPECT_EQ(call(M, "parse_formula", parse_args("1" + repeat("%", n))),
            mutated(std::to_string(n), R"({"2":[)" + nodes + R"(],"3":[)" + kids + "]}"));
}

}  // namespace
}  // namespace vorn::testing
