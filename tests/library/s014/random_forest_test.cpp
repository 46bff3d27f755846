// ml.random_forest against the Philox-4x32-10 generator of the Random123
// headers: a fresh worker's stream is that generator at key 0 from counter
// 0, four words a block, a uniform from two words. bootstrap_indices with
// n_samples 2^53 and one draw answers the 53 bits of a uniform exactly, so
// calling it after another call shows where the stream stands: that is how
// the documented draw counts are checked. The bootstrap and the feature
// subsets are also rebuilt here from the generator's uniforms.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/random123_draws.h"
#include "support/reference.h"
#include "support/shared_worker.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S014_BIN;

class RandomForest : public FreshWorker<kWorker> {
 protected:
  static std::string call(const std::string& function, const std::string& args) {
    return ask(R"({"type":"library_execute","module":"ml.random_forest","function":")" + function +
               R"(","args":)" + args + "}");
  }
  static std::vector<double> numbers(const std::string& function, const std::string& args) {
    return reply_numbers(call(function, args));
  }
  static double marker() {
    const auto v = numbers("bootstrap_indices", "[9007199254740992,1]");
    return v.size() == 1 ? v[0] : -1.0;
  }
};

#ifdef VORN_HAVE_RANDOM123
std::vector<double> as_doubles(const std::vector<int64_t>& v) { return {v.begin(), v.end()}; }
#endif

TEST_F(RandomForest, FirstBootstrapOfAFreshWorker) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream s;
  std::vector<int64_t> expected;
  for (int i = 0; i < 3; ++i) expected.push_back(s.index_below(10));
  EXPECT_EQ(expected, (std::vector<int64_t>{3, 7, 9}));
  EXPECT_EQ(call("bootstrap_indices", "[10,3]"), R"({"result":[3,7,9]})");
  EXPECT_EQ(marker(), static_cast<double>(s.bits53()));
#endif
}

TEST_F(RandomForest, BootstrapAndSubsetsFollowTheGenerator) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream s;
  const int64_t sizes[] = {1, 2, 7, 1000, 123457, int64_t{1} << 40};
  for (int64_t n : sizes) {
    std::vector<int64_t> expected;
    for (int i = 0; i < 25; ++i) expected.push_back(s.index_below(n));
    EXPECT_EQ(numbers("bootstrap_indices", "[" + std::to_string(n) + ",25]"), as_doubles(expected)) << n;
  }
  // Partial Fisher-Yates over the pool 0 .. m-1.
  const int64_t shapes[][2] = {{5, 5}, {3, 10}, {12, 4}, {1000, 7}, {1000000, 3}};
  for (const auto& shape : shapes) {
    const int64_t m = shape[0], k = std::min(shape[1], m);
    std::vector<int64_t> pool(static_cast<std::size_t>(m));
    for (int64_t i = 0; i < m; ++i) pool[static_cast<std::size_t>(i)] = i;
    for (int64_t i = 0; i < k; ++i) {
      int64_t j = i + static_cast<int64_t>(s.uniform() * static_cast<double>(m - i));
      if (j >= m) j = m - 1;
      std::swap(pool[static_cast<std::size_t>(i)], pool[static_cast<std::size_t>(j)]);
    }
    pool.resize(static_cast<std::size_t>(k));
    const auto got = numbers("feature_subsample", "[" + std::to_string(shape[0]) + "," + std::to_string(shape[1]) + "]");
    EXPECT_EQ(got, as_doubles(pool)) << shape[0] << "," << shape[1];
    std::vector<double> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << "distinct";
  }
  EXPECT_EQ(marker(), static_cast<double>(s.bits53()));
#endif
}

struct Draws {
  const char* function;
  const char* args;
  uint64_t uniforms;
};

TEST_F(RandomForest, EachCallTakesItsDocumentedDraws) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  const Draws table[] = {
      {"bootstrap_indices", "[0,3]", 3},
      {"bootstrap_indices", "[5,0]", 0},
      {"bootstrap_indices", "[3,1000000]", 1000000},
      {"feature_subsample", "[5,5]", 5},
      {"feature_subsample", "[3,10]", 3},
      {"feature_subsample", "[0,3]", 0},
      {"feature_subsample", "[5,0]", 0},
      {"tree_predict_simple", "[[[0],[1]],[0,1],[0.5],[0]]", 0},
      {"bagging_variance", "[[[1,2],[3,4]]]", 0},
      // T trees of (n bootstrap draws + k feature draws)
      {"random_forest_predict", "[[[0],[1],[2],[3]],[0,0,10,10],[2.5],3,1]", 3 * (4 + 1)},
      {"random_forest_predict", "[[[0,1,2],[1,1,1],[2,0,5]],[1,2,3],[1,1,1],4,2]", 4 * (3 + 2)},
      {"random_forest_predict", "[[[0,1,2],[1,1,1],[2,0,5]],[1,2,3],[1,1,1],2,9]", 2 * (3 + 3)},
      {"random_forest_predict", "[[[0],[1]],[0,1],[0.5],2,0]", 2 * 2},
      {"random_forest_predict", "[[[0],[1]],[0,1],[0.5],50000,1]", 10000 * 3},
      {"random_forest_predict_batch", "[[[0],[1],[2]],[0,1,2],[[0],[1],[5],[9]],2,1]", 4 * 2 * (3 + 1)},
      {"random_forest_predict_batch", "[[[0],[1],[2]],[0,1,2],[],2,1]", 0},
      {"oob_score", "[[[0],[1],[2],[3],[4]],[0,1,2,3,4],6,1]", 6 * (5 + 1)},
      {"oob_score", "[[[5]],[3],4,1]", 4 * 2},
      // the baseline (n forests), then d x n more
      {"feature_importance_rf", "[[[0,1],[1,0],[2,2]],[0,1,2],2,1]", (3 + 2 * 3) * 2 * (3 + 1)},
      {"feature_importance_rf", "[[[],[]],[1,2],3,1]", 2 * 3 * 2},
      {"feature_importance_rf", "[[[0,1],[1]],[1,2],3,1]", 0},
      {"feature_importance_rf", "[[[0],[1]],[1],3,1]", 0},
  };
  ProcessStream s;
  for (const Draws& d : table) {
    const std::string reply = call(d.function, d.args);
    EXPECT_EQ(reply.rfind(R"({"result":)", 0), 0u) << d.function << " " << d.args << ": " << reply;
    s.skip(d.uniforms);
    EXPECT_EQ(marker(), static_cast<double>(s.bits53())) << d.function << " " << d.args;
  }
#endif
}

TEST_F(RandomForest, WorkBeyondTheBudgetIsRefusedBeforeAnyDraw) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  std::string rows = "[", ys = "[";
  for (int i = 0; i < 300; ++i) {
    rows += (i ? ",[" : "[") + std::to_string(i) + "]";
    ys += (i ? "," : "") + std::to_string(i % 7);
  }
  rows += "]";
  ys += "]";
  const std::string generic =
      R"({"error":"vorn_library_execution_failed: Vorn library execution failed for ml.random_forest.)";
  EXPECT_EQ(call("feature_importance_rf", "[" + rows + "," + ys + ",10000,1]").rfind(generic, 0), 0u);
  std::string queries = "[";
  for (int i = 0; i < 3000; ++i) queries += i ? ",[1]" : "[1]";
  queries += "]";
  EXPECT_EQ(call("random_forest_predict_batch", "[" + rows + "," + ys + "," + queries + ",10000,1]").rfind(generic, 0),
            0u);
  ProcessStream s;
  EXPECT_EQ(marker(), static_cast<double>(s.bits53()));
#endif
}

// Rows of one feature are 48 bytes each with their pointers: past 4 MiB
// (87,381 rows) every visit of a stump fit weighs 24 steps instead of 16.
// A tree of 87,382 rows is then 87,382 (16 + 16 * 24 + 1) steps, and 123
// trees pass the budget of 2^32 steps; at 87,381 rows they stay within it.
TEST_F(RandomForest, OobScoreOfRowsPastTheCachesPaysTheirVisits) {
  const auto data = [](int n) {
    std::string rows = "[", ys = "[";
    for (int i = 0; i < n; ++i) {
      rows += (i ? ",[" : "[") + std::to_string((i * 7919) % 100003) + "]";
      ys += (i ? "," : "") + std::to_string(i % 13);
    }
    return rows + "]," + ys + "]";
  };
  const std::string generic =
      R"({"error":"vorn_library_execution_failed: Vorn library execution failed for ml.random_forest.)";
  EXPECT_EQ(call("oob_score", "[" + data(87382) + ",123,1]").rfind(generic, 0), 0u);
  EXPECT_EQ(call("oob_score", "[" + data(87381) + ",123,1]").rfind(R"({"result":)", 0), 0u);
}

TEST_F(RandomForest, ForestOfOneRowPredictsItsTarget) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  // Every bootstrap of one row is that row: no split, the mean of one target.
  EXPECT_EQ(call("random_forest_predict", "[[[3,4]],[2.5],[0,0],7,2]"), R"({"result":2.5})");
  EXPECT_EQ(call("random_forest_predict_batch", "[[[3,4]],[2.5],[[0,0],[9,9]],7,2]"), R"({"result":[2.5,2.5]})");
  EXPECT_EQ(call("oob_score", "[[[3,4]],[2.5],7,2]"), R"({"result":0.0})");
  ProcessStream s;
  s.skip(7 * 3 + 2 * 7 * 3 + 7 * 3);
  EXPECT_EQ(marker(), static_cast<double>(s.bits53()));
#endif
}

}  // namespace
}  // namespace vorn::testing
