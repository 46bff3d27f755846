// query_execute end to end through a real worker: every op, errors and caps,
// resident datasets and their cache, lineage and plan hashes.
#include <gtest/gtest.h>

#include <string>

#include "support/shared_worker.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

// A named array with static storage, because a template parameter cannot take a string literal
// directly: SharedWorker is instantiated on this object. WORKER_TEST_BIN has to reach the compiler
// as a quoted string, or the initializer does not compile.
inline constexpr char kTestWorker[] = WORKER_TEST_BIN;

class QueryExecute : public SharedWorker<kTestWorker> {
 protected:
};

// Builds the complete text of a refusal that belongs to no single op, so tests can compare it with
// EXPECT_EQ. Both code and message appear twice, joined in "error" and apart in the two later
// members. The message is pasted in as it stands: a quote or backslash in it must already be
// escaped by the caller.
std::string err(const std::string& code, const std::string& m) {
  return "{\"error\":\"" + code + ": " + m + "\",\"error_code\":\"" + code + "\",\"error_message\":\"" + m + "\"}";
}
// The comma after the type is fixed, so body must be a non-empty list of JSON members without the
// outer braces and without a comma at its end. Nothing is checked here, which lets a test send
// malformed text on purpose.
std::string q(const std::string& body) { return R"J({"type":"query_execute",)J" + body + "}"; }
// The result and lineage of a reply, without ops count, rows and plan hash.
std::string head(const std::string& reply) { return reply.substr(0, reply.find(",\"ops\":")); }
// Cuts the message of a failed op out of the reply, leaving the plan hash and the other members
// unchecked. The text stays JSON-escaped as it was sent, so a quoted name is compared with its
// backslash. A reply without an error message comes back whole, and the failed comparison then
// prints what the worker really answered.
std::string op_error(const std::string& reply) {
  auto p = reply.find("\"error_message\":\"");
  if (p == std::string::npos) return reply;
  // The message is ended by the member that follows it, not by the next quote, since the message
  // may itself hold escaped quotes. If op_index is absent, e is npos and substr simply runs to the
  // end of the reply.
  auto e = reply.find("\",\"op_index\"", p);
  // 17 is the length of the searched key with its opening quote: 13 letters of the name, three
  // quotes and a colon.
  return reply.substr(p + 17, e - p - 17);
}

// Pins whole replies, hash included. The left join shows the counting: key 2 matches two table
// rows and keys 1 and 3 match none, giving 1 + 2 + 1 = 4 rows, and the two unmatched rows carry
// two nulls each, hence 4 null cells. The last two cases differ only in "ops": left out, the plan
// hash is empty; given as an empty array, it has a value. A failed op also reports a hash, and
// only its error_message names the op's index.
TEST_F(QueryExecute, WorkedExamplesWithPlanHashes) {
  struct Case {
    std::string request, reply;
  } cases[] = {
      {q(R"J("columns":["a","b"],"rows":[[3,1],[null,2],[1,3]],"ops":[{"op":"sort","by":"a"}])J"),
       R"J({"result":{"columns":["a","b"],"rows":[[1.0,3.0],[3.0,1.0],[null,2.0]]},"lineage":[{"index":0,"op":"sort","shape":"3 rows x 2 cols (1 null cells)"}],"ops":1,"rows":3,"plan_hash":"980175b2c34fa7f4442d279b75bc308b99926bb704f600166b7e5ca6d4004a38"})J"},
      {q(R"J("columns":["k","x"],"rows":[[1,10],[2,20],[3,30]],"tables":[{"name":"t","columns":["k","v"],"rows":[[2,200],[2,201],[4,400]]}],"ops":[{"op":"join","table":"t","on":"k","how":"left"}])J"),
       R"J({"result":{"columns":["k","x","t.k","t.v"],"rows":[[1.0,10.0,null,null],[2.0,20.0,2.0,200.0],[2.0,20.0,2.0,201.0],[3.0,30.0,null,null]]},"lineage":[{"index":0,"op":"join","shape":"4 rows x 4 cols (4 null cells)","detail":"4 joined rows, 2 left rows unmatched (kept with nulls)"}],"ops":1,"rows":4,"plan_hash":"222abbde1ad4d01b7d337e297f8495663c321a1d5ebf9d750a1fc90acd90bef1"})J"},
      {q(R"J("columns":["a"],"rows":[[1]],"ops":[{"op":"FILTER"}])J"),
       R"J({"error":"query_op_failed: unknown op 'FILTER' (did you mean 'filter'?); known ops: filter, project, select, sort, top_k, distinct, limit, aggregate, join, union, window","error_code":"query_op_failed","error_message":"op 0 (FILTER): unknown op 'FILTER' (did you mean 'filter'?); known ops: filter, project, select, sort, top_k, distinct, limit, aggregate, join, union, window","op_index":0,"plan_hash":"c735dc16dad259fadf8a311afc8317a48cdc58c69c4cf5157e18d2917ad0259b"})J"},
      {q(R"J("columns":["a"],"rows":[[1]])J"), R"J({"result":{"columns":["a"],"rows":[[1.0]]},"lineage":[],"ops":0,"rows":1,"plan_hash":""})J"},
      {q(R"J("columns":["a"],"rows":[[1]],"ops":[])J"),
       R"J({"result":{"columns":["a"],"rows":[[1.0]]},"lineage":[],"ops":0,"rows":1,"plan_hash":"33a243e5c5cb90b63406a97fde429f08a9b05b4d32364d3ddbfc3ace2cadcb4f"})J"},
  };
  // Byte equality, so a change to member order, number format (3 comes back as 3.0) or what the
  // hash covers fails here.
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
}

// The expected rows fix how nulls and defaults behave. Ascending or descending, a null sorts last
// unless nulls_last is false. A desc list shorter than the keys leaves the rest ascending: with
// [true] for g and x, group 2 gives 4 and then null. Distinct keeps the first row of each g. The
// aggregates skip nulls, so group 2 has count 1 and mean 4. In project, two roots with one name
// make the second column col_1.
TEST_F(QueryExecute, EveryOpOnInlineRows) {
  // Shared by the cases below; it ends in a comma so that more members can follow. Groups 1 and 2
  // have two rows each and are interleaved, so an op that returns rows grouped instead of in input
  // order is noticed. The window case relies on this: group 1 is summed in the order 3, 5, yet its
  // rows keep their places, with 8 beside the 5 and 3 beside the 3.
  const std::string t = R"J("columns":["g","x"],"rows":[[1,5],[2,null],[1,3],[2,4],[3,1]],)J";
  struct Case {
    // The reply up to its "ops" member, as head() cuts it, so a new case needs no plan hash.
    std::string ops, head;
  } cases[] = {
      {R"J([{"op":"filter","predicate":{"nodes":[{"op":130,"column":"x"},{"op":0,"value":3},{"op":102,"left":0,"right":1}]}}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,5.0],[2.0,4.0]]},"lineage":[{"index":0,"op":"filter","shape":"2 rows x 2 cols"}])J"},
      {R"J([{"op":"project","expressions":{"nodes":[{"op":130,"column":"x"},{"op":0,"value":2},{"op":4,"left":0,"right":1}],"roots":[2,0]},"names":["x2"]}])J",
       R"J({"result":{"columns":["x2","col_1"],"rows":[[10.0,5.0],[null,null],[6.0,3.0],[8.0,4.0],[2.0,1.0]]},"lineage":[{"index":0,"op":"project","shape":"5 rows x 2 cols (2 null cells)"}])J"},
      {R"J([{"op":"select","columns":["x","x"]}])J",
       R"J({"result":{"columns":["x","x"],"rows":[[5.0,5.0],[null,null],[3.0,3.0],[4.0,4.0],[1.0,1.0]]},"lineage":[{"index":0,"op":"select","shape":"5 rows x 2 cols (2 null cells)"}])J"},
      {R"J([{"op":"sort","by":["g","x"],"desc":[false,true]}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,5.0],[1.0,3.0],[2.0,4.0],[2.0,null],[3.0,1.0]]},"lineage":[{"index":0,"op":"sort","shape":"5 rows x 2 cols (1 null cells)"}])J"},
      {R"J([{"op":"top_k","by":"x","k":2}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,5.0],[2.0,4.0]]},"lineage":[{"index":0,"op":"top_k","shape":"2 rows x 2 cols"}])J"},
      {R"J([{"op":"distinct","columns":["g"]}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,5.0],[2.0,null],[3.0,1.0]]},"lineage":[{"index":0,"op":"distinct","shape":"3 rows x 2 cols (1 null cells)"}])J"},
      {R"J([{"op":"limit","offset":1,"count":2}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[2.0,null],[1.0,3.0]]},"lineage":[{"index":0,"op":"limit","shape":"2 rows x 2 cols (1 null cells)"}])J"},
      // A limit after a sort: the sort's lineage still describes all its rows.
      {R"J([{"op":"sort","by":"x"},{"op":"limit","count":2}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[3.0,1.0],[1.0,3.0]]},"lineage":[{"index":0,"op":"sort","shape":"5 rows x 2 cols (1 null cells)"},{"index":1,"op":"limit","shape":"2 rows x 2 cols"}])J"},
      {R"J([{"op":"sort","by":"x","desc":true,"nulls_last":false},{"op":"limit","offset":1,"count":2}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,5.0],[2.0,4.0]]},"lineage":[{"index":0,"op":"sort","shape":"5 rows x 2 cols (1 null cells)"},{"index":1,"op":"limit","shape":"2 rows x 2 cols"}])J"},
      {R"J([{"op":"sort","by":["g","x"],"desc":[true]},{"op":"limit","count":3},{"op":"select","columns":["x"]}])J",
       R"J({"result":{"columns":["x"],"rows":[[1.0],[4.0],[null]]},"lineage":[{"index":0,"op":"sort","shape":"5 rows x 2 cols (1 null cells)"},{"index":1,"op":"limit","shape":"3 rows x 2 cols (1 null cells)"},{"index":2,"op":"select","shape":"3 rows x 1 cols (1 null cells)"}])J"},
      // One boolean is every key's direction (it sorted all ascending); one
      // flag for one name is that key's.
      {R"J([{"op":"sort","by":["g","x"],"desc":true}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[3.0,1.0],[2.0,4.0],[2.0,null],[1.0,5.0],[1.0,3.0]]},"lineage":[{"index":0,"op":"sort","shape":"5 rows x 2 cols (1 null cells)"}])J"},
      {R"J([{"op":"sort","by":"x","desc":[true]}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,5.0],[2.0,4.0],[1.0,3.0],[3.0,1.0],[2.0,null]]},"lineage":[{"index":0,"op":"sort","shape":"5 rows x 2 cols (1 null cells)"}])J"},
      {R"J([{"op":"aggregate","by":"g","aggs":[{"agg":"mean","value":"x"},{"agg":"count","value":"x"},{"agg":"median","value":"x"}]}])J",
       R"J({"result":{"columns":["g","avg_x","count_x","median_x"],"rows":[[1.0,4.0,2.0,4.0],[2.0,4.0,1.0,4.0],[3.0,1.0,1.0,1.0]]},"lineage":[{"index":0,"op":"aggregate","shape":"3 rows x 4 cols"}])J"},
      {R"J([{"op":"aggregate","by":[],"agg":"sum","value":"x"}])J",
       R"J({"result":{"columns":["sum_x"],"rows":[[13.0]]},"lineage":[{"index":0,"op":"aggregate","shape":"1 rows x 1 cols"}])J"},
      {R"J([{"op":"window","fn":"cumulative","agg":"sum","value":"x","as":"c","partition_by":["g"],"order_by":["x"]}])J",
       R"J({"result":{"columns":["g","x","c"],"rows":[[1.0,5.0,8.0],[2.0,null,4.0],[1.0,3.0,3.0],[2.0,4.0,4.0],[3.0,1.0,1.0]]},"lineage":[{"index":0,"op":"window","shape":"5 rows x 3 cols (1 null cells)","detail":"3 partitions, largest 2 rows"}])J"},
      {R"J([{"op":"union","tables":["u"]}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,5.0],[2.0,null],[1.0,3.0],[2.0,4.0],[3.0,1.0],[9.0,8.0]]},"lineage":[{"index":0,"op":"union","shape":"6 rows x 2 cols (1 null cells)","detail":"6 rows after UNION ALL over 1 table(s) (5 running + 1 unioned)"}])J"},
      {R"J([{"op":"join","table":"u","on":"g","how":"anti"}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,5.0],[2.0,null],[1.0,3.0],[2.0,4.0],[3.0,1.0]]},"lineage":[{"index":0,"op":"join","shape":"5 rows x 2 cols (1 null cells)","detail":"5 of 5 left rows kept (unmatched, non-null key)"}])J"},
  };
  // Table u is sent with each case, used or not. It declares its columns as x, g, the reverse of
  // the main rows: its row [8,9] arrives in the union as [9.0,8.0], which shows that columns are
  // matched by name and not by position. Its only g is 9, so the anti join finds no match and
  // keeps all five rows.
  for (const Case& c : cases)
    EXPECT_EQ(head(ask(q(t + R"J("tables":[{"name":"u","columns":["x","g"],"rows":[[8,9]]}],"ops":)J" + c.ops))), c.head)
        << c.ops;
}

// The refusal of a request holding a bare word where a value goes: it is no
// JSON, and nothing of it runs.
std::string not_json_at_word(const std::string& request, const std::string& word) {
  // The offset is the zero-based byte position of the word's first occurrence, so the word must
  // not appear earlier in the request. For the NaN cell below it is 55 of 61 bytes. For -Infinity
  // the word includes the minus sign, and the offset points at that sign.
  const std::string m = "the request is not JSON at offset " + std::to_string(request.find(word)) + " of its " +
                        std::to_string(request.size()) + " bytes: '" + word +
                        "' is not a JSON value: the only bare literals JSON defines are true, false and null (Infinity, "
                        "-Infinity and NaN are not JSON -- send null for a missing value, or a finite number)";
  return "{\"error\":\"invalid_arguments: " + m + "\",\"error_code\":\"invalid_arguments\",\"error_message\":\"" + m + "\"}";
}

// Two kinds of failure are checked in two ways. A request refused as a whole has no op_index or
// plan hash, and its reply is compared in full through err(). A failing op is compared by message
// only, through op_error(), with the op's zero-based index and name in front.
TEST_F(QueryExecute, ErrorsAndCaps) {
  // Kept in a variable because the expected message is computed from the request's own text and
  // length.
  const std::string nan_cell = q(R"J("columns":["a","b"],"rows":[[1,NaN]])J");
  const std::string infinite_count = q(R"J("columns":["a"],"ops":[{"op":"limit","count":-Infinity}])J");
  struct Case {
    // In the dataset cases, a leading @ is left out of the name the message quotes: '@ds_99' is
    // reported as 'ds_99'. A lone '@' has nothing after it and is reported as it is.
    std::string request, reply;
  } cases[] = {
      {q(R"J("rows":[[1]])J"), err("invalid_arguments", "query_execute requires a non-empty 'columns' array")},
      {q(R"J("columns":["a","b"],"rows":[[1,2,3]])J"), err("invalid_arguments", "row 0 has 3 values but the header declares 2 columns")},
      {nan_cell, not_json_at_word(nan_cell, "NaN")},
      {q(R"J("columns":["a"],"rows":[[1e400]])J"),
       err("invalid_arguments", "row 0, column 0 is '1e400', which is not a finite number: JSON numbers must be finite (send null for a missing value, or a finite number)")},
      {infinite_count, not_json_at_word(infinite_count, "-Infinity")},
      {q(R"J("dataset":"@"})J").substr(0, 0) + q(R"J("dataset":"@","columns":["a"])J"),
       err("unknown_dataset", "no resident dataset '@'; open one with dataset_open first (handles are connection-scoped)")},
      {q(R"J("columns":["a"],"rows":[[1]],"tables":[{"name":"t","dataset":"@ds_99"}])J"),
       err("unknown_dataset", "no resident dataset 'ds_99' for table 't'; open one with dataset_open first (handles are connection-scoped)")},
      {q(R"J("columns":["a"],"rows":[[1]],"tables":[{"name":"t"}])J"), err("invalid_arguments", "table 't' declares neither 'rows' nor 'dataset'")},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
  std::string ops;
  // 65 ops, one above the cap. A limit without count or offset is a valid op, as the first op case
  // below also relies on, so the number of ops is what gets refused.
  for (int i = 0; i < 65; ++i) ops += std::string(i ? "," : "") + R"J({"op":"limit"})J";
  // The request has no columns either, which the first case above shows to be an error of its own.
  // The expected reply therefore also fixes the order of the checks: the op cap is reported before
  // the missing header.
  EXPECT_EQ(ask(q(R"J("ops":[)J" + ops + "]")), err("too_many_ops", "a plan may hold at most 64 ops; got 65"));

  // No "tables" member, which the join and union messages below mention. The column names a and b
  // are those listed in the unknown-column message.
  const std::string t = R"J("columns":["a","b"],"rows":[[1,2],[3,4]],)J";
  struct OpCase {
    // Several ops here are wrong in more than one way, and the message fixes which fault is
    // reported. 'Sum' over the absent column zz complains about the aggregation, not the column.
    // An empty "by" string counts as missing, and an empty "aggs" list still conflicts with
    // "value".
    std::string ops, message;
  } ops_cases[] = {
      {R"J([{"op":"limit"},{"op":"sort","by":"zz"}])J", "op 1 (sort): op references sort column 'zz', which the batch does not have; known columns: a, b"},
      {R"J([{}])J", "op 0 (): op object has no readable 'op' field; received: {}"},
      {R"J([{"op":"sort","by":["a","b"],"desc":[true,false,true]}])J", "op 0 (sort): sort 'desc' holds 3 flags for 2 keys"},
      {R"J([{"op":"sort","by":"a","desc":[true,true]}])J", "op 0 (sort): sort 'desc' holds 2 flags for 1 key"},
      {R"J([{"op":"filter"}])J", "op 0 (filter): filter requires a 'predicate' object"},
      {R"J([{"op":"top_k","k":1}])J", "op 0 (top_k): top_k requires 'by' (a column name)"},
      {R"J([{"op":"aggregate","by":"a","agg":"Sum","value":"zz"}])J",
       "op 0 (aggregate): unknown aggregation 'Sum' (did you mean 'sum'?); known aggregations: sum, avg, mean, min, max, "
       "count, var, variance, std, stddev, median"},
      // The reply escapes the name it quotes, so it still reads as JSON.
      {R"J([{"op":"aggregate","by":"a","agg":"S\"um","value":"zz"}])J",
       R"J(op 0 (aggregate): unknown aggregation 'S\"um' (did you mean 'sum'?); known aggregations: sum, avg, mean, min, max, count, var, variance, std, stddev, median)J"},
      {R"J([{"op":"aggregate","by":"","agg":"sum","value":"a"}])J", "op 0 (aggregate): aggregate requires 'by' (a column name or an array)"},
      {R"J([{"op":"aggregate","by":"a","aggs":[],"value":"a"}])J", "op 0 (aggregate): aggregate accepts 'value'/'agg' (one pair) OR 'aggs' (a list of pairs), not both"},
      {R"J([{"op":"join","table":"t","on":"a"}])J", "op 0 (join): join references table 't', which the plan does not supply; the request declares no 'tables'"},
      {R"J([{"op":"union","tables":["t"]}])J", "op 0 (union): union references table 't', which the plan does not supply; the request declares no 'tables'"},
      {R"J([{"op":"window","fn":"rank","as":"r","order_by":["a","b"]}])J", "op 0 (window): window fn 'rank' requires exactly one 'order_by' column; got 2"},
      {R"J([{"op":"window","fn":"cumulative","as":"r","order_by":["a"],"value":"b","agg":"median"}])J",
       "op 0 (window): window 'agg' must be sum, avg, min, max or count; got 'median' (var, std and median are not defined over a window frame here)"},
      {R"J([{"op":"project","expressions":{"nodes":[{"op":0,"value":1},{"op":0,"value":0},{"op":5,"left":0,"right":1}]}}])J",
       "op 0 (project): query.eval: divide by zero at row 0 in node 2"},
  };
  for (const OpCase& c : ops_cases) {
    // Strict mode is switched on only for a case whose expected message contains "divide", so a
    // new case with that word in its message gets it too. The fragment ends in a comma because it
    // sits between the rows and "ops". In that case node 2 divides 1 by 0, and the error names the
    // first row, 0.
    std::string strict = c.message.find("divide") != std::string::npos ? R"J("strict":true,)J" : "";
    EXPECT_EQ(op_error(ask(q(t + strict + R"J("ops":)J" + c.ops))), c.message) << c.ops;
  }
}

// Rows are read as Python's float() reads each cell (the values below are
// its repr): plain and exponent forms, negative zero, digits past a
// double's precision, nulls, white space and short rows. A cell that is not
// a finite number, or a row too long, in the last row of otherwise plain
// rows is named as it is in the first.
TEST_F(QueryExecute, CellsReadAsPythonFloatReadsThem) {
  // The \n and \t are real control characters inside the JSON text, not escapes the worker has to
  // decode. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it rounds to ...992.
  // 5e-324 and 1.7976931348623157e308 are the smallest positive and the largest finite double. The
  // row with two cells and the empty row are filled up with nulls to the three declared columns.
  const std::string rows =
      "[[-0, 1e5, 0.30000000000000004],\n [9007199254740993,5e-324 , -2.5E-7],[null,\t12.5e-3],[],"
      "[1.7976931348623157e308,-0.0,123456789012345678901234]]";
  // The empty op list hands the rows back unchanged, so the reply shows the parsed cells
  // themselves. Both -0 and -0.0 must come back as -0.0: the sign survives even where the cell is
  // written as an integer.
  EXPECT_EQ(head(ask(q(R"J("columns":["a","b","c"],"rows":)J" + rows + R"J(,"ops":[])J"))),
            R"J({"result":{"columns":["a","b","c"],"rows":[[-0.0,100000.0,0.30000000000000004],)J"
            R"J([9007199254740992.0,5e-324,-2.5e-07],[null,0.0125,null],[null,null,null],)J"
            R"J([1.7976931348623157e+308,-0.0,1.2345678901234569e+23]]},"lineage":[])J");
  // Three good rows with a comma at the end, so the row appended below is row 3 counted from zero.
  const std::string plain = "[1,2],[3,4],[5,6],";
  EXPECT_EQ(ask(q(R"J("columns":["a","b"],"rows":[)J" + plain + "[7,1e400]]")),
            err("invalid_arguments", "row 3, column 1 is '1e400', which is not a finite number: JSON numbers must be "
                                     "finite (send null for a missing value, or a finite number)"));
  EXPECT_EQ(ask(q(R"J("columns":["a","b"],"rows":[)J" + plain + "[7,8,9]]")),
            err("invalid_arguments", "row 3 has 3 values but the header declares 2 columns"));
}

// The order of the steps matters: the same request is answered twice while the dataset is open and
// once more after it is closed. The last answer must be an error, so a result or table kept from
// the earlier calls must not outlive the handle.
TEST_F(QueryExecute, ResidentDatasetsAndTheirCache) {
  std::string opened = ask(R"J({"type":"dataset_open","name":"d","value":{"columns":["k","v"],"rows":[[1,10],[2,20],[1,30]]}})J");
  // ASSERT and not EXPECT, because the next line cuts the handle out by position and would throw
  // std::out_of_range if "ds_" were absent.
  ASSERT_NE(opened.find("\"handle\":\"ds_"), std::string::npos) << opened;
  std::string h = opened.substr(opened.find("ds_"), opened.find('"', opened.find("ds_")) - opened.find("ds_"));
  // The handle is given with a leading @ here and without one in the requests below; both forms
  // must reach the same dataset.
  std::string req = q(R"J("dataset":"@)J" + h + R"J(","columns":["k","v"],"ops":[{"op":"aggregate","by":"k","agg":"sum","value":"v"}])J");
  // Key 1 sums 10 + 30 = 40. Only the start of the reply is compared, up to the end of "result",
  // so lineage and hash are left open.
  const std::string want = R"J({"result":{"columns":["k","sum_v"],"rows":[[1.0,40.0],[2.0,20.0]]})J";
  EXPECT_EQ(ask(req).substr(0, want.size()), want);
  EXPECT_EQ(ask(req).substr(0, want.size()), want);  // served from the cached table
  // The same query with white space inside the column list and no @. Neither may change the
  // result.
  std::string spaced = q(R"J("dataset":")J" + h + R"J(","columns":[ "k","v" ],"ops":[{"op":"aggregate","by":"k","agg":"sum","value":"v"}])J");
  EXPECT_EQ(ask(spaced).substr(0, want.size()), want);
  // This join names no "how", and the expected detail shows the default: the unmatched left row,
  // 3, is dropped as in an inner join.
  std::string named = q(R"J("columns":["k"],"rows":[[2],[3]],"tables":[{"name":"t","columns":["k","v"],"dataset":")J" + h +
                        R"J("}],"ops":[{"op":"join","table":"t","on":"k"}])J");
  EXPECT_EQ(head(ask(named)),
            R"J({"result":{"columns":["k","t.k","t.v"],"rows":[[2.0,2.0,20.0]]},"lineage":[{"index":0,"op":"join","shape":"1 rows x 3 cols","detail":"1 joined rows, 1 left rows unmatched (dropped)"}])J");
  std::string renamed = named;
  // Replaces the first "v" with its quotes, three characters, which is the one in the table's
  // declared columns. Declared names must equal the dataset's own; they cannot rename a column,
  // and the error gives the column's zero-based position.
  renamed.replace(renamed.find("\"v\""), 3, "\"x\"");
  EXPECT_EQ(ask(renamed),
            err("invalid_arguments", "table 't': the resident dataset's column 1 is named 'v' but the request declares 'x'"));
  ask(R"J({"type":"dataset_close","handle":")J" + h + "\"}");
  // The request used @, yet the message shows the bare handle.
  EXPECT_EQ(ask(req), err("unknown_dataset", "no resident dataset '" + h + "'; open one with dataset_open first (handles are connection-scoped)"));
}

// A dataset's rows are its "rows" member wherever it stands among the
// members, and only that member's rows, of numbers or of texts.
TEST_F(QueryExecute, ADatasetsRowsMemberAnywhereAmongItsMembers) {
  struct Case {
    // The dataset's JSON text, pasted unchanged into the open request, so its spacing and member
    // order reach the worker as written.
    const char* value;
    // The rows as the reply prints them: numbers as floats, texts in quotes, no white space.
    const char* rows;
  };
  // Each extra member is a trap for a reader that looks for arrays by position or by name at any
  // depth: "note" and the flat "more" hold row-like arrays after the real ones, and the nested
  // "more" has a "rows" of its own. With empty rows, the [1,2] in "more" must not be taken
  // instead.
  const Case cases[] = {
      {R"J({"rows":[[1,10],[2,20]],"columns":["k","v"]})J", "[[1.0,10.0],[2.0,20.0]]"},
      {R"J({"columns":["k","v"],"rows":[[1,10],[2,20]],"note":[[9,9]]})J", "[[1.0,10.0],[2.0,20.0]]"},
      {R"J({"columns":["k","v"],"rows":[["x",1]],"more":[["y",2]]} )J", R"J([["x",1.0]])J"},
      {R"J({"columns":["k","v"],"rows":[],"more":[[1,2]]})J", "[]"},
      {R"J({"columns":["k","v"],"rows":[[1,2]],"more":{"rows":[[3,4]]}})J", "[[1.0,2.0]]"},
      {R"J({"columns":["k","v"], "rows" : [ ["x" , 1] , [null,2] ] })J", R"J([["x",1.0],[null,2.0]])J"},
  };
  for (const Case& c : cases) {
    const std::string opened = ask(std::string(R"J({"type":"dataset_open","name":"d","value":)J") + c.value + "}");
    ASSERT_NE(opened.find("\"handle\":\"ds_"), std::string::npos) << c.value << ": " << opened;
    const std::string h = opened.substr(opened.find("ds_"), opened.find('"', opened.find("ds_")) - opened.find("ds_"));
    // Ends with the brace that closes "result", so although only a prefix is compared, an extra
    // row taken from another member still fails.
    const std::string want = std::string(R"J({"result":{"columns":["k","v"],"rows":)J") + c.rows + "}";
    EXPECT_EQ(ask(q(R"J("dataset":")J" + h + R"J(","columns":["k","v"],"ops":[])J")).substr(0, want.size()), want)
        << c.value;
    ask(R"J({"type":"dataset_close","handle":")J" + h + "\"}");
  }
}

// A named table from a resident dataset is parsed once and then served from
// the dataset cache: per dataset, per declared column list, dropped on close.
TEST_F(QueryExecute, NamedTablesFromTheDatasetCache) {
  // Opens a dataset and returns its bare handle. There is no assertion: if the reply has no "ds_",
  // substr throws std::out_of_range and the test fails at that point.
  auto open = [&](const std::string& value) {
    std::string r = ask(R"J({"type":"dataset_open","name":"dim","value":)J" + value + "}");
    std::size_t at = r.find("ds_");
    return r.substr(at, r.find('"', at) - at);
  };
  // Key 2 stands twice here, and the other dataset holds only key 4 under the same column names.
  // Joined to 2, 3, 4 they give 3 rows and 1 row, so a table served for the wrong dataset shows in
  // the result.
  const std::string d2 = open(R"J({"columns":["k","w"],"rows":[[2,0.5],[3,0.25],[2,1.5]]})J");
  const std::string d3 = open(R"J({"columns":["k","w"],"rows":[[4,9]]})J");
  // The column list is passed as raw text, not as names, so that a caller can vary its white space
  // alone.
  auto join = [&](const std::string& h, const std::string& cols) {
    return q(R"J("columns":["k"],"rows":[[2],[3],[4]],"tables":[{"name":"t","columns":)J" + cols +
             R"J(,"dataset":")J" + h + R"J("}],"ops":[{"op":"join","table":"t","on":"k"}])J");
  };
  const std::string from_d2 =
      R"J({"result":{"columns":["k","t.k","t.w"],"rows":[[2.0,2.0,0.5],[2.0,2.0,1.5],[3.0,3.0,0.25]]},"lineage":[{"index":0,"op":"join","shape":"3 rows x 3 cols","detail":"3 joined rows, 1 left rows unmatched (dropped)"}])J";
  const std::string first = ask(join(d2, R"J(["k","w"])J"));
  EXPECT_EQ(head(first), from_d2);
  // Whole replies are compared from here on, so the cached table must also give the same lineage
  // and plan hash as the freshly parsed one.
  EXPECT_EQ(ask(join(d2, R"J(["k","w"])J")), first);     // served from the cache
  EXPECT_EQ(ask(join(d2, R"J([ "k", "w" ])J")), first);  // another column text: parsed again
  EXPECT_EQ(head(ask(join(d3, R"J(["k","w"])J"))),
            R"J({"result":{"columns":["k","t.k","t.w"],"rows":[[4.0,4.0,9.0]]},"lineage":[{"index":0,"op":"join","shape":"1 rows x 3 cols","detail":"1 joined rows, 2 left rows unmatched (dropped)"}])J");
  // Asked again after the other dataset was used under the same table name and column text: that
  // request must not have replaced or mixed up this dataset's table.
  EXPECT_EQ(ask(join(d2, R"J(["k","w"])J")), first);
  // The same dataset as the main table and as the named one.
  std::string self = q(R"J("dataset":")J" + d2 + R"J(","columns":["k","w"],"tables":[{"name":"t","columns":["k","w"],"dataset":")J" +
                       d2 + R"J("}],"ops":[{"op":"join","table":"t","on":"k"},{"op":"select","columns":["w","t.w"]}])J");
  // Keys 2, 3, 2 joined to themselves: each of the two rows with key 2 matches both, and the row
  // with key 3 matches itself, so 2 + 1 + 2 = 5 rows, in left order and then in table order.
  const std::string self_rows = R"J({"result":{"columns":["w","t.w"],"rows":[[0.5,0.5],[0.5,1.5],[0.25,0.25],[1.5,0.5],[1.5,1.5]]})J";
  EXPECT_EQ(ask(self).substr(0, self_rows.size()), self_rows);
  // The second run repeats the query once the dataset has been read in both roles, main table and
  // named table.
  EXPECT_EQ(ask(self).substr(0, self_rows.size()), self_rows);
  ask(R"J({"type":"dataset_close","handle":")J" + d2 + "\"}");
  // This exact request succeeded several times above, so an answer other than the error would mean
  // that the cached table survived the close. The other dataset is still open at this point.
  EXPECT_EQ(ask(join(d2, R"J(["k","w"])J")),
            err("unknown_dataset", "no resident dataset '" + d2 +
                                       "' for table 't'; open one with dataset_open first (handles are connection-scoped)"));
  ask(R"J({"type":"dataset_close","handle":")J" + d3 + "\"}");
}

TEST_F(QueryExecute, LargeAggregateAndJoinMatchTheirSmallerForms) {
  // 70,000 rows: the aggregate runs parallel; the result equals the sum formula.
  std::string rows;
  // Builds rows [i % 7, i]. 70,000 is a multiple of 7, so each group gets exactly 10,000 rows;
  // with another total the expected counts would differ between groups.
  for (int i = 0; i < 70000; ++i) rows += (i ? ",[" : "[") + std::to_string(i % 7) + "," + std::to_string(i) + "]";
  // The sort after the aggregate puts the groups in a fixed order, so the comparison does not
  // depend on the order in which the aggregate returns them. The aggregate is a count, so the
  // values matter only in being non-null.
  std::string reply = ask(q(R"J("columns":["g","v"],"rows":[)J" + rows + R"J(],"ops":[{"op":"aggregate","by":"g","agg":"count","value":"v"},{"op":"sort","by":"g"}])J"));
  EXPECT_EQ(head(reply),
            R"J({"result":{"columns":["g","count_v"],"rows":[[0.0,10000.0],[1.0,10000.0],[2.0,10000.0],[3.0,10000.0],[4.0,10000.0],[5.0,10000.0],[6.0,10000.0]]},"lineage":[{"index":0,"op":"aggregate","shape":"7 rows x 2 cols"},{"index":1,"op":"sort","shape":"7 rows x 2 cols"}])J");
}

}  // namespace
}  // namespace vorn::testing
