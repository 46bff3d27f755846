// The bootstrap engine's resampling against the process-wide stream rebuilt
// with Random123: each replicate takes n values at trunc(u n) (n - 1 at
// most), one uniform each, in draw order, and sums, or keeps the least and
// largest of, them in that order. The lists run from one value to past a
// worker's share of the last level of cache, and a request without a seed
// goes on from the last uniform the one before it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "support/random123_draws.h"
#include "support/reference.h"
#include "support/test_client.h"

namespace vt = vorn::testing;
namespace json = vorn::json;

namespace {

// Distinct quarters, exact in the request's text.
std::vector<double> series_of(int64_t n) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)] = static_cast<double>((i * 7919) % 1000003) * 0.25 - 9000.0;
  return v;
}

std::string request(const std::vector<double>& series, const std::string& statistic, int runs,
                    std::optional<int64_t> seed) {
  std::string s = R"({"engine_type":"bootstrap","runs":)" + std::to_string(runs);
  if (seed) s += R"(,"seed":)" + std::to_string(*seed);
  s += R"(,"bootstrap_config":{"statistic":")" + statistic + R"(","historical_data":[)";
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(series[i]);
  }
  return s + "]}}";
}

// The interval's lower end: with one replicate, that replicate.
double lower_end(const std::string& reply) {
  std::string_view r = json::get_object_text(reply, "bootstrap_result");
  return json::get_float(json::get_object_text(r, "confidence_interval"), "lower", NAN);
}

#ifdef VORN_HAVE_RANDOM123
// One replicate of `statistic` from the stream's next n uniforms.
double replicate(vt::ProcessStream& s, const std::vector<double>& series, const std::string& statistic) {
  const auto n = static_cast<int64_t>(series.size());
  double sum = 0.0, lo = 0.0, hi = 0.0;
  for (int64_t k = 0; k < n; ++k) {
    const double x = series[static_cast<std::size_t>(s.index_below(n))];
    sum = sum + x;
    if (k == 0 || x < lo) lo = x;
    if (k == 0 || x > hi) hi = x;
  }
  if (statistic == "sum") return sum;
  if (statistic == "mean") return sum / static_cast<double>(n);
  if (statistic == "min") return lo;
  if (statistic == "max") return hi;
  return hi - lo;
}
#endif

TEST(BootstrapPicks, ReplicatesAreTheStreamsPicksInOrder) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  vt::WorkerProcess worker(WORKER_TEST_BIN);
  vt::Client client = worker.connect();
  int64_t seed = 3;
  for (int64_t n : {1, 2, 31, 32, 33, 64, 65, 1000}) {
    const std::vector<double> series = series_of(n);
    for (const std::string statistic : {"sum", "mean", "min", "max", "range"}) {
      vt::ProcessStream s(static_cast<uint64_t>(++seed));
      const std::string got = client.request(request(series, statistic, 1, seed)).value_or("");
      EXPECT_EQ(lower_end(got), replicate(s, series, statistic)) << "n " << n << " " << statistic;
    }
  }
#endif
}

// A request without a seed draws on from where the last one stopped: after
// a seeded request's three replicates of 33 values, the next two requests
// take the fourth and the fifth.
TEST(BootstrapPicks, AnUnseededRequestGoesOnWithTheStream) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  vt::WorkerProcess worker(WORKER_TEST_BIN);
  vt::Client client = worker.connect();
  const std::vector<double> series = series_of(33);
  vt::ProcessStream s(17);
  s.skip(3 * 33);
  ASSERT_NE(client.request(request(series, "sum", 3, 17)).value_or("").find("bootstrap_result"), std::string::npos);
  for (int k = 4; k <= 5; ++k) {
    const std::string got = client.request(request(series, "sum", 1, std::nullopt)).value_or("");
    EXPECT_EQ(lower_end(got), replicate(s, series, "sum")) << "replicate " << k;
  }
#endif
}

// Three million values (24 MB) lie past the caches, where the picks'
// values are fetched ahead of their turn: the same values, the same sums.
TEST(BootstrapPicks, PicksPastTheCachesAreTheSame) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  vt::WorkerProcess worker(WORKER_TEST_BIN);
  vt::Client client = worker.connect();
  const std::vector<double> series = series_of(3000000);
  for (const std::string statistic : {"sum", "range"}) {
    vt::ProcessStream s(41);
    const std::string got = client.request(request(series, statistic, 1, 41)).value_or("");
    EXPECT_EQ(lower_end(got), replicate(s, series, statistic)) << statistic << " " << got.substr(0, 200);
  }
#endif
}

}  // namespace
