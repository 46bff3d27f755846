// Long inputs of ml.preprocessing and ml.metrics whose answers follow from
// the input's construction: a shuffled permutation of 0 .. n-1 has its
// median and interpolated quartiles at known values (robust scaling sorts
// in O(n log n), so these sizes answer at once), and label lists built with
// known agreement counts give known accuracy and confusion counts.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/reference.h"
#include "support/shared_worker.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S014_BIN;

class MetricsLong : public SharedWorker<kWorker> {
 protected:
  static std::string call(const std::string& module, const std::string& function, const std::string& args) {
    return ask(R"({"type":"library_execute","module":")" + module + R"(","function":")" + function +
               R"(","args":)" + args + "}");
  }
};

// 0 .. n-1 in a fixed scrambled order (n coprime to the step).
std::vector<int64_t> scrambled(int64_t n, int64_t step) {
  std::vector<int64_t> v(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = (i * step) % n;
  return v;
}

std::string list_text(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

TEST_F(MetricsLong, RobustScalingOfAPermutation) {
  const int64_t n = 400001;  // median 200000, quartiles 100000 and 300000
  const auto v = scrambled(n, 7919);
  const auto got = reply_numbers(call("ml.preprocessing", "normalize_robust", "[" + list_text(v) + "]"));
  ASSERT_EQ(got.size(), v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    ASSERT_EQ(got[i], (static_cast<double>(v[i]) - 200000.0) / 200000.0) << i;
}

TEST_F(MetricsLong, MinMaxAndZScoreOfAPermutation) {
  const int64_t n = 100001;
  const auto v = scrambled(n, 104729);
  const auto mm = reply_numbers(call("ml.preprocessing", "normalize_minmax", "[" + list_text(v) + "]"));
  ASSERT_EQ(mm.size(), v.size());
  for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(mm[i], static_cast<double>(v[i]) / 100000.0) << i;
  // mean 50000 exactly; sample variance n (n + 1) / 12 of 0 .. n-1
  const auto z = reply_numbers(call("ml.preprocessing", "normalize_zscore", "[" + list_text(v) + "]"));
  ASSERT_EQ(z.size(), v.size());
  const double sd = std::sqrt(static_cast<double>(n) * static_cast<double>(n + 1) / 12.0);
  for (std::size_t i = 0; i < v.size(); ++i) ASSERT_NEAR(z[i], (static_cast<double>(v[i]) - 50000.0) / sd, 1e-12) << i;
}

TEST_F(MetricsLong, AccuracyAndConfusionCounts) {
  // Labels 0..4 repeated; the prediction shifts every third position by one.
  const int n = 300000;
  std::vector<int64_t> truth(n), pred(n);
  std::vector<std::vector<int64_t>> counts(5, std::vector<int64_t>(5, 0));
  int agree = 0;
  for (int i = 0; i < n; ++i) {
    truth[i] = i % 5;
    pred[i] = i % 3 == 0 ? (i + 1) % 5 : i % 5;
    ++counts[static_cast<std::size_t>(truth[i])][static_cast<std::size_t>(pred[i])];
    agree += truth[i] == pred[i];
  }
  std::string expected = "{\"result\":[";
  for (int t = 0; t < 5; ++t) expected += (t ? "," : "") + list_text(counts[static_cast<std::size_t>(t)]);
  expected += "]}";
  EXPECT_EQ(call("ml.metrics", "confusion_matrix", "[" + list_text(pred) + "," + list_text(truth) + ",5]"), expected);
  const auto acc = reply_numbers(call("ml.metrics", "accuracy", "[" + list_text(pred) + "," + list_text(truth) + "]"));
  ASSERT_EQ(acc.size(), 1u);
  EXPECT_EQ(acc[0], static_cast<double>(agree) / n);
}

}  // namespace
}  // namespace vorn::testing
