// The resident column-rank table: built by column_rank_init, read by
// column_rank_query and column_rank_batch, shared by every connection.
#include "worker_fixture.h"

namespace vorn::testing {
namespace {

// Sends JSON requests to a worker process and compares the reply text in full, so field order,
// number formatting and error wording are pinned along with the ranking. The table under test is
// state inside the worker: an init request fills it, and later queries and batches address its
// entries by position. The first test needs a worker that holds no table yet, while the others
// begin with an init of their own and then query it. Steps within a test share that table, so
// their order matters wherever an init stands among them.
class ColumnRank : public FreshWorkerSuite {};

// Used both as a whole reply and as an element of a batch's results, since a batch reports the
// missing table per request and not once for the batch.
constexpr const char* kNotInit = R"({"error":"resident column rank not initialized"})";

// Positions 0..6 hold the request's elements 0, 2, 3, 4, 5, 6, 7 (element 1
// has an empty column and is skipped), and replies report those element ids.
constexpr const char* kInit =
    R"({"type":"column_rank_init","entries":[)"
    R"({"column":"unit_price","source_id":0,"role_id":3},)"
    R"({"column":"","role_id":3},)"
    R"({"column":"ext_price","source_id":7,"role_id":5},)"
    R"({"column":"a"},)"
    R"({"column":"total","source_id":70000,"role_id":300},)"
    R"({"column":"list_price","role_id":2},)"
    R"({"column":"base_price","source_id":7,"role_id":2},)"
    R"({"column":"qty","role_id":1}]})";

// The second request of the first batch has no candidates, yet it gets the not-initialized reply:
// the table is looked for before the candidates are. A batch without requests has nothing to rank
// and answers with an empty list even when there is no table.
TEST_F(ColumnRank, NotInitializedUntilAnInitKeepsAnEntry) {
  // The order carries the test: the query after the "no usable entries" init shows that a failed
  // init does not count as an empty but initialized table. That init offers three kinds of
  // unusable element: an empty column, a missing column and a value that is not an object.
  struct Step {
    std::string request, reply;
  } steps[] = {
      {R"({"type":"column_rank_query","candidate_ids":[0]})", kNotInit},
      {R"({"type":"column_rank_batch","requests":[{"candidate_ids":[0]},{}]})",
       std::string(R"({"results":[)") + kNotInit + "," + kNotInit + "]}"},
      {R"({"type":"column_rank_batch"})", R"({"results":[]})"},
      {R"({"type":"column_rank_init","entries":[{"column":""},{"source_id":1},5]})",
       R"({"status":"error","error":"no usable entries"})"},
      {R"({"type":"column_rank_query","candidate_ids":[0]})", kNotInit},
      {R"({"type":"column_rank_init","entries":[]})", R"({"status":"error","error":"no entries"})"},
      {R"({"type":"column_rank_init"})", R"({"status":"error","error":"no entries"})"},
  };
  for (const auto& s : steps) EXPECT_EQ(ask(s.request), s.reply) << s.request;
}

// The expected numbers fit score = 0.55 * name_sim + type_boost, with a negative result raised to
// 0. For the hint "Unit Price", id 0 gets 0.55 * 1.0 + 0.15 = 0.7, and id 2 gets 0.55 * 0.7071 -
// 0.08 = 0.3089, which leaves a gap of 0.3911. A differing role costs 0.08, while an entry stored
// without a role gets neither bonus nor penalty.
TEST_F(ColumnRank, QueriesRankEntriesByPosition) {
  // Eight elements are sent and seven kept. Candidate ids below are positions among the kept ones,
  // so candidate 1 is reported as id 2.
  ASSERT_EQ(ask(kInit), R"({"status":"ok","count":7})");
  // The gap is measured before the list is cut: with top_k 1 the single entry shown still reports
  // 0.15, its lead over the unlisted runner-up. A lone candidate has a gap of 0.0 and is not
  // ambiguous, whereas two equal scores are. Candidates that are all skipped give an empty ranking
  // without an error; an empty candidate list gives "no candidates".
  struct Step {
    std::string request, reply;
  } steps[] = {
      // Empty hint: name_sim 0, the role part alone; role_id 259 acts as 3.
      {R"({"type":"column_rank_query","role_id":259,"candidate_ids":[0,1,2]})",
       R"({"ranked":[{"id":0,"score":0.15,"name_sim":0.0,"type_boost":0.15,"confidence_gap":0.15},{"id":2,"score":0.0,"name_sim":0.0,"type_boost":-0.08,"confidence_gap":0.0},{"id":3,"score":0.0,"name_sim":0.0,"type_boost":0.0,"confidence_gap":0.0}],"ambiguous":false,"gap":0.15})"},
      {R"({"type":"column_rank_query","hint":"x","role_id":3,"top_k":1,"candidate_ids":[2,0]})",
       R"({"ranked":[{"id":0,"score":0.15,"name_sim":0.0,"type_boost":0.15,"confidence_gap":0.15}],"ambiguous":false,"gap":0.15})"},
      // Source part: only an entry of role 2 from source 0 or the same source.
      {R"({"type":"column_rank_query","source_id":2,"candidate_ids":[4,5]})",
       R"({"ranked":[{"id":5,"score":0.1,"name_sim":0.0,"type_boost":0.1,"confidence_gap":0.1},{"id":6,"score":0.0,"name_sim":0.0,"type_boost":0.0,"confidence_gap":0.0}],"ambiguous":false,"gap":0.1})"},
      {R"({"type":"column_rank_query","source_id":65537,"candidate_ids":[6]})",
       R"({"ranked":[{"id":7,"score":0.1,"name_sim":0.0,"type_boost":0.1,"confidence_gap":0.0}],"ambiguous":false,"gap":0.0})"},
      // Stored low bits: 70000 -> 4464, 300 -> 44.
      {R"({"type":"column_rank_query","source_id":4464,"role_id":44,"candidate_ids":[3]})",
       R"({"ranked":[{"id":4,"score":0.15,"name_sim":0.0,"type_boost":0.15,"confidence_gap":0.0}],"ambiguous":false,"gap":0.0})"},
      // "3" reads as 0, 3.7 as 3; -1 and ids at or past the table are skipped.
      {R"({"type":"column_rank_query","candidate_ids":["3",3.7,-1,99,7]})",
       R"({"ranked":[{"id":0,"score":0.0,"name_sim":0.0,"type_boost":0.0,"confidence_gap":0.0},{"id":4,"score":0.0,"name_sim":0.0,"type_boost":0.0,"confidence_gap":0.0}],"ambiguous":true,"gap":0.0})"},
      {R"({"type":"column_rank_query","candidate_ids":[7,-2]})", R"({"ranked":[],"ambiguous":false,"gap":0.0})"},
      {R"({"type":"column_rank_query","candidate_ids":[]})",
       R"({"ranked":[],"ambiguous":false,"gap":0.0,"error":"no candidates"})"},
      {R"({"type":"column_rank_query","hint":"Unit Price","role_id":3,"candidate_ids":[1,0,2]})",
       R"({"ranked":[{"id":0,"score":0.7,"name_sim":1.0,"type_boost":0.15,"confidence_gap":0.3911},{"id":2,"score":0.3089,"name_sim":0.7071,"type_boost":-0.08,"confidence_gap":0.0},{"id":3,"score":0.0,"name_sim":0.0,"type_boost":0.0,"confidence_gap":0.0}],"ambiguous":false,"gap":0.3911})"},
      {R"({"type":"column_rank_batch","requests":[{"role_id":3,"top_k":1,"candidate_ids":[0,1]},{"hint":"x"},5]})",
       R"({"results":[{"ranked":[{"id":0,"score":0.15,"name_sim":0.0,"type_boost":0.15,"confidence_gap":0.15}],"ambiguous":false,"gap":0.15},{"ranked":[],"ambiguous":false,"gap":0.0,"error":"no candidates"},{"ranked":[],"ambiguous":false,"gap":0.0,"error":"no candidates"}]})"},
  };
  for (const auto& s : steps) EXPECT_EQ(ask(s.request), s.reply) << s.request;
}

// Ties are decided on the score after it is raised to 0, so id 2 keeps its place ahead of later
// candidates although its type_boost is -0.08.
TEST_F(ColumnRank, TopKeepsTheBestInCandidateOrderAndARankingPastTheFrameIsRefused) {
  ASSERT_EQ(ask(kInit), R"({"status":"ok","count":7})");
  // The best candidate comes last; of the tied rest the first is kept.
  EXPECT_EQ(ask(R"({"type":"column_rank_query","role_id":3,"top_k":2,"candidate_ids":[1,2,3,0]})"),
            R"({"ranked":[{"id":0,"score":0.15,"name_sim":0.0,"type_boost":0.15,"confidence_gap":0.15},{"id":2,"score":0.0,"name_sim":0.0,"type_boost":-0.08,"confidence_gap":0.0}],"ambiguous":false,"gap":0.15})");
  // A million candidates ranked whole: each entry takes at least 74 bytes.
  std::string ids = "0";
  // Repeated candidates are not merged, so a table of seven entries is enough to ask for a ranking
  // of a million.
  for (int i = 1; i < 1000000; ++i) ids += ",0";
  // An entry with the shortest numbers takes 73 characters and a comma, so a million take
  // 74,000,000 bytes, and 40 more are counted for the rest of the reply. The cap is 64 * 1024 *
  // 1024 = 67108864.
  const std::string refused =
      R"({"error":"result_too_large","message":"the reply would hold at least 74000040 bytes; a reply may hold at most 67108864 (the transport frame cap is 64 MB) -- ask for a smaller result"})";
  EXPECT_EQ(ask(R"({"type":"column_rank_query","top_k":0,"candidate_ids":[)" + ids + "]}"), refused);
  // One oversized item refuses the whole batch: the small first request's answer is dropped, and
  // the byte count is the same as for the large query alone.
  EXPECT_EQ(ask(R"({"type":"column_rank_batch","requests":[{"candidate_ids":[0]},{"top_k":0,"candidate_ids":[)" + ids + "]}]}"),
            refused);
  // The same candidates ranked to the top 1 answer.
  EXPECT_EQ(ask(R"({"type":"column_rank_query","top_k":1,"candidate_ids":[)" + ids + "]}"),
            R"({"ranked":[{"id":0,"score":0.0,"name_sim":0.0,"type_boost":0.0,"confidence_gap":0.0}],"ambiguous":true,"gap":0.0})");
}

TEST_F(ColumnRank, TableOutlivesConnectionsAndIsReplacedByInit) {
  ASSERT_EQ(ask(kInit), R"({"status":"ok","count":7})");
  // The server serves one connection at a time: end this one first.
  client_->close();
  {
    // The inner scope destroys this client before the fixture's client connects again below, which
    // a server with one connection at a time needs.
    Client other = worker_->connect();
    auto r = other.request(R"({"type":"column_rank_query","role_id":3,"candidate_ids":[0]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, R"({"ranked":[{"id":0,"score":0.15,"name_sim":0.0,"type_boost":0.15,"confidence_gap":0.0}],"ambiguous":false,"gap":0.0})");
    // One entry replaces seven. The last query asks for positions 0 and 1: the old table would
    // answer both, the new one has no position 1 and returns a single entry with no gap.
    auto re = other.request(R"({"type":"column_rank_init","entries":[{"column":"zz","role_id":3}]})");
    ASSERT_TRUE(re);
    EXPECT_EQ(*re, R"({"status":"ok","count":1})");
  }
  client_ = std::make_unique<Client>(worker_->connect());
  // The table rebuilt on the other connection is the one the next one sees.
  EXPECT_EQ(ask(R"({"type":"column_rank_query","role_id":3,"candidate_ids":[0,1]})"),
            R"({"ranked":[{"id":0,"score":0.15,"name_sim":0.0,"type_boost":0.15,"confidence_gap":0.0}],"ambiguous":false,"gap":0.0})");
}

// A refused init leaves the table as it was; the next init that keeps an
// entry still replaces it.
TEST_F(ColumnRank, RefusedInitKeepsTheTable) {
  // The roles are chosen so that a query for role 1 meets a match, a mismatch and an entry without
  // a role, giving three different boosts. A table that was changed or emptied would then show in
  // the reply.
  ASSERT_EQ(ask(R"({"type":"column_rank_init","entries":[{"column":"unit_price","role_id":1},)"
                R"({"column":"customer_name","role_id":2},{"column":"price_usd"}]})"),
            R"({"status":"ok","count":3})");
  const std::string query = R"({"type":"column_rank_query","role_id":1,"candidate_ids":[0,1,2]})";
  const std::string ranked =
      R"({"ranked":[{"id":0,"score":0.15,"name_sim":0.0,"type_boost":0.15,"confidence_gap":0.15},)"
      R"({"id":1,"score":0.0,"name_sim":0.0,"type_boost":-0.08,"confidence_gap":0.0},)"
      R"({"id":2,"score":0.0,"name_sim":0.0,"type_boost":0.0,"confidence_gap":0.0}],"ambiguous":false,"gap":0.15})";
  ASSERT_EQ(ask(query), ranked);
  // Covers an init whose entries member has the wrong type, is empty, is absent, or holds nothing
  // usable. The wrong type is reported as an argument error, the rest with a status of "error".
  struct Refused {
    std::string request, reply;
  } refused[] = {
      {R"({"type":"column_rank_init","entries":5})", err("invalid_arguments", "member 'entries': expected a list, got a number")},
      {R"({"type":"column_rank_init","entries":[]})", R"({"status":"error","error":"no entries"})"},
      {R"({"type":"column_rank_init"})", R"({"status":"error","error":"no entries"})"},
      {R"({"type":"column_rank_init","entries":[{"role_id":1}]})", R"({"status":"error","error":"no usable entries"})"},
      {R"({"type":"column_rank_init","entries":[{"column":""},5]})", R"({"status":"error","error":"no usable entries"})"},
  };
  // The query is repeated after every refusal, not once at the end, so a failure names the request
  // that disturbed the table.
  for (const auto& r : refused) {
    EXPECT_EQ(ask(r.request), r.reply) << r.request;
    EXPECT_EQ(ask(query), ranked) << "after " << r.request;
  }
  EXPECT_EQ(ask(R"({"type":"column_rank_init","entries":[{"column":"qty"}]})"), R"({"status":"ok","count":1})");
  // The same three candidates now yield one entry: positions 1 and 2 no longer exist, and "qty"
  // was stored without a role, so its boost is 0.0.
  EXPECT_EQ(ask(query),
            R"({"ranked":[{"id":0,"score":0.0,"name_sim":0.0,"type_boost":0.0,"confidence_gap":0.0}],"ambiguous":false,"gap":0.0})");
}

}  // namespace
}  // namespace vorn::testing
