// query_execute against the call's work budget and the query memory bound,
// end to end through a real worker: a plan that spends the budget is refused
// at the op that spent it, intermediates past the bound are refused before
// they are built, each in the op's failure naming the op, and plans under
// both bounds answer what an independent computation gives.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/shared_worker.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

inline constexpr char kTestWorker[] = WORKER_TEST_BIN;

class QueryBounds : public SharedWorker<kTestWorker> {};

std::string member(const std::string& reply, const std::string& key) {
  const std::string k = "\"" + key + "\":\"";
  auto p = reply.find(k);
  if (p == std::string::npos) return "<no " + key + ">";
  auto e = reply.find('"', p + k.size());
  return reply.substr(p + k.size(), e - p - k.size());
}

// n rows [a, b, v] of small integers from a fixed linear congruential generator.
std::vector<std::array<int, 3>> lcg_rows(int n) {
  std::vector<std::array<int, 3>> rows(static_cast<std::size_t>(n));
  uint64_t x = 12345;
  for (auto& r : rows)
    for (int& c : r) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      c = static_cast<int>((x >> 33) % 1000);
    }
  return rows;
}

std::string rows_text(const std::vector<std::array<int, 3>>& rows) {
  std::string t = "[";
  for (std::size_t i = 0; i < rows.size(); ++i)
    t += (i ? ",[" : "[") + std::to_string(rows[i][0]) + "," + std::to_string(rows[i][1]) + "," +
         std::to_string(rows[i][2]) + "]";
  return t + "]";
}

std::string framed_ops(int count, int preceding) {
  std::string ops = "[";
  for (int i = 0; i < count; ++i)
    ops += std::string(i ? "," : "") + R"({"op":"window","fn":"framed","preceding":)" + std::to_string(preceding) +
           R"(,"order_by":["a"],"agg":"sum","value":"v","as":"w)" + std::to_string(i) + "\"}";
  return ops + "]";
}

// Wide framed sums over 20,000 rows, op after op: the budget runs out
// within the plan, and the op that spent it fails with the budget's words.
TEST_F(QueryBounds, APlanPastTheBudgetFailsAtTheOpThatSpentIt) {
  const std::string request = R"({"type":"query_execute","columns":["a","b","v"],"rows":)" +
                              rows_text(lcg_rows(20000)) + R"(,"ops":)" + framed_ops(63, 19999) + "}";
  const std::string reply = ask(request);
  EXPECT_EQ(member(reply, "error_code"), "query_op_failed") << reply.substr(0, 300);
  const std::string message = member(reply, "error_message");
  // A slow build may meet the CPU backstop first: the call's budget all the same.
  EXPECT_TRUE(std::regex_match(message, std::regex(R"(op ([0-9]+) \(window\): call (work budget spent|CPU backstop passed.*))")))
      << message;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(message, m, std::regex("^op ([0-9]+)")));
  EXPECT_NE(reply.find("\"op_index\":" + m[1].str() + ","), std::string::npos) << reply.substr(0, 300);
  EXPECT_LT(std::stoi(m[1].str()), 63);
  EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
}

// The same plan over fewer rows answers the framed sums of the rows sorted
// by a, each over itself and the rows before it.
TEST_F(QueryBounds, PlansUnderTheBudgetAnswerAsBefore) {
  const auto rows = lcg_rows(300);
  const std::string reply = ask(R"({"type":"query_execute","columns":["a","b","v"],"rows":)" + rows_text(rows) +
                                R"(,"ops":)" + framed_ops(2, 299) + "}");
  // The reference: a stable sort by a, then running sums in that order.
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return rows[x][0] < rows[y][0]; });
  std::vector<long> sum(rows.size());
  long running = 0;
  for (std::size_t i : order) sum[i] = running += rows[i][2];
  std::string expected = R"({"result":{"columns":["a","b","v","w0","w1"],"rows":[)";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    expected += i ? ",[" : "[";
    for (int c = 0; c < 3; ++c) expected += std::to_string(rows[i][c]) + ".0,";
    expected += std::to_string(sum[i]) + ".0," + std::to_string(sum[i]) + ".0]";
  }
  expected += "]}";
  EXPECT_EQ(reply.substr(0, expected.size()), expected);
  EXPECT_NE(reply.find(R"("ops":2,"rows":300,)"), std::string::npos) << reply.substr(reply.size() - 200);
}

// The numbers of a reply's single result row.
std::vector<double> result_row(const std::string& reply) {
  std::vector<double> out;
  const auto at = reply.find(R"("rows":[[)");
  if (at == std::string::npos) return out;
  const auto end = reply.find("]]", at);
  std::string row = reply.substr(at + 9, end - at - 9);
  std::size_t p = 0;
  while (p < row.size()) {
    std::size_t q = row.find(',', p);
    if (q == std::string::npos) q = row.size();
    out.push_back(std::stod(row.substr(p, q - p)));
    p = q + 1;
  }
  return out;
}

// Windows over more rows than a partition sort once allowed answer what a
// plain reference gives: rows stably sorted by (a, b), then per partition a
// running sum, a rank, a lead and the total; over the whole table by b, a
// lag. Every value is an integer below 2^53, so the sums are exact in any
// order.
TEST_F(QueryBounds, WindowsOverManyRowsAnswerAsAPlainReference) {
  for (int n : {50000, 1000000}) {
    const auto rows = lcg_rows(n);
    const std::string ops =
        R"([{"op":"window","fn":"cumulative","agg":"sum","value":"v","as":"cs","partition_by":["a"],"order_by":["b"]},)"
        R"({"op":"window","fn":"rank","as":"rk","partition_by":["a"],"order_by":["b"]},)"
        R"({"op":"window","fn":"lead","value":"v","offset":3,"as":"ld","partition_by":["a"],"order_by":["b"]},)"
        R"({"op":"window","fn":"lag","value":"v","as":"lg","order_by":["b"]},)"
        R"({"op":"window","fn":"partition_total","agg":"sum","value":"v","as":"pt","partition_by":["a"]},)"
        R"({"op":"aggregate","by":[],"aggs":[{"agg":"sum","value":"cs"},{"agg":"sum","value":"rk"},)"
        R"({"agg":"sum","value":"ld"},{"agg":"count","value":"ld"},{"agg":"sum","value":"lg"},{"agg":"count","value":"lg"},)"
        R"({"agg":"sum","value":"pt"}]}])";
    const std::string reply =
        ask(R"({"type":"query_execute","columns":["a","b","v"],"rows":)" + rows_text(rows) + R"(,"ops":)" + ops + "}");
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
      return rows[x][0] != rows[y][0] ? rows[x][0] < rows[y][0] : rows[x][1] < rows[y][1];
    });
    double cs = 0, rk = 0, ld = 0, ld_n = 0, pt = 0;
    for (std::size_t s = 0; s < order.size();) {
      std::size_t e = s;
      while (e < order.size() && rows[order[e]][0] == rows[order[s]][0]) ++e;
      long running = 0, rank = 1;
      for (std::size_t k = s; k < e; ++k) {
        running += rows[order[k]][2];
        cs += static_cast<double>(running);
        if (k > s && rows[order[k]][1] != rows[order[k - 1]][1]) rank = static_cast<long>(k - s) + 1;
        rk += static_cast<double>(rank);
        if (k + 3 < e) ld += rows[order[k + 3]][2], ld_n += 1;
      }
      pt += static_cast<double>(running) * static_cast<double>(e - s);
      s = e;
    }
    std::vector<std::size_t> by_b(rows.size());
    for (std::size_t i = 0; i < by_b.size(); ++i) by_b[i] = i;
    std::stable_sort(by_b.begin(), by_b.end(), [&](std::size_t x, std::size_t y) { return rows[x][1] < rows[y][1]; });
    double lg = 0;
    for (std::size_t k = 1; k < by_b.size(); ++k) lg += rows[by_b[k - 1]][2];
    const std::vector<double> expected = {cs, rk, ld, ld_n, lg, static_cast<double>(n - 1), pt};
    EXPECT_EQ(result_row(reply), expected) << n << ": " << reply.substr(0, 300);
  }
}

// No row count refuses a window; one whose frames outrun the call budget is
// refused by it: a million frames of up to a million rows each.
TEST_F(QueryBounds, AWindowPastTheBudgetIsRefusedByIt) {
  const std::string reply = ask(R"({"type":"query_execute","columns":["a","b","v"],"rows":)" +
                                rows_text(lcg_rows(1000000)) + R"(,"ops":)" + framed_ops(1, 999999) + "}");
  EXPECT_EQ(member(reply, "error_code"), "query_op_failed") << reply.substr(0, 300);
  EXPECT_TRUE(std::regex_match(member(reply, "error_message"),
                               std::regex(R"(op 0 \(window\): call (work budget spent|CPU backstop passed.*))")))
      << reply.substr(0, 300);
}

// The tail of a memory refusal, up to the bound's figure.
const std::string kHolds =
    R"( beside the [0-9]+ bytes the query holds \(its request and its reply's room included\) exceeds the query memory )"
    R"(bound of )";

// Whether the size a memory refusal names, with what the query holds beside
// it, passes the bound it names.
bool past_the_bound(const std::string& message) {
  std::smatch m;
  if (!std::regex_search(message, m,
                         std::regex("([0-9]+) bytes(?: as a table, which)?( beside the ([0-9]+) bytes the query "
                                    "holds)?.* bound of ([0-9]+) bytes")))
    return false;
  const long long held = m[3].matched ? std::stoll(m[3].str()) : 0;
  return std::stoll(m[1].str()) + held > std::stoll(m[4].str());
}

// A group state refused past the 1 GiB bound before it is built, by op 0.
void expect_group_state_refused(const std::string& reply) {
  EXPECT_EQ(member(reply, "error_code"), "query_op_failed") << reply.substr(0, 300);
  const std::string message = member(reply, "error_message");
  EXPECT_TRUE(std::regex_match(
      message, std::regex(R"(op 0 \(aggregate\): intermediate of [0-9]+ bytes)" + kHolds + "1073741824 bytes")))
      << message;
  EXPECT_TRUE(past_the_bound(message)) << message;
}

std::string repeated(const std::string& item, int count, const char* sep = ",") {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? sep : "") + item;
  return out;
}

// Intermediates past the bound (with what the query's input holds) are
// refused before they are built: a plan's in its op's failure, the table's
// own as an invalid argument. A request below 1 MiB is bound at 1 GiB, a
// larger one at 2 GiB, an op's estimated intermediates at 3/4 of it.
TEST_F(QueryBounds, IntermediatesPastTheMemoryBoundAreRefusedBeforeTheyAreBuilt) {
  const std::string small_rows = "[" + repeated("[1]", 100000) + "]";
  const std::string roots = "[" + repeated("0", 1000) + "]";
  // Keys and four constant value columns, seven aggregates of each.
  auto keyed_rows = [](int modulus, int rows = 1000000) {
    std::string t = "[";
    for (int i = 0; i < rows; ++i) t += (i ? ",[" : "[") + std::to_string(i % modulus) + ",1,2,3,4]";
    return t + "]";
  };
  std::string aggs = "[";
  for (int c = 0; c < 4; ++c)
    for (const char* a : {"sum", "avg", "min", "max", "count", "var", "std"})
      aggs += std::string(aggs.size() > 1 ? "," : "") + R"({"agg":")" + a + R"(","value":"v)" + std::to_string(c) + "\"}";
  aggs += "]";
  const std::string aggregate = R"({"type":"query_execute","columns":["k","v0","v1","v2","v3"],"rows":)";
  std::string ten_keys = "[";
  for (int i = 0; i < 100000; ++i) ten_keys += (i ? ",[" : "[") + std::to_string(i % 10) + "]";
  ten_keys += "]";
  std::string names;
  for (int c = 0; c < 512; ++c) names += (c ? ",\"c" : "\"c") + std::to_string(c) + "\"";
  struct Case {
    const char* what;
    std::string request, code, pattern;
  } cases[] = {
      {"a thousand computed columns of 100,000 rows",
       R"({"type":"query_execute","columns":["x"],"rows":)" + small_rows +
           R"(,"ops":[{"op":"project","expressions":{"nodes":[{"op":130,"column":"x"}],"roots":)" + roots + "}}]}",
       "query_op_failed", R"(op 0 \(project\): intermediate of [0-9]+ bytes( beside the [0-9]+ bytes the query holds)? exceeds the query memory bound of 805306368 bytes)"},
      {"28 aggregates over a million groups",
       aggregate + keyed_rows(1000000) + R"(,"ops":[{"op":"aggregate","by":"k","aggs":)" + aggs + "}]}",
       "query_op_failed", R"(op 0 \(aggregate\): intermediate of [0-9]+ bytes)" + kHolds + "2147483648 bytes"},
      {"a join of 10^9 pairs, 100,000 rows of ten keys on each side",
       R"({"type":"query_execute","columns":["k"],"rows":)" + ten_keys +
           R"(,"tables":[{"name":"d","columns":["k"],"rows":)" + ten_keys +
           R"(}],"ops":[{"op":"join","table":"d","on":"k"}]})",
       "query_op_failed",
       R"(op 0 \(join\): intermediate of [0-9]+ bytes beside the [0-9]+ bytes the query holds exceeds the query memory )"
       R"(bound of 805306368 bytes)"},
      {"a table of a million rows in 512 columns",
       R"({"type":"query_execute","columns":[)" + names + R"(],"rows":[)" + repeated("[]", 1000000) +
           "]}",
       "invalid_arguments",
       R"(the request's rows \(1000000 rows x 512 columns\) need [0-9]+ bytes as a table, which)" + kHolds +
           "2147483648 bytes -- send fewer rows or columns"},
  };
  for (const Case& c : cases) {
    const std::string reply = ask(c.request);
    EXPECT_EQ(member(reply, "error_code"), c.code) << c.what << ": " << reply.substr(0, 300);
    const std::string message = member(reply, "error_message");
    EXPECT_TRUE(std::regex_match(message, std::regex(c.pattern))) << c.what << ": " << message;
    EXPECT_TRUE(past_the_bound(message)) << c.what << ": " << message;
  }
  // The same aggregates over a thousand groups fit: each group holds a
  // hundred rows of the constants 1 to 4 (a hundred thousand rows: the
  // sanitizers' instrumented loops, on every core, would pass the CPU
  // backstop over a million).
  const std::string reply =
      ask(aggregate + keyed_rows(1000, 100000) + R"(,"ops":[{"op":"aggregate","by":"k","aggs":)" + aggs + "}]}");
  std::string first = "[0.0";
  for (int c = 1; c <= 4; ++c) {
    const std::string v = std::to_string(c) + ".0";
    first += "," + std::to_string(100 * c) + ".0," + v + "," + v + "," + v + ",100.0,0.0,0.0";
  }
  EXPECT_NE(reply.find(R"("rows":[)" + first + "],[1.0,"), std::string::npos) << reply.substr(0, 400);
  EXPECT_NE(reply.find(R"("shape":"1000 rows x 29 cols")"), std::string::npos) << reply.substr(reply.size() - 300);
  EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
}

// The group state's estimate covers what the engines hold: every
// aggregation of two columns by about 505,000 groups of 800,000 rows takes
// past the bound (some 1.3 GB over 2 workers, 1.7 GB over 15: the
// accumulators, the row store, the hash tables and the medians' rows) and
// is refused before it is built; every aggregation of one column by them,
// and by a thousand groups, answers.
TEST_F(QueryBounds, AGroupStatePastTheBoundIsRefusedBeforeItIsBuilt) {
  constexpr int kRows = 800000;
  std::string rows = "[";
  uint64_t x = 2027;
  std::set<uint64_t> groups;
  for (int i = 0; i < kRows; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    groups.insert((x >> 33) % kRows);
    rows += (i ? ",[" : "[") + std::to_string((x >> 33) % kRows) + "," + std::to_string(i % 1000) + "," +
            std::to_string(i % 2) + "," + std::to_string(i % 3) + "]";
  }
  rows += "]";
  const std::string opened =
      ask(R"({"type":"dataset_open","name":"groups","value":{"columns":["k","g","v","w"],"rows":)" + rows + "}}");
  const std::string handle = member(opened, "handle");
  ASSERT_NE(handle.rfind("ds_", 0), std::string::npos) << opened.substr(0, 300);
  auto every = [](std::initializer_list<const char*> columns) {
    std::string aggs = "[";
    for (const char* c : columns)
      for (const char* a : {"sum", "avg", "min", "max", "count", "var", "std", "median"})
        aggs += std::string(aggs.size() > 1 ? "," : "") + R"({"agg":")" + a + R"(","value":")" + c + "\"}";
    return aggs + "]";
  };
  auto query = [&](const char* by, const std::string& aggs) {
    return ask(R"({"type":"query_execute","dataset":"@)" + handle + R"(","columns":["k","g","v","w"],"ops":[)" +
               R"({"op":"aggregate","by":")" + by + R"(","aggs":)" + aggs + "}]}");
  };
  const std::string refused = query("k", every({"v", "w"}));
  expect_group_state_refused(refused);
  // Every aggregation of one column by the same groups takes some 875 MB
  // over 15 workers, less over fewer: it fits the bound beside the reply's
  // room, and answers.
  const std::string by_k = query("k", every({"v"}));
  EXPECT_EQ(by_k.rfind(R"({"result":{"columns":["k","sum_v","avg_v","min_v","max_v","count_v","var_v","std_v","median_v"],)",
                       0),
            0u)
      << by_k.substr(0, 400);
  EXPECT_NE(by_k.find(R"("shape":")" + std::to_string(groups.size()) + R"( rows x 9 cols)"), std::string::npos)
      << by_k.substr(by_k.size() - 300);
  // By g: 800 rows a group, each of the value g % 2.
  const std::string reply = query("g", every({"v"}));
  EXPECT_NE(reply.find(R"("rows":[[0.0,0.0,0.0,0.0,0.0,800.0,0.0,0.0,0.0],[1.0,800.0,1.0,1.0,1.0,800.0,0.0,0.0,1.0],)"),
            std::string::npos)
      << reply.substr(0, 400);
  EXPECT_NE(reply.find(R"("shape":"1000 rows x 9 cols")"), std::string::npos) << reply.substr(reply.size() - 300);
  ask(R"({"type":"dataset_close","handle":")" + handle + "\"}");
}

// The estimate stays near what the engine holds: var, std and median by a
// million unique keys take some 680 MB, within 3/4 of the bound, and answer.
// Each group holds one row (i % 1000 at key i * 7919 % 10^6): its sample
// variance and deviation are null, its median the value.
TEST_F(QueryBounds, AGroupStateWithinTheBoundAnswersByAMillionUniqueKeys) {
  constexpr int kRows = 1000000;
  std::string rows = "[";
  for (int i = 0; i < kRows; ++i)
    rows += (i ? ",[" : "[") + std::to_string(static_cast<int64_t>(i) * 7919 % kRows) + "," +
            std::to_string(i % 1000) + "]";
  rows += "]";
  const std::string opened =
      ask(R"({"type":"dataset_open","name":"unique","value":{"columns":["k","v"],"rows":)" + rows + "}}");
  const std::string handle = member(opened, "handle");
  ASSERT_NE(handle.rfind("ds_", 0), std::string::npos) << opened.substr(0, 300);
  const std::string reply = ask(
      R"({"type":"query_execute","dataset":"@)" + handle + R"(","columns":["k","v"],"ops":[)" +
      R"({"op":"aggregate","by":"k","aggs":[{"agg":"var","value":"v"},{"agg":"std","value":"v"},)" +
      R"({"agg":"median","value":"v"}]},{"op":"limit","count":3}]})");
  EXPECT_NE(reply.find(R"("rows":[[0.0,null,null,0.0],[7919.0,null,null,1.0],[15838.0,null,null,2.0]])"),
            std::string::npos)
      << reply.substr(0, 400);
  EXPECT_NE(reply.find(R"x("shape":"1000000 rows x 4 cols (2000000 null cells)")x"), std::string::npos)
      << reply.substr(0, 400);
  ask(R"({"type":"dataset_close","handle":")" + handle + "\"}");
}

// Many aggregates sharing one slot build far more output than group state:
// 32 sums of one column by a million unique keys take some 270 MB of
// output columns beside the result. Beside a table of 91 columns the query
// builds (some 740 MB) that output passes the bound, and the aggregate is
// refused before its group state is built, against the whole bound; beside
// one of 40 columns the same aggregate answers. Each group holds one row
// (i % 1000 at key i * 7919 % 10^6), so each sum is that value.
TEST_F(QueryBounds, AnAggregatesOutputPastTheBoundIsRefusedBeforeItsGroupStateIsBuilt) {
#ifdef VORN_SANITIZED_BUILD
  // Reading a table of 91 million cells outlasts the scaled CPU backstop there.
  GTEST_SKIP() << "release builds only: the sanitizers' table build meets the CPU backstop first";
#endif
  constexpr int kRows = 1000000;
  for (int columns : {91, 40}) {
    std::string names = R"("k","v")", rows = "[";
    for (int c = 2; c < columns; ++c) names += ",\"z" + std::to_string(c) + "\"";
    const std::string zeros = repeated("0", columns - 2);
    for (int i = 0; i < kRows; ++i)
      rows += (i ? ",[" : "[") + std::to_string(static_cast<int64_t>(i) * 7919 % kRows) + "," +
              std::to_string(i % 1000) + "," + zeros + "]";
    rows += "]";
    const std::string opened =
        ask(R"({"type":"dataset_open","name":"wide","value":{"columns":[)" + names + R"(],"rows":)" + rows + "}}");
    const std::string handle = member(opened, "handle");
    ASSERT_NE(handle.rfind("ds_", 0), std::string::npos) << opened.substr(0, 300);
    const std::string reply =
        ask(R"({"type":"query_execute","dataset":"@)" + handle + R"(","columns":[)" + names +
            R"(],"ops":[{"op":"aggregate","by":"k","aggs":[)" + repeated(R"({"agg":"sum","value":"v"})", 32) +
            R"(]},{"op":"limit","count":2}]})");
    if (columns == 91) {
      expect_group_state_refused(reply);
    } else {
      EXPECT_EQ(reply.rfind(R"({"result":{"columns":["k",)" + repeated(R"("sum_v")", 32) + R"(],"rows":[[0.0,)" +
                                repeated("0.0", 32) + "],[7919.0," + repeated("1.0", 32) + "]]}",
                            0),
                0u)
          << reply.substr(0, 600);
    }
    ask(R"({"type":"dataset_close","handle":")" + handle + "\"}");
  }
  EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
}

// A million rows of a unique id, keys of 10, 100, 1,000 and 100,000 values
// and a value v in [0, 1000), from a fixed linear congruential generator
// (`data` holds the keys and v of each row), and w = id % 7: the rows of a
// dataset_open of the columns id, k10, k100, k1000, k100k, v and w.
std::string keyed_rows(std::vector<std::array<int, 5>>& data) {
  constexpr int kRows = 1000000;
  data.assign(kRows, {});
  std::string rows = "[";
  uint64_t x = 77;
  auto next = [&](int modulus) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((x >> 33) % static_cast<uint64_t>(modulus));
  };
  for (int i = 0; i < kRows; ++i) {
    std::array<int, 5>& r = data[static_cast<std::size_t>(i)];
    r = {next(10), next(100), next(1000), next(100000), next(1000)};
    rows += (i ? ",[" : "[") + std::to_string(i);
    for (int v : r) rows += "," + std::to_string(v);
    rows += "," + std::to_string(i % 7) + "]";
  }
  return rows + "]";
}

const char kKeyedColumns[] = R"(["id","k10","k100","k1000","k100k","v","w"])";

// Several variance-like aggregates by two or three keys of mixed
// cardinality over a million resident rows: the group state's estimate
// follows what the engine holds, so the shapes that fit answer (sum, avg,
// count and var by a 100,000-value key and a unique id, some 920 MB at
// most; sum, avg, count, var and std by keys of 10, 100 and 1,000 values,
// some 975 MB; var, std, count and sum by keys of 10, 1,000 and 100,000
// values, some 950 MB), over 15 workers and less over fewer.
TEST_F(QueryBounds, VarianceAggregatesByMixedKeysAnswerWithinTheBound) {
  std::vector<std::array<int, 5>> data;
  const std::string opened = ask(R"({"type":"dataset_open","name":"keyed","value":{"columns":)" +
                                 std::string(kKeyedColumns) + R"(,"rows":)" + keyed_rows(data) + "}}");
  const std::string handle = member(opened, "handle");
  ASSERT_NE(handle.rfind("ds_", 0), std::string::npos) << opened.substr(0, 300);
  auto query = [&](const std::string& by, const std::vector<std::pair<const char*, const char*>>& pairs) {
    std::string aggs;
    for (const auto& [a, v] : pairs)
      aggs += std::string(aggs.empty() ? "" : ",") + R"({"agg":")" + a + R"(","value":")" + v + "\"}";
    return ask(R"({"type":"query_execute","dataset":"@)" + handle +
               R"(","columns":["id","k10","k100","k1000","k100k","v","w"],"ops":[{"op":"aggregate","by":)" + by +
               R"(,"aggs":[)" + aggs + R"(]},{"op":"limit","count":1}]})");
  };
  // The dataset's table, built by a first query, is kept beside it.
  const std::string warm = ask(R"({"type":"query_execute","dataset":"@)" + handle +
                               R"(","columns":["id","k10","k100","k1000","k100k","v","w"],"ops":[{"op":"limit","count":1}]})");
  ASSERT_EQ(warm.rfind(R"({"result":{"columns":["id",)", 0), 0u) << warm.substr(0, 300);
  // Row 0 opens the first group of each.
  const std::array<int, 5>& first = data[0];
  const std::string v0 = std::to_string(first[4]) + ".0";
  // By k100k and id: a group a row, whose sample variance is null.
  const std::string by_id = query(R"(["k100k","id"])", {{"sum", "v"}, {"avg", "v"}, {"count", "v"}, {"var", "v"}});
  EXPECT_EQ(by_id.rfind(R"({"result":{"columns":["k100k","id","sum_v","avg_v","count_v","var_v"],"rows":[[)" +
                            std::to_string(first[3]) + ".0,0.0," + v0 + "," + v0 + ",1.0,null]]}",
                        0),
            0u)
      << by_id.substr(0, 400);
  EXPECT_NE(by_id.find(R"x("shape":"1000000 rows x 6 cols (1000000 null cells)")x"), std::string::npos)
      << by_id.substr(0, 400);
  // By k10, k100 and k1000: the groups and the first one's count and sum,
  // counted here.
  std::set<std::array<int, 3>> keys;
  long count = 0, sum = 0;
  for (const std::array<int, 5>& r : data) {
    keys.insert({r[0], r[1], r[2]});
    if (r[0] == first[0] && r[1] == first[1] && r[2] == first[2]) ++count, sum += r[4];
  }
  const std::string three = R"(["k10","k100","k1000"])";
  const std::string by_three =
      query(three, {{"sum", "v"}, {"avg", "v"}, {"count", "v"}, {"var", "v"}, {"std", "v"}});
  EXPECT_EQ(by_three.rfind(R"({"result":{"columns":["k10","k100","k1000","sum_v","avg_v","count_v","var_v","std_v"],)"
                           R"("rows":[[)" +
                               std::to_string(first[0]) + ".0," + std::to_string(first[1]) + ".0," +
                               std::to_string(first[2]) + ".0," + std::to_string(sum) + ".0,",
                           0),
            0u)
      << by_three.substr(0, 400);
  EXPECT_NE(by_three.find("," + std::to_string(count) + ".0,"), std::string::npos) << by_three.substr(0, 400);
  EXPECT_NE(by_three.find(R"("shape":")" + std::to_string(keys.size()) + R"( rows x 8 cols)"), std::string::npos)
      << by_three.substr(0, 400);
  // Var, std, count and sum by keys of 10, 1,000 and 100,000 values: about
  // a million groups of four full slots, some 950 MB at most, which fit the
  // bound beside the reply's room and answer. Row 0 opens the first group.
  std::set<std::array<int, 3>> wide_keys;
  long wide_count = 0, wide_sum = 0;
  for (const std::array<int, 5>& r : data) {
    wide_keys.insert({r[0], r[2], r[3]});
    if (r[0] == first[0] && r[2] == first[2] && r[3] == first[3]) ++wide_count, wide_sum += r[4];
  }
  const std::string by_wide =
      query(R"(["k10","k1000","k100k"])", {{"var", "v"}, {"std", "v"}, {"count", "v"}, {"sum", "v"}});
  EXPECT_EQ(by_wide.rfind(R"({"result":{"columns":["k10","k1000","k100k","var_v","std_v","count_v","sum_v"],"rows":[[)" +
                              std::to_string(first[0]) + ".0," + std::to_string(first[2]) + ".0," +
                              std::to_string(first[3]) + ".0,",
                          0),
            0u)
      << by_wide.substr(0, 400);
  EXPECT_NE(by_wide.find("," + std::to_string(wide_count) + ".0," + std::to_string(wide_sum) + ".0]]"),
            std::string::npos)
      << by_wide.substr(0, 400);
  EXPECT_NE(by_wide.find(R"("shape":")" + std::to_string(wide_keys.size()) + R"( rows x 7 cols)"), std::string::npos)
      << by_wide.substr(0, 400);
  ask(R"({"type":"dataset_close","handle":")" + handle + "\"}");
  EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
}

// The radix engine sizes each partition for its share of the groups the
// sketch counts, so its peak hardly grows with the workers that aggregate
// the partitions: six full accumulators a group by keys of 10, 100 and
// 1,000 values (some 630,000 groups) take some 670 MB over 3 workers and
// 720 MB over 15, within the bound beside the reply's room, and answer;
// twelve take more than the bound at either and are refused before the
// state is built. Each worker is started while this thread may run only on
// the first 3 (then 15) of its CPUs, one core each here; a machine with
// fewer CPUs than that skips the count.
TEST(QueryBoundsWorkers, AGroupStateFollowsTheWorkersItRunsOn) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  std::vector<std::array<int, 5>> data;
  const std::string rows = keyed_rows(data);
  const std::array<int, 5>& first = data[0];
  long count = 0;
  for (const std::array<int, 5>& r : data)
    if (r[0] == first[0] && r[1] == first[1] && r[2] == first[2]) ++count;
  const std::string six = R"({"agg":"avg","value":"v"},{"agg":"var","value":"v"},{"agg":"std","value":"v"},)"
                          R"({"agg":"var","value":"w"},{"agg":"std","value":"w"},{"agg":"count","value":"w"})";
  const std::string twelve = six + R"(,{"agg":"avg","value":"id"},{"agg":"var","value":"id"},)"
                                   R"({"agg":"std","value":"id"},{"agg":"var","value":"k100k"},)"
                                   R"({"agg":"std","value":"k100k"},{"agg":"avg","value":"k100k"})";
  for (int cores : {3, 15}) {
    if (CPU_COUNT(&saved) < cores) continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < cores; ++c)
      if (CPU_ISSET(c, &saved)) CPU_SET(c, &some), ++n;
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    WorkerProcess worker(kTestWorker);
    sched_setaffinity(0, sizeof saved, &saved);
    Client client = worker.connect();
    auto ask = [&](const std::string& request) { return client.request(request).value_or("<connection closed>"); };
    const std::string handle =
        member(ask(R"({"type":"dataset_open","name":"keyed","value":{"columns":)" + std::string(kKeyedColumns) +
                   R"(,"rows":)" + rows + "}}"),
               "handle");
    ASSERT_NE(handle.rfind("ds_", 0), std::string::npos) << cores;
    const std::string head = R"({"type":"query_execute","dataset":"@)" + handle + R"(","columns":)" + kKeyedColumns +
                             R"(,"ops":[)";
    ask(head + R"({"op":"limit","count":1}]})");
    const std::string by = R"({"op":"aggregate","by":["k10","k100","k1000"],"aggs":[)";
    const std::string reply = ask(head + by + six + R"(]},{"op":"limit","count":1}]})");
    EXPECT_EQ(reply.rfind(R"({"result":{"columns":["k10","k100","k1000","avg_v","var_v","std_v","var_w","std_w",)"
                          R"("count_w"],"rows":[[)" +
                              std::to_string(first[0]) + ".0," + std::to_string(first[1]) + ".0," +
                              std::to_string(first[2]) + ".0,",
                          0),
              0u)
        << cores << " " << reply.substr(0, 400);
    EXPECT_NE(reply.find("," + std::to_string(count) + ".0]]"), std::string::npos) << reply.substr(0, 400);
    expect_group_state_refused(ask(head + by + twelve + R"(]},{"op":"limit","count":1}]})"));
  }
}

// Past 2^20 rows an aggregate's medians are read once the engine's freed
// pages went back: only the tops of the workers' heaps stay beside them.
// The median of one value by 2,500,000 unique tuples of eight keys (row i
// at key i * 7919 % 2,500,000, its base-100 digits, value i % 1000) peaks
// at some 720 MB over 3 workers and 890 MB over 15, within the bound beside
// the reply's room, and answers; each group's median is its one value.
// Workers started as above; a machine with fewer CPUs skips the count.
TEST(QueryBoundsWorkers, MediansByManyGroupsAnswerWithinTheBound) {
#ifdef VORN_SANITIZED_BUILD
  // Two workers each reading 22,500,000 cells: a Release check, as the
  // table of 91 columns below.
  GTEST_SKIP() << "release builds only: two tables of 22,500,000 cells read under the sanitizers";
#endif
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  constexpr int64_t kRows = 2500000;
  std::string rows = "[";
  for (int64_t i = 0; i < kRows; ++i) {
    int64_t id = i * 7919 % kRows;
    rows += i ? ",[" : "[";
    for (int k = 0; k < 8; ++k) {
      rows += std::to_string(k < 3 ? id % 100 : id) + ",";
      id = k < 3 ? id / 100 : 0;
    }
    rows += std::to_string(i % 1000) + "]";
  }
  rows += "]";
  const std::string columns = R"(["k0","k1","k2","k3","k4","k5","k6","k7","v"])";
  for (int cores : {3, 15}) {
    if (CPU_COUNT(&saved) < cores) continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < cores; ++c)
      if (CPU_ISSET(c, &saved)) CPU_SET(c, &some), ++n;
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    WorkerProcess worker(kTestWorker);
    sched_setaffinity(0, sizeof saved, &saved);
    Client client = worker.connect();
    auto ask = [&](const std::string& request) { return client.request(request).value_or("<connection closed>"); };
    const std::string handle =
        member(ask(R"({"type":"dataset_open","name":"tuples","value":{"columns":)" + columns + R"(,"rows":)" + rows +
                   "}}"),
               "handle");
    ASSERT_NE(handle.rfind("ds_", 0), std::string::npos) << cores;
    const std::string head =
        R"({"type":"query_execute","dataset":"@)" + handle + R"(","columns":)" + columns + R"(,"ops":[)";
    ask(head + R"({"op":"limit","count":1}]})");
    const std::string reply =
        ask(head + R"({"op":"aggregate","by":["k0","k1","k2","k3","k4","k5","k6","k7"],)" +
            R"("aggs":[{"agg":"median","value":"v"}]},{"op":"limit","count":3}]})");
    EXPECT_EQ(reply.rfind(R"({"result":{"columns":["k0","k1","k2","k3","k4","k5","k6","k7","median_v"],"rows":[)"
                          R"([0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0],[19.0,79.0,0.0,0.0,0.0,0.0,0.0,0.0,1.0],)"
                          R"([38.0,58.0,1.0,0.0,0.0,0.0,0.0,0.0,2.0]]},)",
                          0),
              0u)
        << cores << " " << reply.substr(0, 400);
    EXPECT_NE(reply.find(R"("shape":"2500000 rows x 9 cols")"), std::string::npos) << cores << " " << reply.substr(0, 600);
  }
}

// A worker on the first `cores` CPUs of `saved` (null where there are fewer),
// its memory estimates written to its standard error with `estimates`.
std::unique_ptr<WorkerProcess> worker_on(int cores, const cpu_set_t& saved, bool estimates) {
  if (CPU_COUNT(&saved) < cores) return nullptr;
  cpu_set_t some;
  CPU_ZERO(&some);
  for (int c = 0, n = 0; c < CPU_SETSIZE && n < cores; ++c)
    if (CPU_ISSET(c, &saved)) CPU_SET(c, &some), ++n;
  EXPECT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
  if (estimates) ::setenv("VORN_MEMORY_ESTIMATES", "1", 1);
  auto worker = std::make_unique<WorkerProcess>(kTestWorker, "", estimates);
  if (estimates) ::unsetenv("VORN_MEMORY_ESTIMATES");
  sched_setaffinity(0, sizeof saved, &saved);
  return worker;
}

// Rows [i * 7919 % groups, i % 1000] for i below `rows`: 7919 is prime to
// the group counts below, so that group k's rows are those i = k / 7919
// (mod groups), all of one value, and row 1 opens group 7919 of value 1.
std::string spread_rows(int64_t rows, int64_t groups) {
  std::string text = "[";
  text.reserve(static_cast<std::size_t>(rows) * 16);
  for (int64_t i = 0; i < rows; ++i)
    text += (i ? ",[" : "[") + std::to_string(i * 7919 % groups) + "," + std::to_string(i % 1000) + "]";
  return text + "]";
}

// The fused one-key engine's estimate at 15 workers stays within 10% of its
// peak: 2,150,000 groups of one row each, their avg, min, max and median.
// The block of its tables and groups' records is not kept (it passes the
// size kept), so that it is not counted beside the medians. The op's
// resident peak measured by bench/query_memory_shapes.py (alloc_peak.c,
// 2027-01-04, 15 CPUs): 532,360,000 bytes; main's estimate was 624,800,000.
TEST(QueryBoundsWorkers, TheFusedEngineEstimateFollowsItsPeak) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "release builds only: a table of 4,300,000 cells read under the sanitizers";
#endif
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  std::unique_ptr<WorkerProcess> worker = worker_on(15, saved, true);
  if (!worker) GTEST_SKIP() << "fewer than 15 CPUs";
  Client client = worker->connect();
  auto ask = [&](const std::string& request) { return client.request(request).value_or("<connection closed>"); };
  const std::string handle = member(
      ask(R"({"type":"dataset_open","name":"spread","value":{"columns":["k","v"],"rows":)" +
          spread_rows(2150000, 2150000) + "}}"),
      "handle");
  ASSERT_EQ(handle.rfind("ds_", 0), 0u);
  const std::string head = R"({"type":"query_execute","dataset":"@)" + handle + R"(","columns":["k","v"],"ops":[)";
  ask(head + R"({"op":"limit","count":1}]})");
  worker->take_stderr();
  const std::string reply =
      ask(head + R"({"op":"aggregate","by":"k","aggs":[{"agg":"avg","value":"v"},{"agg":"min","value":"v"},)"
                 R"({"agg":"max","value":"v"},{"agg":"median","value":"v"}]},{"op":"limit","count":2}]})");
  EXPECT_EQ(reply.rfind(R"({"result":{"columns":["k","avg_v","min_v","max_v","median_v"],"rows":)"
                        R"([[0.0,0.0,0.0,0.0,0.0],[7919.0,1.0,1.0,1.0,1.0]]},)",
                        0),
            0u)
      << reply.substr(0, 300);
  const std::string log = worker->take_stderr();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(query op 0 \(.*\): estimate ([0-9]+) bytes)"))) << log;
  const double estimate = std::stod(m[1].str());
  EXPECT_GE(estimate, 0.98 * 532360000) << log;
  EXPECT_LE(estimate, 1.10 * 532360000) << log;
}

// Where the fused engine meets many rows a group, its block of records (a
// record for each row, faulted in whole) is counted whole: 9,000,000 rows
// in 1,200,000 groups, their min and avg, peak at 1,115,400,000 bytes over
// 15 workers (measured as above; main's estimate, 758,500,000 bytes,
// let them run past the 1 GiB bound) and are refused, naming an
// intermediate within 10% of that; over 3 workers (891,900,000 bytes) and
// on one (208,800,000) they answer.
TEST(QueryBoundsWorkers, ManyRowsAGroupAreCountedWholeInTheFusedEngine) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "release builds only: a table of 18,000,000 cells read under the sanitizers";
#endif
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const std::string rows = spread_rows(9000000, 1200000);
  for (int cores : {1, 3, 15}) {
    std::unique_ptr<WorkerProcess> worker = worker_on(cores, saved, false);
    if (!worker) continue;
    Client client = worker->connect();
    auto ask = [&](const std::string& request) { return client.request(request).value_or("<connection closed>"); };
    const std::string handle =
        member(ask(R"({"type":"dataset_open","name":"spread","value":{"columns":["k","v"],"rows":)" + rows + "}}"),
               "handle");
    ASSERT_EQ(handle.rfind("ds_", 0), 0u) << cores;
    const std::string head = R"({"type":"query_execute","dataset":"@)" + handle + R"(","columns":["k","v"],"ops":[)";
    ask(head + R"({"op":"limit","count":1}]})");
    const std::string reply = ask(head + R"({"op":"aggregate","by":"k","aggs":[{"agg":"min","value":"v"},)"
                                         R"({"agg":"avg","value":"v"}]},{"op":"limit","count":2}]})");
    if (cores < 15) {
      EXPECT_EQ(reply.rfind(R"({"result":{"columns":["k","min_v","avg_v"],"rows":[[0.0,0.0,0.0],[7919.0,1.0,1.0]]},)",
                            0),
                0u)
          << cores << " " << reply.substr(0, 300);
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_search(reply, m,
                                  std::regex(R"(^\{"error":"query_op_failed: intermediate of ([0-9]+) bytes beside )"
                                             R"(the [0-9]+ bytes the query holds .* exceeds the query memory bound )"
                                             R"(of 1073741824 bytes")")))
        << reply.substr(0, 400);
    const double named = std::stod(m[1].str());
    EXPECT_GE(named, 0.98 * 1115400000) << reply.substr(0, 300);
    EXPECT_LE(named, 1.10 * 1115400000) << reply.substr(0, 300);
  }
}

// A table is admitted against what its ops may take beside it: a million
// empty rows in 100 columns (812,500,000 bytes as a table, within the bound
// as it is read but past the 3/4 an op may take with what it holds) are
// refused before the table is built, naming its bytes; in 99 columns the
// table is built and a limit over it answers.
TEST_F(QueryBounds, ATableItsOpsCouldNotUseIsRefusedBeforeItIsBuilt) {
  const std::string empty_rows = "[" + repeated("[]", 1000000) + "]";
  for (int columns : {100, 99}) {
    std::string names;
    for (int c = 0; c < columns; ++c) names += (c ? ",\"c" : "\"c") + std::to_string(c) + "\"";
    const std::string opened = ask(R"({"type":"dataset_open","name":"wide","value":{"columns":[)" + names +
                                   "],\"rows\":" + empty_rows + "}}");
    const std::string handle = member(opened, "handle");
    ASSERT_EQ(handle.rfind("ds_", 0), 0u) << opened.substr(0, 300);
    const std::string reply = ask(R"({"type":"query_execute","dataset":"@)" + handle + R"(","columns":[)" + names +
                                  R"(],"ops":[{"op":"limit","count":1}]})");
    if (columns == 100) {
      EXPECT_EQ(member(reply, "error_code"), "invalid_arguments") << reply.substr(0, 300);
      const std::string message = member(reply, "error_message");
      EXPECT_EQ(message, "dataset '" + handle +
                             "' (1000000 rows x 100 columns) holds 812500100 bytes as a table, which leaves its ops "
                             "no room within the query memory bound of 805306368 bytes they may take -- split it "
                             "into datasets of fewer rows or columns")
          << message;
      EXPECT_TRUE(past_the_bound(message)) << message;
    } else {
      EXPECT_EQ(reply.rfind(R"({"result":{"columns":[)" + names + R"(],"rows":[[null)", 0), 0u)
          << reply.substr(0, 300);
      EXPECT_NE(reply.find(R"x("shape":"1 rows x 99 cols (99 null cells)")x"), std::string::npos)
          << reply.substr(reply.size() - 300);
    }
    ask(R"({"type":"dataset_close","handle":")" + handle + "\"}");
  }
  EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
}

// A resident dataset's table counts against the query's bound as the
// request's own rows do: a million empty rows (a 3 MB text) declared in 107
// or 120 columns need past 1 GiB as a table beside the reply's room, and are
// refused before the table is built, naming the dataset, its rows and
// columns, the size and the bound. A dataset within the bound answers.
TEST_F(QueryBounds, AResidentDatasetPastTheBoundIsRefusedNamingItsShape) {
  auto open = [](const std::string& name, int columns, const std::string& rows) {
    std::string names;
    for (int c = 0; c < columns; ++c) names += (c ? ",\"c" : "\"c") + std::to_string(c) + "\"";
    const std::string opened = ask(R"({"type":"dataset_open","name":")" + name + R"(","value":{"columns":[)" + names +
                                   "],\"rows\":" + rows + "}}");
    return std::make_pair(member(opened, "handle"), "[" + names + "]");
  };
  const std::string empty_rows = "[" + repeated("[]", 1000000) + "]";
  const char* kSplit = " -- split it into datasets of fewer rows or columns";
  for (int columns : {107, 120}) {
    const auto [handle, names] = open("wide", columns, empty_rows);
    ASSERT_EQ(handle.rfind("ds_", 0), 0u) << handle;
    const std::string shape = "dataset '" + handle + "' \\(1000000 rows x " + std::to_string(columns) +
                              " columns\\) needs ([0-9]+) bytes as a table, which" + kHolds + "1073741824 bytes" + kSplit;
    const std::string reply = ask(R"({"type":"query_execute","dataset":"@)" + handle + R"(","columns":)" + names +
                                  R"(,"ops":[{"op":"limit","count":1}]})");
    EXPECT_EQ(member(reply, "error_code"), "invalid_arguments") << reply.substr(0, 300);
    const std::string message = member(reply, "error_message");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(message, m, std::regex(shape))) << message;
    // At least the values: eight bytes a cell.
    if (m.size() > 1) {
      EXPECT_GE(std::stoll(m[1].str()), 8LL * 1000000 * columns) << message;
    }
    EXPECT_TRUE(past_the_bound(message)) << message;
    ask(R"({"type":"dataset_close","handle":")" + handle + "\"}");
  }
  const auto [handle, names] = open("small", 2, "[[1,2],[3,4],[5,6]]");
  const std::string reply = ask(R"({"type":"query_execute","dataset":"@)" + handle + R"(","columns":)" + names +
                                R"(,"ops":[{"op":"limit","count":1}]})");
  EXPECT_EQ(reply.rfind(R"({"result":{"columns":["c0","c1"],"rows":[[1.0,2.0]]})", 0), 0u) << reply.substr(0, 300);
  ask(R"({"type":"dataset_close","handle":")" + handle + "\"}");
  EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
}

}  // namespace
}  // namespace vorn::testing
