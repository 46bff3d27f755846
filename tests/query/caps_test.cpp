// query_execute size caps end to end: each cap at its boundary, passing on
// one side and refused with its message on the other. Large inputs are built
// from small tables repeated by name (union) or multiplied by equal keys
// (join), so most caps are reached without sending or building big tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shared_worker.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

inline constexpr char kTestWorker[] = WORKER_TEST_BIN;

class Caps : public SharedWorker<kTestWorker> {
 protected:
};

// A query result's own refusal: the cap holds the result and its lineage.
const std::string kResultAndLineage =
    "; a response may hold at most 58720256 bytes of result and lineage (the transport frame cap is 64 MB) -- "
    "reduce the result with select, aggregate, limit or top_k";

std::string S(int64_t v) { return std::to_string(v); }
std::string q(const std::string& body) { return R"J({"type":"query_execute",)J" + body + "}"; }
std::string err(const std::string& code, const std::string& m) {
  return "{\"error\":\"" + code + ": " + m + "\",\"error_code\":\"" + code + "\",\"error_message\":\"" + m + "\"}";
}
std::string op_error(const std::string& reply) {
  auto p = reply.find("\"error_message\":\"");
  if (p == std::string::npos) return reply.substr(0, 300);
  auto e = reply.find("\",\"op_index\"", p);
  return reply.substr(p + 17, e - p - 17);
}
std::string detail_of(const std::string& reply, int op_index) {
  auto p = reply.find("{\"index\":" + S(op_index) + ",");
  if (p == std::string::npos) return reply.substr(0, 300);
  p = reply.find("\"detail\":\"", p);
  if (p == std::string::npos) return "<no detail>";
  return reply.substr(p + 10, reply.find('"', p + 10) - p - 10);
}

// n copies of item, comma-separated, without brackets.
std::string repeat(const std::string& item, int64_t n) {
  std::string out;
  out.reserve(static_cast<std::size_t>(n) * (item.size() + 1));
  for (int64_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += item;
  }
  return out;
}
// "c0","c1",... as the body of a names array.
std::string names(int64_t n, const std::string& prefix = "c") {
  std::string out;
  for (int64_t i = 0; i < n; ++i) out += (i ? ",\"" : "\"") + prefix + S(i) + "\"";
  return out;
}
std::string table(const std::string& name, int64_t cols, const std::string& rows) {
  return R"J({"name":")J" + name + R"J(","columns":[)J" + names(cols) + R"J(],"rows":[)J" + rows + "]}";
}

TEST_F(Caps, BuildTableColumnsAndRowsPerFrame) {
  // A bare 0 is a row that is not an array: all its cells are null.
  const std::string million = repeat("0", 999999) + ",[7]";
  struct Case {
    std::string body, reply_head;
  } cases[] = {
      {R"J("columns":[)J" + names(512) + R"J(],"ops":[{"op":"select","columns":["c511"]}])J",
       R"J({"result":{"columns":["c511"],"rows":[]},"lineage":[{"index":0,"op":"select","shape":"0 rows x 1 cols"}],)J"},
      {R"J("columns":[)J" + names(513) + "]", err("invalid_arguments", "query_execute accepts at most 512 columns; got 513")},
      {R"J("columns":["c0"],"rows":[)J" + million + R"J(],"ops":[{"op":"limit","offset":999999}])J",
       R"J({"result":{"columns":["c0"],"rows":[[7.0]]},)J"},
      {R"J("columns":["c0"],"rows":[0,)J" + million + "]",
       err("invalid_arguments", "query_execute accepts at most 1000000 rows per frame")},
      {R"J("columns":["c0"],"tables":[)J" + table("t", 1, million) +
           R"J(],"ops":[{"op":"union","tables":["t"]},{"op":"limit","offset":999999}])J",
       R"J({"result":{"columns":["c0"],"rows":[[7.0]]},)J"},
      {R"J("columns":["c0"],"tables":[)J" + table("t", 1, "0," + million) + "]",
       err("invalid_arguments", "table 't': query_execute accepts at most 1000000 rows per frame")},
      {R"J("columns":["c0"],"tables":[)J" + table("t", 513, "") + "]",
       err("invalid_arguments", "table 't': query_execute accepts at most 512 columns; got 513")},
  };
  for (const Case& c : cases) {
    std::string reply = ask(q(c.body));
    EXPECT_EQ(reply.substr(0, c.reply_head.size()), c.reply_head) << c.body.substr(0, 120);
  }
  // A resident dataset's table is bounded by memory, not by a frame's rows.
  std::string opened = ask(R"J({"type":"dataset_open","name":"big","value":{"columns":["c0"],"rows":[0,)J" + million + "]}}");
  ASSERT_NE(opened.find("\"handle\":\"ds_"), std::string::npos) << opened.substr(0, 300);
  const std::size_t at = opened.find("ds_");
  const std::string handle = opened.substr(at, opened.find('"', at) - at);
  const std::string head = R"J({"result":{"columns":["c0"],"rows":[[7.0]]},)J";
  EXPECT_EQ(ask(q(R"J("dataset":"@)J" + handle + R"J(","columns":["c0"],"ops":[{"op":"limit","offset":1000000}])J"))
                .substr(0, head.size()),
            head);
  ask(R"J({"type":"dataset_close","handle":")J" + handle + "\"}");
}

TEST_F(Caps, NamedTablesCountAndCells) {
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += (i ? "," : "") + table("t" + S(i), 1, "[" + S(i) + "]");
  std::string reply = ask(q(R"J("columns":["c0"],"tables":[)J" + eight +
                            R"J(],"ops":[{"op":"union","tables":["t0","t1","t2","t3","t4","t5","t6","t7"]}])J"));
  EXPECT_EQ(detail_of(reply, 0), "8 rows after UNION ALL over 8 table(s) (0 running + 8 unioned)");
  // The count is refused before any declaration is read: the ninth has no name.
  EXPECT_EQ(ask(q(R"J("columns":["c0"],"tables":[)J" + eight + R"J(,{"rows":[]}])J")),
            err("invalid_arguments", "query_execute accepts at most 8 named tables; got 9"));

  // No count of cells bounds the named tables together, only the memory
  // bound: past 32,000,000 cells the second table is read and its infinite
  // cell is reported.
  const std::string wide = table("w", 32, repeat("[]", 999998) + ",[1e999]");
  for (int64_t small_rows : {32, 33, 5000})
    EXPECT_EQ(ask(q(R"J("columns":["c0"],"tables":[)J" + table("s", 1, repeat("[1]", small_rows)) + "," + wide + "]")),
              err("invalid_arguments",
                  "table 'w': row 999998, column 0 is '1e999', which is not a finite number: JSON numbers must be "
                  "finite (send null for a missing value, or a finite number)"))
        << small_rows;
}

TEST_F(Caps, TooManyOps) {
  EXPECT_NE(ask(q(R"J("columns":["a"],"rows":[[1]],"ops":[)J" + repeat(R"J({"op":"limit"})J", 64) + "]"))
                .find("\"ops\":64,\"rows\":1,"),
            std::string::npos);
  EXPECT_EQ(ask(q(R"J("columns":["a"],"rows":[[1]],"ops":[)J" + repeat(R"J({"op":"limit"})J", 65) + "]")),
            err("too_many_ops", "a plan may hold at most 64 ops; got 65"));
  // A request that is no JSON is refused before the count.
  const std::string with_nan =
      q(R"J("columns":["a"],"ops":[)J" + repeat(R"J({"op":"limit"})J", 65) + R"J(,{"op":"limit","count":NaN}])J");
  const std::string nan_refused = ask(with_nan);
  EXPECT_EQ(nan_refused.rfind(R"({"error":"invalid_arguments: the request is not JSON at offset )" +
                                  std::to_string(with_nan.find("NaN")) + " of its " + std::to_string(with_nan.size()) +
                                  " bytes: 'NaN' is not a JSON value",
                              0),
            0u)
      << nan_refused;
}

TEST_F(Caps, UnionRowsCellsAndBytes) {
  struct Case {
    int64_t cols, base_rows, repeats;
    std::string outcome;  // detail on success, else the op's message
    bool ok;
  } cases[] = {
      {1, 0, 1000, "1000000 rows after UNION ALL over 1000 table(s) (0 running + 1000000 unioned)", true},
      // No count of rows or cells bounds a union's result, nor the text it
      // would make (a later op may reduce it): the memory bound does.
      {1, 1, 1000, "1000001 rows after UNION ALL over 1000 table(s) (1 running + 1000000 unioned)", true},
      {33, 0, 1000, "1000000 rows after UNION ALL over 1000 table(s) (0 running + 1000000 unioned)", true},
      {32, 0, 1000, "1000000 rows after UNION ALL over 1000 table(s) (0 running + 1000000 unioned)", true},
      {14, 258, 995, "995258 rows after UNION ALL over 995 table(s) (258 running + 995000 unioned)", true},
      {14, 259, 995, "995259 rows after UNION ALL over 995 table(s) (259 running + 995000 unioned)", true},
  };
  for (const Case& c : cases) {
    std::string body = R"J("columns":[)J" + names(c.cols) + R"J(],"rows":[)J" + repeat("0", c.base_rows) +
                       R"J(],"tables":[)J" + table("u", c.cols, repeat("0", 1000)) +
                       R"J(],"ops":[{"op":"union","tables":[)J" + repeat("\"u\"", c.repeats) +
                       R"J(]},{"op":"limit","count":1}])J";
    std::string reply = ask(q(body));
    if (c.ok)
      EXPECT_EQ(detail_of(reply, 0), c.outcome) << c.cols << " " << c.base_rows;
    else
      EXPECT_EQ(op_error(reply), "op 0 (union): " + c.outcome) << c.cols << " " << c.base_rows;
  }
}

TEST_F(Caps, JoinColumnsRowsCellsAndBytes) {
  struct Case {
    std::string name;
    int64_t left_cols;
    std::string left_rows;
    int64_t right_cols;
    std::string right_rows, how, outcome;
    bool ok;
  } cases[] = {
      {"columns pass", 300, "[1]", 212, "[1]", "inner", "1 joined rows", true},
      {"columns", 300, "[1]", 213, "[1]", "inner",
       "join would produce 513 columns (300 left plus 213 right); at most 512 -- select fewer columns on either side "
       "first",
       false},
      // 1,000 x 1,000 equal keys: the bound itself is 1,000,000 and nothing is counted.
      {"rows pass", 1, repeat("[1]", 1000), 1, repeat("[1]", 1000), "inner", "1000000 joined rows", true},
      // No count of rows or cells bounds the result, nor its text: the memory bound does.
      {"rows", 1, repeat("[1]", 1001), 1, repeat("[1]", 1000), "inner", "1001000 joined rows", true},
      // The bound exceeds the caps, the exact count is small.
      {"counted", 1, [] {
         std::string r;
         for (int i = 0; i <= 1000; ++i) r += (i ? ",[" : "[") + S(i) + "]";
         return r;
       }(),
       1,
       [] {
         std::string r;
         for (int i = 0; i < 1000; ++i) r += (i ? ",[" : "[") + S(i) + "]";
         return r;
       }(),
       "left", "1001 joined rows, 1 left rows unmatched (kept with nulls)", true},
      {"left rows", 1, repeat("[1]", 1000) + ",[2]", 1, repeat("[1]", 1000), "left",
       "1000001 joined rows, 1 left rows unmatched (kept with nulls)", true},
      {"cells", 1, repeat("[1]", 1000), 32, repeat("[1]", 1000), "inner", "1000000 joined rows", true},
      {"cells pass, bytes", 1, repeat("[1]", 1000), 31, repeat("[1]", 1000), "inner", "1000000 joined rows", true},
      // 995,000 matches plus 258 kept rows: 995,258 x 59 = 58,720,222 bytes.
      {"bytes pass", 1, repeat("[1]", 995) + "," + repeat("[2]", 258), 13, repeat("[1]", 1000), "left",
       "995258 joined rows, 258 left rows unmatched (kept with nulls)", true},
      {"bytes", 1, repeat("[1]", 995) + "," + repeat("[2]", 259), 13, repeat("[1]", 1000), "left",
       "995259 joined rows, 259 left rows unmatched (kept with nulls)", true},
  };
  for (const Case& c : cases) {
    std::string body = R"J("columns":[)J" + names(c.left_cols) + R"J(],"rows":[)J" + c.left_rows + R"J(],"tables":[)J" +
                       table("t", c.right_cols, c.right_rows) +
                       R"J(],"ops":[{"op":"join","table":"t","on":"c0","how":")J" + c.how +
                       R"J("},{"op":"limit","count":1}])J";
    std::string reply = ask(q(body));
    if (c.ok)
      EXPECT_EQ(detail_of(reply, 0), c.outcome) << c.name;
    else
      EXPECT_EQ(op_error(reply), "op 0 (join): " + c.outcome) << c.name;
  }
}

TEST_F(Caps, WindowColumnsRowsAndKeys) {
  // 20,000 rows: a in 1,000 partitions of 20 rows; c and d distinct orders.
  std::string rows;
  for (int i = 0; i < 20000; ++i)
    rows += (i ? ",[" : "[") + S(i % 1000) + "," + S(i % 2) + "," + S(i) + "," + S(i * 7919 % 20000) + "," + S(i % 3) +
            "]";
  std::string opened =
      ask(R"J({"type":"dataset_open","name":"w","value":{"columns":["a","b","c","d","e"],"rows":[)J" + rows + "]}}");
  ASSERT_NE(opened.find("\"handle\":\"ds_"), std::string::npos) << opened;
  const std::size_t at = opened.find("ds_");
  const std::string handle = opened.substr(at, opened.find('"', at) - at);
  // No count of keys or rows bounds a window: the budget does.
  struct Case {
    std::string ops, outcome;
    bool ok;
  } cases[] = {
      {R"J({"op":"window","fn":"row_number","as":"w","partition_by":["a","b"],"order_by":["c","d"]})J",
       "1000 partitions, largest 20 rows", true},
      {R"J({"op":"window","fn":"row_number","as":"w","partition_by":["a","b"],"order_by":["c","d","e"]})J",
       "1000 partitions, largest 20 rows", true},
      {R"J({"op":"window","fn":"cumulative","agg":"sum","value":"e","as":"w","partition_by":["a","b"],"order_by":["c","d"]})J",
       "1000 partitions, largest 20 rows", true},
      {R"J({"op":"window","fn":"framed","agg":"avg","value":"e","preceding":10000,"as":"w","partition_by":["a"],"order_by":["c","d"]})J",
       "1000 partitions, largest 20 rows", true},
  };
  const std::string base = R"J("dataset":"@)J" + handle + R"J(","columns":["a","b","c","d","e"],)J";
  for (const Case& c : cases) {
    std::string reply = ask(q(base + R"J("ops":[)J" + c.ops + R"J(,{"op":"limit","count":1}])J"));
    if (c.ok)
      EXPECT_EQ(detail_of(reply, 0), c.outcome) << c.ops;
    else
      EXPECT_EQ(op_error(reply), "op 0 (window): " + c.outcome) << c.ops;
  }
  std::string over = ask(q(base + R"J("tables":[{"name":"one","columns":["a","b","c","d","e"],"rows":[[0,0,0,0,0]]}],)J" +
                           R"J("ops":[{"op":"union","tables":["one"]},{"op":"window","fn":"row_number","as":"w","order_by":["c"]}])J"));
  EXPECT_NE(over.find(R"J("detail":"1 partitions, largest 20001 rows")J"), std::string::npos) << over.substr(0, 300);
  ask(R"J({"type":"dataset_close","handle":")J" + handle + "\"}");

  const std::string win = R"J(],"rows":[[1]],"ops":[{"op":"window","fn":"row_number","as":"w","order_by":["c0"]}])J";
  EXPECT_NE(ask(q(R"J("columns":[)J" + names(511) + win)).find("\"shape\":\"1 rows x 512 cols"), std::string::npos);
  EXPECT_EQ(op_error(ask(q(R"J("columns":[)J" + names(512) + win))),
            "op 0 (window): window would append a 513th column; at most 512");
}

TEST_F(Caps, ResponseCapCountsTheResultAndTheLineage) {
  // R rows of one 24-character value, projected into C columns. The padded
  // name of column 0 tunes the size to the byte: the result object plus the
  // lineage may reach 58,720,256 bytes and no more.
  const std::string kept = ask(R"({"type":"dataset_open","name":"kept","value":[1,2,3]})");
  ASSERT_NE(kept.find("\"name\":\"kept\""), std::string::npos) << kept;
  const std::string value = "-1.2345678901234567e-100";
  const int64_t R = 23468, C = 100, cap = 58720256;
  ASSERT_GT(R * (25 * C + 3), cap);  // the estimate alone would refuse it
  const std::string lineage =
      R"J([{"index":0,"op":"project","shape":")J" + S(R) + " rows x " + S(C) + R"J( cols"}])J";
  auto result_size = [&](int64_t pad) {
    int64_t s = 24 + (pad + 2);
    for (int64_t c = 1; c < C; ++c) s += static_cast<int64_t>(("col_" + S(c)).size()) + 2 + 1;
    return s + R * 2 + (R - 1) + R * (C * static_cast<int64_t>(value.size()) + (C - 1));
  };
  const int64_t pad = cap - static_cast<int64_t>(lineage.size()) - result_size(0);
  ASSERT_GE(pad, 1);
  ASSERT_LT(pad, 10000);
  const std::string request_rows = repeat("[" + value + "]", R);
  auto request = [&](int64_t name_length) {
    return q(R"J("columns":["a"],"rows":[)J" + request_rows +
             R"J(],"ops":[{"op":"project","expressions":{"nodes":[{"op":130,"column":"a"}],"roots":[)J" + repeat("0", C) +
             R"J(]},"names":[")J" + std::string(static_cast<std::size_t>(name_length), 'n') + "\"]}]");
  };
  std::string fits = ask(request(pad));
  ASSERT_EQ(fits.substr(0, 10), "{\"result\":") << fits.substr(0, 300);
  const std::size_t lineage_at = fits.find(",\"lineage\":");
  EXPECT_EQ(static_cast<int64_t>(lineage_at) - 10, result_size(pad));
  EXPECT_EQ(fits.substr(lineage_at + 11, lineage.size()), lineage);
  EXPECT_EQ(fits.find("non_finite_cells"), std::string::npos);

  EXPECT_EQ(ask(request(pad + 1)),
            err("result_too_large", "the result is " + S(R) + " rows x " + S(C) + " columns, which serialises to " +
                                         S(result_size(pad + 1)) + " bytes, " + S(cap + 1) +
                                         " with its lineage" + kResultAndLineage +
                                         ". The plan itself was accepted and ran; only the response cannot be "
                                         "delivered"));
  // The worker goes on, with the dataset opened before intact.
  EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
  EXPECT_NE(ask(R"({"type":"dataset_list"})").find("\"name\":\"kept\""), std::string::npos);
}

TEST_F(Caps, ResponseCapCountsTheColumnNames) {
  // One row of one value under a long column name: the name alone carries
  // the result to the cap, one byte past it and well past the frame.
  auto request = [](int64_t name_length) {
    return q(R"J("columns":[")J" + std::string(static_cast<std::size_t>(name_length), 'n') +
             R"J("],"rows":[[1]],"ops":[])J");
  };
  const std::string small = ask(request(1));
  const std::string head = R"J({"result":{"columns":["n"],"rows":[[1.0]]},)J";
  ASSERT_EQ(small.substr(0, head.size()), head) << small;
  // The result object {"columns":["<name>"],"rows":[[1.0]]} is 31 bytes and
  // the name; with the lineage ([]) it may reach the cap.
  const std::string lineage_and_rest = small.substr(head.size());
  ASSERT_EQ(lineage_and_rest.substr(0, 13), R"("lineage":[],)") << small;
  const int64_t cap = 58720256, at_cap = cap - 31 - 2;
  const std::string fits = ask(request(at_cap));
  EXPECT_EQ(fits.size(), small.size() - 1 + static_cast<std::size_t>(at_cap));
  EXPECT_EQ(fits.substr(fits.size() - lineage_and_rest.size()), lineage_and_rest);
  for (int64_t length : {at_cap + 1, int64_t{60000000}, int64_t{64000000}, int64_t{67108800}})
    EXPECT_EQ(ask(request(length)),
              err("result_too_large", "the result is 1 rows x 1 columns, which serialises to " + S(length + 31) +
                                          " bytes, " + S(length + 33) + " with its lineage" + kResultAndLineage +
                                          ". The plan itself was accepted and ran; only the response cannot be "
                                          "delivered"))
        << length;
  EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
}

}  // namespace
}  // namespace vorn::testing
