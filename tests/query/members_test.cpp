// query_execute through a real worker: a member that the request, a named
// table, an op or an object an op holds does not read is refused before
// anything runs, naming the member, where it is and the nearest known name;
// every op kind given all the members it reads still answers.
#include <gtest/gtest.h>

#include <string>

#include "support/shared_worker.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

inline constexpr char kTestWorker[] = WORKER_TEST_BIN;

class QueryMembers : public FreshWorker<kTestWorker> {};

std::string q(const std::string& body) { return R"J({"type":"query_execute",)J" + body + "}"; }
// The result and lineage of a reply, without ops count, rows and plan hash.
std::string head(const std::string& reply) { return reply.substr(0, reply.find(",\"ops\":")); }

// The refusal of `key` in `where`; `near` empty when no known name is
// within two edits.
std::string refused(const std::string& key, const std::string& where, const std::string& near,
                    const std::string& known) {
  const std::string m = "unknown member '" + key + "' in " + where +
                        (near.empty() ? "" : " (did you mean '" + near + "'?)") + "; known members: " + known;
  return R"J({"error":"invalid_arguments: )J" + m + R"J(","error_code":"invalid_arguments","error_message":")J" + m +
         "\"}";
}

const std::string kRequest = "type, columns, rows, dataset, tables, ops, strict";
const std::string kTable = "name, columns, rows, dataset";
const std::string kNode = "op, column, value, left, right, extra";
const std::string kWindow = "op, fn, as, partition_by, order_by, desc, nulls_last, value, agg, offset, preceding";

// g and x, x null in row 1; u and v for join and union.
const std::string kTable3 =
    R"J("columns":["g","x"],"rows":[[1,5],[2,null],[1,3]],"tables":[{"name":"u","columns":["g","y"],"rows":[[1,10],[3,30]]},{"name":"v","columns":["x","g"],"rows":[[7,2]]}],)J";

TEST_F(QueryMembers, AMisspeltMemberIsRefusedNamingItsPlaceAndTheNearestName) {
  const std::string pred = R"J({"nodes":[{"op":130,"column":"x"},{"op":0,"value":4},{"op":102,"left":0,"right":1}]})J";
  struct Case {
    std::string request, reply;
  } cases[] = {
      // The issue's three: each ran as if the member had been left out.
      {q(R"J("datset":"ds_1","ops":[{"op":"aggregate","by":[],"agg":"count","value":"x"}])J"),
       refused("datset", "the query_execute request", "dataset", kRequest)},
      {q(kTable3 + R"J("ops":[{"op":"window","fn":"row_number","order_by":["x"],"as":"n","partiton_by":["g"]}])J"),
       refused("partiton_by", "op 0 (window)", "partition_by", kWindow)},
      {q(kTable3 + R"J("ops":[{"op":"sort","by":"x","dsc":true}])J"),
       refused("dsc", "op 0 (sort)", "desc", "op, by, desc, nulls_last")},
      // A named table, by its name and, without one, by its position.
      {q(R"J("columns":["g"],"rows":[[1]],"tables":[{"name":"orders","colums":["g"],"rows":[[1]]}])J"),
       refused("colums", "table 'orders' of tables", "columns", kTable)},
      {q(R"J("columns":["g"],"rows":[[1]],"tables":[{"name":"a","rows":[]},{"columns":["g"],"row":[[1]]}])J"),
       refused("row", "table 1 of tables", "rows", kTable)},
      // Each op kind, at its place in the plan.
      {q(kTable3 + R"J("ops":[{"op":"limit"},{"op":"filter","predicat":)J" + pred + "}]"),
       refused("predicat", "op 1 (filter)", "predicate", "op, predicate")},
      {q(kTable3 + R"J("ops":[{"op":"project","expressions":)J" + pred + R"J(,"name":["p"]}])J"),
       refused("name", "op 0 (project)", "names", "op, expressions, names, columns")},
      {q(kTable3 + R"J("ops":[{"op":"select","column":["x"]}])J"),
       refused("column", "op 0 (select)", "columns", "op, columns")},
      {q(kTable3 + R"J("ops":[{"op":"top_k","by":"x","k":1,"nulls_lst":false}])J"),
       refused("nulls_lst", "op 0 (top_k)", "nulls_last", "op, by, k, desc, nulls_last")},
      {q(kTable3 + R"J("ops":[{"op":"distinct","colums":["g"]}])J"),
       refused("colums", "op 0 (distinct)", "columns", "op, columns")},
      {q(kTable3 + R"J("ops":[{"op":"limit","cout":1}])J"), refused("cout", "op 0 (limit)", "count", "op, offset, count")},
      {q(kTable3 + R"J("ops":[{"op":"aggregate","by":"g","agg":"sum","valu":"x"}])J"),
       refused("valu", "op 0 (aggregate)", "value", "op, by, agg, value, aggs")},
      {q(kTable3 + R"J("ops":[{"op":"join","table":"u","left_on":"g","righ_on":"g"}])J"),
       refused("righ_on", "op 0 (join)", "right_on", "op, table, on, left_on, right_on, how, method, prefix")},
      {q(kTable3 + R"J("ops":[{"op":"union","table":["v"]}])J"), refused("table", "op 0 (union)", "tables", "op, tables")},
      // The objects an op holds: an expression, its nodes, an aggregate's pairs.
      {q(kTable3 + R"J("ops":[{"op":"filter","predicate":{"nodes":[{"op":130,"column":"x"}],"rot":0}}])J"),
       refused("rot", "op 0 (filter)'s predicate", "root", "nodes, root")},
      {q(kTable3 + R"J("ops":[{"op":"filter","predicate":{"nodes":[{"op":130,"colum":"x"}]}}])J"),
       refused("colum", "op 0 (filter)'s predicate node 0", "column", kNode)},
      // A project reads `roots`, never `root`.
      {q(kTable3 + R"J("ops":[{"op":"project","expressions":{"nodes":[{"op":130,"column":"x"}],"root":0}}])J"),
       refused("root", "op 0 (project)'s expressions", "roots", "nodes, roots")},
      {q(kTable3 + R"J("ops":[{"op":"project","expressions":{"nodes":[{"op":130,"column":"x"},{"op":6,"lfet":0}]}}])J"),
       refused("lfet", "op 0 (project)'s expressions node 1", "left", kNode)},
      {q(kTable3 + R"J("ops":[{"op":"aggregate","by":"g","aggs":[{"agg":"sum","value":"x"},{"agg":"max","val":"x"}]}])J"),
       refused("val", "op 0 (aggregate)'s aggs[1]", "value", "agg, value")},
      // No known name within two edits: none suggested.
      {q(kTable3 + R"J("ops":[{"op":"limit","count":1,"comment":"first row"}])J"),
       refused("comment", "op 0 (limit)", "", "op, offset, count")},
      {q(R"J("columns":["g"],"rows":[[1]],"budget":{"deadline_ms":5})J"),
       refused("budget", "the query_execute request", "", kRequest)},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
}

// The members are read before any op runs and before a dataset is looked
// up: a later op's misspelling wins over an earlier op's failure, and over
// a dataset that is not open. An op of no known kind still fails as it runs.
TEST_F(QueryMembers, TheCheckComesBeforeAnythingRuns) {
  EXPECT_EQ(ask(q(kTable3 + R"J("ops":[{"op":"sort","by":"zz"},{"op":"limit","ofset":1}])J")),
            refused("ofset", "op 1 (limit)", "offset", "op, offset, count"));
  EXPECT_EQ(ask(q(R"J("dataset":"ds_9","columns":["g"],"ops":[{"op":"sort","by":"g","dsc":true}])J")),
            refused("dsc", "op 0 (sort)", "desc", "op, by, desc, nulls_last"));
  EXPECT_EQ(ask(q(R"J("columns":["g"],"rows":[[1]],"tables":[{"name":"t","dataset":"ds_9","colums":["g"]}])J")),
            refused("colums", "table 't' of tables", "columns", kTable));
  const std::string unknown_op = ask(q(kTable3 + R"J("ops":[{"op":"pivot","on":"g","wat":1}])J"));
  EXPECT_EQ(unknown_op.substr(0, unknown_op.find(",\"op_index\"")),
            R"J({"error":"query_op_failed: unknown op 'pivot'; accepted: filter, project, select, sort, top_k, distinct, limit, aggregate, join, union, window","error_code":"query_op_failed","error_message":"op 0 (pivot): unknown op 'pivot'; accepted: filter, project, select, sort, top_k, distinct, limit, aggregate, join, union, window")J");
}

// Each op kind given every member it reads, those of its other branches too
// (read there, not here). The expected rows are worked by hand from the
// table g,x = (1,5), (2,null), (1,3).
TEST_F(QueryMembers, EveryOpKindWithAllItsMembersStillAnswers) {
  struct Case {
    std::string ops, head;
  } cases[] = {
      // x > 4 keeps row 0; node 0 is a column reference whatever else it holds.
      {R"J([{"op":"filter","predicate":{"nodes":[{"op":130,"column":"x","value":9,"left":-1,"right":-1,"extra":-1},{"op":0,"value":4},{"op":102,"left":0,"right":1}],"root":2}}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,5.0]]},"lineage":[{"index":0,"op":"filter","shape":"1 rows x 2 cols"}])J"},
      // 2x; `columns` is read only without `expressions`.
      {R"J([{"op":"project","expressions":{"nodes":[{"op":130,"column":"x"},{"op":0,"value":2},{"op":4,"left":0,"right":1}],"roots":[2]},"names":["x2"],"columns":["g"]}])J",
       R"J({"result":{"columns":["x2"],"rows":[[10.0],[null],[6.0]]},"lineage":[{"index":0,"op":"project","shape":"3 rows x 1 cols (1 null cells)"}])J"},
      {R"J([{"op":"select","columns":["x"]}])J",
       R"J({"result":{"columns":["x"],"rows":[[5.0],[null],[3.0]]},"lineage":[{"index":0,"op":"select","shape":"3 rows x 1 cols (1 null cells)"}])J"},
      // Descending, the null first.
      {R"J([{"op":"sort","by":"x","desc":true,"nulls_last":false}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[2.0,null],[1.0,5.0],[1.0,3.0]]},"lineage":[{"index":0,"op":"sort","shape":"3 rows x 2 cols (1 null cells)"}])J"},
      // The two smallest x.
      {R"J([{"op":"top_k","by":"x","k":2,"desc":false,"nulls_last":true}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,3.0],[1.0,5.0]]},"lineage":[{"index":0,"op":"top_k","shape":"2 rows x 2 cols"}])J"},
      {R"J([{"op":"distinct","columns":["g"]}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,5.0],[2.0,null]]},"lineage":[{"index":0,"op":"distinct","shape":"2 rows x 2 cols (1 null cells)"}])J"},
      {R"J([{"op":"limit","offset":1,"count":1}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[2.0,null]]},"lineage":[{"index":0,"op":"limit","shape":"1 rows x 2 cols (1 null cells)"}])J"},
      // One pair, then a list of pairs: g 1 sums 5 + 3 and counts 2; g 2 has no valid x.
      {R"J([{"op":"aggregate","by":"g","agg":"sum","value":"x"}])J",
       R"J({"result":{"columns":["g","sum_x"],"rows":[[1.0,8.0],[2.0,0.0]]},"lineage":[{"index":0,"op":"aggregate","shape":"2 rows x 2 cols"}])J"},
      {R"J([{"op":"aggregate","by":["g"],"aggs":[{"agg":"count","value":"x"}]}])J",
       R"J({"result":{"columns":["g","count_x"],"rows":[[1.0,2.0],[2.0,0.0]]},"lineage":[{"index":0,"op":"aggregate","shape":"2 rows x 2 cols"}])J"},
      // left_on and right_on given, `on` is not read; g 1 matches u's (1,10).
      {R"J([{"op":"join","table":"u","on":"x","left_on":"g","right_on":"g","how":"left","method":"hash","prefix":"u_"}])J",
       R"J({"result":{"columns":["g","x","u_g","u_y"],"rows":[[1.0,5.0,1.0,10.0],[2.0,null,null,null],[1.0,3.0,1.0,10.0]]},"lineage":[{"index":0,"op":"join","shape":"3 rows x 4 cols (3 null cells)","detail":"3 joined rows, 1 left rows unmatched (kept with nulls)"}])J"},
      // v's columns matched by name.
      {R"J([{"op":"union","tables":["v"]}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,5.0],[2.0,null],[1.0,3.0],[2.0,7.0]]},"lineage":[{"index":0,"op":"union","shape":"4 rows x 2 cols (1 null cells)","detail":"4 rows after UNION ALL over 1 table(s) (3 running + 1 unioned)"}])J"},
      // Sum of g over the row and the one before it, by x within g: g 1 in
      // x order is row 2 (1) then row 0 (1 + 1); `offset` is read by lag and lead.
      {R"J([{"op":"window","fn":"framed","as":"w","partition_by":["g"],"order_by":["x"],"desc":[false],"nulls_last":true,"value":"g","agg":"sum","offset":1,"preceding":1}])J",
       R"J({"result":{"columns":["g","x","w"],"rows":[[1.0,5.0,2.0],[2.0,null,2.0],[1.0,3.0,1.0]]},"lineage":[{"index":0,"op":"window","shape":"3 rows x 3 cols (1 null cells)","detail":"2 partitions, largest 2 rows"}])J"},
  };
  for (const Case& c : cases) EXPECT_EQ(head(ask(q(kTable3 + R"J("strict":false,"ops":)J" + c.ops))), c.head) << c.ops;
}

// The request given every member it reads: with `dataset`, `rows` is not
// read. Named tables by rows and by dataset.
TEST_F(QueryMembers, TheRequestAndItsTablesWithAllTheirMembersStillAnswer) {
  EXPECT_EQ(ask(R"J({"type":"dataset_open","name":"d","value":{"columns":["g","x"],"rows":[[1,5],[2,7]]}})J"),
            R"J({"handle":"ds_1","name":"d","bytes":42,"count":1})J");
  const std::string tables =
      R"J("tables":[{"name":"r","columns":["g","x"],"rows":[[3,9]]},{"name":"s","columns":["g","x"],"dataset":"ds_1"}])J";
  EXPECT_EQ(head(ask(q(R"J("dataset":"ds_1","columns":["g","x"],"rows":[[0,0]],"strict":true,)J" + tables +
                       R"J(,"ops":[{"op":"union","tables":["r","s"]}])J"))),
            R"J({"result":{"columns":["g","x"],"rows":[[1.0,5.0],[2.0,7.0],[3.0,9.0],[1.0,5.0],[2.0,7.0]]},"lineage":[{"index":0,"op":"union","shape":"5 rows x 2 cols","detail":"5 rows after UNION ALL over 2 table(s) (2 running + 3 unioned)"}])J");
}

}  // namespace
}  // namespace vorn::testing
