// query_execute through a real worker: a member that the request, a named
// table, an op or an object an op holds does not read, or whose value is not
// of the type it takes, is refused before anything runs, naming the member,
// where it is and the nearest known name or the type it takes; every op kind
// given all the members it reads still answers; null is the default; an Int
// reads a whole number in any form.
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

// An invalid_arguments refusal with message m.
std::string invalid(const std::string& m) {
  return R"J({"error":"invalid_arguments: )J" + m + R"J(","error_code":"invalid_arguments","error_message":")J" + m +
         "\"}";
}

// The refusal of `key` in `where`; `near` empty when no known name is
// within two edits.
std::string refused(const std::string& key, const std::string& where, const std::string& near,
                    const std::string& known) {
  return invalid("unknown member '" + key + "' in " + where + (near.empty() ? "" : " (did you mean '" + near + "'?)") +
                 "; known members: " + known);
}

const std::string kRequest = "type, columns, rows, dataset, tables, ops, strict, result_files";
const std::string kTable = "name, columns, rows, dataset, files";
const std::string kNode = "op, column, value, left, right, extra, text";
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
            R"J({"error":"query_op_failed: unknown op 'pivot'; known ops: filter, project, select, sort, top_k, distinct, limit, aggregate, join, union, window","error_code":"query_op_failed","error_message":"op 0 (pivot): unknown op 'pivot'; known ops: filter, project, select, sort, top_k, distinct, limit, aggregate, join, union, window")J");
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

const std::string kIntRange = " is outside the Int range (-9223372036854775808 to 9223372036854775807)";

// g and x, x null in row 1; u for join and union.
const std::string kTyped =
    R"J("columns":["g","x"],"rows":[[1,5],[2,null],[1,3]],"tables":[{"name":"u","columns":["g","x"],"rows":[[1,10]]}],)J";
std::string plan(const std::string& ops) { return q(kTyped + R"J("ops":)J" + ops); }
const std::string kGtFour = R"J({"op":130,"column":"x"},{"op":0,"value":4},{"op":102,"left":0,"right":1})J";

TEST_F(QueryMembers, AValueOfTheWrongTypeIsRefusedNamingWhereItIs) {
  struct Case {
    std::string request, message;
  } cases[] = {
      // Each ran as if the member had its default (or had been left out).
      {plan(R"J({"op":"sort","by":["x"]})J"),
       "the query_execute request: member 'ops': expected a list of objects, got an object"},
      {plan(R"J([{"op":"sort","by":["x"],"desc":"yes"}])J"),
       "op 0 (sort): member 'desc': expected true or false or a list of them, got a string"},
      {plan(R"J([{"op":"sort","by":["g","x"],"desc":[false,1]}])J"),
       "op 0 (sort): member 'desc': expected true or false or a list of them, got a list whose element 1 is a number"},
      {plan(R"J([{"op":"sort","by":5}])J"), "op 0 (sort): member 'by': expected a string or a list of strings, got a number"},
      {plan(R"J([{"op":"sort","by":["x",null]}])J"),
       "op 0 (sort): member 'by': expected a string or a list of strings, got a list whose element 1 is null"},
      {plan(R"J([{"op":"sort","by":"x","nulls_last":0}])J"),
       "op 0 (sort): member 'nulls_last': expected true or false, got a number"},
      {q(R"J("columns":["x"],"rows":{"a":1})J"), "the query_execute request: member 'rows': expected a list, got an object"},
      {q(R"J("columns":"x","rows":[[1]])J"), "the query_execute request: member 'columns': expected a list of strings, got a string"},
      {q(R"J("columns":["x",7],"rows":[[1]])J"),
       "the query_execute request: member 'columns': expected a list of strings, got a list whose element 1 is a number"},
      {q(R"J("columns":["x"],"rows":[[1]],"strict":"true")J"),
       "the query_execute request: member 'strict': expected true or false, got a string"},
      {q(R"J("columns":["x"],"dataset":1)J"), "the query_execute request: member 'dataset': expected a string, got a number"},
      {q(R"J("columns":["x"],"rows":[[1]],"tables":{"name":"t"})J"),
       "the query_execute request: member 'tables': expected a list of objects, got an object"},
      {q(R"J("columns":["x"],"rows":[[1]],"tables":[["t"]])J"),
       "the query_execute request: member 'tables': expected a list of objects, got a list whose element 0 is a list"},
      // A named table by its name, and by its position when its name is not a string.
      {q(R"J("columns":["x"],"rows":[[1]],"tables":[{"name":"t","columns":["x"],"rows":"[[1]]"}])J"),
       "table 't' of tables: member 'rows': expected a list, got a string"},
      {q(R"J("columns":["x"],"rows":[[1]],"tables":[{"name":"t","rows":[]},{"name":["s"],"rows":[]}])J"),
       "table 1 of tables: member 'name': expected a string, got a list"},
      {q(R"J("columns":["x"],"rows":[[1]],"tables":[{"name":"t","dataset":true}])J"),
       "table 't' of tables: member 'dataset': expected a string, got true"},
      // Ints: a string, true, a list, and a number past the Int range.
      {plan(R"J([{"op":"limit","count":"1"}])J"), "op 0 (limit): member 'count': expected an Int, got a string"},
      {plan(R"J([{"op":"limit","offset":"x"}])J"), "op 0 (limit): member 'offset': expected an Int, got a string"},
      {plan(R"J([{"op":"limit","count":1e19}])J"), "op 0 (limit): member 'count': 1e19" + kIntRange},
      {plan(R"J([{"op":"top_k","by":"x","k":"3"}])J"), "op 0 (top_k): member 'k': expected an Int, got a string"},
      {plan(R"J([{"op":"top_k","by":["x"],"k":3}])J"), "op 0 (top_k): member 'by': expected a string, got a list"},
      {plan(R"J([{"op":"top_k","by":"x","k":3,"desc":[true]}])J"),
       "op 0 (top_k): member 'desc': expected true or false, got a list"},
      {plan(R"J([{"op":"window","fn":"lag","value":"x","order_by":["g"],"as":"p","offset":"2"}])J"),
       "op 0 (window): member 'offset': expected an Int, got a string"},
      {plan(R"J([{"op":"window","fn":"framed","agg":"sum","value":"x","order_by":["g"],"as":"p","preceding":true}])J"),
       "op 0 (window): member 'preceding': expected an Int, got true"},
      {plan(R"J([{"op":"window","fn":"row_number","order_by":["g"],"as":"p","desc":true}])J"),
       "op 0 (window): member 'desc': expected a list of true or false values, got true"},
      {plan(R"J([{"op":"window","fn":"row_number","order_by":"g","as":"p"}])J"),
       "op 0 (window): member 'order_by': expected a list of strings, got a string"},
      {plan(R"J([{"op":"window","fn":"row_number","order_by":["g"],"as":"p","partition_by":"g"}])J"),
       "op 0 (window): member 'partition_by': expected a list of strings, got a string"},
      {plan(R"J([{"op":"window","fn":["row_number"],"order_by":["g"],"as":"p"}])J"),
       "op 0 (window): member 'fn': expected a string, got a list"},
      // Strings of the other ops.
      {plan(R"J([{"op":"select","columns":"x"}])J"), "op 0 (select): member 'columns': expected a list of strings, got a string"},
      {plan(R"J([{"op":"distinct","columns":[0]}])J"),
       "op 0 (distinct): member 'columns': expected a list of strings, got a list whose element 0 is a number"},
      {plan(R"J([{"op":"join","table":"u","on":["g"]}])J"), "op 0 (join): member 'on': expected a string, got a list"},
      {plan(R"J([{"op":"join","table":"u","on":"g","how":1}])J"), "op 0 (join): member 'how': expected a string, got a number"},
      {plan(R"J([{"op":"join","table":"u","on":"g","prefix":false}])J"),
       "op 0 (join): member 'prefix': expected a string, got false"},
      {plan(R"J([{"op":"union","tables":"u"}])J"), "op 0 (union): member 'tables': expected a list of strings, got a string"},
      {plan(R"J([{"op":"aggregate","by":{"g":1},"agg":"sum","value":"x"}])J"),
       "op 0 (aggregate): member 'by': expected a string or a list of strings, got an object"},
      {plan(R"J([{"op":"aggregate","by":"g","aggs":{"agg":"sum","value":"x"}}])J"),
       "op 0 (aggregate): member 'aggs': expected a list of objects, got an object"},
      {plan(R"J([{"op":"aggregate","by":"g","aggs":[{"agg":"sum","value":"x"},"count"]}])J"),
       "op 0 (aggregate): member 'aggs': expected a list of objects, got a list whose element 1 is a string"},
      {plan(R"J([{"op":"aggregate","by":"g","aggs":[{"agg":"sum","value":["x"]}]}])J"),
       "op 0 (aggregate)'s aggs[0]: member 'value': expected a string, got a list"},
      {plan(R"J([{"op":"project","columns":["x"],"names":"y"}])J"),
       "op 0 (project): member 'names': expected a list of strings, got a string"},
      // An op that is not an object, and one whose op is not a string.
      {plan(R"J([{"op":"limit"},5])J"),
       "the query_execute request: member 'ops': expected a list of objects, got a list whose element 1 is a number"},
      {plan(R"J([{"op":["sort"],"by":"x"}])J"), "op 0: member 'op': expected a string, got a list"},
      // An expression and its nodes.
      {plan(R"J([{"op":"filter","predicate":[)J" + kGtFour + "]}]"),
       "op 0 (filter): member 'predicate': expected an object, got a list"},
      {plan(R"J([{"op":"filter","predicate":{"nodes":[)J" + kGtFour + R"J(],"root":"2"}}])J"),
       "op 0 (filter)'s predicate: member 'root': expected an Int, got a string"},
      {plan(R"J([{"op":"filter","predicate":{"nodes":{"op":0}}}])J"),
       "op 0 (filter)'s predicate: member 'nodes': expected a list of objects, got an object"},
      {plan(R"J([{"op":"filter","predicate":{"nodes":[{"op":0,"value":1},2]}}])J"),
       "op 0 (filter)'s predicate: member 'nodes': expected a list of objects, got a list whose element 1 is a number"},
      {plan(R"J([{"op":"filter","predicate":{"nodes":[{"op":"130","column":"x"}]}}])J"),
       "op 0 (filter)'s predicate node 0: member 'op': expected an Int, got a string"},
      {plan(R"J([{"op":"filter","predicate":{"nodes":[{"op":130,"column":true}]}}])J"),
       "op 0 (filter)'s predicate node 0: member 'column': expected a string or an Int, got true"},
      {plan(R"J([{"op":"filter","predicate":{"nodes":[{"op":130,"column":1e20}]}}])J"),
       "op 0 (filter)'s predicate node 0: member 'column': 1e20" + kIntRange},
      {plan(R"J([{"op":"filter","predicate":{"nodes":[{"op":0,"value":"4"}]}}])J"),
       "op 0 (filter)'s predicate node 0: member 'value': expected a number, got a string"},
      {plan(R"J([{"op":"filter","predicate":{"nodes":[{"op":0,"value":1e999}]}}])J"),
       "op 0 (filter)'s predicate node 0: member 'value': 1e999 is past the Float64 range"},
      {plan(R"J([{"op":"filter","predicate":{"nodes":[{"op":130,"column":"x"},{"op":6,"left":"0"}]}}])J"),
       "op 0 (filter)'s predicate node 1: member 'left': expected an Int, got a string"},
      {plan(R"J([{"op":"filter","predicate":{"nodes":[)J" + kGtFour + R"J(,{"op":110,"left":2,"right":[2]}]}}])J"),
       "op 0 (filter)'s predicate node 3: member 'right': expected an Int, got a list"},
      {plan(R"J([{"op":"project","expressions":{"nodes":[)J" + kGtFour + R"J(,{"op":150,"left":2,"right":0,"extra":{}}]}}])J"),
       "op 0 (project)'s expressions node 3: member 'extra': expected an Int, got an object"},
      {plan(R"J([{"op":"project","expressions":{"nodes":[)J" + kGtFour + R"J(],"roots":2}}])J"),
       "op 0 (project)'s expressions: member 'roots': expected a list of Ints, got a number"},
      {plan(R"J([{"op":"project","expressions":{"nodes":[)J" + kGtFour + R"J(],"roots":[0,"2"]}}])J"),
       "op 0 (project)'s expressions: member 'roots': expected a list of Ints, got a list whose element 1 is a string"},
      {plan(R"J([{"op":"project","expressions":{"nodes":[)J" + kGtFour + R"J(],"roots":[-1e19]}}])J"),
       "op 0 (project)'s expressions: member 'roots': element 0: -1e19" + kIntRange},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), invalid(c.message)) << c.request;
}

// The types are read before any op runs and before a dataset is looked up:
// a later op's wrong type wins over an earlier op's failure and over a
// dataset that is not open; the request's own and its tables' members come
// before the ops.
TEST_F(QueryMembers, TheTypeCheckComesBeforeAnythingRuns) {
  EXPECT_EQ(ask(plan(R"J([{"op":"sort","by":"zz"},{"op":"limit","count":"1"}])J")),
            invalid("op 1 (limit): member 'count': expected an Int, got a string"));
  EXPECT_EQ(ask(q(R"J("dataset":"ds_9","columns":["g"],"ops":[{"op":"sort","by":"g","desc":1}])J")),
            invalid("op 0 (sort): member 'desc': expected true or false or a list of them, got a number"));
  EXPECT_EQ(ask(q(R"J("columns":["g"],"rows":[[1]],"tables":[{"name":"t","dataset":"ds_9","columns":"g"}],"ops":[{"op":"limit","count":"1"}])J")),
            invalid("table 't' of tables: member 'columns': expected a list of strings, got a string"));
  // A member beside the one that decides is read all the same: rows beside
  // dataset, columns beside expressions, on beside left_on and right_on.
  EXPECT_EQ(ask(q(R"J("dataset":"ds_9","columns":["g"],"rows":"none")J")),
            invalid("the query_execute request: member 'rows': expected a list, got a string"));
  EXPECT_EQ(ask(plan(R"J([{"op":"project","expressions":{"nodes":[{"op":130,"column":"x"}]},"columns":"g"}])J")),
            invalid("op 0 (project): member 'columns': expected a list of strings, got a string"));
  EXPECT_EQ(ask(plan(R"J([{"op":"join","table":"u","left_on":"g","right_on":"g","on":1}])J")),
            invalid("op 0 (join): member 'on': expected a string, got a number"));
  // An op of no known kind is not looked at beyond its op: it fails as it runs.
  const std::string pivot = ask(plan(R"J([{"op":"pivot","by":5}])J"));
  EXPECT_EQ(pivot.substr(0, pivot.find(",\"error_code\"")),
            R"J({"error":"query_op_failed: unknown op 'pivot'; known ops: filter, project, select, sort, top_k, distinct, limit, aggregate, join, union, window")J");
}

// A member sent as null is as if it were absent: each plan answers as the
// same plan without it. The absent forms' replies are worked by hand from
// g,x = (1,5), (2,null), (1,3).
TEST_F(QueryMembers, NullIsTheDefault) {
  struct Case {
    std::string with_nulls, without, head;
  } cases[] = {
      // Ascending, nulls last.
      {R"J([{"op":"sort","by":"x","desc":null,"nulls_last":null}])J", R"J([{"op":"sort","by":"x"}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,3.0],[1.0,5.0],[2.0,null]]},"lineage":[{"index":0,"op":"sort","shape":"3 rows x 2 cols (1 null cells)"}])J"},
      // k 0 keeps no rows.
      {R"J([{"op":"top_k","by":"x","k":null,"desc":null}])J", R"J([{"op":"top_k","by":"x"}])J",
       R"J({"result":{"columns":["g","x"],"rows":[]},"lineage":[{"index":0,"op":"top_k","shape":"0 rows x 2 cols"}])J"},
      {R"J([{"op":"limit","offset":null,"count":null}])J", R"J([{"op":"limit"}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,5.0],[2.0,null],[1.0,3.0]]},"lineage":[{"index":0,"op":"limit","shape":"3 rows x 2 cols (1 null cells)"}])J"},
      // One partition, ascending: x 3 is first, 5 second, the null last.
      {R"J([{"op":"window","fn":"row_number","order_by":["x"],"as":"n","partition_by":null,"desc":null,"offset":null}])J",
       R"J([{"op":"window","fn":"row_number","order_by":["x"],"as":"n"}])J",
       R"J({"result":{"columns":["g","x","n"],"rows":[[1.0,5.0,2.0],[2.0,null,3.0],[1.0,3.0,1.0]]},"lineage":[{"index":0,"op":"window","shape":"3 rows x 3 cols (1 null cells)","detail":"1 partitions, largest 3 rows"}])J"},
      // `on` null beside left_on and right_on; g 1 matches u's (1,10).
      {R"J([{"op":"join","table":"u","on":null,"left_on":"g","right_on":"g","how":null,"prefix":null}])J",
       R"J([{"op":"join","table":"u","left_on":"g","right_on":"g"}])J",
       R"J({"result":{"columns":["g","x","u.g","u.x"],"rows":[[1.0,5.0,1.0,10.0],[1.0,3.0,1.0,10.0]]},"lineage":[{"index":0,"op":"join","shape":"2 rows x 4 cols","detail":"2 joined rows, 1 left rows unmatched (dropped)"}])J"},
      // `agg` and `value` null beside aggs: one pair, 5 + 3 for g 1.
      {R"J([{"op":"aggregate","by":"g","agg":null,"value":null,"aggs":[{"agg":"sum","value":"x"}]}])J",
       R"J([{"op":"aggregate","by":"g","aggs":[{"agg":"sum","value":"x"}]}])J",
       R"J({"result":{"columns":["g","sum_x"],"rows":[[1.0,8.0],[2.0,0.0]]},"lineage":[{"index":0,"op":"aggregate","shape":"2 rows x 2 cols"}])J"},
      // A literal without a value is 0.0; x > 0 keeps the valid rows. The
      // root null is the last node.
      {R"J([{"op":"filter","predicate":{"nodes":[{"op":130,"column":"x"},{"op":0,"value":null},{"op":102,"left":0,"right":1,"extra":null}],"root":null}}])J",
       R"J([{"op":"filter","predicate":{"nodes":[{"op":130,"column":"x"},{"op":0},{"op":102,"left":0,"right":1}]}}])J",
       R"J({"result":{"columns":["g","x"],"rows":[[1.0,5.0],[1.0,3.0]]},"lineage":[{"index":0,"op":"filter","shape":"2 rows x 2 cols"}])J"},
      // A column null is no column: the node is the operator on its operands.
      {R"J([{"op":"project","expressions":{"nodes":[{"op":130,"column":"x"},{"op":6,"left":0,"column":null}],"roots":null},"names":null}])J",
       R"J([{"op":"project","expressions":{"nodes":[{"op":130,"column":"x"},{"op":6,"left":0}]}}])J",
       R"J({"result":{"columns":["col_0"],"rows":[[-5.0],[null],[-3.0]]},"lineage":[{"index":0,"op":"project","shape":"3 rows x 1 cols (1 null cells)"}])J"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(head(ask(plan(c.with_nulls))), c.head) << c.with_nulls;
    EXPECT_EQ(head(ask(plan(c.without))), c.head) << c.without;
  }
  // The request's own: no ops (an empty plan hash), not strict, the rows
  // read beside a null dataset and null tables.
  EXPECT_EQ(ask(q(R"J("columns":["a","b"],"rows":[[1,0]],"dataset":null,"tables":null,"strict":null,"ops":null)J")),
            R"J({"result":{"columns":["a","b"],"rows":[[1.0,0.0]]},"lineage":[],"ops":0,"rows":1,"plan_hash":""})J");
  // Not strict: 1 / 0 is 0.0.
  EXPECT_EQ(head(ask(q(R"J("columns":["a","b"],"rows":[[1,0]],"strict":null,"ops":[{"op":"project","expressions":{"nodes":[{"op":130,"column":"a"},{"op":130,"column":"b"},{"op":5,"left":0,"right":1}]}}])J"))),
            R"J({"result":{"columns":["col_0"],"rows":[[0.0]]},"lineage":[{"index":0,"op":"project","shape":"1 rows x 1 cols"}])J");
}

// An Int reads a whole number in any form, a fraction cut toward zero.
TEST_F(QueryMembers, AnIntReadsAWholeNumberInAnyForm) {
  const std::string rows5 = R"J("columns":["t","x"],"rows":[[1,10],[2,20],[3,30],[4,40],[5,50]],"ops":)J";
  struct Case {
    std::string ops, head;
  } cases[] = {
      // offset 1, count 2 (2.9 cut to 2): rows 2 and 3.
      {R"J([{"op":"limit","offset":1e0,"count":2.9}])J",
       R"J({"result":{"columns":["t","x"],"rows":[[2.0,20.0],[3.0,30.0]]},"lineage":[{"index":0,"op":"limit","shape":"2 rows x 2 cols"}])J"},
      // count 1e3 is 1000, not 1: all five rows.
      {R"J([{"op":"limit","count":1e3}])J",
       R"J({"result":{"columns":["t","x"],"rows":[[1.0,10.0],[2.0,20.0],[3.0,30.0],[4.0,40.0],[5.0,50.0]]},"lineage":[{"index":0,"op":"limit","shape":"5 rows x 2 cols"}])J"},
      // The sort keeps the rows the limit after it takes: 0.2e1 is 2.
      {R"J([{"op":"sort","by":"x","desc":true},{"op":"limit","count":0.2e1}])J",
       R"J({"result":{"columns":["t","x"],"rows":[[5.0,50.0],[4.0,40.0]]},"lineage":[{"index":0,"op":"sort","shape":"5 rows x 2 cols"},{"index":1,"op":"limit","shape":"2 rows x 2 cols"}])J"},
      // k 3e0 is 3: the largest three x.
      {R"J([{"op":"top_k","by":"x","k":3e0}])J",
       R"J({"result":{"columns":["t","x"],"rows":[[5.0,50.0],[4.0,40.0],[3.0,30.0]]},"lineage":[{"index":0,"op":"top_k","shape":"3 rows x 2 cols"}])J"},
      // lag by 2e0 rows in t order: null, null, 10, 20, 30.
      {R"J([{"op":"window","fn":"lag","value":"x","order_by":["t"],"as":"p","offset":2e0}])J",
       R"J({"result":{"columns":["t","x","p"],"rows":[[1.0,10.0,null],[2.0,20.0,null],[3.0,30.0,10.0],[4.0,40.0,20.0],[5.0,50.0,30.0]]},"lineage":[{"index":0,"op":"window","shape":"5 rows x 3 cols (2 null cells)","detail":"1 partitions, largest 5 rows"}])J"},
      // A frame of the row and 1.5 (cut to 1) before it: 10, 30, 50, 70, 90.
      {R"J([{"op":"window","fn":"framed","agg":"sum","value":"x","order_by":["t"],"as":"s","preceding":1.5}])J",
       R"J({"result":{"columns":["t","x","s"],"rows":[[1.0,10.0,10.0],[2.0,20.0,30.0],[3.0,30.0,50.0],[4.0,40.0,70.0],[5.0,50.0,90.0]]},"lineage":[{"index":0,"op":"window","shape":"5 rows x 3 cols","detail":"1 partitions, largest 5 rows"}])J"},
      // Opcode 1.3e2 is 130 (a column reference, column 1e0 is x), 1.02e2 is
      // 102 (gt), left 0e0 and right 1e0: x > 25 keeps rows 3 to 5.
      {R"J([{"op":"filter","predicate":{"nodes":[{"op":1.3e2,"column":1e0},{"op":0,"value":25},{"op":1.02e2,"left":0e0,"right":1e0}],"root":2e0}}])J",
       R"J({"result":{"columns":["t","x"],"rows":[[3.0,30.0],[4.0,40.0],[5.0,50.0]]},"lineage":[{"index":0,"op":"filter","shape":"3 rows x 2 cols"}])J"},
      // Roots 2e0 and 0: t + x, and t; case_when's extra 1e0 is x.
      {R"J([{"op":"project","expressions":{"nodes":[{"op":130,"column":"t"},{"op":130,"column":"x"},{"op":2,"left":0,"right":1e0},{"op":0,"value":2},{"op":102,"left":0,"right":3},{"op":150,"left":4,"right":0,"extra":1e0}],"roots":[2e0,0,5]},"names":["s","t","c"]}])J",
       R"J({"result":{"columns":["s","t","c"],"rows":[[11.0,1.0,10.0],[22.0,2.0,20.0],[33.0,3.0,3.0],[44.0,4.0,4.0],[55.0,5.0,5.0]]},"lineage":[{"index":0,"op":"project","shape":"5 rows x 3 cols"}])J"},
  };
  for (const Case& c : cases) EXPECT_EQ(head(ask(q(rows5 + c.ops))), c.head) << c.ops;
}

// A node's column given as a string is a name, the empty name too; as an
// Int, a position.
TEST_F(QueryMembers, ANodeColumnStringIsAlwaysAName) {
  const std::string table = R"J("columns":["a",""],"rows":[[1,7],[2,8]],"ops":)J";
  EXPECT_EQ(head(ask(q(table + R"J([{"op":"project","expressions":{"nodes":[{"op":130,"column":""}]},"names":["e"]}])J"))),
            R"J({"result":{"columns":["e"],"rows":[[7.0],[8.0]]},"lineage":[{"index":0,"op":"project","shape":"2 rows x 1 cols"}])J");
  EXPECT_EQ(head(ask(q(table + R"J([{"op":"project","expressions":{"nodes":[{"op":130,"column":0}]},"names":["e"]}])J"))),
            R"J({"result":{"columns":["e"],"rows":[[1.0],[2.0]]},"lineage":[{"index":0,"op":"project","shape":"2 rows x 1 cols"}])J");
  const std::string missing = ask(q(
      R"J("columns":["a"],"rows":[[1]],"ops":[{"op":"project","expressions":{"nodes":[{"op":130,"column":""}]}}])J"));
  EXPECT_EQ(missing.substr(0, missing.find(",\"error_code\"")),
            R"J({"error":"query_op_failed: expression node 0 references column '', which the batch does not have; known columns: a")J");
}

}  // namespace
}  // namespace vorn::testing
