// Long inline row arrays through a real worker: every cell and null of a
// table of several MB comes back as written, however the text is spaced,
// and a cell that is refused or read as 0.0 anywhere in it, first, middle
// or last row, is answered as in a short table.
#include <gtest/gtest.h>

#include <string>

#include "support/shared_worker.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

inline constexpr char kTestWorker[] = WORKER_TEST_BIN;

class InlineRows : public SharedWorker<kTestWorker> {};

constexpr int kRows = 300000;

std::string q(const std::string& body) { return R"J({"type":"query_execute",)J" + body + "}"; }
std::string err(const std::string& m) {
  return R"J({"error":"invalid_arguments: )J" + m + R"J(","error_code":"invalid_arguments","error_message":")J" + m +
         "\"}";
}

// Row i as sent: [i % 7, i] where 11 divides i, [i % 7] where 13 does (the
// missing cell is null), [] where 17 does, else [i % 7, i, -i / 4].
std::string sent_row(int i) {
  const std::string g = std::to_string(i % 7), v = std::to_string(i);
  if (i % 17 == 0) return "[]";
  if (i % 13 == 0) return "[" + g + "]";
  if (i % 11 == 0) return "[" + g + ",null," + v + "]";
  return "[" + g + "," + v + "," + (i % 4 == 0 ? "-" + std::to_string(i / 4) : "-" + v + "e-2") + "]";
}

// The same row as a reply writes it.
std::string replied_row(int i) {
  const std::string g = std::to_string(i % 7) + ".0", v = std::to_string(i) + ".0";
  if (i % 17 == 0) return "[null,null,null]";
  if (i % 13 == 0) return "[" + g + ",null,null]";
  if (i % 11 == 0) return "[" + g + ",null," + v + "]";
  std::string third;
  if (i % 4 == 0) {
    third = "-" + std::to_string(i / 4) + ".0";
  } else {
    // -i / 100 with its two decimals, trailing zeros dropped.
    std::string cents = std::to_string(i % 100);
    if (cents.size() < 2) cents = "0" + cents;
    if (cents.back() == '0') cents.pop_back();
    third = "-" + std::to_string(i / 100) + "." + cents;
  }
  return "[" + g + "," + v + "," + third + "]";
}

int null_cells() {
  int n = 0;
  for (int i = 0; i < kRows; ++i) n += i % 17 == 0 ? 3 : i % 13 == 0 ? 2 : i % 11 == 0 ? 1 : 0;
  return n;
}

std::string rows_text(const std::string& between) {
  std::string t = "[";
  for (int i = 0; i < kRows; ++i) t += (i ? between : "") + sent_row(i);
  return t + "]";
}

TEST_F(InlineRows, EveryCellAndNullComesBackAsWritten) {
  std::string want = R"J({"result":{"columns":["g","v","w"],"rows":[)J";
  for (int i = 0; i < kRows; ++i) want += (i ? "," : "") + replied_row(i);
  want += R"J(]},"lineage":[{"index":0,"op":"limit","shape":")J" + std::to_string(kRows) + " rows x 3 cols (" +
          std::to_string(null_cells()) + R"J( null cells)"}],"ops":1,"rows":)J" + std::to_string(kRows) + ",";
  for (const std::string between : {",", " ,\n ", ",\t"}) {
    std::string text = rows_text(between);
    if (between != ",") text = " [ " + text.substr(1, text.size() - 2) + " ] ";
    const std::string reply =
        ask(q(R"J("columns":["g","v","w"],"rows":)J" + text + R"J(,"ops":[{"op":"limit","count":1000000}])J"));
    EXPECT_EQ(reply.substr(0, want.size()), want) << "rows apart by '" << between << "'";
  }
  // A comma after the last row is no JSON: refused, naming where.
  std::string text = rows_text(",");
  text.insert(text.size() - 1, ",");
  const std::string request =
      q(R"J("columns":["g","v","w"],"rows":)J" + text + R"J(,"ops":[{"op":"limit","count":1000000}])J");
  const std::string reply = ask(request);
  EXPECT_EQ(reply.rfind(R"({"error":"invalid_arguments: the request is not JSON at offset )" +
                            std::to_string(request.find(",]") + 1) + " of its " + std::to_string(request.size()) +
                            " bytes: expected a value.",
                        0),
            0u)
      << reply.substr(0, 300);
}

TEST_F(InlineRows, ACellAnywhereIsAnsweredAsInAShortTable) {
  const std::string finite =
      "', which is not a finite number: JSON numbers must be finite (send null for a missing value, or a finite number)";
  const std::string not_json =
      "' is not a JSON value: the only bare literals JSON defines are true, false and null (Infinity, "
      "-Infinity and NaN are not JSON -- send null for a missing value, or a finite number)";
  // Row i of [i, 1]: the column sums are the sum of 0..kRows-1 and kRows.
  auto table = [](int at, const std::string& cell) {
    std::string t = "[";
    for (int i = 0; i < kRows; ++i) t += (i ? ",[" : "[") + std::to_string(i) + "," + (i == at ? cell : "1") + "]";
    return q(R"J("columns":["a","b"],"rows":)J" + t +
             R"J(],"ops":[{"op":"aggregate","by":[],"aggs":[{"agg":"sum","value":"a"},{"agg":"sum","value":"b"},{"agg":"count","value":"b"}]}])J");
  };
  const long long sum_a = static_cast<long long>(kRows) * (kRows - 1) / 2;
  auto sums = [&](long long b, long long count) {
    return R"J({"result":{"columns":["sum_a","sum_b","count_b"],"rows":[[)J" + std::to_string(sum_a) + ".0," +
           std::to_string(b) + ".0," + std::to_string(count) + ".0]]}";
  };
  for (int at : {0, kRows / 3, kRows / 2 + 1, kRows - 1}) {
    const std::string row = std::to_string(at);
    EXPECT_EQ(ask(table(at, "1e999")), err("row " + row + ", column 1 is '1e999" + finite)) << at;
    const std::string infinite = table(at, "-Infinity");
    EXPECT_EQ(ask(infinite), err("the request is not JSON at offset " + std::to_string(infinite.find("-Infinity")) +
                                 " of its " + std::to_string(infinite.size()) + " bytes: '-Infinity" + not_json))
        << at;
    EXPECT_EQ(ask(table(at, "1,2")), err("row " + row + " has 3 values but the header declares 2 columns")) << at;
    const long long n = kRows;
    // A text cell in a column of numbers is refused, naming the first cell
    // of the other kind; true and false read as 1 and 0.
    const std::string mixed = ": a column holds numbers (true and false read as 1 and 0) or texts, not both";
    EXPECT_EQ(ask(table(at, "\"1\"")),
              err(at == 0 ? "row 1, column 1 is a number, but row 0 of that column is a text" + mixed
                          : "row " + row + ", column 1 is a text, but row 0 of that column is a number" + mixed))
        << at;
    EXPECT_EQ(ask(table(at, "true")).substr(0, sums(n, n).size()), sums(n, n)) << at;
    EXPECT_EQ(ask(table(at, "false")).substr(0, sums(n - 1, n).size()), sums(n - 1, n)) << at;
    EXPECT_EQ(ask(table(at, "[1]")).substr(0, sums(n - 1, n).size()), sums(n - 1, n)) << at;
    EXPECT_EQ(ask(table(at, "null")).substr(0, sums(n - 1, n - 1).size()), sums(n - 1, n - 1)) << at;
    EXPECT_EQ(ask(table(at, "4.5e1")).substr(0, sums(n + 44, n).size()), sums(n + 44, n)) << at;
  }
  EXPECT_EQ(ask(table(-1, "1")).substr(0, sums(kRows, kRows).size()), sums(kRows, kRows));
}

}  // namespace
}  // namespace vorn::testing
