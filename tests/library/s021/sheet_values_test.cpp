// The sheet readers other modules call directly and no library function
// exposes: the strict and trimming number readers and the A1 part readers.
// Values: the module rules' own examples; roundings from Python's float().
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "support/library_fixture.h"

#include "library/sheet/refs.h"
#include "library/sheet/values.h"

namespace vorn::testing {
namespace {

namespace values = lib::sheet::values;
namespace refs = lib::sheet::refs;

// A refused text must hand back the caller's fallback, so the table stores 7.0 there. No accepted
// row has the value 7, so a fallback cannot pass for a parsed number.
struct NumberCase {
  const char* text;
  bool ok;
  double value;  // the fallback 7.0 when refused
};

TEST(SheetNumbers, StrictReaderAcceptsExactlyTheNumberSyntax) {
  const double inf = std::numeric_limits<double>::infinity();
  // Range errors are not syntax errors: 1e400 is accepted as infinity and 1e-400 as zero.
  // 2.4703282292062328e-324 lies just above half of the smallest subnormal double, so correct
  // rounding takes it up to 5e-324, while a reader that cut it off would give 0.
  const NumberCase cases[] = {
      {"12", true, 12},      {"-0.5e1", true, -5},   {"5.", true, 5},        {".5", true, 0.5},
      {"+.5", true, 0.5},    {"1e5", true, 1e5},     {"2E-3", true, 2e-3},   {"0.1", true, 0.1},
      {"1e400", true, inf},  {"-1e400", true, -inf}, {"1e-400", true, 0.0},  {"2.4703282292062328e-324", true, 5e-324},
      {" 5", false, 7},      {"5 ", false, 7},       {"1,000", false, 7},    {".", false, 7},
      {"+", false, 7},       {"-.", false, 7},       {"1e", false, 7},       {"1e+", false, 7},
      {"1e5.0", false, 7},   {"", false, 7},         {"inf", false, 7},      {"nan", false, 7},
      {"0x10", false, 7},    {"5%", false, 7},       {"1.2.3", false, 7},    {"++1", false, 7},
      {"e5", false, 7},      {"1d5", false, 7},
  };
  for (const NumberCase& c : cases) {
    const values::NumberRead r = values::parse_number_strict(c.text, 7.0);
    EXPECT_EQ(r.ok, c.ok) << c.text;
    // The comparison is exact, with no tolerance, so a result one bit off fails. Infinity equals
    // itself here.
    EXPECT_EQ(r.value, c.value) << c.text;
  }
  // -0.0 == 0.0 holds, so the table's comparison could not notice a lost minus sign; signbit does.
  EXPECT_TRUE(std::signbit(values::parse_number_strict("-0", 7.0).value));
}

TEST(SheetNumbers, StrictReaderLengthLimit) {
  // Two characters plus 510 digits make 512, the longest text accepted. The same text with one
  // more digit is refused for its length alone, as its syntax is still good.
  const std::string ok512 = "0." + std::string(510, '3');
  const values::NumberRead a = values::parse_number_strict(ok512, 7.0);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, 0.3333333333333333);
  const values::NumberRead b = values::parse_number_strict(ok512 + "3", 7.0);
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.value, 7.0);
}

TEST(SheetNumbers, TrimmingReaderDropsBlanksTabsAndLineEnds) {
  EXPECT_EQ(values::parse_number_text(" 42\t", 7.0).value, 42.0);
  EXPECT_TRUE(values::parse_number_text("\r\n 1.5e1 \n", 7.0).ok);
  EXPECT_EQ(values::parse_number_text("\r\n 1.5e1 \n", 7.0).value, 15.0);
  // Trimming leaves nothing, and an empty text is no number, so this ends in the fallback and not
  // in 0.
  const values::NumberRead blank = values::parse_number_text("\r\n", 7.0);
  EXPECT_FALSE(blank.ok);
  EXPECT_EQ(blank.value, 7.0);
  EXPECT_FALSE(values::parse_number_text("", 7.0).ok);
  // Only the four blanks are trimmed.
  EXPECT_FALSE(values::parse_number_text("\v5", 7.0).ok);
  EXPECT_FALSE(values::parse_number_text("5\f", 7.0).ok);
  // A blank between digits is not at an end, so it stays and the text is refused.
  EXPECT_FALSE(values::parse_number_text("1 2", 7.0).ok);
}

TEST(SheetNumbers, DisplayOfNonFiniteNumbers) {
  EXPECT_EQ(values::num_to_text(std::numeric_limits<double>::infinity()), "#NUM!");
  EXPECT_EQ(values::num_to_text(-std::numeric_limits<double>::infinity()), "#NUM!");
  EXPECT_EQ(values::num_to_text(std::numeric_limits<double>::quiet_NaN()), "#NUM!");
  // The record is filled in by hand because cv_num throws on infinity, as the last check shows.
  // Display must still cope with a non-finite number that got into a cell another way.
  lib::sheet::CellValue v;
  v.kind = lib::sheet::kNumber;
  v.num = std::numeric_limits<double>::infinity();
  EXPECT_EQ(values::value_to_display(v), "#NUM!");
  v.num = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(values::value_to_display(v), "#NUM!");
  EXPECT_THROW(values::cv_num(std::numeric_limits<double>::infinity()), std::exception);
}

TEST(SheetRefs, PartReaders) {
  // Ranges are half-open byte positions: A is at 1, "$" at 2, XFD at 3 to 5, the seven digits at 6
  // to 12 and Q at 13, so the text ends at 14. Values come back zero-based.
  const std::string t = "xA$XFD1048576Q";
  EXPECT_EQ(refs::parse_col_letters(t, 1, 2).value, 0);
  EXPECT_TRUE(refs::parse_col_letters(t, 3, 6).ok);
  // X, F, D count as 24, 6 and 4: 24*676 + 6*26 + 4 = 16384, less one is 16383, the last column.
  // XFE is one more and is refused.
  EXPECT_EQ(refs::parse_col_letters(t, 3, 6).value, 16383);
  EXPECT_FALSE(refs::parse_col_letters(t, 2, 3).ok);   // "$"
  EXPECT_FALSE(refs::parse_col_letters(t, 1, 1).ok);   // nothing
  EXPECT_FALSE(refs::parse_col_letters(t, 0, 4).ok);   // four bytes
  EXPECT_FALSE(refs::parse_col_letters(t, -1, 1).ok);  // outside the text
  // The end, 15, lies past the 14 bytes of the text, so the range is refused and not shortened.
  EXPECT_FALSE(refs::parse_col_letters(t, 13, 15).ok);
  EXPECT_FALSE(refs::parse_col_letters("XFE", 0, 3).ok);
  // Lower case counts like upper case: 26*26 + 26 - 1 = 701.
  EXPECT_EQ(refs::parse_col_letters("zz", 0, 2).value, 701);

  EXPECT_TRUE(refs::parse_row_digits(t, 6, 13).ok);
  EXPECT_EQ(refs::parse_row_digits(t, 6, 13).value, 1048575);
  EXPECT_FALSE(refs::parse_row_digits("1048577", 0, 7).ok);
  EXPECT_FALSE(refs::parse_row_digits("0", 0, 1).ok);
  // Leading zeros are allowed up to seven digits. The eight-digit form below names the same row
  // but is refused by its length.
  EXPECT_EQ(refs::parse_row_digits("0000001", 0, 7).value, 0);
  EXPECT_FALSE(refs::parse_row_digits("00000001", 0, 8).ok);
  EXPECT_FALSE(refs::parse_row_digits("12", 0, 3).ok);

  EXPECT_EQ(refs::slice_text("abcdef", 2, 4), "cd");
  // Unlike the part readers, slicing clamps: a start of -3 becomes 0, an end of 100 becomes the
  // length 6, and a reversed range gives an empty text.
  EXPECT_EQ(refs::slice_text("abcdef", -3, 2), "ab");
  EXPECT_EQ(refs::slice_text("abcdef", 4, 100), "ef");
  EXPECT_EQ(refs::slice_text("abcdef", 4, 2), "");
}

// The function table is positional: its ids are the callers' dispatch keys.
TEST(SheetRecords, FunctionIds) {
  using namespace lib::sheet;
  EXPECT_EQ(kFunctionNames[kFnOffset], "OFFSET");
  EXPECT_EQ(kFunctionNames[kFnStdev], "STDEV");
  EXPECT_EQ(kFunctionNames[kFnSln], "SLN");
  EXPECT_EQ(kFunctionNames[kFnRows], "ROWS");
  EXPECT_EQ(kFunctionNames[kFnDate], "DATE");
  EXPECT_EQ(kFunctionNames[kFnSum], "SUM");
  EXPECT_EQ(kFunctionNames[kFnIsblank], "ISBLANK");
  // These pin the ranking itself: pending above unsupported, above cycle, with an array at 0.
  EXPECT_EQ(taint_priority(kPending), 3);
  EXPECT_EQ(taint_priority(kUnsupported), 2);
  EXPECT_EQ(taint_priority(kCycle), 1);
  EXPECT_EQ(taint_priority(kArray), 0);
}

// A string literal cannot be a template argument, so the path needs a named array with static
// storage.
constexpr char kWorker[] = WORKER_S021_BIN;
class SheetValuesWire : public LibrarySuite<kWorker> {};

// Long texts: a walk without backtracking is linear and answers; one that
// backtracks 4e8 times still answers (no "b" to end on: false); one whose
// backtracking passes the call's budget many times over fails and the
// worker stays up.
TEST_F(SheetValuesWire, LongWildcardWalks) {
  const std::string M = "sheet.values";
  const std::string a(600000, 'a');
  // The pattern comes first, then the text. Lower case must match upper case here, and with no
  // star there is nothing to retry.
  EXPECT_EQ(call(M, "wildcard_match", "[\"" + a.substr(0, 200000) + "\",\"" + std::string(200000, 'A') + "\"]"),
            ok("true"));
  // The star may retry at nearly 200000 starts, each comparing about 300 letters before "b" fails:
  // some 6e7 steps, which must still be answered.
  EXPECT_EQ(call(M, "wildcard_match", "[\"*" + a.substr(0, 300) + "b\",\"" + a.substr(0, 200000) + "b\"]"),
            ok("true"));
  EXPECT_EQ(call(M, "wildcard_match", "[\"*" + a.substr(0, 20000) + "b\",\"" + a.substr(0, 40000) + "\"]"),
            ok("false"));
  // About 300000 starts times 300000 letters is 9e10 steps, far more than the 4e8 of the call
  // before.
  EXPECT_EQ(call(M, "wildcard_match", "[\"*" + a.substr(0, 300000) + "b\",\"" + a + "\"]"),
            generic(M, "wildcard_match"));
  // A small call after the failed one shows that the worker still answers.
  EXPECT_EQ(call(M, "wildcard_match", "[\"*b\",\"ab\"]"), ok("true"));
}

}  // namespace
}  // namespace vorn::testing
