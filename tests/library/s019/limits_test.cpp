// Request-sized work on worker_s019 that must be refused before it is done:
// a split search over a hundred thousand samples, item scans over many
// short rows, normal equations too large to hold, and a least-squares
// design too large to factor; and work that large
// requests never do, which is never paid for. Each refusal is the
// generic failure naming its reason, and the worker answers the next call
// as before. Trees
// sent back by a caller: a chain far deeper than growth allows is walked and
// measured, and a link back into the chain is refused.
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S019_BIN;
class Limits : public LibrarySuite<kWorker> {
 protected:
  // module.function on args is the generic failure, its detail starting with
  // reason.
  static void expect_refused(const std::string& module, const std::string& function, const std::string& args,
                             const std::string& reason) {
    const std::string reply = with_details(R"({"type":"library_execute","module":")" + module + R"(","function":")" +
                                           function + R"(","args":)" + args + "}");
    EXPECT_EQ(without_details(reply), generic(module, function)) << reply.substr(0, 300);
    EXPECT_EQ(detail_text(reply).rfind(reason, 0), 0u) << module << "." << function << ": " << detail_text(reply);
  }
};

std::string repeated(const std::string& item, std::size_t count) {
  std::string s = "[";
  for (std::size_t i = 0; i < count; ++i) s += (i ? "," : "") + item;
  return s + "]";
}

std::string counting_rows(std::size_t count) {
  std::string s = "[";
  for (std::size_t i = 0; i < count; ++i) s += (i ? ",[" : "[") + std::to_string(i) + "]";
  return s + "]";
}

std::string alternating(std::size_t count) {
  std::string s = "[";
  for (std::size_t i = 0; i < count; ++i) s += (i ? "," : "") + std::string(i % 2 ? "1" : "0");
  return s + "]";
}

std::string indices(std::size_t count) {
  std::string s = "[";
  for (std::size_t i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(i);
  return s + "]";
}

TEST_F(Limits, WorkBeyondTheBudgetIsRefused) {
  // 150,000 distinct samples with targets past 1e100, where no cut can be
  // ruled out unworked: the cuts of one feature cost 3 x 150,000 x 149,999
  // steps, over ten times 2^32.
  const std::string rows = counting_rows(150000);
  std::string ys = alternating(150000);
  for (std::size_t at = ys.find('1'); at != std::string::npos; at = ys.find('1', at + 5)) ys.replace(at, 1, "1e101");
  const std::string cuts = "call work budget spent at once (67499550000 steps asked, ";
  expect_refused("regression_tree", "build_tree", "[" + rows + "," + ys + "]", cuts);
  expect_refused("regression_tree", "best_split", "[" + rows + "," + ys + "," + indices(150000) + "]", cuts);

  // 100,000 items in the first row and 500,000 empty rows after it: 100,000
  // x 500,001 item scans.
  const std::string ratings = "[" + repeated("1", 100000) + "," + repeated("[]", 500000).substr(1);
  const std::string scans = "call work budget spent at once (50000100000 steps asked, ";
  expect_refused("recommender", "popularity_ranking", "[" + ratings + "]", scans);
  expect_refused("recommender", "mean_rating_per_item", "[" + ratings + "]", scans);

  // One row of 40,000 predictors: a 40,001^2 system is above the allocation guard.
  expect_refused("regression", "ols_multiple", "[[" + repeated("1", 40000) + "],[1]]",
                 "allocation of 1600080001 elements refused");

  // 2,100 rows of 1,500 predictors: the QR factors alone cost n p (p + 1) +
  // 4 n p steps, over 2^32, paid before the design is copied.
  const std::string wide = repeated(repeated("0", 1500), 2100);
  expect_refused("regression", "ols_fit", "[" + wide + "," + repeated("0", 2100) + "]",
                 "call work budget spent at once (4740750000 steps asked, ");

  EXPECT_EQ(call("regression", "mse", "[[0,0],[3,4]]"), ok("12.5"));
}

// Cuts that cannot beat the best are ruled out before they are worked
// out: 60,000 distinct samples, zeros then ones, part in the middle at once
// (every cut worked out would cost 3 x 60,000^2 steps, over 2^33).
TEST_F(Limits, CutsThatCannotWinCostLittle) {
  const std::string rows = counting_rows(60000);
  std::string ys = "[";
  for (std::size_t i = 0; i < 60000; ++i) ys += std::string(i ? "," : "") + (i < 30000 ? "0" : "1");
  ys += "]";
  EXPECT_EQ(call("regression_tree", "best_split", "[" + rows + "," + ys + "," + indices(60000) + "]"),
            ok("[0.0,29999.5,0.25]"));
  EXPECT_EQ(call("regression_tree", "build_tree", "[" + rows + "," + ys + "]"),
            ok(R"({"__corvane_struct":"RegressionTree","v":[[0,-1,-1],[29999.5,0.0,0.0],[1,-1,-1],[2,-1,-1],[0.5,0.0,1.0],3]})"));
}

// Equal values leave no cut to try, so a split search over many samples of
// one value is short: no split, and the tree is one leaf of the mean.
TEST_F(Limits, EqualValuesCostNoCuts) {
  const std::string rows = repeated("[1]", 100000);
  const std::string ys = alternating(100000);
  EXPECT_EQ(call("regression_tree", "best_split", "[" + rows + "," + ys + "," + indices(100000) + "]"),
            ok("[-1.0,0.0,0.0]"));
  EXPECT_EQ(call("regression_tree", "build_tree", "[" + rows + "," + ys + "]"),
            ok(R"({"__corvane_struct":"RegressionTree","v":[[-1],[0.0],[-1],[-1],[0.5],1]})"));
}

// The tail from the middle of a trillion trials: its first coefficient is
// beyond a double (Python: lgamma(n + 1) - 2 lgamma(n / 2 + 1) is about
// 6.9e11, past log(2^1024)) while p^i (1 - p)^(n - i) is 0, yet the tail is
// 1/2 + C(n, n/2) / 2^(n + 1) = 0.50000039894228040133... (mpmath, 40
// digits), and the call answers at once. With p = 1 every component works.
TEST_F(Limits, AnOverflowingBinomialTailEndsAtOnce) {
  EXPECT_EQ(call("reliability", "k_of_n_reliability", "[500000000000,1000000000000,0.5]"),
            ok("0.5000003989422804"));
  EXPECT_EQ(call("reliability", "k_of_n_reliability", "[4611686018427387904,9223372036854775807,1.0]"), ok("1.0"));
}

// User 0 rates 100,000 items and every other row is shorter, so no user is
// compared with it: no neighbour, the prediction 0.
TEST_F(Limits, ShorterRowsAreNeverCompared) {
  const std::string ratings = "[" + repeated("1", 100000) + "," + repeated("[1]", 100000).substr(1);
  EXPECT_EQ(call("recommender", "predict_rating", "[" + ratings + ",0,0,3]"), ok("0.0"));
}

// A chain of n nodes: node k tests feature 0 against 0.0 and leads to k + 1
// on both sides; the last node is a leaf holding 7, or links back to
// `back` when that is given.
std::string chain(int n, int back = -1) {
  std::string f = "[", t = "[", l = "[", r = "[", v = "[";
  for (int k = 0; k < n; ++k) {
    const bool last = k == n - 1;
    const std::string next = last ? std::to_string(back) : std::to_string(k + 1);
    const std::string sep = k ? "," : "";
    f += sep + (last && back < 0 ? "-1" : "0");
    t += sep + "0.0";
    l += sep + next;
    r += sep + next;
    v += sep + (last ? "7.0" : "0.0");
  }
  return R"({"__corvane_struct":"RegressionTree","v":[)" + f + "]," + t + "]," + l + "]," + r + "]," + v + "]," +
         std::to_string(n) + "]}";
}

TEST_F(Limits, LongChainsAreWalkedAndCyclesRefused) {
  const std::string tree = chain(200000);
  EXPECT_EQ(call("regression_tree", "tree_depth", "[" + tree + "]"), ok("200000"));
  EXPECT_EQ(call("regression_tree", "predict_single", "[" + tree + ",[1]]"), ok("7.0"));
  EXPECT_EQ(call("regression_tree", "tree_n_leaves", "[" + tree + "]"), ok("1"));
  expect_refused("regression_tree", "tree_depth", "[" + chain(200000, 123) + "]", "tree links form a cycle");
  expect_refused("regression_tree", "predict_batch", "[" + chain(200000, 199999) + ",[[1]]]",
                 "tree links form a cycle");
}

}  // namespace
}  // namespace vorn::testing
