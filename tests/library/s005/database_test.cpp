// database on worker_s005 over generated tables too long for a case file:
// where, sort, join and group aggregates against Python's sqlite3, and the
// refusal of a join whose pairs could not fit one reply.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S005_BIN;
class Database : public LibrarySuite<kWorker> {};

std::string table(const std::vector<std::vector<double>>& cols, std::size_t rows) {
  std::string names = "[", data = "[";
  for (std::size_t c = 0; c < cols.size(); ++c) {
    names += std::string(c ? "," : "") + "\"c" + std::to_string(c) + "\"";
    data += (c ? "," : "") + json_list(cols[c]);
  }
  return R"({"__corvane_struct":"Table","v":[)" + names + "]," + std::to_string(rows) + "," + data + "]]}";
}

// The sqlite3 side: table t(rid, c0, c1) of the first `rows` rows; each query
// prints its result numbers, one per line.
std::vector<double> sqlite_numbers(const std::vector<std::vector<double>>& cols, std::size_t rows,
                                   const std::string& query) {
  std::string py = "import sqlite3\nc0=" + json_list(cols[0]) + "\nc1=" + json_list(cols[1]) +
                   "\nn=" + std::to_string(rows) +
                   "\ndb=sqlite3.connect(':memory:')\n"
                   "db.execute('CREATE TABLE t (rid INTEGER, c0 REAL, c1 REAL)')\n"
                   "db.executemany('INSERT INTO t VALUES (?,?,?)', [(i, c0[i], c1[i]) for i in range(n)])\n"
                   "for row in db.execute('''" + query + "'''):\n"
                   "    for x in row: print(repr(float(x)))\n";
  return python_numbers(py, "s005_database_sqlite");
}

TEST_F(Database, QueriesAgreeWithSqlite) {
  std::mt19937_64 rng(11);
  const double keys[] = {0.0, -0.0, 1.5, -2.0, 3.0, 1e300, 4.25};
  for (int trial = 0; trial < 4; ++trial) {
    const std::size_t rows = 50 + 120 * trial;
    std::vector<std::vector<double>> cols(2);
    for (std::size_t r = 0; r < rows + 3; ++r) {  // three stored values beyond the row count
      cols[0].push_back(keys[rng() % (trial == 0 ? 3 : 7)]);
      // Quarters: every sum exact, whatever order sqlite adds a group in.
      cols[1].push_back(static_cast<double>(static_cast<int64_t>(rng() % 2001) - 1000) / 4.0);
    }
    const std::string t = table(cols, rows);
    for (const char* order : {"true", "false"}) {
      const bool asc = order[0] == 't';
      EXPECT_EQ(reply_numbers(call("database", "table_sort_by", "[" + t + ",1," + order + "]")),
                sqlite_numbers(cols, rows, std::string("SELECT rid FROM t ORDER BY c1 ") + (asc ? "ASC" : "DESC") +
                                               ", rid"))
          << trial << " " << order;
    }
    EXPECT_EQ(reply_numbers(call("database", "table_where", "[" + t + ",1,3,12.5]")),
              sqlite_numbers(cols, rows, "SELECT rid FROM t WHERE c1 >= 12.5 ORDER BY rid"))
        << trial;
    EXPECT_EQ(reply_numbers(call("database", "table_join_inner", "[" + t + ",0," + t + ",0]")),
              sqlite_numbers(cols, rows, "SELECT l.rid, r.rid FROM t l JOIN t r ON l.c0 = r.c0 ORDER BY l.rid, r.rid"))
        << trial;
    // Groups in order of their first row; the key as that row holds it (the
    // sign of a zero key is the first row's, which sqlite does not keep).
    const char* aggregates[] = {"SUM", "AVG", "MIN", "MAX", "COUNT"};
    for (int code = 0; code < 5; ++code) {
      std::vector<double> want;
      const std::vector<double> groups = sqlite_numbers(
          cols, rows,
          std::string("SELECT MIN(rid), ") + aggregates[code] + "(c1) FROM t GROUP BY c0 ORDER BY MIN(rid)");
      for (std::size_t g = 0; g + 1 < groups.size(); g += 2) {
        ASSERT_TRUE(groups[g] >= 0 && groups[g] < static_cast<double>(rows)) << trial << " " << code << " " << g;
        want.push_back(cols[0][static_cast<std::size_t>(groups[g])]);
        want.push_back(groups[g + 1]);
      }
      const std::vector<double> got =
          reply_numbers(call("database", "table_group_aggregate", "[" + t + ",0,1," + std::to_string(code) + "]"));
      ASSERT_EQ(got.size(), want.size()) << trial << " " << code;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], want[i]) << trial << " " << code << " " << i;
        EXPECT_EQ(std::signbit(got[i]), std::signbit(want[i])) << trial << " " << code << " " << i;
      }
    }
  }
}

// 4,000 x 4,000 equal keys are 16,000,000 pairs: more than one reply holds.
// 1,000 x 1,000 (1,000,000 pairs) still answer.
TEST_F(Database, JoinPairsBeyondOneReplyAreRefused) {
  const std::vector<std::vector<double>> big(2, std::vector<double>(4000, 1.0));
  const std::string t = table(big, 4000);
  // 16,000,000 pairs of at least "[0,0]": 10 + 6 * 16,000,000 + 1 bytes and the closing brace.
  EXPECT_EQ(call("database", "table_join_inner", "[" + t + ",0," + t + ",0]"),
            err("result_too_large", "the result would hold at least 96000012 bytes; a reply may hold at most 67108864 "
                                    "(the transport frame cap is 64 MB) -- ask for a smaller result"));
  const std::vector<std::vector<double>> part(2, std::vector<double>(1000, 1.0));
  const std::string h = table(part, 1000);
  const std::string reply = call("database", "table_join_inner", "[" + h + ",0," + h + ",0]");
  ASSERT_EQ(reply.rfind("{\"result\":[[0,0],[0,1],", 0), 0u) << reply.substr(0, 80);
  const std::string tail = ",[999,998],[999,999]]}";
  EXPECT_EQ(reply.compare(reply.size() - tail.size(), tail.size(), tail), 0);
}

}  // namespace
}  // namespace vorn::testing
