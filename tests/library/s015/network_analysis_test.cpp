// network_analysis end to end on worker_s015.
#include <gtest/gtest.h>

#include "s015_worker.h"

namespace {

constexpr const char* M = "network_analysis";

TEST(NetworkAnalysis, EmptyAndSingleNodeGraphs) {
  s015::expect_replies(M, {
                              {"degree", "[[],0]", s015::ok("-1")},
                              {"degree_distribution", "[[]]", s015::ok("[]")},
                              {"density", "[[]]", s015::ok("0.0")},
                              {"bfs_distances", "[[],0]", s015::ok("[]")},
                              {"pagerank", "[[]]", s015::ok("[]")},
                              {"degree_centrality", "[[]]", s015::ok("[]")},
                              {"closeness_centrality", "[[]]", s015::ok("[]")},
                              {"clustering_coefficient", "[[],0]", s015::ok("0.0")},
                              {"avg_clustering_coefficient", "[[]]", s015::ok("0.0")},
                              {"is_connected", "[[]]", s015::ok("true")},
                              {"connected_components", "[[]]", s015::ok("[]")},
                              // A token that is not an array reads as the empty graph.
                              {"is_connected", R"(["x"])", s015::ok("true")},
                              {"degree_centrality", "[[[]]]", s015::ok("[0.0]")},
                              {"closeness_centrality", "[[[]]]", s015::ok("[0.0]")},
                              {"is_connected", "[[[]]]", s015::ok("true")},
                              {"connected_components", "[[[]]]", s015::ok("[[0]]")},
                              {"density", "[[[]]]", s015::ok("0.0")},
                              {"density", "[[[0]]]", s015::ok("0.0")},
                          });
}

TEST(NetworkAnalysis, CountingUsesFullListLengths) {
  s015::expect_replies(M, {
                              {"degree", "[[[1,7],[0]],0]", s015::ok("2")},
                              {"degree", "[[[1,7],[0]],1]", s015::ok("1")},
                              {"degree", "[[[1,7],[0]],2]", s015::ok("-1")},
                              {"degree", "[[[1,7],[0]],-1]", s015::ok("-1")},
                              {"degree_distribution", "[[[1,9],[],[0]]]", s015::ok("[2,0,1]")},
                              // A non-array element is an empty list.
                              {"degree_distribution", "[[[1],5,[0,0]]]", s015::ok("[1,0,2]")},
                              {"density", "[[[1],[0]]]", s015::ok("1.0")},
                              {"density", "[[[1,2],[0],[]]]", s015::ok("0.5")},
                              {"density", "[[[1,1,1],[]]]", s015::ok("1.5")},
                              {"degree_centrality", "[[[1,2,3],[0,2],[0,1],[0]]]",
                               s015::ok("[1.0,0.6666666666666666,0.6666666666666666,0.3333333333333333]")},
                              {"degree_centrality", "[[[-1,5,9],[]]]", s015::ok("[3.0,0.0]")},
                          });
}

TEST(NetworkAnalysis, TraversalsSkipOutOfRangeEntries) {
  s015::expect_replies(
      M, {
             {"bfs_distances", "[[[1],[0,2],[1]],0]", s015::ok("[0,1,2]")},
             {"bfs_distances", "[[[1],[0,2],[1]],2]", s015::ok("[2,1,0]")},
             {"bfs_distances", "[[[1,7],[0]],0]", s015::ok("[0,1]")},
             {"bfs_distances", "[[[1,-1],[0]],0]", s015::ok("[0,1]")},
             {"bfs_distances", "[[[1],[0,2],[1]],-1]", s015::ok("[-1,-1,-1]")},
             {"bfs_distances", "[[[1],[0,2],[1]],3]", s015::ok("[-1,-1,-1]")},
             {"bfs_distances", "[[[1],[],[0]],0]", s015::ok("[0,1,-1]")},
             {"bfs_distances", "[[[0,0,1,1],[2,2],[]],0]", s015::ok("[0,1,2]")},
             {"closeness_centrality", "[[[1],[0]]]", s015::ok("[1.0,1.0]")},
             {"closeness_centrality", "[[[1],[0,2],[1]]]", s015::ok("[0.6666666666666666,1.0,0.6666666666666666]")},
             {"closeness_centrality", "[[[1,2,3],[0,2],[0,1],[0]]]", s015::ok("[1.0,0.75,0.75,0.6]")},
             // A node that cannot reach every other node scores 0.
             {"closeness_centrality", "[[[1],[2],[]]]", s015::ok("[0.6666666666666666,0.0,0.0]")},
             {"closeness_centrality", "[[[0],[1]]]", s015::ok("[0.0,0.0]")},
             {"is_connected", "[[[1],[2],[]]]", s015::ok("true")},
             {"is_connected", "[[[],[0],[1]]]", s015::ok("false")},
             {"is_connected", "[[[1],[0],[3],[2]]]", s015::ok("false")},
             {"connected_components", "[[[1],[2],[]]]", s015::ok("[[0,1,2]]")},
             {"connected_components", "[[[],[0],[1]]]", s015::ok("[[0],[0,1],[0,1,2]]")},
             {"connected_components", "[[[1],[0],[3],[2],[]]]", s015::ok("[[0,1],[2,3],[4]]")},
             {"connected_components", "[[[2,9],[],[0]]]", s015::ok("[[0,2],[1]]")},
         });
}

TEST(NetworkAnalysis, PageRank) {
  const std::string path = "[[1],[0,2],[1]]";
  s015::expect_replies(
      M, {
             // A dangling node spreads nothing: one sweep leaves 1 - 0.85.
             {"pagerank", "[[[]]]", s015::ok("[0.15000000000000002]")},
             {"pagerank", "[[[1],[0]]]", s015::ok("[0.5,0.5]")},
             {"pagerank", "[" + path + "]",
              s015::ok("[0.25675665061976327,0.4864866987604733,0.25675665061976327]")},
             {"pagerank", "[" + path + ",0.85]",
              s015::ok("[0.25675665061976327,0.4864866987604733,0.25675665061976327]")},
             {"pagerank", "[" + path + ",0.85,100,0.0]",
              s015::ok("[0.2567567634554257,0.4864864730891484,0.2567567634554257]")},
             {"pagerank", "[" + path + ",0.85,0]",
              s015::ok("[0.3333333333333333,0.3333333333333333,0.3333333333333333]")},
             {"pagerank", "[" + path + ",0.85,-5]",
              s015::ok("[0.3333333333333333,0.3333333333333333,0.3333333333333333]")},
             // Out-of-range entries count in the divisor but receive nothing.
             {"pagerank", "[[[1,7],[0]]]", s015::ok("[0.21722163963147553,0.16731957603703002]")},
             {"pagerank", "[[[1,2],[0,2],[0,1],[]],0.5,3,0]", s015::ok("[0.25,0.25,0.25,0.125]")},
             // Damping 2 on this graph lowers both ranks by 0.5 a sweep, so the
             // result counts the sweeps: 1, 100, and at most 10,000.
             {"pagerank", "[[[0,1],[]],2,1]", s015::ok("[0.0,0.0]")},
             {"pagerank", "[[[0,1],[]],2.0,100]", s015::ok("[-49.5,-49.5]")},
             {"pagerank", "[[[0,1],[]],2.0,50000,0.0]", s015::ok("[-4999.5,-4999.5]")},
             {"pagerank", "[[[1],[0]],1e308]", s015::failed(M, "pagerank")},
             {"pagerank", "[[[1],[0]],1e999]", s015::failed(M, "pagerank")},
             {"pagerank", "[[[1],[0]],0.85,10,-1e999]", s015::failed(M, "pagerank")},
         });
}

TEST(NetworkAnalysis, Clustering) {
  const std::string star = "[[1,2,3],[0,2],[0,1],[0]]";
  s015::expect_replies(M, {
                              {"clustering_coefficient", "[[[1,2],[0,2],[0,1]],0]", s015::ok("1.0")},
                              {"clustering_coefficient", "[[[1,2],[0,2],[0,1]],2]", s015::ok("1.0")},
                              {"avg_clustering_coefficient", "[[[1,2],[0,2],[0,1]]]", s015::ok("1.0")},
                              {"clustering_coefficient", "[" + star + ",0]", s015::ok("0.3333333333333333")},
                              {"clustering_coefficient", "[" + star + ",3]", s015::ok("0.0")},
                              {"avg_clustering_coefficient", "[" + star + "]", s015::ok("0.5833333333333333")},
                              {"clustering_coefficient", "[[[1],[0]],0]", s015::ok("0.0")},
                              {"clustering_coefficient", "[[[1],[0]],-1]", s015::ok("0.0")},
                              {"clustering_coefficient", "[[[1],[0]],2]", s015::ok("0.0")},
                              // Directed test: a's list must hold b.
                              {"clustering_coefficient", "[[[1,2],[2],[]],0]", s015::ok("1.0")},
                              {"clustering_coefficient", "[[[2,1],[2],[]],0]", s015::ok("0.0")},
                              // An out-of-range first entry adds nothing; the second
                              // is matched by value.
                              {"clustering_coefficient", "[[[9,1],[9],[]],0]", s015::ok("0.0")},
                              {"clustering_coefficient", "[[[1,9],[9],[]],0]", s015::ok("1.0")},
                              // Repeated entries are separate neighbours.
                              {"clustering_coefficient", "[[[1,1,2],[2],[]],0]", s015::ok("0.6666666666666666")},
                          });
}

TEST(NetworkAnalysis, DispatcherReplies) {
  s015::expect_replies(
      M, {
             {"degree", "[[]]", s015::arity(M, "degree", "2", 1)},
             {"degree_distribution", "[]", s015::arity(M, "degree_distribution", "1", 0)},
             {"density", "[[],1]", s015::arity(M, "density", "1", 2)},
             {"bfs_distances", "[[]]", s015::arity(M, "bfs_distances", "2", 1)},
             {"pagerank", "[]", s015::arity(M, "pagerank", "1 or 2 or 3 or 4", 0)},
             {"pagerank", "[[],0.85,100,1e-6,1]", s015::arity(M, "pagerank", "1 or 2 or 3 or 4", 5)},
             {"degree_centrality", "[]", s015::arity(M, "degree_centrality", "1", 0)},
             {"closeness_centrality", "[]", s015::arity(M, "closeness_centrality", "1", 0)},
             {"clustering_coefficient", "[[]]", s015::arity(M, "clustering_coefficient", "2", 1)},
             {"avg_clustering_coefficient", "[]", s015::arity(M, "avg_clustering_coefficient", "1", 0)},
             {"is_connected", "[]", s015::arity(M, "is_connected", "1", 0)},
             {"connected_components", "[]", s015::arity(M, "connected_components", "1", 0)},
             {"betweenness", "[[]]", s015::unknown(M, "betweenness")},
         });
}

// Reversed chains repeat earlier nodes in every later component, so the
// result grows as n^2; one that cannot fit a reply is refused.
TEST(NetworkAnalysis, ComponentsRefuseAnOversizedReply) {
  std::string adj = "[[]";
  for (int i = 1; i < 6000; ++i) adj += ",[" + std::to_string(i - 1) + "]";
  adj += "]";
  EXPECT_EQ(s015::call(M, "connected_components", "[" + adj + "]"), s015::failed(M, "connected_components"));
  EXPECT_EQ(s015::call(M, "is_connected", "[" + adj + "]"), s015::ok("false"));
}

}  // namespace
