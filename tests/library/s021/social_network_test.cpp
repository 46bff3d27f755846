// Module social_network end to end on worker_s021. Multi-step expectations
// (label propagation, clustering, path lengths, cascades) come from an
// independent model of the metrics.
#include <string>

#include "s021_fixture.h"

namespace vorn::testing {
namespace {

// Checks graph metrics by sending adjacency lists to the worker, where row u lists the targets of
// node u and the row count is the number of nodes. The tables move from small graphs worked out by
// hand to label propagation, empty or malformed input, cascades and refused calls. Those cases do
// not depend on the worker's random position, because their cascades use probabilities that settle
// the outcome. The exact cascade averages do depend on it, so they sit in a suite of their own at
// the end.
class SocialNetwork : public S021Suite {};

const std::string M = "social_network";

TEST_F(SocialNetwork, SmallGraphs) {
  // Density divides the entries by n(n-1), parallel entries and self-loops included, so five
  // entries on two nodes give 2.5. Path length averages over reachable ordered pairs: the chain 0,
  // 1, 2 gives (1+2+1)/3. Its second argument limits the source nodes: in the five-node graph,
  // sources 0 and 1 give 8/6, and 99 is cut to the five nodes, giving 25/16. Clustering takes in-
  // and out-neighbours together: node 0 there has four, with 3 links out of 12 possible, hence
  // 0.25.
  expect_replies(M, {
                        {"reciprocity", "[[[1],[0]]]", ok("1.0")},
                        {"reciprocity", "[[[1,2],[0],[]]]", ok("0.6666666666666666")},
                        {"reciprocity", "[[[1,1],[0]]]", ok("1.0")},  // each parallel entry tested
                        {"reciprocity", "[[[0]]]", ok("1.0")},        // a self-loop is mutual
                        {"strongly_connected_check", "[[[1],[0]]]", ok("true")},
                        {"strongly_connected_check", "[[[1],[2],[]]]", ok("false")},
                        {"strongly_connected_check", "[[[]]]", ok("true")},
                        {"network_density", "[[[1],[0]]]", ok("1.0")},
                        {"network_density", "[[[0]]]", ok("0.0")},
                        {"network_density", "[[[1,1,0],[0,1]]]", ok("2.5")},
                        {"average_path_length_estimate", "[[[1],[0]],2]", ok("1.0")},
                        {"average_path_length_estimate", "[[[1],[2],[]],3]", ok("1.3333333333333333")},
                        {"average_path_length_estimate", "[[[1,2,3],[2],[0,3],[1],[0]],5]", ok("1.5625")},
                        {"average_path_length_estimate", "[[[1,2,3],[2],[0,3],[1],[0]],2]", ok("1.3333333333333333")},
                        {"average_path_length_estimate", "[[[1,2,3],[2],[0,3],[1],[0]],99]", ok("1.5625")},
                        {"local_clustering_directed", "[[[1],[2],[]],1]", ok("0.0")},
                        {"local_clustering_directed", "[[[1,2],[2],[]],1]", ok("0.5")},
                        {"local_clustering_directed", "[[[1,2,3],[2],[0,3],[1],[0]],0]", ok("0.25")},
                        {"local_clustering_directed", "[[[1,2,3],[2],[0,3],[1],[0]],2]", ok("0.5")},
                        {"local_clustering_directed", "[[[0]],0]", ok("0.0")},
                        {"in_degree", "[[[0]],0]", ok("1")},
                        {"in_degree", "[[[1,1],[1]],1]", ok("3")},
                        {"in_degree", "[[[1]],7]", ok("0")},
                        {"out_degree", "[[[1,1,5],[1]],0]", ok("3")},
                    });
}

TEST_F(SocialNetwork, LabelPropagation) {
  // Nodes are visited in ascending order and updated in place: for two linked nodes, node 0 takes
  // label 1 and node 1 then sees 1, where a simultaneous update would swap them. Ties go to the
  // lowest label. Incoming links count as well, which is how the last node of the four-node graph
  // gets label 1 despite its empty row. A mutual link counts twice: in the five-node graph node 0
  // sees 1, 2, 3, 2, 4 and takes 2.
  expect_replies(
      M, {
             {"community_label_propagation", "[[[1],[0]],1]", ok("[1,1]")},
             {"community_label_propagation", "[[[1,2],[0,2],[0,1],[4],[3,5],[4]],10]", ok("[1,1,1,4,4,4]")},
             {"community_label_propagation", "[[[1,2,3],[2],[0,3],[1],[0]],100]", ok("[2,2,2,2,2]")},
             {"community_label_propagation", "[[[1],[2],[0,3],[]],5]", ok("[1,1,1,1]")},
             {"community_label_propagation", "[[[1],[0],[]],0]", ok("[0,1,2]")},
             {"community_label_propagation", "[[[1],[0],[]],-4]", ok("[0,1,2]")},
             {"community_label_propagation", "[[[1],[0],[]],3]", ok("[1,1,2]")},  // an isolated node keeps its label
         });
}

TEST_F(SocialNetwork, EmptyAndMalformedGraphsGiveNeutralValues) {
  // The neutral value differs by function, so a new metric needs its own rows here. Strong
  // connectivity is true for no nodes but false for a bad entry, and label propagation answers an
  // empty list in both cases. Density and the two degrees do not reject a bad entry:
  // [[1,3],[0],[]] still has 3 entries over 6 pairs, and in_degree finds node 3 once although no
  // such row exists.
  expect_replies(M, {
                        {"reciprocity", "[[]]", ok("0.0")},
                        {"influence_spread_ic", "[[],[0],0.5,10]", ok("0.0")},
                        {"strongly_connected_check", "[[]]", ok("true")},
                        {"community_label_propagation", "[[],5]", ok("[]")},
                        {"network_density", "[[]]", ok("0.0")},
                        {"average_path_length_estimate", "[[],3]", ok("0.0")},
                        {"in_degree", "[[],0]", ok("0")},
                        {"local_clustering_directed", "[[],0]", ok("0.0")},
                        // an entry outside 0..n-1 (3, or a negative one)
                        {"reciprocity", "[[[1,3],[0],[]]]", ok("0.0")},
                        {"influence_spread_ic", "[[[1,3],[0],[]],[0],1,10]", ok("0.0")},
                        {"local_clustering_directed", "[[[1,3],[0],[1]],0]", ok("0.0")},
                        {"community_label_propagation", "[[[1],[-1]],3]", ok("[]")},
                        {"average_path_length_estimate", "[[[1],[-1]],2]", ok("0.0")},
                        {"strongly_connected_check", "[[[1],[-1]]]", ok("false")},
                        {"network_density", "[[[1,3],[0],[]]]", ok("0.5")},
                        {"in_degree", "[[[1,3],[0],[]],3]", ok("1")},
                        {"out_degree", "[[[1,3],[0],[]],0]", ok("2")},
                        {"local_clustering_directed", "[[[1],[0],[]],3]", ok("0.0")},
                        {"average_path_length_estimate", "[[[1],[0]],0]", ok("0.0")},
                        // rows that are not arrays read as empty lists
                        {"out_degree", "[[[1,2],[],3],2]", ok("0")},
                        {"network_density", "[[[1,2],[],3]]", ok("0.3333333333333333")},
                    });
}

// Probabilities 0 and 1 make the cascade independent of the drawn values.
TEST_F(SocialNetwork, CascadeAtFixedProbabilities) {
  // The arguments are graph, seeds, probability and trials; the result is the mean number of nodes
  // reached, seeds included. A repeated seed counts once and a seed outside the graph is dropped.
  // Probabilities below 0 act as 0 and those above 1 as 1, so 2.5 reaches all three nodes of the
  // cycle. No trials, or a negative number, gives 0.0.
  expect_replies(M, {
                        {"influence_spread_ic", "[[[1],[]],[0,0],1,5]", ok("2.0")},
                        {"influence_spread_ic", "[[[1],[]],[0,0],0,5]", ok("1.0")},
                        {"influence_spread_ic", "[[[1],[],[]],[5],1,5]", ok("0.0")},
                        {"influence_spread_ic", "[[[1],[]],[0],1,0]", ok("0.0")},
                        {"influence_spread_ic", "[[[1],[]],[0],1,-3]", ok("0.0")},
                        {"influence_spread_ic", "[[[1],[]],[0],1,1000000]", ok("2.0")},  // capped at 100000 trials
                        {"influence_spread_ic", "[[[1,2],[2],[0]],[0],-1,5]", ok("1.0")},
                        {"influence_spread_ic", "[[[1,2],[2],[0]],[1],2.5,5]", ok("3.0")},
                    });
}

TEST_F(SocialNetwork, RefusalsAndArity) {
  // out_degree has to read the row of the node, so a missing row is refused, even for an empty
  // graph; in_degree only searches for the number and answers 0. The probability 1e999 overflows a
  // double to infinity and is refused, whereas the finite 2.5 above is accepted.
  expect_replies(M, {
                        {"out_degree", "[[[1],[0]],2]", generic(M, "out_degree")},
                        {"out_degree", "[[[1],[0]],-1]", generic(M, "out_degree")},
                        {"out_degree", "[[],0]", generic(M, "out_degree")},
                        {"influence_spread_ic", "[[[1],[]],[0],1e999,5]", generic(M, "influence_spread_ic")},
                        {"in_degree", "[[[1]]]", arity(M, "in_degree", "2", 1)},
                        {"out_degree", "[[[1]]]", arity(M, "out_degree", "2", 1)},
                        {"reciprocity", "[]", arity(M, "reciprocity", "1", 0)},
                        {"influence_spread_ic", "[[[1]],[0],0.5]", arity(M, "influence_spread_ic", "4", 3)},
                        {"local_clustering_directed", "[[[1]]]", arity(M, "local_clustering_directed", "2", 1)},
                        {"strongly_connected_check", "[[],[]]", arity(M, "strongly_connected_check", "1", 2)},
                        {"community_label_propagation", "[[]]", arity(M, "community_label_propagation", "2", 1)},
                        {"network_density", "[]", arity(M, "network_density", "1", 0)},
                        {"average_path_length_estimate", "[[]]", arity(M, "average_path_length_estimate", "2", 1)},
                        {"pagerank", "[[]]", unknown_function(M, "pagerank")},
                    });
}

// A fresh worker's random state starts at key 0, counter 0: the cascade
// draws one uniform per attempt from that stream, and a second call
// continues it.
class SocialNetworkFreshStream : public S021Suite {};

TEST_F(SocialNetworkFreshStream, CascadeDrawsFromTheProcessStream) {
  // With 1000 trials the mean has at most three decimals, so it can be compared as exact text.
  const std::string args = "[[[1,2],[2,3],[3],[0,4],[]],[0],0.5,1000]";
  // This has to be the first draw the worker makes. A call placed before it that draws would shift
  // both expected values, as would a change in how many draws an attempt takes.
  EXPECT_EQ(call(M, "influence_spread_ic", args), ok("2.822"));
  // The same arguments give a different mean because the stream goes on from where the first call
  // left it; an equal reply would mean the state had been reset.
  EXPECT_EQ(call(M, "influence_spread_ic", args), ok("2.878"));
}

}  // namespace
}  // namespace vorn::testing
