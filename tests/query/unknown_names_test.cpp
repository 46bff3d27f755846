// A name a plan gives that the query does not know, through a real worker:
// refused naming it and where, with the known name within two edits and
// the known ones (every one when at most 24, else the ten nearest). And
// members the query once read as something else.
#include <gtest/gtest.h>

#include <string>

#include "support/shared_worker.h"

namespace vorn::testing {
namespace {

inline constexpr char kTestWorker[] = WORKER_TEST_BIN;

class UnknownNames : public SharedWorker<kTestWorker> {};

std::string q(const std::string& body) { return R"J({"type":"query_execute",)J" + body + "}"; }
// The error_message of a failed op.
std::string op_error(const std::string& reply) {
  const auto p = reply.find("\"error_message\":\"");
  if (p == std::string::npos) return reply;
  return reply.substr(p + 17, reply.find("\",\"op_index\"", p) - p - 17);
}

const std::string kTable =
    R"J("columns":["city","amount"],"rows":[["Oslo",5],["Lima",3]],"tables":[{"name":"prices","columns":["city","price"],"rows":[["Oslo",2]]}],)J";

TEST_F(UnknownNames, EachKindOfNameSaysTheNearestAndTheKnownOnes) {
  struct Case {
    std::string ops, message;
  } cases[] = {
      // Columns, in each op that names one: the known ones are the batch's at that op.
      {R"J([{"op":"sort","by":"amont"}])J",
       "op 0 (sort): op references sort column 'amont', which the batch does not have (did you mean 'amount'?); "
       "known columns: city, amount"},
      {R"J([{"op":"select","columns":["amount"]},{"op":"distinct","columns":["cty"]}])J",
       "op 1 (distinct): op references distinct column 'cty', which the batch does not have; known columns: amount"},
      {R"J([{"op":"aggregate","by":"city","aggs":[{"agg":"sum","value":"amount"},{"agg":"max","value":"amout"}]}])J",
       "op 0 (aggregate): op references aggregate value at aggs[1] column 'amout', which the batch does not have "
       "(did you mean 'amount'?); known columns: city, amount"},
      {R"J([{"op":"join","table":"prices","left_on":"city","right_on":"prise"}])J",
       "op 0 (join): op references join right key column 'prise', which the batch does not have (did you mean "
       "'price'?); known columns: city, price"},
      {R"J([{"op":"window","fn":"row_number","as":"n","partition_by":["citty"],"order_by":["amount"]}])J",
       "op 0 (window): op references window partition column 'citty', which the batch does not have (did you mean "
       "'city'?); known columns: city, amount"},
      {R"J([{"op":"filter","predicate":{"nodes":[{"op":130,"column":"Amount"},{"op":0,"value":4},{"op":102,"left":0,"right":1}]}}])J",
       "op 0 (filter): expression node 0 references column 'Amount', which the batch does not have (did you mean "
       "'amount'?); known columns: city, amount"},
      // Tables a join or union names.
      {R"J([{"op":"union","tables":["price"]}])J",
       "op 0 (union): union references table 'price', which the plan does not supply (did you mean 'prices'?); "
       "known tables: prices"},
      {R"J([{"op":"join","table":"prices","on":"city","how":"Left"}])J",
       "op 0 (join): unknown join 'how' 'Left' (did you mean 'left'?); known join kinds: inner, left, semi, anti "
       "(right, outer, full and cross joins are not implemented)"},
      {R"J([{"op":"join","table":"prices","on":"city","method":"direct"}])J",
       "op 0 (join): unknown join 'method' 'direct'; known join methods: hash, merge, direct_address"},
      // Ops, aggregations, window functions and their aggregations.
      {R"J([{"op":"sotr","by":"city"}])J",
       "op 0 (sotr): unknown op 'sotr' (did you mean 'sort'?); known ops: filter, project, select, sort, top_k, "
       "distinct, limit, aggregate, join, union, window"},
      {R"J([{"op":"aggregate","by":"city","agg":"stdev","value":"amount"}])J",
       "op 0 (aggregate): unknown aggregation 'stdev' (did you mean 'stddev'?); known aggregations: sum, avg, mean, "
       "min, max, count, var, variance, std, stddev, median"},
      {R"J([{"op":"window","fn":"dense_rnak","as":"r","order_by":["amount"]}])J",
       "op 0 (window): unknown window function 'dense_rnak' (did you mean 'dense_rank'?); known window functions: "
       "row_number, rank, dense_rank, lag, lead, cumulative, framed, partition_total"},
      {R"J([{"op":"window","fn":"cumulative","agg":"avrg","value":"amount","as":"r","order_by":["amount"]}])J",
       "op 0 (window): unknown window aggregation 'avrg' (did you mean 'avg'?); known window aggregations: sum, avg, "
       "mean, min, max, count"},
      // An opcode is a number: the refusal lists those a query evaluates.
      {R"J([{"op":"project","expressions":{"nodes":[{"op":130,"column":"amount"},{"op":160,"left":0}]}}])J",
       "op 0 (project): project expression 0: node 1 has unknown opcode 160; the opcodes a query evaluates: "
       "0 (literal), 2 (add), 3 (sub), 4 (mul), 5 (div), 6 (neg), 100 (lt), 101 (le), 102 (gt), 103 (ge), 104 (eq), "
       "105 (ne), 110 (and), 111 (or), 112 (not), 120 (is_null), 121 (is_not_null), 122 (coalesce), 130 (col_ref), "
       "140 (cast_float), 141 (cast_bool), 150 (case_when)"},
  };
  for (const Case& c : cases) EXPECT_EQ(op_error(ask(q(kTable + R"J("ops":)J" + c.ops))), c.message) << c.ops;
}

// Past 24 known names the ten nearest are listed, the nearer first and ties
// in their order; names are quoted as the reply quotes any text.
TEST_F(UnknownNames, ManyColumnsListTheTenNearestAndNamesStayQuoted) {
  std::string columns, row;
  for (char c = 'a'; c <= 'z'; ++c) {
    columns += std::string(c == 'a' ? "" : ",") + "\"col_" + c + "\"";
    row += std::string(c == 'a' ? "" : ",") + "1";
  }
  const std::string wide = R"J("columns":[)J" + columns + R"J(],"rows":[[)J" + row + "]],";
  // col_qq is one edit from col_q and two from every other one.
  EXPECT_EQ(op_error(ask(q(wide + R"J("ops":[{"op":"top_k","by":"col_qq","k":1}])J"))),
            "op 0 (top_k): op references top_k column 'col_qq', which the batch does not have (did you mean "
            "'col_q'?); nearest known columns (10 of 26): col_q, col_a, col_b, col_c, col_d, col_e, col_f, col_g, "
            "col_h, col_i");
  EXPECT_EQ(op_error(ask(q(R"J("columns":["a\"b","c"],"rows":[[1,2]],"ops":[{"op":"sort","by":"a\"c"}])J"))),
            R"J(op 0 (sort): op references sort column 'a\"c', which the batch does not have (did you mean 'a\"b'?); known columns: a\"b, c)J");
}

// Members that were read as something else: a null or absent "by",
// "value" or "agg" as the name "", a negative column position as the
// literal 0.0 (the filter kept every row), a lone surrogate without the
// cell it is in.
TEST_F(UnknownNames, MembersOnceReadAsSomethingElseAreRefused) {
  struct Case {
    std::string ops, message;
  } cases[] = {
      {R"J([{"op":"sort","by":null}])J", "op 0 (sort): sort requires 'by' (a column name)"},
      {R"J([{"op":"top_k","by":null,"k":1}])J", "op 0 (top_k): top_k requires 'by' (a column name)"},
      {R"J([{"op":"aggregate","by":"city","agg":"count","value":null}])J",
       "op 0 (aggregate): aggregate requires 'value' (a column name)"},
      {R"J([{"op":"aggregate","by":"city","aggs":[{"agg":"sum","value":"amount"},{"agg":"count"}]}])J",
       "op 0 (aggregate): aggregate aggs[1] requires 'value' (a column name)"},
      {R"J([{"op":"aggregate","by":"city","value":"amount"}])J", "op 0 (aggregate): aggregate requires 'agg'"},
      {R"J([{"op":"window","fn":"framed","agg":null,"preceding":1,"value":"amount","as":"r","order_by":["amount"]}])J",
       "op 0 (window): window fn 'framed' requires 'agg'"},
      {R"J([{"op":"filter","predicate":{"nodes":[{"op":130,"column":-1},{"op":0,"value":1},{"op":104,"left":0,"right":0}]}}])J",
       "op 0 (filter): expression node 0 references column -1; a column's position counts from 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(op_error(ask(q(kTable + R"J("ops":)J" + c.ops))), c.message) << c.ops;
  // A column named "" is still named by "".
  const std::string sorted = R"J({"result":{"columns":["b"],"rows":[[2.0],[1.0]]})J";
  EXPECT_EQ(ask(q(R"J("columns":["","b"],"rows":[[2,1],[1,2]],"ops":[{"op":"sort","by":""},{"op":"select","columns":["b"]}])J"))
                .substr(0, sorted.size()),
            sorted);
  const std::string surrogate = "row 2, column 1 ('name') is a text that is not valid UTF-8 once its escapes are read "
                                "(a lone surrogate escape such as \\\\ud800)";
  EXPECT_EQ(ask(q(R"J("columns":["k","name"],"rows":[[1,"a"],[2,"b\u00e9"],[3,"x\ud800y"]],"ops":[])J")),
            "{\"error\":\"invalid_arguments: " + surrogate + "\",\"error_code\":\"invalid_arguments\",\"error_message\":\"" +
                surrogate + "\"}");
}

}  // namespace
}  // namespace vorn::testing
