// multi_objective end to end on worker_s015.
#include <gtest/gtest.h>

#include "s015_worker.h"

namespace {

constexpr const char* M = "multi_objective";

TEST(MultiObjective, Dominance) {
  s015::expect_replies(M, {
                              {"is_dominated", "[[1,2],[1,2],[true,true]]", s015::ok("false")},
                              {"is_dominated", "[[1,2],[1,3],[true,true]]", s015::ok("true")},
                              {"is_dominated", "[[1,2],[1,3],[false,false]]", s015::ok("false")},
                              {"is_dominated", "[[1,2],[0,2],[false,true]]", s015::ok("true")},
                              {"is_dominated", "[[1,2],[2,3],[]]", s015::ok("false")},
                              {"is_dominated", "[[1,5],[2],[true,true]]", s015::ok("true")},
                              {"is_dominated", "[[1,5],[2,0],[true]]", s015::ok("true")},
                              {"is_dominated", "[[],[1],[true]]", s015::ok("false")},
                              {"is_dominated", "[[3,1],[4,0],[true,true]]", s015::ok("false")},
                              {"is_dominated", "[[1,2],[2,3],[true,1]]", s015::failed(M, "is_dominated")},
                              {"is_dominated", R"([[1,2],[2,3],["true",true]])", s015::failed(M, "is_dominated")},
                              {"pareto_front", "[[[1,2],[2,1],[0,0],[1,2]],[true,true]]", s015::ok("[0,1,3]")},
                              {"pareto_front", "[[[1,2],[2,1],[0,0],[1,2]],[false,false]]", s015::ok("[2]")},
                              {"pareto_front", "[[],[true]]", s015::ok("[]")},
                              {"pareto_front", "[[[1],[2],[3]],[]]", s015::ok("[0,1,2]")},
                              // Ragged points compare on their shared objectives only.
                              {"pareto_front", "[[[2],[3,-1],[1,0]],[true,true]]", s015::ok("[1,2]")},
                              {"pareto_front", "[[[1,2]],[true,false]]", s015::ok("[0]")},
                          });
}

TEST(MultiObjective, ScoresAndPoints) {
  s015::expect_replies(M, {
                              {"weighted_score", "[[1,2,3],[0.5,0.5]]", s015::ok("1.5")},
                              {"weighted_score", "[[],[1]]", s015::ok("0.0")},
                              {"weighted_score", "[[0.1,0.2],[0.3,0.3]]", s015::ok("0.09")},
                              {"weighted_score", "[[1,-2],[-3,4]]", s015::ok("-11.0")},
                              {"weighted_score", "[[1e308,1e308],[10,1]]", s015::non_finite(M, "weighted_score")},
                              {"normalize_objectives", "[[[1,10],[3,10],[2]]]",
                               s015::ok("[[0.0,0.0],[1.0,0.0],[0.5,0.0]]")},
                              {"normalize_objectives", "[[[5,1,9],[1,3]]]",
                               s015::ok("[[1.0,0.0,0.0],[0.0,1.0,0.0]]")},
                              {"normalize_objectives", "[[]]", s015::ok("[]")},
                              {"normalize_objectives", "[[[],[1,2]]]", s015::ok("[]")},
                              {"normalize_objectives", "[[[1e308,0],[-1e308,1]]]",
                               s015::failed(M, "normalize_objectives")},
                              {"ideal_point", "[[[1,5],[3,2]],[true,false]]", s015::ok("[3.0,2.0]")},
                              {"nadir_point", "[[[1,5],[3,2]],[true,false]]", s015::ok("[1.0,5.0]")},
                              {"ideal_point", "[[[1,5],[3,2]],[true]]", s015::ok("[3.0,5.0]")},
                              {"nadir_point", "[[[1,5],[3,2]],[true]]", s015::ok("[1.0,5.0]")},
                              {"ideal_point", "[[[1,5],[3],[0,9,7]],[false,true,true]]", s015::ok("[0.0,9.0]")},
                              {"nadir_point", "[[[1,5],[3],[0,9,7]],[false,true,true]]", s015::ok("[3.0,5.0]")},
                              {"ideal_point", "[[],[true]]", s015::ok("[]")},
                              {"nadir_point", "[[[]],[true]]", s015::ok("[]")},
                              {"ideal_point", "[[[1e999],[2]],[false]]", s015::ok("[2.0]")},
                              {"ideal_point", "[[[1e999],[2]],[true]]", s015::failed(M, "ideal_point")},
                              {"nadir_point", "[[[1e999],[2]],[true]]", s015::ok("[2.0]")},
                          });
}

TEST(MultiObjective, Topsis) {
  s015::expect_replies(
      M, {
             {"topsis_rank", "[[[1,1]],[1,1],[true,true]]", s015::ok("[0.0]")},
             {"topsis_rank", "[[[1],[3]],[1],[true]]", s015::ok("[0.0,1.0]")},
             {"topsis_rank", "[[[1],[3]],[1],[false]]", s015::ok("[1.0,0.0]")},
             {"topsis_rank", "[[[2,2],[2,2]],[1,1],[true,true]]", s015::ok("[0.0,0.0]")},
             {"topsis_rank",
              "[[[250,16,12,5],[200,16,8,3],[300,32,16,4],[275,32,8,4],[225,16,16,2]],[0.25,0.25,0.25,0.25],"
              "[false,true,true,true]]",
              s015::ok("[0.5342768571821003,0.3083677687324685,0.6916322312675315,0.534736584486838,"
                       "0.40104612151678615]")},
             // An all-zero column adds nothing to either distance.
             {"topsis_rank", "[[[0,1],[0,2],[0,4]],[1,1],[true,true]]", s015::ok("[0.0,0.3333333333333333,1.0]")},
             // Short rows read 0.0, missing weights count 1, missing flags are benefits.
             {"topsis_rank", "[[[1,2],[2],[3,1]],[2],[true,false]]",
              s015::ok("[0.0,0.6609432610850741,0.7215410713195737]")},
             {"topsis_rank", "[[],[1],[true]]", s015::ok("[]")},
             {"topsis_rank", "[[[],[1]],[1],[true]]", s015::ok("[0.0,0.0]")},
             {"topsis_rank", "[[[1e999,1],[1,2]],[1,1],[true,true]]", s015::failed(M, "topsis_rank")},
         });
}

TEST(MultiObjective, DispatcherReplies) {
  s015::expect_replies(M, {
                              {"is_dominated", "[[1],[2]]", s015::arity(M, "is_dominated", "3", 2)},
                              {"weighted_score", "[[1]]", s015::arity(M, "weighted_score", "2", 1)},
                              {"normalize_objectives", "[]", s015::arity(M, "normalize_objectives", "1", 0)},
                              {"pareto_front", "[[]]", s015::arity(M, "pareto_front", "2", 1)},
                              {"ideal_point", "[[]]", s015::arity(M, "ideal_point", "2", 1)},
                              {"topsis_rank", "[[],[]]", s015::arity(M, "topsis_rank", "3", 2)},
                              {"nadir_point", "[[],[],[]]", s015::arity(M, "nadir_point", "2", 3)},
                              {"crowding_distance", "[]", s015::unknown(M, "crowding_distance")},
                          });
}

// Short points are padded to the first point's length; a padded table that
// could not fit a reply is refused.
TEST(MultiObjective, NormaliseRefusesAnOversizedTable) {
  std::string first = "[0";
  for (int i = 1; i < 100000; ++i) first += ",1";
  first += "]";
  std::string points = "[" + first;
  for (int i = 0; i < 200; ++i) points += ",[]";
  points += "]";
  EXPECT_EQ(s015::call(M, "normalize_objectives", "[" + points + "]"), s015::failed(M, "normalize_objectives"));
}

}  // namespace
