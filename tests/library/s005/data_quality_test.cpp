// data_quality.duplicates against sqlite3's GROUP BY over generated tables,
// and the expectation checks' row budget, plan ceiling and failure caps on
// inputs too long for a case file.
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S005_BIN;
class DataQuality : public LibrarySuite<kWorker> {};

std::string bool_list(const std::vector<bool>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += std::string(i ? "," : "") + (v[i] ? "true" : "false");
  return s + "]";
}

std::string int_list(const std::vector<long long>& v, std::size_t from, std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(v[from + i]);
  return s + "]";
}

std::string repeat(const std::string& item, std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + item;
  return s + "]";
}

// Rows grouped by their key columns in sqlite3 (a row with a NULL key cell
// left out, groups numbered by their first row) give every field of the
// report; values include -0.0, which sqlite compares equal to 0.0. The last
// two tables snap keys to one decimal first (half away from zero on the
// stored double: 1.05 -> 1.1, 0.95 -> 1.0, 1.04 -> 1.0), done in Python.
TEST_F(DataQuality, DuplicateScanAgreesWithSqlite) {
  std::mt19937_64 rng(5);
  const double pool[] = {0.0, -0.0, 1.0, 2.5, -3.0, 1e300, 7.0};
  const double grid_pool[] = {1.04, 1.05, 0.95, 1.0, -1.05, -0.04, 0.0, 2.25};
  for (int trial = 0; trial < 6; ++trial) {
    const int rows = 40 + 50 * trial, cols = 4, decimals = trial < 4 ? -1 : 1;
    std::vector<double> cells;
    std::vector<bool> mask;
    for (int i = 0; i < rows * cols; ++i) {
      cells.push_back(decimals < 0 ? pool[rng() % (trial < 2 ? 3 : 7)] : grid_pool[rng() % 8]);
      mask.push_back(rng() % 9 != 0);
    }
    std::vector<std::vector<int>> key_sets = {{0}, {2, 1}, {3, 0, 1}};
    for (const auto& keys : key_sets) {
      std::string py = "import sqlite3\ntrue=True\nfalse=False\nrows=" + std::to_string(rows) + ";cols=" + std::to_string(cols) +
                       "\ncells=" + json_list(cells) + "\nmask=" + bool_list(mask) + "\n";
      std::string keys_py = "[";
      for (std::size_t i = 0; i < keys.size(); ++i) keys_py += (i ? "," : "") + std::to_string(keys[i]);
      keys_py += "]";
      py += "keys=" + keys_py + "\ndecimals=" + std::to_string(decimals) + "\n";
      py +=
          "db=sqlite3.connect(':memory:')\n"
          "names=['k%d'%i for i in range(len(keys))]\n"
          "db.execute('create table t(r integer,'+','.join(n+' real' for n in names)+')')\n"
          "import math\n"
          "def snap(v):\n"
          "    if decimals<0: return v\n"
          "    s=v*10.0**decimals\n"
          "    return (float(math.floor(s+0.5)) if s>=0 else -float(math.floor(0.5-s)))/10.0**decimals\n"
          "for r in range(rows):\n"
          "    vals=[snap(cells[r*cols+k]) if mask[r*cols+k] else None for k in keys]\n"
          "    db.execute('insert into t values(?'+',?'*len(keys)+')',[r]+vals)\n"
          "nn=' and '.join(n+' is not null' for n in names)\n"
          "groups=db.execute('select min(r),count(*) from t where '+nn+' group by '+','.join(names)+' order by min(r)').fetchall()\n"
          "on=' and '.join('t.%s=g.%s'%(n,n) for n in names)\n"
          "firsts={f:i for i,(f,c) in enumerate(groups)}\n"
          "rg=[-1]*rows\n"
          "q='select t.r,g.f from t join (select '+','.join(names)+',min(r) f from t where '+nn+' group by '+','.join(names)+') g on '+on\n"
          "for r,f in db.execute(q): rg[r]=firsts[f]\n"
          "keyed=sum(1 for g in rg if g>=0)\n"
          "dup=[(f,c) for f,c in groups if c>=2]\n"
          "seen=set();first=-1\n"
          "for r in range(rows):\n"
          "    if rg[r]>=0:\n"
          "        if rg[r] in seen and first<0: first=r\n"
          "        seen.add(rg[r])\n"
          "print(0,rows,len(keys),decimals,keyed,rows-keyed,0,len(groups),keyed-len(groups),len(dup),"
          "max([c for f,c in groups],default=0),first)\n"
          "print(*rg)\nprint(len(dup))\nprint(*[f for f,c in dup])\nprint(*[c for f,c in dup])\n";
      std::vector<double> ref = python_numbers(py, "s005_duplicates_sqlite");
      ASSERT_GE(ref.size(), static_cast<std::size_t>(13 + rows)) << "sqlite3 reference did not run";
      std::vector<long long> n(ref.begin(), ref.end());
      const std::size_t reported = static_cast<std::size_t>(n[12 + rows]);
      std::string expected = R"({"result":{"__corvane_struct":"DuplicateReport","v":[)";
      for (int i = 0; i < 12; ++i) expected += std::to_string(n[i]) + ",";
      expected += int_list(n, 12, rows) + "," + std::to_string(reported) + ",false," +
                  int_list(n, 13 + rows, reported) + "," + int_list(n, 13 + rows + reported, reported) + "]}}";
      std::string args = "[" + json_list(cells) + "," + std::to_string(rows) + "," + std::to_string(cols) + "," +
                         bool_list(mask) + "," + keys_py + "," + std::to_string(decimals) + ",4096]";
      EXPECT_EQ(call("data_quality.duplicates", "duplicate_scan_flat", args), expected) << "trial " << trial;
    }
  }
}

// At most 4096 groups are listed whatever the limit asks; the rest set
// `truncated`. 5000 pairs of equal rows in one column.
TEST_F(DataQuality, DuplicateGroupListStopsAt4096) {
  std::vector<double> cells;
  for (int i = 0; i < 10000; ++i) cells.push_back(static_cast<double>(i / 2));
  std::string args = "[" + json_list(cells) + ",10000,1," + repeat("true", 10000) + ",[0],-1,5000]";
  std::string expected = R"({"result":{"__corvane_struct":"DuplicateReport","v":[0,10000,1,-1,10000,0,0,5000,5000,5000,2,1,)";
  std::vector<long long> groups, firsts;
  for (int i = 0; i < 10000; ++i) groups.push_back(i / 2);
  for (int g = 0; g < 4096; ++g) firsts.push_back(2 * g);
  std::vector<long long> twos(4096, 2);
  expected += int_list(groups, 0, 10000) + ",4096,true," + int_list(firsts, 0, 4096) + "," + int_list(twos, 0, 4096) +
              "]}}";
  EXPECT_EQ(call("data_quality.duplicates", "duplicate_scan_flat", args), expected);
  // duplicate_rows_of_group answers at most 4096 rows.
  std::vector<long long> zeros(5000, 0), rows;
  for (int i = 0; i < 4096; ++i) rows.push_back(i);
  EXPECT_EQ(call("data_quality.duplicates", "duplicate_rows_of_group", "[" + int_list(zeros, 0, 5000) + ",0,9999]"),
            "{\"result\":" + int_list(rows, 0, 4096) + "}");
}

std::string refused_tail() { return "[],[],[],[],[],[],[]]}}"; }

// "gt" over 2,000,000 rows checks the first 1,398,101: a failure in the last
// checked row counts, one in the first unchecked row does not.
TEST_F(DataQuality, RowBudgetCutsTheCheckedRows) {
  const int rows = 2000000;
  std::string values = "[", mask = "[";
  values.reserve(rows * 2 + 8);
  mask.reserve(rows * 5 + 8);
  for (int r = 0; r < rows; ++r) {
    values += (r ? "," : "") + std::string(r == 1398100 || r == 1398101 ? "0" : "1");
    mask += r ? ",true" : "true";
  }
  values += "]";
  mask += "]";
  EXPECT_EQ(call("data_quality.expect", "expect_column_flat",
                 "[" + values + "," + std::to_string(rows) + ",1," + mask + ",0,0,0.5,0,10]"),
            R"({"result":{"__corvane_struct":"ExpectationReport","v":[0,2000000,1398101,601899,true,1,1,1,1398100,0,0,1,false,1398100,[1398100],[0],[0],[0.5],[0.0],[true],[true]]}})");
}

// A plan of 1024 nodes runs; 1025 are refused before anything else about
// them is read. Over one column a plan of 1024 nodes costs 1025 units a
// row, so 4092 of 4093 rows are checked.
TEST_F(DataQuality, PlanNodeCeilingAndCost) {
  std::string ints = "[130,0,-1,-1,-1", vals = "[0";
  for (int j = 1; j < 1024; ++j) {  // each node negates the one before: -c0
    ints += ",6,-1," + std::to_string(j - 1) + ",-1,-1";
    vals += ",0";
  }
  std::vector<double> cells(4093, 1.0);
  cells[4091] = 0.0;  // -0.0 at the root: fails
  cells[4092] = 0.0;  // not checked
  const std::string table = json_list(cells) + ",4093,1," + repeat("true", 4093);
  EXPECT_EQ(call("data_quality.expect", "expect_plan_flat", "[" + table + "," + ints + "]," + vals + "],1023,0,10]"),
            R"({"result":{"__corvane_struct":"ExpectationReport","v":[0,4093,4092,1,true,1,1,1,4091,0,0,1,false,4091,[4091],[0],[9],[0.0],[0.0],[true],[true]]}})");
  EXPECT_EQ(call("data_quality.expect", "expect_plan_flat", "[" + table + ",[]," + vals + ",0],1023,0,10]"),
            R"({"result":{"__corvane_struct":"ExpectationReport","v":[428,4093,0,0,false,0,0,0,0,0,0,0,false,-1,)" +
                refused_tail());
}

// max_failures above 4096 lists 4096 failures; the count covers them all.
TEST_F(DataQuality, FailureListStopsAt4096) {
  const int rows = 5000;
  const std::string args = "[" + repeat("1", rows) + "," + std::to_string(rows) + ",1," + repeat("true", rows) +
                           ",0,0,2,0,10000]";
  std::vector<long long> listed;
  for (int i = 0; i < 4096; ++i) listed.push_back(i);
  std::string expected = R"({"result":{"__corvane_struct":"ExpectationReport","v":[0,5000,5000,0,false,1,5000,5000,0,0,0,4096,true,0,)";
  expected += int_list(listed, 0, 4096) + "," + repeat("0", 4096) + "," + repeat("0", 4096) + "," +
              repeat("2.0", 4096) + "," + repeat("1.0", 4096) + "," + repeat("true", 4096) + "," +
              repeat("true", 4096) + "]}}";
  EXPECT_EQ(call("data_quality.expect", "expect_column_flat", args), expected);
}

}  // namespace
}  // namespace vorn::testing
