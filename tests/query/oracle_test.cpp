// query_execute against an independent engine: the same random tables
// (NaN-free, with nulls) go to a real worker and to Python's sqlite3 module
// (tests/oracles/sqlite_oracle.py), and the replies must agree: exactly
// for row orders, keys, counts, min and max; within 1e-9 relative where a
// floating sum may be accumulated in another order.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/json_text.h"
#include "support/shared_worker.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

using Cell = std::optional<double>;
using Rows = std::vector<std::vector<Cell>>;

// Cells are positional: cell c of a row belongs to columns[c]. The comparisons below ignore column
// names and look only at cell order, so each SQL select list must name its columns in the order in
// which the worker returns them.
struct Table {
  std::vector<std::string> columns;
  Rows rows;
};

// Without a precision argument, to_chars writes the shortest text that reads back as the same
// double, so both engines start from identical values and exact comparison makes sense. Such text
// is at most 24 characters, so 32 bytes are enough. NaN or infinity would come out as text that is
// not JSON, so tables must hold finite numbers and nulls.
std::string cell_text(const Cell& c) {
  if (!c) return "null";
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, *c);
  return std::string(buf, r.ptr);
}

std::string rows_json(const Rows& rows) {
  std::string out = "[";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out += r ? ",[" : "[";
    for (std::size_t c = 0; c < rows[r].size(); ++c) out += (c ? "," : "") + cell_text(rows[r][c]);
    out += ']';
  }
  return out + "]";
}

// Names go between the quotes unescaped, so column names here must stay free of quotes and
// backslashes.
std::string names_json(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ",\"" : "\"") + names[i] + "\"";
  return out + "]";
}

// The text must start with the opening brace: run() cuts off that one character to put a "name"
// member in front of the others.
std::string table_json(const Table& t) {
  return "{\"columns\":" + names_json(t.columns) + ",\"rows\":" + rows_json(t.rows) + "}";
}

// Inverse of rows_json, used for both the worker's reply and the oracle's output. Whole numbers
// and fractions both become double, so 3 and 3.0 compare equal whichever way an engine prints
// them.
Rows parse_rows(std::string_view array) {
  Rows out;
  for (std::string_view row : json::split_array(array)) {
    std::vector<Cell> cells;
    for (std::string_view cell : json::split_array(row)) {
      if (cell == "null") {
        cells.emplace_back();
      } else {
        double v = 0;
        std::from_chars(cell.data(), cell.data() + cell.size(), v);
        cells.emplace_back(v);
      }
    }
    out.push_back(std::move(cells));
  }
  return out;
}

// Runs every query over the tables with sqlite3; one Rows per query.
std::vector<Rows> sqlite(const std::map<std::string, Table>& tables, const std::vector<std::string>& queries) {
  // The process id separates test processes running at once, and the counter separates calls
  // within one process, so no two runs share an input file.
  static int counter = 0;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("vorn_oracle_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".json");
  {
    // The inner block closes the stream, and so flushes it, before the script is started. Without
    // it the script could read a truncated file.
    std::ofstream f(file);
    f << "{\"tables\":{";
    bool first = true;
    for (const auto& [name, t] : tables) {
      f << (first ? "\"" : ",\"") << name << "\":" << table_json(t);
      first = false;
    }
    f << "},\"queries\":[";
    for (std::size_t i = 0; i < queries.size(); ++i) {
      f << (i ? "," : "") << '"';
      // Only double quotes are escaped, which is enough while the queries contain no backslashes
      // or control characters.
      for (char ch : queries[i]) f << (ch == '"' ? "\\\"" : std::string(1, ch));
      f << '"';
    }
    f << "]}";
  }
  const std::string script =
      (std::filesystem::path(VORN_SOURCE_DIR) / "tests" / "oracles" / "sqlite_oracle.py").string();
  std::string out;
  if (FILE* p = ::popen(("python3 '" + script + "' '" + file.string() + "'").c_str(), "r")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  // pclose above has waited for the script to exit, so the input file is no longer needed here.
  std::filesystem::remove(file);
  std::vector<Rows> results;
  for (std::string_view q : json::split_array(out)) results.push_back(parse_rows(q));
  EXPECT_EQ(results.size(), queries.size()) << "the sqlite3 oracle did not answer";
  // Callers index the result by query number. Padding with empty Rows keeps want[i] in range after
  // a failed oracle run, which the check above has already reported.
  results.resize(queries.size());
  return results;
}

// A template argument cannot be a string literal, so the worker path from the build is held in a
// named array with static storage.
inline constexpr char kTestWorker[] = WORKER_TEST_BIN;

class Oracle : public SharedWorker<kTestWorker> {
 protected:
  // The result rows of a query over base (and named tables); fails the test
  // on an error reply.
  static Rows run(const Table& base, const std::string& ops, const std::map<std::string, Table>& named = {}) {
    // The request object is left open here, because "tables" may still be added; the closing brace
    // is appended when it is sent.
    std::string req = "{\"type\":\"query_execute\",\"columns\":" + names_json(base.columns) +
                      ",\"rows\":" + rows_json(base.rows) + ",\"ops\":" + ops;
    if (!named.empty()) {
      req += ",\"tables\":[";
      bool first = true;
      for (const auto& [name, t] : named) {
        // Splices the name into the table's own object: {"columns":...} loses its brace and
        // becomes {"name":"r","columns":...}.
        req += (first ? "{\"name\":\"" : ",{\"name\":\"") + name + "\"," + table_json(t).substr(1);
        first = false;
      }
      req += "]";
    }
    auto reply = client_->request(req + "}");
    // rfind with position 0 can match only at the start, so this is a prefix test. After a failure
    // an empty result goes back, and the caller's row count check normally fails as well, with the
    // query's label.
    if (!reply || reply->rfind("{\"result\":", 0) != 0) {
      ADD_FAILURE() << "query failed: " << (reply ? reply->substr(0, 400) : "<closed>") << "\nops: " << ops;
      return {};
    }
    std::string_view result = json::get_object_text(*reply, "result");
    return parse_rows(json::get_array_text(result, "rows"));
  }
};

// Null agrees only with null. The inexact bound is relative for large values but has a floor of
// 1.0, so near zero it becomes an absolute 1e-9. For 2000 and 2000.000001 the difference of about
// 1e-6 is within the bound of 2e-6; for 0 and 1e-6 it is not.
bool agree(const Cell& a, const Cell& b, bool exact) {
  if (!a || !b) return !a && !b;
  if (exact) return *a == *b;
  return std::fabs(*a - *b) <= 1e-9 * std::max({1.0, std::fabs(*a), std::fabs(*b)});
}

std::string row_text(const std::vector<Cell>& r) { return rows_json({r}); }

// Row by row, in order; the first few differences are reported.
void expect_rows(const Rows& got, const Rows& want, const std::string& what, bool exact = true) {
  // ASSERT_EQ returns from this helper only; the calling test goes on with its next query. Past
  // this point both sides have the same number of rows, so want[r] is in range.
  ASSERT_EQ(got.size(), want.size()) << what;
  int reported = 0;
  for (std::size_t r = 0; r < got.size() && reported < 5; ++r) {
    // A row of another width counts as different, and same then also stops the cell loop before it
    // can index past the shorter row.
    bool same = got[r].size() == want[r].size();
    for (std::size_t c = 0; same && c < got[r].size(); ++c) same = agree(got[r][c], want[r][c], exact);
    if (!same) {
      ++reported;
      ADD_FAILURE() << what << ": row " << r << " is " << row_text(got[r]) << ", sqlite3 gives " << row_text(want[r]);
    }
  }
}

// Groups come in each engine's own order: compare them keyed by the first
// key_count cells; exact_cols lists the cells compared exactly.
void expect_groups(const Rows& got, const Rows& want, std::size_t key_count, const std::vector<bool>& exact_cols,
                   const std::string& what) {
  // With key_count 0 each row gets the same empty key, so a whole-table result is compared as one
  // group. Rows sharing a key overwrite each other, which the size check on g below turns into a
  // failure.
  auto by_key = [&](const Rows& rows) {
    std::map<std::vector<double>, std::vector<Cell>> m;
    for (const auto& r : rows) {
      std::vector<double> key;
      for (std::size_t k = 0; k < key_count; ++k) key.push_back(r[k].value_or(NAN));
      m[key] = r;
    }
    return m;
  };
  const auto g = by_key(got), w = by_key(want);
  ASSERT_EQ(got.size(), want.size()) << what;
  ASSERT_EQ(g.size(), got.size()) << what << ": duplicate group keys";
  int reported = 0;
  // Only the wanted groups are looked up. Row counts are equal and the keys in got are distinct,
  // so once each distinct wanted key is found there is no room for an extra group in got.
  for (const auto& [key, row] : w) {
    auto it = g.find(key);
    if (it == g.end()) {
      ADD_FAILURE() << what << ": group " << row_text(row) << " is missing";
      if (++reported == 5) return;
      continue;
    }
    bool same = it->second.size() == row.size();
    // exact_cols needs an entry for each cell of the row, key cells included.
    for (std::size_t c = 0; same && c < row.size(); ++c) same = agree(it->second[c], row[c], exact_cols[c]);
    if (!same) {
      ADD_FAILURE() << what << ": group " << row_text(it->second) << ", sqlite3 gives " << row_text(row);
      if (++reported == 5) return;
    }
  }
}

// Column generators for random tables.
struct Gen {
  std::mt19937_64 rng;
  explicit Gen(uint64_t seed) : rng(seed) {}
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  // Both ends are included: integer(-3, 3, p) picks among 3 - (-3) + 1 = 7 values. The null draw
  // comes first even at rate 0, and a null uses up no second draw.
  Cell integer(int64_t lo, int64_t hi, double null_rate) {
    if (chance(null_rate)) return std::nullopt;
    return static_cast<double>(lo + static_cast<int64_t>(rng() % static_cast<uint64_t>(hi - lo + 1)));
  }
  Cell real(double lo, double hi, double null_rate) {
    if (chance(null_rate)) return std::nullopt;
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  }
};

// Columns g1, g2 (small integers), x, y (reals), all with nulls.
Table mixed_table(uint64_t seed, int64_t n, int64_t g1_range, int64_t g2_range) {
  // The cells are drawn inside a braced list, which C++ evaluates left to right, so the same seed
  // gives the same table under a given library.
  Gen gen(seed);
  Table t{{"g1", "g2", "x", "y"}, {}};
  for (int64_t i = 0; i < n; ++i)
    t.rows.push_back({gen.integer(0, g1_range - 1, 0.05), gen.integer(0, g2_range - 1, 0.1), gen.real(-100, 100, 0.15),
                      gen.real(-5, 5, 0.1)});
  return t;
}

// A random expression as plan nodes and as SQL, children before parents.
struct Expr {
  std::vector<std::string> nodes;
  // Returns the new node's index as text, ready to paste into a parent's "left", "right" or
  // "extra". A parent can only be added once it has its children's indexes, so the root is the
  // last node.
  std::string add(std::string node) {
    nodes.push_back(std::move(node));
    return std::to_string(nodes.size() - 1);
  }
};

// Returns the SQL text, appends the matching nodes to e and sets index to the subtree's root. The
// SQL "(g1 + (2))" gives node 0 for column g1, node 1 for the value 2 and node 2 with op 2, left 0
// and right 1; index is then "2".
std::string random_expr(Gen& g, Expr& e, int depth, std::string& index) {
  static const char* cols[] = {"g1", "g2", "x", "y"};
  static const double literals[] = {0, 1, 2, -3, 2.5, 50, -40};
  // At depth 0 only a column or a literal can be chosen, which ends the recursion. Above that,
  // kinds 3 and 4 both fall through to the binary operators, making these twice as likely as any
  // other kind.
  const int kind = depth <= 0 ? static_cast<int>(g.rng() % 2) : static_cast<int>(g.rng() % 6);
  if (kind == 0) {
    const char* c = cols[g.rng() % 4];
    index = e.add(std::string(R"J({"op":130,"column":")J") + c + "\"}");
    return c;
  }
  if (kind == 1) {
    std::string v = cell_text(literals[g.rng() % 7]);
    index = e.add(R"J({"op":0,"value":)J" + v + "}");
    // The parentheses matter for negative literals: unary minus on -3 must read (-(-3)), since two
    // adjacent minus signs start a comment in SQL.
    return "(" + v + ")";
  }
  if (kind == 2) {
    struct U {
      int op;
      const char *pre, *post;
    } static const unary[] = {{112, "(NOT ", ")"}, {120, "(", " IS NULL)"}, {121, "(", " IS NOT NULL)"},
                              {6, "(-", ")"},     {141, "(", " <> 0)"}};
    const U& u = unary[g.rng() % 5];
    std::string l;
    std::string sql = random_expr(g, e, depth - 1, l);
    index = e.add(R"J({"op":)J" + std::to_string(u.op) + R"J(,"left":)J" + l + "}");
    return u.pre + sql + u.post;
  }
  // "left" is the condition, "right" the THEN value and "extra" the ELSE value. As in SQL, a null
  // condition must take the ELSE branch.
  if (kind == 5) {
    std::string c, t, f;
    std::string sc = random_expr(g, e, depth - 1, c), st = random_expr(g, e, depth - 1, t),
                sf = random_expr(g, e, depth - 1, f);
    index = e.add(R"J({"op":150,"left":)J" + c + R"J(,"right":)J" + t + R"J(,"extra":)J" + f + "}");
    return "(CASE WHEN " + sc + " THEN " + st + " ELSE " + sf + " END)";
  }
  // Each op number is paired with the SQL it must behave like. Division is not among them; there,
  // whole literals such as 2 would be integers in SQL and truncate.
  struct B {
    int op;
    const char* sql;
  } static const binary[] = {{2, "+"},    {3, "-"},   {4, "*"},  {100, "<"}, {101, "<="}, {102, ">"},  {103, ">="},
                             {104, "="},  {105, "<>"}, {110, "AND"}, {111, "OR"}, {122, "coalesce"}};
  const B& b = binary[g.rng() % 12];
  std::string l, r;
  // Separate declarators run in order, so the left subtree is drawn and numbered before the right.
  // Within a single expression the order of the two calls would be up to the compiler.
  std::string sl = random_expr(g, e, depth - 1, l), sr = random_expr(g, e, depth - 1, r);
  index = e.add(R"J({"op":)J" + std::to_string(b.op) + R"J(,"left":)J" + l + R"J(,"right":)J" + r + "}");
  if (b.op == 122) return "coalesce(" + sl + ", " + sr + ")";
  return "(" + sl + " " + b.sql + " " + sr + ")";
}

TEST_F(Oracle, FilterPredicates) {
  const Table t = mixed_table(11, 1500, 6, 4);
  std::vector<std::string> ops, sql;
  Gen g(12);
  for (int i = 0; i < 40; ++i) {
    Expr e;
    std::string root;
    // Depth cycles through 1 to 4. A row is kept only when the predicate is true, so a null result
    // must drop it just as WHERE does. The queries use rid as the row's input position, so ORDER
    // BY rid demands that the filter keeps input order.
    std::string where = random_expr(g, e, 1 + i % 4, root);
    std::string nodes;
    for (std::size_t k = 0; k < e.nodes.size(); ++k) nodes += (k ? "," : "") + e.nodes[k];
    // The root is given explicitly on odd cases, implied (the last node) on even ones.
    ops.push_back(R"J([{"op":"filter","predicate":{"nodes":[)J" + nodes + "]" +
                  (i % 2 ? ",\"root\":" + root : std::string()) + "}}]");
    sql.push_back("SELECT g1, g2, x, y FROM t WHERE " + where + " ORDER BY rid");
  }
  const std::vector<Rows> want = sqlite({{"t", t}}, sql);
  for (std::size_t i = 0; i < ops.size(); ++i) expect_rows(run(t, ops[i]), want[i], sql[i]);
}

TEST_F(Oracle, SortTopKAndDistinct) {
  const Table small = mixed_table(21, 3000, 5, 3), large = mixed_table(22, 20000, 50, 7);
  // NULLS FIRST or LAST is spelled out because SQLite by default treats null as the smallest
  // value, while the plan's nulls go last unless nulls_last is false, whatever the direction. The
  // closing rid makes ties follow input order, as a stable sort does. Distinct must keep the first
  // row of each key in the current order, hence min(rid), or row_number() = 1 after a sort.
  struct Case {
    std::string ops, sql;
  } cases[] = {
      {R"J([{"op":"sort","by":"x"}])J", "ORDER BY x NULLS LAST, rid"},
      {R"J([{"op":"sort","by":"x","nulls_last":false}])J", "ORDER BY x NULLS FIRST, rid"},
      {R"J([{"op":"sort","by":"g1","desc":true}])J", "ORDER BY g1 DESC NULLS LAST, rid"},
      {R"J([{"op":"sort","by":"g2","desc":true,"nulls_last":false}])J", "ORDER BY g2 DESC NULLS FIRST, rid"},
      {R"J([{"op":"sort","by":["g1","g2","x"],"desc":[true,false,true]}])J",
       "ORDER BY g1 DESC NULLS LAST, g2 NULLS LAST, x DESC NULLS LAST, rid"},
      {R"J([{"op":"sort","by":["g2","y"],"desc":[false,true],"nulls_last":false}])J",
       "ORDER BY g2 NULLS FIRST, y DESC NULLS FIRST, rid"},
      {R"J([{"op":"top_k","by":"x","k":25}])J", "ORDER BY x DESC NULLS LAST, rid LIMIT 25"},
      {R"J([{"op":"top_k","by":"g1","k":40,"desc":false,"nulls_last":false}])J", "ORDER BY g1 NULLS FIRST, rid LIMIT 40"},
      {R"J([{"op":"distinct","columns":["g1","g2"]}])J",
       "WHERE rid IN (SELECT min(rid) FROM %t GROUP BY g1, g2) ORDER BY rid"},
      {R"J([{"op":"distinct","columns":["g2"]}])J", "WHERE rid IN (SELECT min(rid) FROM %t GROUP BY g2) ORDER BY rid"},
      {R"J([{"op":"sort","by":"y"},{"op":"distinct","columns":["g1"]}])J",
       "WHERE rid IN (SELECT rid FROM (SELECT rid, g1, row_number() OVER (PARTITION BY g1 ORDER BY y NULLS LAST, rid) "
       "AS n FROM %t) WHERE n = 1) ORDER BY y NULLS LAST, rid"},
  };
  std::vector<std::string> sql;
  for (const char* name : {"small", "large"})
    for (const Case& c : cases) {
      std::string q = "SELECT g1, g2, x, y FROM %t " + c.sql;
      // A query can hold the placeholder twice, so it is replaced until none is left; this ends
      // because the table names do not contain it.
      for (std::size_t p; (p = q.find("%t")) != std::string::npos;) q.replace(p, 2, name);
      sql.push_back(q);
    }
  const std::vector<Rows> want = sqlite({{"small", small}, {"large", large}}, sql);
  for (std::size_t i = 0; i < sql.size(); ++i) {
    // Queries were added table by table, so with 11 cases i = 13 is the third case on the large
    // table.
    const Case& c = cases[i % std::size(cases)];
    expect_rows(run(i < std::size(cases) ? small : large, c.ops), want[i], sql[i]);
  }
}

// A limit right after a sort keeps the first rows of the stable sort, on
// tables of one task's rows and of several.
TEST_F(Oracle, SortThenLimit) {
  const Table tables[] = {mixed_table(41, 3000, 5, 3), mixed_table(42, 20000, 50, 7), mixed_table(43, 140000, 1000, 7)};
  // The counts cover 0, values on both sides of 1024, and limits beyond the row count. The 200000
  // case exceeds the largest table's 140000 rows, so its SQL has no LIMIT. A "desc" list shorter
  // than "by" leaves the remaining keys ascending. In the last case ties of the second sort must
  // follow the order left by the first, so the SQL breaks them by n and not by rid.
  struct Case {
    std::string ops, sql;
  } cases[] = {
      {R"J([{"op":"sort","by":"x"},{"op":"limit","count":10}])J", "%s ORDER BY x NULLS LAST, rid LIMIT 10"},
      {R"J([{"op":"sort","by":"x","desc":true,"nulls_last":false},{"op":"limit","offset":7,"count":25}])J",
       "%s ORDER BY x DESC NULLS FIRST, rid LIMIT 25 OFFSET 7"},
      {R"J([{"op":"sort","by":"g1"},{"op":"limit","count":1024}])J", "%s ORDER BY g1 NULLS LAST, rid LIMIT 1024"},
      {R"J([{"op":"sort","by":["g1","g2","y"],"desc":[true,false,true]},{"op":"limit","count":300}])J",
       "%s ORDER BY g1 DESC NULLS LAST, g2 NULLS LAST, y DESC NULLS LAST, rid LIMIT 300"},
      {R"J([{"op":"sort","by":["g2","x"],"desc":[false,true],"nulls_last":false},{"op":"limit","offset":3,"count":1025}])J",
       "%s ORDER BY g2 NULLS FIRST, x DESC NULLS FIRST, rid LIMIT 1025 OFFSET 3"},
      {R"J([{"op":"sort","by":"g2","desc":true},{"op":"limit","count":0}])J", "%s ORDER BY g2 DESC NULLS LAST, rid LIMIT 0"},
      {R"J([{"op":"sort","by":["x","g1"],"desc":[true]},{"op":"limit","count":5000}])J",
       "%s ORDER BY x DESC NULLS LAST, g1 NULLS LAST, rid LIMIT 5000"},
      {R"J([{"op":"sort","by":"g1","nulls_last":false},{"op":"limit","offset":100,"count":60000}])J",
       "%s ORDER BY g1 NULLS FIRST, rid LIMIT 60000 OFFSET 100"},
      {R"J([{"op":"sort","by":"y","desc":true},{"op":"limit","count":100000}])J", "%s ORDER BY y DESC NULLS LAST, rid LIMIT 100000"},
      {R"J([{"op":"sort","by":"y"},{"op":"limit","count":200000}])J", "%s ORDER BY y NULLS LAST, rid"},
      {R"J([{"op":"sort","by":"x"},{"op":"limit","count":50},{"op":"sort","by":"g1","desc":true},{"op":"limit","count":5}])J",
       "SELECT g1, g2, x, y FROM (SELECT *, row_number() OVER (ORDER BY x NULLS LAST, rid) AS n FROM %t "
       "ORDER BY x NULLS LAST, rid LIMIT 50) ORDER BY g1 DESC NULLS LAST, n LIMIT 5"},
  };
  const char* names[] = {"t0", "t1", "t2"};
  std::vector<std::string> sql;
  for (const char* name : names)
    for (const Case& c : cases) {
      std::string q = c.sql;
      // This must run before the loop below, because the text it inserts contains a %t of its own.
      if (q.rfind("%s", 0) == 0) q.replace(0, 2, "SELECT g1, g2, x, y FROM %t");
      for (std::size_t p; (p = q.find("%t")) != std::string::npos;) q.replace(p, 2, name);
      sql.push_back(q);
    }
  const std::vector<Rows> want = sqlite({{"t0", tables[0]}, {"t1", tables[1]}, {"t2", tables[2]}}, sql);
  for (std::size_t i = 0; i < sql.size(); ++i)
    expect_rows(run(tables[i / std::size(cases)], cases[i % std::size(cases)].ops), want[i], sql[i]);
}

TEST_F(Oracle, JoinsOfEveryKindAndMethod) {
  // Keys run from 0 to key_range inclusive. The first shape has about 135 non-null right keys over
  // 41 values, so many matches per row; the second spreads about 2700 over 2501 values, leaving
  // many left rows with few matches or none.
  struct Shape {
    int64_t left_rows, right_rows, key_range;
  } shapes[] = {{400, 150, 40}, {8000, 3000, 2500}};
  uint64_t seed = 31;
  for (const Shape& s : shapes) {
    Gen g(seed++);
    Table l{{"k", "x"}, {}}, r{{"k", "y"}, {}}, ids{{"k", "y"}, {}};
    for (int64_t i = 0; i < s.left_rows; ++i) l.rows.push_back({g.integer(0, s.key_range, 0.1), g.real(-10, 10, 0.1)});
    for (int64_t i = 0; i < s.right_rows; ++i) r.rows.push_back({g.integer(0, s.key_range, 0.1), g.real(-10, 10, 0.1)});
    // The merge method needs the side table sorted with nulls last.
    Table sorted = r;
    // A null is never less than anything, so two nulls compare as equal and go behind all numbers.
    // The stable sort keeps r's order among equal keys, and the merge result is then checked in
    // that order.
    std::stable_sort(sorted.rows.begin(), sorted.rows.end(),
                     [](const auto& a, const auto& b) { return a[0] && (!b[0] || *a[0] < *b[0]); });
    // Direct address: distinct whole-number keys, a few of them null.
    std::vector<int64_t> perm(static_cast<std::size_t>(s.right_rows));
    for (std::size_t i = 0; i < perm.size(); ++i) perm[i] = static_cast<int64_t>(i);
    std::shuffle(perm.begin(), perm.end(), g.rng);
    // A nulled entry takes its number out of the table, so a left row with that key has no
    // partner: the inner join drops it and the left join fills nulls.
    for (int64_t k : perm) ids.rows.push_back({g.chance(0.05) ? Cell() : Cell(static_cast<double>(k)), g.real(-1, 1, 0)});
    const std::map<std::string, Table> named = {{"r", r}, {"s", sorted}, {"d", ids}};

    const std::string pair = "SELECT l.k, l.x, r.k, r.y FROM l ";
    const std::string by_rows = " ORDER BY l.rid, r.rid";
    // Joined rows must come in left order, then right order. A left row with a null key belongs to
    // neither semi nor anti; NOT EXISTS alone would keep it, hence the extra IS NOT NULL. The
    // merge case sorts the left input by k first, so its SQL orders by k before rid.
    struct Case {
      std::string ops, sql;
    } cases[] = {
        {R"J([{"op":"join","table":"r","on":"k"}])J", pair + "JOIN r ON l.k = r.k" + by_rows},
        {R"J([{"op":"join","table":"r","on":"k","how":"left"}])J", pair + "LEFT JOIN r ON l.k = r.k" + by_rows},
        {R"J([{"op":"join","table":"r","on":"k","how":"semi"}])J",
         "SELECT k, x FROM l WHERE EXISTS (SELECT 1 FROM r WHERE r.k = l.k) ORDER BY rid"},
        {R"J([{"op":"join","table":"r","on":"k","how":"anti"}])J",
         "SELECT k, x FROM l WHERE k IS NOT NULL AND NOT EXISTS (SELECT 1 FROM r WHERE r.k = l.k) ORDER BY rid"},
        {R"J([{"op":"sort","by":"k"},{"op":"join","table":"s","on":"k","method":"merge","how":"left"}])J",
         "SELECT l.k, l.x, r.k, r.y FROM l LEFT JOIN s AS r ON l.k = r.k ORDER BY l.k NULLS LAST, l.rid, r.rid"},
        {R"J([{"op":"join","table":"d","on":"k","method":"direct_address"}])J",
         "SELECT l.k, l.x, r.k, r.y FROM l JOIN d AS r ON l.k = r.k" + by_rows},
        {R"J([{"op":"join","table":"d","on":"k","method":"direct_address","how":"left"}])J",
         "SELECT l.k, l.x, r.k, r.y FROM l LEFT JOIN d AS r ON l.k = r.k" + by_rows},
    };
    // The worker gets l as the query's base table, but the SQL refers to it by name, so only the
    // oracle's map includes it.
    std::map<std::string, Table> all = named;
    all["l"] = l;
    std::vector<std::string> sql;
    for (const Case& c : cases) sql.push_back(c.sql);
    const std::vector<Rows> want = sqlite(all, sql);
    for (std::size_t i = 0; i < sql.size(); ++i)
      expect_rows(run(l, cases[i].ops, named), want[i], std::to_string(s.left_rows) + " rows: " + cases[i].ops);
  }
}

TEST_F(Oracle, UnionAllMatchesColumnsByName) {
  const Table t = mixed_table(41, 700, 9, 3);
  Table u = mixed_table(42, 300, 9, 3);
  // The operand declares its columns in another order.
  u.columns = {"y", "x", "g2", "g1"};
  // Reversing the cells along with the names keeps each value under its own column: (g1, g2, x, y)
  // = (1, 2, 0.5, 4) is stored as (4, 0.5, 2, 1). A union by position would put y into g1 and
  // fail.
  for (auto& row : u.rows) std::reverse(row.begin(), row.end());
  // UNION ALL promises no row order, so src numbers the three inputs and the outer query sorts by
  // it. u is used twice, giving 700 + 300 + 300 = 1300 rows.
  const std::vector<Rows> want = sqlite(
      {{"t", t}, {"u", u}},
      {"SELECT g1, g2, x, y FROM (SELECT 0 AS src, rid, g1, g2, x, y FROM t UNION ALL SELECT 1, rid, g1, g2, x, y "
       "FROM u UNION ALL SELECT 2, rid, g1, g2, x, y FROM u) ORDER BY src, rid"});
  expect_rows(run(t, R"J([{"op":"union","tables":["u","u"]}])J", {{"u", u}}), want[0], "union");
}

TEST_F(Oracle, AggregatesByKeys) {
  // Each shape steers the group-by entry to different engines: few or many
  // small-integer groups, sparse wide integers, fractional keys, two keys,
  // serial below 65,536 rows and parallel above.
  struct Shape {
    // A null k2 function means the shape groups by k1 alone. The fractional keys are multiples of
    // 1/8 from -100 to 274.875, which a double holds exactly, so groups can be matched by key
    // equality.
    std::string name;
    int64_t rows;
    std::function<Cell(Gen&)> k1, k2;
    bool whole_table;
  } shapes[] = {
      {"few groups", 500, [](Gen& g) { return g.integer(0, 4, 0.05); }, nullptr, true},
      {"1,000 groups, parallel", 66000, [](Gen& g) { return g.integer(0, 999, 0.02); }, nullptr, true},
      {"sparse wide keys", 20000, [](Gen& g) { return g.integer(0, 40000, 0.0).value() * 25000.0; }, nullptr, false},
      {"fractional keys", 20000, [](Gen& g) { return Cell(static_cast<double>(g.rng() % 3000) / 8 - 100); }, nullptr,
       false},
      {"two keys", 3000, [](Gen& g) { return g.integer(0, 9, 0.05); }, [](Gen& g) { return g.integer(-3, 3, 0.05); },
       false},
      {"two keys, parallel", 66000, [](Gen& g) { return g.integer(0, 299, 0.01); },
       [](Gen& g) { return g.integer(0, 199, 0.01); }, false},
  };
  // The order of this list, of sql_aggs and of the exactness flags further down must stay the
  // same, since results are compared by position.
  const std::string aggs =
      R"J("aggs":[{"agg":"sum","value":"x"},{"agg":"mean","value":"x"},{"agg":"min","value":"x"},{"agg":"max","value":"x"},)J"
      R"J({"agg":"count","value":"x"},{"agg":"variance","value":"x"},{"agg":"stddev","value":"x"},{"agg":"median","value":"x"},)J"
      R"J({"agg":"sum","value":"y"},{"agg":"count","value":"y"}])J";
  // total() and not sum(): over no non-null values total gives 0.0 where SQL's sum gives null, and
  // the worker is expected to return 0.0.
  const std::string sql_aggs =
      "total(x), avg(x), min(x), max(x), count(x), var_samp(x), std_samp(x), median(x), total(y), count(y)";
  // One sqlite3 run answers every shape: table i is named t<i>.
  std::map<std::string, Table> tables;
  std::vector<std::string> sql;
  // Shapes with whole_table add two queries and the others one, so the query number cannot be
  // computed from i. The six shapes start at 0, 2, 4, 5, 6 and 7.
  std::vector<std::size_t> first_query;
  for (std::size_t i = 0; i < std::size(shapes); ++i) {
    const Shape& s = shapes[i];
    Gen g(51 + i);
    Table t{{"k1", "k2", "x", "y"}, {}};
    for (int64_t r = 0; r < s.rows; ++r) {
      // With one key, k2 is a constant 0.0 and not null, so the query's "k2 IS NOT NULL" lets all
      // of its rows through.
      Cell k1 = s.k1(g), k2 = s.k2 ? s.k2(g) : Cell(0.0);
      // x with nulls; y null on whole groups of k1 (sum 0.0, count 0).
      Cell y = k1 && static_cast<int64_t>(*k1) % 7 == 3 ? Cell() : g.real(0, 1, 0.05);
      t.rows.push_back({k1, k2, g.real(-1000, 1000, 0.2), y});
    }
    const std::string name = "t" + std::to_string(i), keys = s.k2 ? "k1, k2" : "k1";
    first_query.push_back(sql.size());
    // Rows with a null in a key belong to no group and are filtered out here. The whole-table
    // query has no such filter and must count them.
    sql.push_back("SELECT " + keys + ", " + sql_aggs + " FROM " + name +
                  " WHERE k1 IS NOT NULL AND k2 IS NOT NULL GROUP BY " + keys);
    if (s.whole_table) sql.push_back("SELECT " + sql_aggs + " FROM " + name);
    tables[name] = std::move(t);
  }
  const std::vector<Rows> want = sqlite(tables, sql);
  for (std::size_t i = 0; i < std::size(shapes); ++i) {
    const Shape& s = shapes[i];
    const Table& t = tables["t" + std::to_string(i)];
    const std::size_t key_count = s.k2 ? 2 : 1;
    const std::string by = s.k2 ? R"J(["k1","k2"])J" : R"J("k1")J";
    std::vector<bool> exact(key_count, true);
    // Keys, min, max and the counts must match exactly; sums, means, variances, deviations and the
    // median get the tolerance. Two keys give 12 flags in all. The whole-table check skips the key
    // flags, as its row has no key cells.
    for (bool e : {false, false, true, true, true, false, false, false, false, true}) exact.push_back(e);
    expect_groups(run(t, R"J([{"op":"aggregate","by":)J" + by + "," + aggs + "}]"), want[first_query[i]], key_count,
                  exact, s.name);
    // An empty "by" gives one row of whole-table results.
    if (s.whole_table)
      expect_groups(run(t, R"J([{"op":"aggregate","by":[],)J" + aggs + "}]"), want[first_query[i] + 1], 0,
                    std::vector<bool>(exact.begin() + static_cast<std::ptrdiff_t>(key_count), exact.end()),
                    s.name + ", whole table");
  }
}

TEST_F(Oracle, VarianceIsTheSampleVariance) {
  // Values 1, 2, 3, 4: sample variance 5/3, not the population 1.25; a
  // single value has none.
  const Table t{{"g", "x"}, {{1.0, 1.0}, {1.0, 2.0}, {1.0, 3.0}, {1.0, 4.0}, {2.0, 7.0}, {2.0, Cell()}}};
  const std::vector<Rows> want =
      sqlite({{"t", t}}, {"SELECT g, var_samp(x), std_samp(x) FROM t GROUP BY g ORDER BY g"});
  // Groups come back in the engine's own order, so a sort is added to allow row-by-row comparison.
  // This plan also uses the names "var" and "std", where the test above uses "variance" and
  // "stddev".
  const Rows got = run(t, R"J([{"op":"aggregate","by":"g","aggs":[{"agg":"var","value":"x"},{"agg":"std","value":"x"}]},{"op":"sort","by":"g"}])J");
  expect_rows(got, want[0], "sample variance", false);
  // A check that does not rely on the oracle: the mean is 2.5, the squared differences add up to
  // 2.25 + 0.25 + 0.25 + 2.25 = 5, and 5 / (4 - 1) = 5/3. Group 2 has one non-null value, so the
  // divisor would be 0 and both results must be null.
  expect_rows(got, {{1.0, 5.0 / 3.0, std::sqrt(5.0 / 3.0)}, {2.0, Cell(), Cell()}}, "variance by hand", false);
}

}  // namespace
}  // namespace vorn::testing
