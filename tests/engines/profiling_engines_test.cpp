// The eight profiling engines end to end: each request through a real worker
// in input mode and over its socket, reply compared byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/expected_replies.h"
#include "support/shared_worker.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

// One exchange: the request goes to the worker exactly as written, and the reply is the whole
// expected text without a line end. Input mode ends its output with a newline, so check() adds
// that newline there and the tables leave it out.
struct Case {
  // Replies are compared as text, not as parsed JSON, so the order of members, the form of numbers
  // (1.0 is not 1) and the last digit of a double all count.
  std::string request, reply;
};

// SharedWorker takes the worker's path as a template argument. A string literal can't be one, so
// the path needs a named array with static storage.
inline constexpr char kTestWorker[] = WORKER_TEST_BIN;

// Fixture of all the tests below. gtest makes a new fixture object for each test, but client_ is
// used from a static method and so is a static member: it outlives the object, and consecutive
// requests can travel over the same connection. A request must therefore leave the worker able to
// answer the next one.
class ProfilingEngines : public SharedWorker<kTestWorker> {
 protected:
  // Sends each case down both routes, socket first, and expects the same text from both. The
  // ASSERT inside returns from check() alone: the cases left in the table are skipped, but the
  // calling test goes on after the call. The EXPECTs let the loop continue, so one run can report
  // several differing cases.
  static void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      auto sock = client_->request(c.request);
      // This has to be an ASSERT: without a reply the optional is empty, and dereferencing it on
      // the next line would be undefined behaviour.
      ASSERT_TRUE(sock.has_value()) << c.request;
      EXPECT_EQ(*sock, c.reply) << "socket: " << c.request;
      InputResult in = run_input_mode(WORKER_TEST_BIN, c.request);
      // The status is 0 for error replies too. A refused request is still an answered one in input
      // mode, so the tables can mix good and refused requests and only the text tells them apart.
      EXPECT_EQ(in.status, 0) << c.request;
      EXPECT_EQ(in.out, c.reply + "\n") << "input mode: " << c.request;
    }
  }
};

// The expected scores follow 0.55 x name_sim + 0.25 x token_sim + type_boost + prior_boost, capped
// at 1. For ext_price that is 0.55 x 0.7071 + 0.25 x 0.3333 - 0.08 = 0.3922. The repeated hint
// "price" counts twice, so token_sim is 2.0 and the sum 0.5185 + 0.5 = 1.0185 is cut to 1.0.
TEST_F(ProfilingEngines, ColumnRank) {
  // The gap is taken before top_k cuts the list: with top_k 1 it is still 0.92 - 0.3922 = 0.5278,
  // though the runner-up is gone. A top_k of 0 cuts nothing. Equal scores keep the order of the
  // request and set ambiguous, while a lone candidate has gap 0.0 and is not ambiguous. Absent
  // hints, blank hints and null candidates each have their own error text, but a list emptied by a
  // fill_rate of 0.01 is a plain empty result.
  check({
      {R"({"engine_type":"column_rank","hint_words":["Unit Price"],"candidates":[{"column":"unit_price","role":"unit_measure"},{"column":"ext_price","role":"derived_measure"}]})",
       R"({"ranked":[{"source":"","column":"unit_price","score":0.92,"name_sim":1.0,"token_sim":1.0,"type_boost":0.12,"prior_boost":0.0,"confidence_gap":0.5278},{"source":"","column":"ext_price","score":0.3922,"name_sim":0.7071,"token_sim":0.3333,"type_boost":-0.08,"prior_boost":0.0,"confidence_gap":0.0}],"ambiguous":false,"gap":0.5278})"},
      {R"({"engine_type":"column_rank","hint_words":["Unit Price"],"top_k":1,"candidates":[{"column":"unit_price","role":"unit_measure"},{"column":"ext_price","role":"derived_measure"}]})",
       R"({"ranked":[{"source":"","column":"unit_price","score":0.92,"name_sim":1.0,"token_sim":1.0,"type_boost":0.12,"prior_boost":0.0,"confidence_gap":0.5278}],"ambiguous":false,"gap":0.5278})"},
      {R"({"engine_type":"column_rank","hint_words":["price","price"],"candidates":[{"column":"price"}]})",
       R"({"ranked":[{"source":"","column":"price","score":1.0,"name_sim":0.9428,"token_sim":2.0,"type_boost":0.0,"prior_boost":0.0,"confidence_gap":0.0}],"ambiguous":false,"gap":0.0})"},
      {R"({"engine_type":"column_rank","hint_words":["amount"],"context":{"source_type":"Invoice"},"candidates":[{"column":"total_amount","source":"s\"1"},{"column":"total_amount","fill_rate":0.5}],"top_k":0})",
       R"({"ranked":[{"source":"s\"1","column":"total_amount","score":0.5958,"name_sim":0.6742,"token_sim":0.5,"type_boost":0.0,"prior_boost":0.1,"confidence_gap":0.0},{"source":"","column":"total_amount","score":0.5958,"name_sim":0.6742,"token_sim":0.5,"type_boost":0.0,"prior_boost":0.1,"confidence_gap":0.0}],"ambiguous":true,"gap":0.0})"},
      {R"({"engine_type":"column_rank","hint_words":["amount"],"context":{"source_type":"pos"},"candidates":[{"column":"total_amount"}]})",
       R"({"ranked":[{"source":"","column":"total_amount","score":0.4958,"name_sim":0.6742,"token_sim":0.5,"type_boost":0.0,"prior_boost":0.0,"confidence_gap":0.0}],"ambiguous":false,"gap":0.0})"},
      {R"({"engine_type":"column_rank","hint_words":["x"],"context":{"query_role":"RATIO"},"candidates":[{"column":"a","role":"Unit_Measure"}]})",
       R"({"ranked":[{"source":"","column":"a","score":0.12,"name_sim":0.0,"token_sim":0.0,"type_boost":0.12,"prior_boost":0.0,"confidence_gap":0.0}],"ambiguous":false,"gap":0.0})"},
      {R"({"engine_type":"column_rank","candidates":[{"column":"price"}]})",
       R"({"ranked":[],"ambiguous":false,"gap":0.0,"error":"no hint_words"})"},
      {R"({"engine_type":"column_rank","hint_words":["__"," "],"candidates":[{"column":"price"}]})",
       R"({"ranked":[],"ambiguous":false,"gap":0.0,"error":"empty hint"})"},
      {R"({"engine_type":"column_rank","hint_words":["x"],"candidates":null,"context":null,"top_k":null})",
       R"({"ranked":[],"ambiguous":false,"gap":0.0,"error":"no candidates"})"},
      {R"({"engine_type":"column_rank","hint_words":["x"],"candidates":[{"column":"a","fill_rate":0.01}]})",
       R"({"ranked":[],"ambiguous":false,"gap":0.0})"},
  });
}

// The one candidate that would rank stands just past the limit, at position 1,025. If the engine
// read one more entry, "b" would match the hint exactly and appear in the reply.
TEST_F(ProfilingEngines, ColumnRankReadsOnly1024Candidates) {
  // A top_k of 0 sets no limit on the list, so an empty result can't come from the cut.
  std::string req = R"({"engine_type":"column_rank","hint_words":["b"],"top_k":0,"candidates":[)";
  // These fill the 1,024 places that are read. Their fill_rate of 0 keeps them out of the ranking,
  // so they leave nothing in the reply. Each ends in a comma because the last candidate follows.
  for (int i = 0; i < 1024; ++i) req += R"({"column":"a","fill_rate":0},)";
  req += R"({"column":"b"}]})";
  // There is no "error" member here: candidates were given and read, and none was left to rank.
  // That differs from the "no candidates" reply to a null list.
  check({{req, R"({"ranked":[],"ambiguous":false,"gap":0.0})"}});
}

// In the first case c is a x b row by row: 1 x 2 = 2, 2 x 3 = 6, 3 x 2 = 6, 4 x 3 = 12. In the
// third it is a + b: 1 + 10 = 11 up to 4 + 40 = 44. Three columns make three triples, since each
// column can be the result of the other two.
TEST_F(ProfilingEngines, RelationDetect) {
  // Tested and evaluated are separate counts. With b constant at 2 the products still hold, yet no
  // triple is evaluated and nothing is reported, as each triple contains b. A min_confidence of
  // 1.5 is above the 1.0 a perfect relation gets, so all three are evaluated and none is listed.
  // The empty column e is not counted as scanned, which leaves two columns and no triple. A
  // request without columns gets zero counts, not an error.
  check({
      {R"({"engine_type":"relation_detect","source":"s","columns":{"a":[1,2,3,4],"b":[2,3,2,3],"c":[2,6,6,12]}})",
       R"({"source":"s","relationships":[{"formula":"c = a x b","field_result":"c","field_a":"a","field_b":"b","operation":"multiply","dim_a":1,"dim_b":3,"dim_result":2,"role_result":"derived_measure","confidence":1.0}],"columns_scanned":3,"triples_tested":3,"triples_evaluated":3})"},
      {R"({"engine_type":"relation_detect","columns":{"a":[1,2,3,4],"b":[2,2,2,2],"c":[2,4,6,8]}})",
       R"({"source":"","relationships":[],"columns_scanned":3,"triples_tested":3,"triples_evaluated":0})"},
      {R"({"engine_type":"relation_detect","columns":{"a":[1,2,3,4],"b":[10,20,30,40],"c":[11,22,33,44]}})",
       R"({"source":"","relationships":[{"formula":"c = a + b","field_result":"c","field_a":"a","field_b":"b","operation":"add","dim_a":1,"dim_b":1,"dim_result":1,"role_result":"base_measure","confidence":1.0}],"columns_scanned":3,"triples_tested":3,"triples_evaluated":2})"},
      {R"({"engine_type":"relation_detect","min_confidence":1.5,"columns":{"a":[1,2,3,4],"b":[2,3,2,3],"c":[2,6,6,12]}})",
       R"({"source":"","relationships":[],"columns_scanned":3,"triples_tested":3,"triples_evaluated":3})"},
      {R"({"engine_type":"relation_detect"})",
       R"({"source":"","relationships":[],"columns_scanned":0,"triples_tested":0,"triples_evaluated":0})"},
      {R"({"engine_type":"relation_detect","source":"q\"","columns":{"a":[1,2,3],"b":[1,3],"e":[]}})",
       R"({"source":"q\"","relationships":[],"columns_scanned":2,"triples_tested":0,"triples_evaluated":0})"},
      // A key holding an escaped quote is read whole and written back as valid JSON.
      {R"({"engine_type":"relation_detect","columns":{"x\"y":[1,2,3,4],"b":[2,3,2,3],"c":[2,6,6,12]}})",
       R"({"source":"","relationships":[{"formula":"c = x\"y x b","field_result":"c","field_a":"x\"y","field_b":"b","operation":"multiply","dim_a":1,"dim_b":3,"dim_result":2,"role_result":"derived_measure","confidence":1.0}],"columns_scanned":3,"triples_tested":3,"triples_evaluated":3})"},
  });
}

// The expected scores add 20 for a suffix, 16 for a basename, 4 for each path token hit and 2 for
// each content token hit. So b.py with "def" and "import" gets 20 + 2 x 2 = 24, and the file with
// path token "x" gets 20 + 4 = 24.
TEST_F(ProfilingEngines, RepoClassifier) {
  // The opening that the replies share. It ends inside the results array, so each case has to
  // close the array and the object itself, including the one that adds an error member.
  const std::string head = R"({"engine":"vorn","engine_type":"repo_classifier","results":[)";
  // When scores tie, the lower rank comes first: B, A and C all score 20, and C with rank 0 is
  // kept when top_k 1.9 is read as 1. A top_k of 0 keeps all matches. A language without a name is
  // reported as an empty string, which differs from "unknown" for a file that matches nothing. An
  // empty languages list is an error, while absent files only give empty results.
  check({
      {R"({"engine_type":"repo_classifier","languages":[{"language":"Python","rank":1,"suffixes":[".py"],"tokens":["import","def"]}],"files":[{"path":"a/b.py","basename":"b.py","suffix":".py","path_tokens":["a"],"content_tokens":["def","import","x"]},{"path":"README","basename":"README","suffix":""}]})",
       head +
           R"({"path":"a/b.py","primary_language":"Python","primary_score":24.0,"matches":[{"language":"Python","score":24.0,"suffix_match":true,"basename_match":false,"path_token_hits":0,"content_token_hits":2}]},{"path":"README","primary_language":"unknown","primary_score":0.0,"matches":[]}]})"},
      {R"({"engine_type":"repo_classifier","top_k":1.9,"languages":[{"language":"B","rank":1.9,"suffixes":["py"]},{"language":"A","rank":1.2,"suffixes":["py"]},{"language":"C","rank":0,"suffixes":["py"]},{"rank":-5,"basenames":["Makefile"]}],"files":[{"path":"p\"\\","suffix":"py"},{"path":"m","basename":"Makefile"},{}]})",
       head +
           R"({"path":"p\"\\","primary_language":"C","primary_score":20.0,"matches":[{"language":"C","score":20.0,"suffix_match":true,"basename_match":false,"path_token_hits":0,"content_token_hits":0}]},{"path":"m","primary_language":"","primary_score":16.0,"matches":[{"language":"","score":16.0,"suffix_match":false,"basename_match":true,"path_token_hits":0,"content_token_hits":0}]},{"path":"","primary_language":"unknown","primary_score":0.0,"matches":[]}]})"},
      {R"({"engine_type":"repo_classifier","top_k":0,"languages":[{"language":"B","rank":1.9,"suffixes":["py"]},{"language":"A","rank":1.2,"suffixes":["py"],"tokens":["x"]}],"files":[{"suffix":"py","path_tokens":["x"]}]})",
       head +
           R"({"path":"","primary_language":"A","primary_score":24.0,"matches":[{"language":"A","score":24.0,"suffix_match":true,"basename_match":false,"path_token_hits":1,"content_token_hits":0},{"language":"B","score":20.0,"suffix_match":true,"basename_match":false,"path_token_hits":0,"content_token_hits":0}]}]})"},
      {R"({"engine_type":"repo_classifier","languages":[],"files":[]})",
       head + R"(],"error":"repo_classifier requires non-empty languages"})"},
      {R"({"engine_type":"repo_classifier","languages":[{"language":"x"}]})", head + "]}"},
  });
}

// How a field is given decides its distribution. A list gets its mean and its standard deviation
// over n: 100 and 200 give 150 and 50. A single number gets a tenth of its size, so -50 has std
// 5.0, and 0 has std 1.0 so that the spread is not zero. A range of 0 to 1 is beta, 10 to 100 is
// triangular with its mode at the middle, 55. 10 to 200 is lognormal with mean ln(105) = 4.654 and
// std ln(20) / 4 = 0.749.
TEST_F(ProfilingEngines, FieldMap) {
  // Confidence starts at 0.5 for text, 0.6 for a number, 0.7 for a list and 0.8 for a range, and a
  // name with a polarity adds 0.1; 0.7 + 0.1 prints as 0.7999999999999999 in doubles. The
  // objective adds the positive fields and subtracts the negative ones; with no positive field it
  // is just the first variable, as with cost and risk. Five fields choose monte_carlo, six choose
  // lhs. Variables are in lower case, while field_analysis keeps the name as given. The list
  // 1e200, -1e200 is finite, but its squares overflow.
  check({
      {R"({"engine_type":"field_map","data":{"Revenue":[100,200],"Cost":[50,80]}})",
       R"({"variables":[{"name":"revenue","distribution":"normal","params":{"mean":150.0,"std":50.0}},{"name":"cost","distribution":"normal","params":{"mean":65.0,"std":15.0}}],"objective_function":"revenue - cost","engine":"monte_carlo","field_count":2,"field_analysis":{"Revenue":{"polarity":1,"distribution":"normal","params":{"mean":150.0,"std":50.0},"unit":"currency","confidence":0.7999999999999999},"Cost":{"polarity":-1,"distribution":"normal","params":{"mean":65.0,"std":15.0},"unit":"currency","confidence":0.7999999999999999}}})"},
      {R"({"engine_type":"field_map","data":{"a":"x","b":0,"c":-50,"d":{"low":0,"high":1},"e":{"low":10,"high":200},"f":{"low":10,"high":100}}})",
       R"({"variables":[{"name":"a","distribution":"normal","params":{"mean":0,"std":1}},{"name":"b","distribution":"normal","params":{"mean":0.0,"std":1.0}},{"name":"c","distribution":"normal","params":{"mean":-50.0,"std":5.0}},{"name":"d","distribution":"beta","params":{"alpha":2,"beta":2}},{"name":"e","distribution":"lognormal","params":{"mean":4.653960350213356,"std":0.7489330685185752}},{"name":"f","distribution":"triangular","params":{"low":10.0,"mode":55.0,"high":100.0}}],"objective_function":"a","engine":"lhs","field_count":6,"field_analysis":{"a":{"polarity":0,"distribution":"normal","params":{"mean":0,"std":1},"unit":"","confidence":0.5},"b":{"polarity":0,"distribution":"normal","params":{"mean":0.0,"std":1.0},"unit":"","confidence":0.6},"c":{"polarity":0,"distribution":"normal","params":{"mean":-50.0,"std":5.0},"unit":"","confidence":0.6},"d":{"polarity":0,"distribution":"beta","params":{"alpha":2,"beta":2},"unit":"","confidence":0.8},"e":{"polarity":0,"distribution":"lognormal","params":{"mean":4.653960350213356,"std":0.7489330685185752},"unit":"","confidence":0.8},"f":{"polarity":0,"distribution":"triangular","params":{"low":10.0,"mode":55.0,"high":100.0},"unit":"","confidence":0.8}}})"},
      {R"({"engine_type":"field_map","data":{"cost":[],"risk":[0,1,1,0],"g":{},"h":{"low":0,"high":50},"i":[0.2,0.9]}})",
       R"({"variables":[{"name":"cost","distribution":"normal","params":{"mean":0,"std":1}},{"name":"risk","distribution":"bernoulli","params":{"p":0.5}},{"name":"g","distribution":"beta","params":{"alpha":2,"beta":2}},{"name":"h","distribution":"triangular","params":{"low":0.0,"mode":25.0,"high":50.0}},{"name":"i","distribution":"beta","params":{"alpha":2,"beta":2}}],"objective_function":"cost","engine":"monte_carlo","field_count":5,"field_analysis":{"cost":{"polarity":-1,"distribution":"normal","params":{"mean":0,"std":1},"unit":"currency","confidence":0.7999999999999999},"risk":{"polarity":-1,"distribution":"bernoulli","params":{"p":0.5},"unit":"","confidence":0.7999999999999999},"g":{"polarity":0,"distribution":"beta","params":{"alpha":2,"beta":2},"unit":"","confidence":0.8},"h":{"polarity":0,"distribution":"triangular","params":{"low":0.0,"mode":25.0,"high":50.0},"unit":"","confidence":0.8},"i":{"polarity":0,"distribution":"beta","params":{"alpha":2,"beta":2},"unit":"","confidence":0.7}}})"},
      {R"({"engine_type":"field_map","data":{"Income":1,"Sales":2,"Churn":3}})",
       R"({"variables":[{"name":"income","distribution":"normal","params":{"mean":1.0,"std":0.1}},{"name":"sales","distribution":"normal","params":{"mean":2.0,"std":0.2}},{"name":"churn","distribution":"normal","params":{"mean":3.0,"std":0.30000000000000004}}],"objective_function":"income + sales - churn","engine":"monte_carlo","field_count":3,"field_analysis":{"Income":{"polarity":1,"distribution":"normal","params":{"mean":1.0,"std":0.1},"unit":"currency","confidence":0.7},"Sales":{"polarity":1,"distribution":"normal","params":{"mean":2.0,"std":0.2},"unit":"","confidence":0.7},"Churn":{"polarity":-1,"distribution":"normal","params":{"mean":3.0,"std":0.30000000000000004},"unit":"","confidence":0.7}}})"},
      {R"({"engine_type":"field_map","data":{"a\"b":5}})",
       R"({"variables":[{"name":"a\"b","distribution":"normal","params":{"mean":5.0,"std":0.5}}],"objective_function":"a\"b","engine":"monte_carlo","field_count":1,"field_analysis":{"a\"b":{"polarity":0,"distribution":"normal","params":{"mean":5.0,"std":0.5},"unit":"","confidence":0.6}}})"},
      {R"({"engine_type":"field_map","data":{}})",
       R"({"error":"no mappable numeric fields found in data","variables":[],"objective_function":""})"},
      {R"({"engine_type":"field_map","data":[1]})",
       R"({"error":"field_map requires a data object","example":{"engine_type":"field_map","data":{"revenue":[100,200],"cost":[50,80]}}})"},
      {R"({"engine_type":"field_map","data":null})",
       R"({"error":"field_map requires a data object","example":{"engine_type":"field_map","data":{"revenue":[100,200],"cost":[50,80]}}})"},
      {R"({"engine_type":"field_map","data":{"x":1e400}})", R"({"error":"non_finite_result"})"},
      {R"({"engine_type":"field_map","data":{"x":[1e200,-1e200]}})", R"({"error":"non_finite_result"})"},
  });
}

// Two standard deviations appear on purpose in these replies. For 10, 20, 30, 40 the squared
// deviations sum to 500: the column's own std divides by n - 1 (12.91), the one in dist_params by
// n (11.18). A change that merges the two breaks nearly every numeric case here. A single value
// gives 0.0 for both, not a division by zero.
TEST_F(ProfilingEngines, ColumnProfile) {
  // Entropy is taken over bins, not distinct values: 1, 2 and 300 fall two and one, which gives
  // 0.918 bits and not log2(3) = 1.585. The same column's lognormal std is sqrt(ln(1 + (140.7 /
  // 101)^2)) = 1.0386, from the deviation over n. Its sample_count of 5 adds three values and two
  // strings. One fraction among the values turns a count into a metric, though the unit taken from
  // the name stays. Absent columns, columns of the wrong type and an empty object have three
  // different replies.
  check({
      {R"({"engine_type":"column_profile","columns":{"price":{"values":[10,20,30,40]}}})",
       R"({"profiles":{"price":{"semantic_type":"currency","polarity":0,"unique_ratio":1.0,"sample_count":4,"confidence":0.7,"mean":25.0,"std":12.909944487358056,"min":10.0,"max":40.0,"entropy":2.0,"distribution":"normal","dist_params":{"mean":25.0,"std":11.180339887498949},"unit":"currency"}}})"},
      {R"({"engine_type":"column_profile","columns":{"customer_id":{"values":[1,2,3]},"sku":{"strings":["A1","B2","C3"]},"order_date":{"strings":["2024-01-05","2024-02-07"]}}})",
       R"({"profiles":{"customer_id":{"semantic_type":"id","polarity":0,"unique_ratio":1.0,"sample_count":3,"confidence":0.95,"mean":2.0,"std":1.0,"min":1.0,"max":3.0,"entropy":1.5849624997973177,"distribution":"normal","dist_params":{"mean":2.0,"std":0.816496580927726}},"sku":{"semantic_type":"id","polarity":0,"unique_ratio":1.0,"sample_count":3,"confidence":0.95},"order_date":{"semantic_type":"date","polarity":0,"unique_ratio":1.0,"sample_count":2,"confidence":0.9}}})"},
      {R"({"engine_type":"column_profile","columns":{"order_count":{"values":[3,5,7]},"o2_count":{"values":[3.5,5,7]},"conversion_rate":{"values":[0.1,0.5,0.25]},"net_profit":{"values":[-500,1200]}}})",
       R"({"profiles":{"order_count":{"semantic_type":"count","polarity":0,"unique_ratio":1.0,"sample_count":3,"confidence":0.7,"mean":5.0,"std":2.0,"min":3.0,"max":7.0,"entropy":1.5849624997973177,"distribution":"normal","dist_params":{"mean":5.0,"std":1.632993161855452},"unit":"count"},"o2_count":{"semantic_type":"metric","polarity":0,"unique_ratio":1.0,"sample_count":3,"confidence":0.7,"mean":5.166666666666667,"std":1.755942292142123,"min":3.5,"max":7.0,"entropy":1.5849624997973177,"distribution":"normal","dist_params":{"mean":5.166666666666667,"std":1.4337208778404378},"unit":"count"},"conversion_rate":{"semantic_type":"percentage","polarity":0,"unique_ratio":1.0,"sample_count":3,"confidence":0.7,"mean":0.2833333333333333,"std":0.202072594216369,"min":0.1,"max":0.5,"entropy":1.5849624997973177,"distribution":"beta","dist_params":{"alpha":2,"beta":2},"unit":"percentage"},"net_profit":{"semantic_type":"currency","polarity":1,"unique_ratio":1.0,"sample_count":2,"confidence":0.92,"mean":350.0,"std":1202.0815280171307,"min":-500.0,"max":1200.0,"entropy":1.0,"distribution":"normal","dist_params":{"mean":350.0,"std":850.0},"unit":"currency"}}})"},
      {R"({"engine_type":"column_profile","columns":{"mixed":{"values":[1,2,3e2],"strings":["a","b"]},"empty":{},"weight_kg":{"values":[7],"strings":null}}})",
       R"({"profiles":{"mixed":{"semantic_type":"metric","polarity":0,"unique_ratio":1.0,"sample_count":5,"confidence":0.7,"mean":101.0,"std":172.33978066598553,"min":1.0,"max":300.0,"entropy":0.9182958331306512,"distribution":"lognormal","dist_params":{"mean":4.615120517083282,"std":1.0386371746346226}},"empty":{"semantic_type":"text","polarity":0,"unique_ratio":0.0,"sample_count":0,"confidence":0.7},"weight_kg":{"semantic_type":"metric","polarity":0,"unique_ratio":1.0,"sample_count":1,"confidence":0.7,"mean":7.0,"std":0.0,"min":7.0,"max":7.0,"entropy":0.0,"distribution":"normal","dist_params":{"mean":7.0,"std":0.0},"unit":"weight"}}})"},
      {R"({"engine_type":"column_profile","columns":{"a\"b":{"values":[1,2]},"c:\\":{"strings":["x"]}}})",
       R"({"profiles":{"a\"b":{"semantic_type":"metric","polarity":0,"unique_ratio":1.0,"sample_count":2,"confidence":0.7,"mean":1.5,"std":0.7071067811865476,"min":1.0,"max":2.0,"entropy":1.0,"distribution":"normal","dist_params":{"mean":1.5,"std":0.5}},"c:\\":{"semantic_type":"text","polarity":0,"unique_ratio":1.0,"sample_count":1,"confidence":0.7}}})"},
      {R"({"engine_type":"column_profile"})", R"({"error":"column_profile requires a columns object"})"},
      {R"({"engine_type":"column_profile","columns":5})", R"({"error":"columns must be a JSON object"})"},
      {R"({"engine_type":"column_profile","columns":{}})", R"({"profiles":{}})"},
      {R"({"engine_type":"column_profile","columns":{"x":{"values":[1e308,-1e308]}}})", R"({"error":"non_finite_result"})"},
  });
}

// A column of one repeated word, on each side of the step in confidence: 21 copies have a unique
// ratio of 1/21 = 0.0476 and get 0.88, 20 copies have exactly 1/20 = 0.05 and get 0.7. The type is
// category on both sides, so only the confidence shows the step.
TEST_F(ProfilingEngines, ColumnProfileCategoryThreshold) {
  auto city = [](int copies) {
    std::string r = R"({"engine_type":"column_profile","columns":{"city":{"strings":[)";
    // The comma goes before each copy but the first, as JSON allows none at the end. The
    // std::string is needed: a plain conditional would give a pointer, and a pointer and a literal
    // can't be added.
    for (int i = 0; i < copies; ++i) r += std::string(i ? "," : "") + "\"Oslo\"";
    return r + "]}}}";
  };
  check({
      {city(21),
       R"({"profiles":{"city":{"semantic_type":"category","polarity":0,"unique_ratio":0.047619047619047616,"sample_count":21,"confidence":0.88}}})"},
      {city(20),
       R"({"profiles":{"city":{"semantic_type":"category","polarity":0,"unique_ratio":0.05,"sample_count":20,"confidence":0.7}}})"},
  });
}

TEST_F(ProfilingEngines, ColumnMatch) {
  // total_pairs counts the pairs of named columns, whatever becomes of them. Three by three
  // columns make 9, but even with min_confidence 0 only four are listed: those with the id column
  // or the text column are left out. A min_confidence of 1 drops the 0.9625 pair and still counts
  // it. The column without a name is not counted at all, and that reply has no source members. An
  // absent or null list gets the "requires" error, a list of the wrong type its own.
  check({
      {R"({"engine_type":"column_match","columns_a":[{"name":"Revenue","semantic_type":"currency","polarity":1,"distribution":"normal","mean":100,"std":10}],"columns_b":[{"name":"revenue","semantic_type":"currency","polarity":1,"distribution":"normal","mean":200,"std":20}]})",
       R"({"source_a":"source_a","source_b":"source_b","matches":[{"field_a":"Revenue","field_b":"revenue","score":0.9625000000000001,"name_score":1.0,"type_score":1.0,"polarity_score":1.0,"dist_score":0.75,"match_type":"exact"}],"total_pairs":1})"},
      {R"({"engine_type":"column_match","min_confidence":1,"columns_a":[{"name":"Revenue","semantic_type":"currency","polarity":1,"distribution":"normal","mean":100,"std":10}],"columns_b":[{"name":"revenue","semantic_type":"currency","polarity":1,"distribution":"normal","mean":200,"std":20}]})",
       R"({"source_a":"source_a","source_b":"source_b","matches":[],"total_pairs":1})"},
      {R"({"engine_type":"column_match","min_confidence":0,"source_a":"A\"","columns_a":[{"name":"qty","semantic_type":"metric"},{"name":"___","semantic_type":"count","polarity":1,"mean":8,"std":4},{"name":"C:\\","semantic_type":"id"}],"columns_b":[{"name":"Quantity","semantic_type":"currency"},{"name":"x","semantic_type":"metric","polarity":-1,"mean":16,"std":8},{"name":"k","semantic_type":"text"}]})",
       R"({"source_a":"A\"","source_b":"source_b","matches":[{"field_a":"qty","field_b":"Quantity","score":0.7749999999999999,"name_score":1.0,"type_score":0.7,"polarity_score":1.0,"dist_score":0.0,"match_type":"exact"},{"field_a":"qty","field_b":"x","score":0.35,"name_score":0.0,"type_score":1.0,"polarity_score":0.5,"dist_score":0.0,"match_type":"semantic"},{"field_a":"___","field_b":"Quantity","score":0.28500000000000003,"name_score":0.15,"type_score":0.5,"polarity_score":0.5,"dist_score":0.0,"match_type":"semantic"},{"field_a":"___","field_b":"x","score":0.2625,"name_score":0.15,"type_score":0.5,"polarity_score":0.2,"dist_score":0.25,"match_type":"semantic"}],"total_pairs":9})"},
      {R"({"engine_type":"column_match","columns_a":[{"name":"x"}]})",
       R"({"error":"column_match requires columns_a and columns_b arrays"})"},
      {R"({"engine_type":"column_match","columns_b":[],"columns_a":5})", R"({"error":"columns_a must be a JSON array"})"},
      {R"({"engine_type":"column_match","columns_a":[],"columns_b":5})", R"({"error":"columns_b must be a JSON array"})"},
      {R"({"engine_type":"column_match","columns_a":null,"columns_b":[{"name":"a"}]})",
       R"({"error":"column_match requires columns_a and columns_b arrays"})"},
      {R"({"engine_type":"column_match","columns_a":[{}],"columns_b":[{"name":"a"}]})",
       R"({"matches":[],"total_pairs":0})"},
  });
}

// Fuzzy scores pass through the runtime's ln and exp, so 3/7 and 12/13 come
// back within their rounding, not exactly.
TEST_F(ProfilingEngines, StringSimilarity) {
  // The score is the larger of fuzzy and acronym, and method names the one that won. Acronyms are
  // compared place by place over the longer length: "cost of goods sold" gives CGS without the
  // "of", so CGS scores 1.0 and COGS only 1/4, as just its C is in place; GMB against GMV scores
  // 2/3. An empty column name is left out of the reply, while "___" stays in with 0.0. A threshold
  // drops the columns below it, and blank hints leave no matches.
  check({
      {R"({"engine_type":"string_similarity","hint_words":["Annual","recurring","revenue"],"columns":["customer_ARR","AnnualRecurringRevenue","GMB","rev_total"]})",
       R"({"matches":[{"column":"customer_ARR","score":1.0,"fuzzy":5.848035476760585e-05,"acronym":1.0,"method":"acronym"},{"column":"AnnualRecurringRevenue","score":1.0,"fuzzy":1.0,"acronym":0.0,"method":"fuzzy"},{"column":"GMB","score":9.999999999937637e-07,"fuzzy":9.999999999937637e-07,"acronym":0.0,"method":"fuzzy"},{"column":"rev_total","score":0.26706290301860736,"fuzzy":0.26706290301860736,"acronym":0.0,"method":"fuzzy"}]})"},
      {R"({"engine_type":"string_similarity","hint_words":["cost","of","goods","sold"],"columns":["CGS","COGS","cost_of_goods_sold","","___","a\"b"]})",
       R"({"matches":[{"column":"CGS","score":1.0,"fuzzy":9.999999999937637e-07,"acronym":1.0,"method":"acronym"},{"column":"COGS","score":0.25,"fuzzy":2.4028114145081805e-05,"acronym":0.25,"method":"acronym"},{"column":"cost_of_goods_sold","score":1.0,"fuzzy":1.0,"acronym":0.0,"method":"fuzzy"},{"column":"___","score":0.0,"fuzzy":0.0,"acronym":0.0,"method":"fuzzy"},{"column":"a\"b","score":9.999999999937637e-07,"fuzzy":9.999999999937637e-07,"acronym":0.0,"method":"fuzzy"}]})"},
      {R"({"engine_type":"string_similarity","hint_words":["gross","merchandise","value"],"columns":["GMB_total","x"],"threshold":0.5})",
       R"({"matches":[{"column":"GMB_total","score":0.6666666666666666,"fuzzy":6.299605249446989e-05,"acronym":0.6666666666666666,"method":"acronym"}]})"},
      {R"({"engine_type":"string_similarity","hint_words":["rev"],"columns":["Revenue","rev_total"]})",
       R"({"matches":[{"column":"Revenue","score":0.42857142854917135,"fuzzy":0.42857142854917135,"acronym":0.0,"method":"fuzzy"},{"column":"rev_total","score":1.0,"fuzzy":1.0,"acronym":0.0,"method":"fuzzy"}]})"},
      {R"({"engine_type":"string_similarity","hint_words":["\trevenue"],"columns":["revenue"]})",
       R"({"matches":[{"column":"revenue","score":0.9230769230731843,"fuzzy":0.9230769230731843,"acronym":0.0,"method":"fuzzy"}]})"},
      {R"({"engine_type":"string_similarity","hint_words":[" ",""],"columns":["a"]})", R"({"matches":[]})"},
      {R"({"engine_type":"string_similarity","hint_words":["a"],"columns":[]})", R"({"matches":[]})"},
  });
}

// A reply past the 64 MB frame is refused whole, naming the bytes it had
// reached and the cap. A control byte of a column name is written back as a
// six-byte escape, so an 11 MB name asks for a reply of the whole frame; a
// name with no letters or digits scores 0 on both counts.
TEST_F(ProfilingEngines, StringSimilarityAroundTheFrame) {
  // The fixed text round the column name: 23 bytes here and 59 in the tail. The request's own text
  // round the name is 69 bytes, less than these 82, so a request can fit the frame while its reply
  // just passes it.
  const std::string head = R"({"matches":[{"column":")";
  const std::string tail = R"(","score":0.0,"fuzzy":0.0,"acronym":0.0,"method":"fuzzy"}]})";
  // As many six-byte escapes as fit: (67,108,864 - 82) / 6 = 11,184,797 with nothing left over, so
  // spaces below comes out as 0. If the fixed text changes length, the remainder is made up with
  // spaces, which are written back as one byte each.
  const std::size_t escapes = (67108864 - head.size() - tail.size()) / 6;
  const std::size_t spaces = 67108864 - head.size() - tail.size() - 6 * escapes;  // to reach the frame exactly
  std::string controls;
  // The doubled backslash puts the six characters of the JSON escape into the request, not the
  // control byte itself, which JSON doesn't allow raw inside a string.
  for (std::size_t i = 0; i < escapes; ++i) controls += "\\u0001";
  // blanks moves the reply's size by single bytes, which escapes of six bytes can't do. The same
  // builder thus gives both the reply that fills the frame and the one a byte past it.
  auto request = [&](std::size_t blanks) {
    return R"({"engine_type":"string_similarity","hint_words":["a"],"columns":[")" + std::string(blanks, ' ') +
           controls + R"("]})";
  };
  std::string whole = head + std::string(spaces, ' ');
  for (std::size_t i = 0; i < escapes; ++i) whole += "\\u0001";
  whole += tail;
  // Checks the test's own arithmetic before the worker is asked. If the expected text were off by
  // a byte, the two requests would no longer stand on the two sides of the limit.
  ASSERT_EQ(whole.size(), 67108864u);
  auto at_cap = client_->request(request(spaces));
  ASSERT_TRUE(at_cap.has_value());
  // Compared inside EXPECT_TRUE and not with EXPECT_EQ, so that a difference prints 200 bytes and
  // not two texts of 64 MB.
  EXPECT_TRUE(*at_cap == whole) << at_cap->substr(0, 200);

  // The refusal is matched in three parts, this opening, a number and the closing text below,
  // because the number is checked as a range and not as fixed text.
  const std::string refused = R"({"error":"result_too_large","message":"the reply would hold at least )";
  const std::string cap =
      R"( bytes; a reply may hold at most 67108864 (the transport frame cap is 64 MB) -- ask for a smaller result"})";
  // Run on both routes' replies. The ASSERTs leave only the lambda, so a failure on the socket
  // reply still lets the input mode reply be checked.
  auto check_refusal = [&](const std::string& reply, const char* how) {
    // Must come first: the length of the number is found below by subtracting both fixed parts
    // from the reply's size, and on a shorter reply that unsigned subtraction would wrap round to
    // a huge value.
    ASSERT_GT(reply.size(), refused.size() + cap.size()) << how << ": " << reply.substr(0, 200);
    EXPECT_EQ(reply.substr(0, refused.size()), refused) << how << ": " << reply.substr(0, 200);
    EXPECT_EQ(reply.substr(reply.size() - cap.size()), cap) << how << ": " << reply.substr(0, 200);
    const std::string size = reply.substr(refused.size(), reply.size() - refused.size() - cap.size());
    ASSERT_FALSE(size.empty()) << how;
    // Digits only, so that std::stoull reads the whole text. It would throw on text without a
    // leading number and ignore whatever follows one.
    ASSERT_EQ(size.find_first_not_of("0123456789"), std::string::npos) << how << ": " << size;
    // Past the frame, and no more than the whole reply would have held.
    EXPECT_GT(std::stoull(size), 67108864u) << how;
    // Together with the line above this leaves one value, 67,108,865: the full reply with one
    // space too many.
    EXPECT_LE(std::stoull(size), 67108865u) << how;
  };
  // One space more than the reply that just fitted, so nothing but the size differs between the
  // answered request and the refused one.
  const std::string past = request(spaces + 1);
  auto sock = client_->request(past);
  ASSERT_TRUE(sock.has_value());
  check_refusal(*sock, "socket");
  InputResult in = run_input_mode(WORKER_TEST_BIN, past);
  EXPECT_EQ(in.status, 0);
  // An ASSERT, since back() on an empty string is undefined and the size - 1 below would wrap
  // round.
  ASSERT_FALSE(in.out.empty());
  EXPECT_EQ(in.out.back(), '\n');
  // Drops the newline that ends input mode's output, because check_refusal expects the closing
  // text at the very end.
  check_refusal(in.out.substr(0, in.out.size() - 1), "input mode");
}

// Overlap is shared values over all distinct values: 1, 2, 3, 4 and 1, 2, 3, 5 share 3 of 5, so
// 0.6. Name similarity is one minus the edit distance over the longer length: customer_id and id
// give 1 - 9/11 = 0.18. Confidence is 0.5 x fk_probability + 0.3 x name + 0.2 x overlap, here
// 0.345 + 0.0545 + 0.12 = 0.5195.
TEST_F(ProfilingEngines, JoinDetect) {
  // A name splits at its first dot, so db.t.col is field t.col of source db, and a name without a
  // dot has an empty source. Two such columns are still paired with each other, which is why five
  // columns give all 10 pairs. Columns sharing a named source are not paired, and that is an empty
  // result, not an error. Values compare by their text: 1 equals "1" but not 1.0. A side counts as
  // 1 at a unique_ratio of 0.9, and as N when the ratio is absent. total_candidates counts only
  // pairs that reach min_confidence.
  check({
      {R"({"engine_type":"join_detect","columns":{"orders.customer_id":{"values":[1,2,3,4,2],"unique_ratio":0.3},"customers.id":{"values":[1,2,3,5],"unique_ratio":1.0},"customers.name":{"values":["ann","bob"],"unique_ratio":0.9},"orders.amount":{"values":[10.5,3]}}})",
       R"({"join_keys":[{"field_a":"customer_id","source_a":"orders","field_b":"id","source_b":"customers","overlap":0.6,"name_similarity":0.18181818181818182,"cardinality":"N:1","fk_probability":0.69,"confidence":0.5195454545454545}],"total_candidates":1})"},
      {R"({"engine_type":"join_detect","columns":{"x.ID":{"values":[1,2,"3"],"unique_ratio":1.0},"y.id":{"values":["1",2,3,1e3],"unique_ratio":0.9},"db.t.col":{"values":[1.0]},"id":{"values":[1]},"k\"q":{"values":[1]}},"min_confidence":0})",
       R"({"join_keys":[{"field_a":"ID","source_a":"x","field_b":"id","source_b":"y","overlap":1.0,"name_similarity":1.0,"cardinality":"1:1","fk_probability":0.99,"confidence":0.995},{"field_a":"ID","source_a":"x","field_b":"t.col","source_b":"db","overlap":0.0,"name_similarity":0.0,"cardinality":"1:N","fk_probability":0.35000000000000003,"confidence":0.17500000000000002},{"field_a":"ID","source_a":"x","field_b":"id","source_b":"","overlap":0.3333333333333333,"name_similarity":1.0,"cardinality":"1:N","fk_probability":0.55,"confidence":0.6416666666666667},{"field_a":"ID","source_a":"x","field_b":"k\"q","source_b":"","overlap":0.3333333333333333,"name_similarity":0.0,"cardinality":"1:N","fk_probability":0.55,"confidence":0.3416666666666667},{"field_a":"id","source_a":"y","field_b":"t.col","source_b":"db","overlap":0.0,"name_similarity":0.0,"cardinality":"1:N","fk_probability":0.34,"confidence":0.17},{"field_a":"id","source_a":"y","field_b":"id","source_b":"","overlap":0.3333333333333333,"name_similarity":1.0,"cardinality":"1:N","fk_probability":0.54,"confidence":0.6366666666666667},{"field_a":"id","source_a":"y","field_b":"k\"q","source_b":"","overlap":0.3333333333333333,"name_similarity":0.0,"cardinality":"1:N","fk_probability":0.54,"confidence":0.33666666666666667},{"field_a":"t.col","source_a":"db","field_b":"id","source_b":"","overlap":0.0,"name_similarity":0.0,"cardinality":"N:N","fk_probability":0.0,"confidence":0.0},{"field_a":"t.col","source_a":"db","field_b":"k\"q","source_b":"","overlap":0.0,"name_similarity":0.0,"cardinality":"N:N","fk_probability":0.0,"confidence":0.0},{"field_a":"id","source_a":"","field_b":"k\"q","source_b":"","overlap":1.0,"name_similarity":0.0,"cardinality":"N:N","fk_probability":0.6,"confidence":0.5}],"total_candidates":10})"},
      {R"({"engine_type":"join_detect"})",
       R"({"join_keys":[],"error":"need at least 2 columns from different sources"})"},
      {R"({"engine_type":"join_detect","columns":{"t.a":{"values":[1]}}})",
       R"({"join_keys":[],"error":"need at least 2 columns from different sources"})"},
      {R"({"engine_type":"join_detect","columns":{"t.a":{"values":[1]},"t.b":{"values":[1]}}})",
       R"({"join_keys":[],"total_candidates":0})"},
      {"{\"engine_type\":\"join_detect\",\"min_confidence\":0,\"columns\":{\"a.x\":{\"values\":[1]},\t\"b.x\":{\"values\":[1]}}}",
       R"({"join_keys":[],"error":"need at least 2 columns from different sources"})"},
      {R"({"engine_type":"join_detect","min_confidence":1.5,"columns":{"a.x":{"values":[1]},"b.x":{"values":[1],"unique_ratio":1}}})",
       R"({"join_keys":[],"total_candidates":0})"},
  });
}

// Puts a message into the reply for the invalid_arguments code, so the table below holds only the
// part that differs from case to case.
std::string invalid(const std::string& message) {
  return err("invalid_arguments", message);
}

// A member of the wrong type is refused as invalid_arguments naming it, and
// the object it is in, never read as its default or as a part of itself.
TEST_F(ProfilingEngines, WrongTypesAreRefused) {
  // Left without its closing brace, so that each case can add one wrong member and then close the
  // object.
  const std::string rank = R"({"engine_type":"column_rank","hint_words":["x"],"candidates":[{"column":"x"}])";
  // A message first gives the path of the object (context, candidates[0], columns.a.x), with no
  // path at the top level, then the member, then the element, counted from 0. Null is refused as
  // an element of a list, though a null member reads as its default. In a list of numbers 1e400 is
  // refused as past the Float64 range, while field_map answers non_finite_result when it is a
  // field's single value. As the requests go through check(), input mode must end with status 0
  // for these refusals as well.
  check({
      {rank + R"(,"top_k":"2"})", invalid("member 'top_k': expected an Int, got a string")},
      {rank + R"(,"context":["pos"]})", invalid("member 'context': expected an object, got a list")},
      {rank + R"(,"context":{"source_type":5}})", invalid("context: member 'source_type': expected a string, got a number")},
      {R"({"engine_type":"column_rank","hint_words":"x","candidates":[{"column":"x"}]})",
       invalid("member 'hint_words': expected a list, got a string")},
      {R"({"engine_type":"column_rank","hint_words":["x",7],"candidates":[{"column":"x"}]})",
       invalid("member 'hint_words': element 1: expected a string, got a number")},
      {R"({"engine_type":"column_rank","hint_words":["x"],"candidates":[{"column":"x"},"y"]})",
       invalid("member 'candidates': element 1: expected an object, got a string")},
      {R"({"engine_type":"column_rank","hint_words":["x"],"candidates":[{"column":"x","fill_rate":"0.5"}]})",
       invalid("candidates[0]: member 'fill_rate': expected a number, got a string")},
      {R"({"engine_type":"string_similarity","hint_words":["x"],"columns":["x"],"threshold":"0.5"})",
       invalid("member 'threshold': expected a number, got a string")},
      {R"({"engine_type":"string_similarity","hint_words":[1],"columns":["x"]})",
       invalid("member 'hint_words': element 0: expected a string, got a number")},
      {R"({"engine_type":"string_similarity","hint_words":["x"],"columns":["x",null]})",
       invalid("member 'columns': element 1: expected a string, got null")},
      // also when no hint leaves a column to score
      {R"({"engine_type":"string_similarity","hint_words":[" "],"columns":["x",2]})",
       invalid("member 'columns': element 1: expected a string, got a number")},
      {R"({"engine_type":"field_map","data":{"revenue":[100,"200"]}})",
       invalid("data: member 'revenue': element 1: expected a Float64, got a string")},
      {R"({"engine_type":"field_map","data":{"cost":{"low":"40","high":60}}})",
       invalid("data.cost: member 'low': expected a number, got a string")},
      {R"({"engine_type":"column_profile","columns":{"price":[1,2]}})",
       invalid("columns: member 'price': expected an object, got a list")},
      {R"({"engine_type":"column_profile","columns":{"price":{"values":[1,"2"]}}})",
       invalid("columns.price: member 'values': element 1: expected a Float64, got a string")},
      {R"({"engine_type":"column_profile","columns":{"x":{"values":[1e400,1]}}})",
       invalid("columns.x: member 'values': element 0: 1e400 is past the Float64 range")},
      {R"({"engine_type":"column_profile","columns":{"sku":{"strings":["a",5]}}})",
       invalid("columns.sku: member 'strings': element 1: expected a string, got a number")},
      {R"({"engine_type":"column_profile","columns":{"sku":{"strings":"a"}}})",
       invalid("columns.sku: member 'strings': expected a list, got a string")},
      {R"({"engine_type":"column_match","source_a":7,"columns_a":[],"columns_b":[]})",
       invalid("member 'source_a': expected a string, got a number")},
      {R"({"engine_type":"column_match","columns_a":["a"],"columns_b":[{"name":"a"}]})",
       invalid("member 'columns_a': element 0: expected an object, got a string")},
      {R"({"engine_type":"column_match","columns_a":[{"name":"a"}],"columns_b":[{"name":"b","mean":"1"}]})",
       invalid("columns_b[0]: member 'mean': expected a number, got a string")},
      {R"({"engine_type":"join_detect","min_confidence":"0","columns":{}})",
       invalid("member 'min_confidence': expected a number, got a string")},
      {R"({"engine_type":"join_detect","columns":[1]})", invalid("member 'columns': expected an object, got a list")},
      {R"({"engine_type":"join_detect","columns":{"a.x":[1],"b.x":{"values":[1]}}})",
       invalid("columns: member 'a.x': expected an object, got a list")},
      {R"({"engine_type":"join_detect","columns":{"a.x":{"values":[1,null]},"b.x":{"values":[1]}}})",
       invalid("columns.a.x: member 'values': element 1: expected a number or a string, got null")},
      {R"({"engine_type":"join_detect","columns":{"a.x":{"values":[1],"unique_ratio":"1"},"b.x":{"values":[1]}}})",
       invalid("columns.a.x: member 'unique_ratio': expected a number, got a string")},
      {R"({"engine_type":"relation_detect","source":["s"],"columns":{}})", invalid("member 'source': expected a string, got a list")},
      {R"({"engine_type":"relation_detect","columns":"a"})", invalid("member 'columns': expected an object, got a string")},
      {R"({"engine_type":"relation_detect","columns":{"a":[1,2,3],"b":5}})", invalid("columns: member 'b': expected a list, got a number")},
      // Every element is looked at, also when fewer than three columns leave no search.
      {R"({"engine_type":"relation_detect","columns":{"a":[1,2,3],"b":[1,"2"]}})",
       invalid("columns: member 'b': element 1: expected a Float64, got a string")},
      {R"({"engine_type":"repo_classifier","top_k":"1","languages":[],"files":[]})", invalid("member 'top_k': expected an Int, got a string")},
      {R"({"engine_type":"repo_classifier","languages":{"language":"Go"},"files":[]})",
       invalid("member 'languages': expected a list, got an object")},
      {R"({"engine_type":"repo_classifier","languages":[{"language":"Go","suffixes":[".go",1]}],"files":[{}]})",
       invalid("languages[0]: member 'suffixes': element 1: expected a string, got a number")},
      {R"({"engine_type":"repo_classifier","languages":[{"language":"Go","rank":"1","suffixes":[".go"]}],"files":[{}]})",
       invalid("languages[0]: member 'rank': expected an Int, got a string")},
      {R"({"engine_type":"repo_classifier","languages":[{"language":"Go","suffixes":[".go"]}],"files":[{"path":"a.go","suffix":[".go"]}]})",
       invalid("files[0]: member 'suffix': expected a string, got a list")},
  });
}

// An Int member is a whole number in any form (1e3 is 1000, not the 1 of its
// leading digit), and null is its default.
TEST_F(ProfilingEngines, IntMembersReadWholeNumbers) {
  // Open at the end like the request texts above; ask() adds the top_k member and the brace. It
  // offers two candidates so that a top_k of 1 visibly cuts one.
  const std::string head =
      R"({"engine_type":"column_rank","hint_words":["unit","price"],"candidates":[{"column":"unit_price"},{"column":"price"}])";
  // These replies are compared with each other, not with fixed text, and a request that fails
  // reads as an empty string. Two failures would compare equal, so the EXPECT_NE lines matter:
  // they can't hold when both replies are empty.
  auto ask = [&](const std::string& tail) { return client_->request(head + tail).value_or(""); };
  EXPECT_EQ(ask(R"(,"top_k":1e3})"), ask(R"(,"top_k":1000})"));
  // Shows that top_k has an effect here. With 1000 both candidates are listed, with 1 only the
  // first, so the equality above can't come from a member that is ignored.
  EXPECT_NE(ask(R"(,"top_k":1e3})"), ask(R"(,"top_k":1})"));
  // A fraction is cut off, not rounded: 1.9 counts as 1, where rounding to 2 would list both
  // candidates.
  EXPECT_EQ(ask(R"(,"top_k":1.9})"), ask(R"(,"top_k":1})"));
  EXPECT_EQ(ask(R"(,"top_k":null})"), ask("}"));
  // Two languages with the same suffix both match the file, so the default list holds two entries
  // and a top_k of 1 holds one. With a single language the EXPECT_NE below would fail.
  const std::string repo =
      R"({"engine_type":"repo_classifier","languages":[{"language":"A","suffixes":["py"]},{"language":"B","suffixes":["py"]}],"files":[{"suffix":"py"}])";
  auto classify = [&](const std::string& tail) { return client_->request(repo + tail).value_or(""); };
  EXPECT_EQ(classify(R"(,"top_k":1e0})"), classify(R"(,"top_k":1})"));
  EXPECT_NE(classify(R"(,"top_k":1})"), classify("}"));
}

// The only value the two columns share is 7, which stands at place 201 of t.b but also among the
// first 200 of s.a. If t.b were read one value further, the overlap would no longer be 0.0.
TEST_F(ProfilingEngines, JoinDetectComparesOnlyFirst200Values) {
  std::string a, b;
  // s.a gets 0 to 199 and t.b gets 1000 to 1199, so the values that are read have none in common.
  // Each ends in a comma because the 7 follows.
  for (int i = 0; i < 200; ++i) {
    a += std::to_string(i) + ",";
    b += std::to_string(1000 + i) + ",";
  }
  // A min_confidence of 0 keeps the pair in the reply although its confidence is 0.0. With a
  // higher one the list would be empty, and the overlap this test is about would not be seen.
  std::string req = R"({"engine_type":"join_detect","min_confidence":0,"columns":{"s.a":{"values":[)" + a +
                    R"(7]},"t.b":{"values":[)" + b + R"(7]}}})";
  // Neither column gives a unique_ratio, so the cardinality is N:N, and with no overlap and no
  // likeness in the names every part of the confidence is 0.0.
  check({{req,
          R"({"join_keys":[{"field_a":"a","source_a":"s","field_b":"b","source_b":"t","overlap":0.0,"name_similarity":0.0,"cardinality":"N:N","fk_probability":0.0,"confidence":0.0}],"total_candidates":1})"}});
}

}  // namespace
}  // namespace vorn::testing
