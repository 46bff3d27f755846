// The engine's built-in functions on generated workbooks, against Python's
// standard library: each formula cell carries the value Python derives as its
// cached value, and sheet.api's recalculation report must find every one
// exact. Also the step charges of the walking functions (derived by hand), the
// text length limit and long texts that only a linear search answers fast.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Tests write a workbook as text, let the worker recalculate it and read back either a report of
// counts or a single cell. For the comparisons with Python, one loop builds the formulas and a
// script side by side; the printed numbers become the cached values, so formulas and print
// statements must stay in the same order. The step and long-text tests need no Python and state
// their expected numbers directly.
constexpr char kWorker[] = WORKER_S021_BIN;
class SheetBuiltins : public LibrarySuite<kWorker> {
 protected:
  // A workbook text: one sheet S, the given lines.
  static std::string workbook(const std::vector<std::string>& lines) {
    // The doubled backslashes put the two characters \t or \n into the text, because it is pasted
    // into a JSON string and becomes real tabs and line ends only when the worker parses it.
    // Quotes inside formulas are escaped for the same reason.
    std::string t = "SHEETWB\\t1\\nS\\tS";
    for (const std::string& l : lines) t += "\\n" + l;
    return t;
  }
  // cached holds both the value's type and the value, separated by an escaped tab, such as
  // n\\t5.0.
  static std::string formula(const std::string& addr, const std::string& f, const std::string& cached) {
    return "F\\t0\\t" + addr + "\\tn\\t" + f + "\\t" + cached;
  }
  static std::string number_cell(const std::string& addr, double x) {
    return "C\\t0\\t" + addr + "\\tn\\t" + json_number(x);
  }
  // The Int fields of a SheetRecalcReport reply, in order (the first 21).
  static std::vector<int64_t> report(const std::string& text, int64_t budget) {
    const std::string r = call("sheet.api", "sheet_recalc_report", "[\"" + text + "\"," + std::to_string(budget) + "]");
    std::vector<int64_t> out;
    std::size_t p = r.find("\"v\":[");
    // A reply without a "v" list, such as a refusal, gives an empty vector, so callers check for
    // 21 entries before indexing.
    if (p == std::string::npos) return out;
    p += 5;
    // Stopping at 21 keeps std::stoll on the integer fields; it would throw on a field that does
    // not start with a number.
    while (out.size() < 21 && p < r.size()) {
      std::size_t e = r.find_first_of(",]", p);
      out.push_back(std::stoll(r.substr(p, e - p)));
      p = e + 1;
    }
    return out;
  }
  static std::string eval(const std::string& text, const std::string& cell, int64_t budget) {
    return call("sheet.api", "sheet_eval_cell", "[\"" + text + "\",\"S\",\"" + cell + "\"," + std::to_string(budget) + "]");
  }
  // v is the raw text of the fields after the first two. In the replies below it starts with 1 for
  // a number, 4 for an error value such as #N/A, and 6 when the step budget ran out.
  static std::string cell_reply(int64_t status, const std::string& v) {
    return R"({"result":{"__corvane_struct":"SheetCellResult","v":[)" + std::to_string(status) + ",true," + v + "]}}";
  }
};

// Report fields by position.
constexpr std::size_t kStatus = 0, kFormulas = 4, kExact = 8, kMismatch = 12, kSteps = 19;

std::string col_a1(int64_t row) { return "A" + std::to_string(row + 1); }

// Serials from 61 against datetime: YEAR, MONTH, WEEKDAY and DATE.
TEST_F(SheetBuiltins, DateSerialsAgainstDatetime) {
  const std::vector<double> u = lcg_values(200, 4021, 1.0);
  std::string py = "import datetime\nbase = datetime.date(1899, 12, 30)\n";
  std::vector<int64_t> serial, year, month, day;
  for (std::size_t i = 0; i < u.size(); ++i) {
    const double a = (u[i] + 1.0) / 2.0;
    // Serial 61 is 1 March 1900 counted from the base date 1899-12-30, and 2958465 is 31 December
    // 9999, the last date Python's datetime can hold.
    serial.push_back(61 + static_cast<int64_t>(a * (2958465 - 61)));
    year.push_back(1900 + static_cast<int64_t>(a * 8099));
    month.push_back(1 + static_cast<int64_t>(a * 1000) % 12);
    // Days stop at 28 so that the date exists in any month.
    day.push_back(1 + static_cast<int64_t>(a * 100000) % 28);
    const std::string s = std::to_string(serial[i]);
    // Two print calls per sample give four numbers, year, month, weekday and day count, read back
    // below as want[4 * i] to want[4 * i + 3].
    py += "d = base + datetime.timedelta(days=" + s + ")\nprint(d.year, d.month, d.isoweekday())\n";
    py += "print((datetime.date(" + std::to_string(year[i]) + "," + std::to_string(month[i]) + "," +
          std::to_string(day[i]) + ") - base).days)\n";
  }
  const std::vector<double> want = python_numbers(py, "sheet_dates");
  ASSERT_EQ(want.size(), 4 * u.size());
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < u.size(); ++i) {
    // The quarter day adds a time of 06:00, which must not change the year, month or weekday.
    const std::string s = std::to_string(serial[i]) + ".25";
    const int64_t r = static_cast<int64_t>(i) + 1;
    lines.push_back(formula("A" + std::to_string(r), "YEAR(" + s + ")", "n\\t" + json_number(want[4 * i])));
    lines.push_back(formula("B" + std::to_string(r), "MONTH(" + s + ")", "n\\t" + json_number(want[4 * i + 1])));
    // Type 2 numbers the week from Monday = 1 to Sunday = 7, as isoweekday does.
    lines.push_back(formula("C" + std::to_string(r), "WEEKDAY(" + s + ",2)", "n\\t" + json_number(want[4 * i + 2])));
    lines.push_back(formula("D" + std::to_string(r),
                            "DATE(" + std::to_string(year[i]) + "," + std::to_string(month[i]) + "," +
                                std::to_string(day[i]) + ")",
                            "n\\t" + json_number(want[4 * i + 3])));
  }
  const std::vector<int64_t> rep = report(workbook(lines), 0);
  ASSERT_EQ(rep.size(), 21u);
  EXPECT_EQ(rep[kStatus], 1320);
  EXPECT_EQ(rep[kFormulas], 800);
  EXPECT_EQ(rep[kExact], 800);
  EXPECT_EQ(rep[kMismatch], 0);
}

// STDEV against an exact model of its fused squared deviations (and within
// 1e-12 of statistics.stdev), LARGE against heapq.nlargest.
TEST_F(SheetBuiltins, StdevAndLargeAgainstPython) {
  // Fraction computes d * d + q exactly and float rounds it once, as a fused multiply-add does.
  // statistics.stdev rounds differently in the last digits, so it serves only as a tolerance
  // check, while the cached value must match exactly.
  std::string py =
      "import fractions, heapq, math, statistics\n"
      "def sd(xs):\n"
      "    s = 0.0\n"
      "    for x in xs: s = s + x\n"
      "    m = s / len(xs)\n"
      "    q = 0.0\n"
      "    for x in xs:\n"
      "        d = x - m\n"
      "        q = float(fractions.Fraction(d) * fractions.Fraction(d) + fractions.Fraction(q))\n"
      "    r = math.sqrt(q / (len(xs) - 1))\n"
      "    assert abs(r - statistics.stdev(xs)) <= 1e-12 * max(1.0, r)\n"
      "    return r\n";
  std::vector<std::string> lines;
  std::vector<std::string> formulas;
  for (int t = 0; t < 60; ++t) {
    // Sizes run from 2 to 20; two values are the least STDEV can divide by n - 1.
    const std::size_t n = 2 + static_cast<std::size_t>(t % 19);
    const std::vector<double> xs = lcg_values(n, 77 + static_cast<uint64_t>(t), t % 3 == 0 ? 1e6 : 10.0);
    std::string args;
    for (std::size_t i = 0; i < n; ++i) args += (i ? "," : "") + json_number(xs[i]);
    // k stays within 1 to n. For t = 20, n is 3 and k is 1 + 20 % 3 = 3, which asks for the
    // smallest value.
    const std::size_t k = 1 + static_cast<std::size_t>(t) % n;
    // The last of the k largest is the k-th largest. The two prints match the two formulas pushed
    // next, in that order.
    py += "xs = [" + args + "]\nprint(repr(sd(xs)))\nprint(repr(heapq.nlargest(" + std::to_string(k) + ", xs)[-1]))\n";
    formulas.push_back("STDEV(" + args + ")");
    // The braces make the values one array constant, since LARGE takes k as its second argument.
    formulas.push_back("LARGE({" + args + "}," + std::to_string(k) + ")");
  }
  const std::vector<double> want = python_numbers(py, "sheet_stdev");
  ASSERT_EQ(want.size(), formulas.size());
  for (std::size_t i = 0; i < formulas.size(); ++i)
    lines.push_back(formula(col_a1(static_cast<int64_t>(i)), formulas[i], "n\\t" + json_number(want[i])));
  const std::vector<int64_t> rep = report(workbook(lines), 0);
  ASSERT_EQ(rep.size(), 21u);
  EXPECT_EQ(rep[kExact], static_cast<int64_t>(formulas.size()));
  EXPECT_EQ(rep[kMismatch], 0);
}

// Wildcard criteria against re (ASCII, case-insensitive); numeric COUNTIF and
// SUMIF against sqlite3 over the same rows.
TEST_F(SheetBuiltins, CriteriaAgainstReAndSqlite) {
  // Letters in both cases test case folding, and the wildcards and the tilde occur in the cell
  // texts as well as in the patterns. A quote or backslash added here would need escaping in both
  // the workbook and the script.
  const std::string alphabet = "aAbB*?~";
  const std::vector<double> u = lcg_values(600, 9001, 1.0);
  auto pick = [&](std::size_t i, std::size_t len) {
    std::string s;
    // A value from -1 to 1 is scaled to 0 to 7, and the remainder by the 7 characters folds the
    // upper end back to index 0.
    for (std::size_t j = 0; j < len; ++j)
      s += alphabet[static_cast<std::size_t>((u[(i * 7 + j) % u.size()] + 1.0) * 3.5) % alphabet.size()];
    return s;
  };
  std::vector<std::string> lines, texts;
  std::vector<double> nums;
  std::string rows = "[";
  for (int64_t r = 0; r < 120; ++r) {
    // Lengths cycle from 0 to 4, so every fifth text is empty and matches only patterns that
    // accept nothing, such as "*".
    texts.push_back(pick(static_cast<std::size_t>(r), static_cast<std::size_t>(r % 5)));
    // Going through int64_t cuts the value to a whole number and turns a small negative one into 0
    // rather than -0.0.
    nums.push_back(static_cast<double>(static_cast<int64_t>(u[static_cast<std::size_t>(r) + 200] * 50)));
    lines.push_back("C\\t0\\tA" + std::to_string(r + 1) + "\\ts\\t" + texts.back());
    lines.push_back(number_cell("B" + std::to_string(r + 1), nums.back()));
    lines.push_back(number_cell("C" + std::to_string(r + 1), static_cast<double>(r)));
    rows += (r ? "," : "") + std::string("(\"") + texts.back() + "\"," + json_number(nums.back()) + "," +
            std::to_string(r) + ")";
  }
  rows += "]";
  // rx turns a criterion into a regular expression: a tilde makes the next character literal, *
  // becomes .* and ? becomes a single dot. The tests use fullmatch because a criterion has to
  // cover the whole cell text.
  std::string py =
      "import re, sqlite3\n"
      "rows = " + rows + "\n"
      "def rx(p):\n"
      "    out, i = [], 0\n"
      "    while i < len(p):\n"
      "        c = p[i]\n"
      "        if c == '~' and i + 1 < len(p):\n"
      "            out.append(re.escape(p[i + 1])); i += 2; continue\n"
      "        out.append('.*' if c == '*' else '.' if c == '?' else re.escape(c)); i += 1\n"
      "    return re.compile(''.join(out), re.ASCII | re.IGNORECASE | re.DOTALL)\n"
      "db = sqlite3.connect(':memory:')\n"
      "db.execute('create table t (a, b, c)')\n"
      "db.executemany('insert into t values (?,?,?)', rows)\n";
  std::vector<std::string> formulas;
  for (std::size_t p = 0; p < 40; ++p) {
    std::string pat = pick(300 + p, 1 + p % 4);
    // Gives the pattern at least one * or ?, though a tilde may make it literal: "a~" becomes
    // "a~*", which matches the text a* alone.
    if (pat.find_first_of("*?") == std::string::npos) pat += "*";
    // A tilde at the end would have nothing to escape.
    if (pat.back() == '~') pat += "a";
    formulas.push_back("COUNTIF(A1:A120,\\\"" + pat + "\\\")");
    py += "print(sum(1 for a, b, c in rows if rx('" + pat + "').fullmatch(a)))\n";
    const int k = static_cast<int>(p) - 20;
    // The range runs past the 120 filled rows on purpose. For a negative bound such as ">-5", the
    // blank cells must not count as 0, since the table in sqlite has no rows for them.
    formulas.push_back("COUNTIF(B1:B200,\\\">" + std::to_string(k) + "\\\")");
    py += "print(db.execute('select count(*) from t where b > " + std::to_string(k) + "').fetchone()[0])\n";
    formulas.push_back("SUMIF(B1:B120,\\\"<=" + std::to_string(k) + "\\\",C1:C120)");
    // total gives 0.0 when no row matches, where sum would give null, so there is a number to
    // print in that case too.
    py += "print(float(db.execute('select total(c) from t where b <= " + std::to_string(k) + "').fetchone()[0]))\n";
  }
  const std::vector<double> want = python_numbers(py, "sheet_criteria");
  ASSERT_EQ(want.size(), formulas.size());
  for (std::size_t i = 0; i < formulas.size(); ++i)
    lines.push_back(formula("J" + std::to_string(i + 1), formulas[i], "n\\t" + json_number(want[i])));
  const std::vector<int64_t> rep = report(workbook(lines), 0);
  ASSERT_EQ(rep.size(), 21u);
  EXPECT_EQ(rep[kExact], static_cast<int64_t>(formulas.size()));
  EXPECT_EQ(rep[kMismatch], 0);
}

// Steps, derived by hand: collection (1 per node, span entries + 1 per range
// scan), evaluation (1 per node) and each function's own charge.
TEST_F(SheetBuiltins, StepCharges) {
  std::vector<std::string> b10;
  for (int r = 1; r <= 10; ++r) b10.push_back(number_cell("B" + std::to_string(r), r));
  // Puts the formula into J20, away from the data, and returns the steps of the whole
  // recalculation, or -1 if the report did not come back whole. The flag "a" is used for the
  // formula that needs an array.
  auto steps = [&](const std::string& f, const std::string& flag = "n") {
    std::vector<std::string> lines = b10;
    lines.push_back("F\\t0\\tJ20\\t" + flag + "\\t" + f + "\\tz\\t");
    const std::vector<int64_t> rep = report(workbook(lines), 0);
    return rep.size() == 21 ? rep[kSteps] : -1;
  };
  // Column walks of a tall range: 11 to collect, 11 to count.
  EXPECT_EQ(steps("COUNTIF(B1:B100000,1)"), 14 + 3 + 11);
  // Row walk over A1:E10 (the 10 cells of B): 11 each.
  EXPECT_EQ(steps("COUNTIF(A1:E10,1)"), 14 + 3 + 11);
  // Three nodes plus 10 entries + 1 make 14 to collect, then 3 to evaluate. The function's own
  // charge is 2 * 11 here and 2 * 10 with the empty criterion.
  EXPECT_EQ(steps("SUMIF(B1:B10,\\\">0\\\")"), 14 + 3 + 22);
  EXPECT_EQ(steps("SUMIF(B1:B10,\\\"\\\")"), 14 + 3 + 20);
  // Five nodes and two range scans of 11 make up the first 5 + 22; evaluating the nodes costs 5
  // more, and the two criteria 22.
  EXPECT_EQ(steps("COUNTIFS(B1:B10,1,B1:B10,\\\"\\\")"), 5 + 22 + 5 + 22);
  EXPECT_EQ(steps("SUMIFS(B1:B10,B1:B10,\\\"\\\")"), 4 + 22 + 4 + 20);
  EXPECT_EQ(steps("SUM(B1:B10)"), 13 + 2 + 11);
  EXPECT_EQ(steps("LARGE(B1:B10,1)"), 14 + 3 + 11 + 160);
  EXPECT_EQ(steps("AND(B1:B10)"), 13 + 2 + 11);
  EXPECT_EQ(steps("OR(B1:B10)"), 13 + 2 + 22);
  EXPECT_EQ(steps("VLOOKUP(5,B1:B10,1,FALSE)"), 1 + 1 + 11 + 1 + 1 + 1 + 5 + 11);
  EXPECT_EQ(steps("MATCH(5,{1,2,3,4,5})"), 8 + (1 + 1 + 11) + 5);
  EXPECT_EQ(steps("SUMPRODUCT(B1:B10,B1:B10)"), 1 + 12 + 12 + 3 + 10 + 10 + 20);
  EXPECT_EQ(steps("SUM(ROW(B1:B5))", "a"), 9 + 3 + 5);
  // Without a range only the two nodes are charged, once to collect and once to evaluate.
  EXPECT_EQ(steps("ABS(1)"), 2 + 2);

  // A budget that just covers a charge runs; one step less gives "BUDGET",
  // or "ARRAY_TOO_LARGE" for ROW's array.
  std::vector<std::string> lines = b10;
  // This is the first formula from above, whose steps add up to 14 + 3 + 11 = 28.
  lines.push_back("F\\t0\\tJ20\\tn\\tCOUNTIF(B1:B100000,1)\\tz\\t");
  EXPECT_EQ(eval(workbook(lines), "J20", 28), cell_reply(1320, R"(1,1.0,"","")"));
  EXPECT_EQ(eval(workbook(lines), "J20", 27), cell_reply(1321, R"(6,0.0,"BUDGET","BUDGET")"));
  // ROW over five rows costs 9 + 3 + 5 = 17 steps in all, and its values 1 to 5 add up to 15.
  lines.back() = "F\\t0\\tJ20\\ta\\tSUM(ROW(B1:B5))\\tz\\t";
  EXPECT_EQ(eval(workbook(lines), "J20", 17), cell_reply(1320, R"(1,15.0,"","")"));
  EXPECT_EQ(eval(workbook(lines), "J20", 16), cell_reply(1321, R"(6,0.0,"ARRAY_TOO_LARGE","ARRAY_TOO_LARGE")"));
}

// SUBSTITUTE's result beyond 32,767 characters is #VALUE!; searches over long
// texts stay linear.
TEST_F(SheetBuiltins, LongTexts) {
  const std::string x16383(16383, 'x');
  auto with = [&](const std::string& a1, const std::string& f) {
    return workbook({"C\\t0\\tA1\\ts\\t" + a1, "F\\t0\\tJ1\\tn\\t" + f + "\\tz\\t"});
  };
  // Doubling 16383 x's gives 32766 characters, and the y brings the result to exactly 32767, the
  // longest allowed. One more x instead of the y makes 32768 and the error below.
  EXPECT_EQ(eval(with(x16383 + "y", "LEN(SUBSTITUTE(A1,\\\"x\\\",\\\"xx\\\"))"), "J1", 0),
            cell_reply(1320, R"(1,32767.0,"","")"));
  EXPECT_EQ(eval(with(x16383 + "x", "LEN(SUBSTITUTE(A1,\\\"x\\\",\\\"xx\\\"))"), "J1", 0),
            cell_reply(1320, R"(4,0.0,"","#VALUE!")"));
  // The delimiter is 50,000 a's and a b, and the text has no b. Comparing afresh at each of the
  // 50,000 possible starts would take about 2.5e9 character comparisons.
  const std::string a(100000, 'a'), d = std::string(50000, 'a') + "b";
  auto with2 = [&](const std::string& a1, const std::string& b1, const std::string& f) {
    return workbook({"C\\t0\\tA1\\ts\\t" + a1, "C\\t0\\tB1\\ts\\t" + b1, "F\\t0\\tJ1\\tn\\t" + f + "\\tz\\t"});
  };
  EXPECT_EQ(eval(with2(a, d, "TEXTAFTER(A1,B1)"), "J1", 0), cell_reply(1320, R"(4,0.0,"","#N/A")"));
  // With a b added, the only match ends where the text ends, so nothing follows it and the length
  // is 0. Instance -1 looks for it from the end.
  EXPECT_EQ(eval(with2(a + "b", d, "LEN(TEXTAFTER(A1,B1,-1))"), "J1", 0), cell_reply(1320, R"(1,0.0,"","")"));
  // The last two arguments ask for matching without regard to case and for the text's end to count
  // as a delimiter, which takes the search through those options on the same long input.
  EXPECT_EQ(eval(with2(a + "b", d, "LEN(TEXTAFTER(A1,B1,1,1,1))"), "J1", 0), cell_reply(1320, R"(1,0.0,"","")"));
  // Nothing replaced, but the result is still beyond the limit.
  EXPECT_EQ(eval(with2(a, d, "SUBSTITUTE(A1,B1,\\\"\\\")"), "J1", 0), cell_reply(1320, R"(4,0.0,"","#VALUE!")"));
  // The match covers the last 20,001 of 30,001 characters, leaving 10,000 a's and the new c.
  EXPECT_EQ(eval(with2(std::string(30000, 'a') + "b", std::string(20000, 'a') + "b", "LEN(SUBSTITUTE(A1,B1,\\\"c\\\"))"), "J1", 0),
            cell_reply(1320, R"(1,10001.0,"","")"));
}

}  // namespace
}  // namespace vorn::testing
