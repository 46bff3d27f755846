// The streaming sketches of worker_s023 over generated streams: count-min
// rows sum to the total and never under-count, merges equal the ingest of
// the union, snapshots restore the sketch, HyperLogLog and KLL answers stay
// within their claimed errors, window deviations agree with NumPy, and the
// work limits of the worked examples.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Each test builds a JSON argument list as text, sends it to the worker through call() and checks
// the reply. Sketches are never unpacked into C++ objects: result_of cuts the record text out of
// one reply, and that text is pasted unchanged into the arguments of the next call. first_list
// reads numbers out of either a bare record or a whole reply, because it searches for the marker.
// The generators use fixed seeds, so reruns with the same standard library send the same streams.
constexpr char kWorker[] = WORKER_S023_BIN;
class Streaming : public LibrarySuite<kWorker> {};

std::string int_list(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// The numbers of the first list inside a record reply ("v":[[...]...).
std::vector<double> first_list(const std::string& reply) {
  std::vector<double> out;
  // The marker is six characters long, so at + 6 is the first number, or the closing bracket when
  // the list is empty. The scan stops at the first closing bracket, leaving later lists and fields
  // of the record unread.
  const std::size_t at = reply.find("\"v\":[[");
  if (at == std::string::npos) return out;
  const char* p = reply.c_str() + at + 6;
  while (*p && *p != ']') {
    if (*p == ',') {
      ++p;
      continue;
    }
    char* end = nullptr;
    out.push_back(std::strtod(p, &end));
    // strtod leaves end at p when it finds no number. Returning here avoids an endless loop, and
    // dropping the numbers already read makes the callers' size checks fail instead of passing on
    // a partial list.
    if (end == p) return {};
    p = end;
  }
  return out;
}

// The record text inside {"result":...}.
std::string result_of(const std::string& reply) {
  const std::string head = "{\"result\":";
  // The prefix test comes first because back() is undefined on an empty string; an empty reply
  // fails the prefix test and never reaches it.
  if (reply.rfind(head, 0) != 0 || reply.back() != '}') return "";
  return reply.substr(head.size(), reply.size() - head.size() - 1);
}

std::vector<int64_t> keys(std::mt19937_64& rng, std::size_t n, int64_t range) {
  // Both ends are included, so a range of 400 gives 801 possible keys and 3000 draws must contain
  // repeats.
  std::uniform_int_distribution<int64_t> u(-range, range);
  std::vector<int64_t> k(n);
  for (int64_t& x : k) x = u(rng);
  return k;
}

TEST_F(Streaming, CountMinRowsSumToTotalAndNeverUnderCount) {
  std::mt19937_64 rng(23);
  const std::vector<int64_t> k = keys(rng, 3000, 400);
  const std::string sketch = result_of(call("streaming.frequency", "frequency_ingest", "[" + int_list(k) + ",64,5,11]"));
  const std::vector<double> counters = first_list(sketch);
  ASSERT_EQ(counters.size(), 320u);
  // The counters lie row after row, so counter c of row r is at r * 64 + c. Each key adds one to a
  // single counter per row, and these sums are small whole numbers that a double holds exactly,
  // hence the exact comparison.
  for (int r = 0; r < 5; ++r) {
    double row = 0;
    for (int c = 0; c < 64; ++c) row += counters[static_cast<std::size_t>(r * 64 + c)];
    EXPECT_EQ(row, 3000.0) << "row " << r;
  }
  std::map<int64_t, int64_t> truth;
  for (int64_t x : k) ++truth[x];
  std::vector<int64_t> asked;
  for (const auto& [key, n] : truth) asked.push_back(key);
  // The key lies outside -400..400, so its true count is 0 and a collision may still give it a
  // positive estimate.
  asked.push_back(100000);  // never added
  const std::vector<double> est =
      first_list(call("streaming.frequency", "frequency_query_many", "[" + sketch + "," + int_list(asked) + "]"));
  ASSERT_EQ(est.size(), asked.size());
  // Estimates come back in the order asked. Only the lower bound is checked, since shared counters
  // can raise an estimate.
  for (std::size_t i = 0; i < asked.size(); ++i)
    EXPECT_GE(est[i], static_cast<double>(truth.count(asked[i]) ? truth[asked[i]] : 0)) << asked[i];
}

TEST_F(Streaming, MergesEqualTheIngestOfTheUnion) {
  std::mt19937_64 rng(5);
  const std::vector<int64_t> a = keys(rng, 700, 5000), b = keys(rng, 500, 5000);
  std::vector<int64_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  // tail holds the sketch parameters that follow the keys. Both halves and the union must use the
  // same ones, as the results are compared as whole record text, with every printed field
  // included.
  auto ingest = [](const char* module, const char* fn, const std::vector<int64_t>& k, const std::string& tail) {
    return result_of(call(module, fn, "[" + int_list(k) + "," + tail + "]"));
  };
  EXPECT_EQ(call("streaming.frequency", "frequency_merge",
                 "[" + ingest("streaming.frequency", "frequency_ingest", a, "128,4,9") + "," +
                     ingest("streaming.frequency", "frequency_ingest", b, "128,4,9") + "]"),
            "{\"result\":" + ingest("streaming.frequency", "frequency_ingest", both, "128,4,9") + "}");
  EXPECT_EQ(call("streaming.distinct", "distinct_merge",
                 "[" + ingest("streaming.distinct", "distinct_ingest", a, "10,9") + "," +
                     ingest("streaming.distinct", "distinct_ingest", b, "10,9") + "]"),
            "{\"result\":" + ingest("streaming.distinct", "distinct_ingest", both, "10,9") + "}");
}

TEST_F(Streaming, SnapshotsRestoreTheSketch) {
  std::mt19937_64 rng(8);
  const std::vector<int64_t> k = keys(rng, 400, 1000);
  const std::string hll = result_of(call("streaming.distinct", "distinct_ingest", "[" + int_list(k) + ",8,3]"));
  EXPECT_EQ(call("streaming.distinct", "distinct_from_snapshot",
                 "[" + result_of(call("streaming.distinct", "distinct_snapshot", "[" + hll + "]")) + "]"),
            "{\"result\":" + hll + "}");
  const std::string cms = result_of(call("streaming.frequency", "frequency_ingest", "[" + int_list(k) + ",32,3,3]"));
  EXPECT_EQ(call("streaming.frequency", "frequency_from_snapshot",
                 "[" + result_of(call("streaming.frequency", "frequency_snapshot", "[" + cms + "]")) + "]"),
            "{\"result\":" + cms + "}");
  std::vector<double> values(3000);
  std::normal_distribution<double> nd(0, 10);
  for (double& v : values) v = nd(rng);
  // 3000 values against a size parameter of 8 force the sketch to compact, so the snapshot has to
  // carry more than a plain list of the input.
  const std::string kll = result_of(call("streaming.quantiles", "quantile_ingest", "[" + json_list(values) + ",8,4]"));
  const std::string snap = result_of(call("streaming.quantiles", "quantile_snapshot", "[" + kll + "]"));
  // The restoring call takes two separate lists, so the snapshot is split as text. With an ending
  // of "v":[[1,2],[0.5]]}, ints becomes [1,2] and floats becomes [0.5]; the last two characters,
  // ]}, are dropped.
  const std::size_t ints_at = snap.find("\"v\":[") + 5;
  const std::size_t split = snap.find("],[", ints_at);
  ASSERT_NE(split, std::string::npos);
  const std::string ints = snap.substr(ints_at, split + 1 - ints_at);
  const std::string floats = snap.substr(split + 2, snap.size() - 2 - (split + 2));
  EXPECT_EQ(call("streaming.quantiles", "quantile_from_snapshot", "[" + ints + "," + floats + "]"),
            "{\"result\":" + kll + "}");
}

TEST_F(Streaming, DistinctEstimateWithinItsClaimedError) {
  std::vector<int64_t> k(20000);
  // The keys rise strictly from -50000, so all 20000 are distinct and the true count is known
  // without a set.
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<int64_t>(i) * 7919 - 50000;
  const std::string hll = result_of(call("streaming.distinct", "distinct_ingest", "[" + int_list(k) + ",12,77]"));
  // 1.04 / sqrt(4096) = 0.01625 is one standard error; allow four
  const std::string reply = call("streaming.distinct", "distinct_estimate", "[" + hll + "]");
  const std::size_t at = reply.find("\"v\":[") + 5;
  const double e = std::strtod(reply.c_str() + at, nullptr);
  // The tolerance is 1300, so estimates from 18700 to 21300 pass.
  EXPECT_NEAR(e, 20000.0, 20000.0 * 4 * 0.01625) << reply;
  // The fields after the estimate are matched as exact text; 4096 is 2 to the power 12, the
  // precision passed to the ingest.
  EXPECT_NE(reply.find(",true,0.01625,4096,20000,360]"), std::string::npos) << reply;
}

TEST_F(Streaming, KllQuantilesWithinTheRankError) {
  const int n = 20000;
  std::vector<double> values(n);
  for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = i;
  std::mt19937_64 rng(3);
  std::shuffle(values.begin(), values.end(), rng);
  const std::string kll = result_of(call("streaming.quantiles", "quantile_ingest", "[" + json_list(values) + ",200,5]"));
  const std::string reply =
      call("streaming.quantiles", "quantile_batch", "[" + kll + ",[0.01,0.1,0.25,0.5,0.75,0.9,0.99]]");
  const std::vector<double> got = first_list(reply);
  const double qs[] = {0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99};
  // The allowance is 800 ranks: for 0.5 the target is 10000, so values from 9199 to 10799 pass.
  ASSERT_EQ(got.size(), 7u) << reply;
  // the value v of 0..n-1 has rank v + 1; the claim is 8 / 200 of n
  for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(got[i] + 1, qs[i] * n, 0.04 * n) << qs[i];
  // Compaction may discard values but must keep their combined weight, so this total is exact
  // although the quantiles are approximate.
  const std::vector<double> total = reply_numbers(call("streaming.quantiles", "quantile_total_weight", "[" + kll + "]"));
  EXPECT_EQ(total, std::vector<double>{20000.0});
}

TEST_F(Streaming, WindowDeviationsAgreeWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> u(-1e3, 1e3);
  std::vector<double> x(300);
  for (double& v : x) v = u(rng);
  const std::string data = json_list(x);
  const std::vector<double> want_std = numpy_numbers(
      "from numpy.lib.stride_tricks import sliding_window_view as s\nx = np.array(" + data +
          ")\nfor v in s(x, 17).std(axis=1): print(repr(float(v)))\n",
      "s023_window_std");
  // math.fsum rounds only once per window, so the reference mean carries no accumulated error from
  // the summation.
  const std::vector<double> want_mean = numpy_numbers(
      "import math\nfrom numpy.lib.stride_tricks import sliding_window_view as s\nx = np.array(" + data +
          ")\nfor w in s(x, 17): print(repr(math.fsum(w) / 17))\n",
      "s023_window_mean");
  const std::vector<double> std_got = first_list(call("streaming.windows", "window_std", "[" + data + ",17]"));
  const std::vector<double> mean_got = first_list(call("streaming.windows", "window_mean", "[" + data + ",17]"));
  // 300 values with a window of 17 give 300 - 17 + 1 = 284 full windows.
  ASSERT_EQ(want_std.size(), 284u);
  ASSERT_EQ(std_got.size(), want_std.size());
  ASSERT_EQ(mean_got.size(), want_mean.size());
  for (std::size_t i = 0; i < want_std.size(); ++i) {
    EXPECT_NEAR(std_got[i], want_std[i], 1e-12 * want_std[i]) << i;
    // Values of both signs can cancel to a mean near zero, where a purely relative tolerance would
    // shrink to almost nothing; the added 1e-11 covers that.
    EXPECT_NEAR(mean_got[i], want_mean[i], 1e-12 * std::fabs(want_mean[i]) + 1e-11) << i;
  }
}

TEST_F(Streaming, WorkLimitsOfTheWorkedExamples) {
  // With a window of 1000, length times window is 134217000 for ok and 134218000 for over, one
  // element apart on either side of 2^27 = 134217728.
  const std::vector<double> ok(134217, 1.0), over(134218, 1.0);
  const std::string accepted = call("streaming.windows", "window_std", "[" + json_list(ok) + ",1000]");
  // The accepted series has 134217 - 1000 + 1 = 133218 windows. Only the tail is matched, and a
  // failure prints just 80 characters because the reply is huge.
  EXPECT_NE(accepted.find("],1000,133218,360,true]}}"), std::string::npos) << accepted.substr(0, 80);
  EXPECT_EQ(call("streaming.windows", "window_std", "[" + json_list(over) + ",1000]"),
            R"({"result":{"__corvane_struct":"WindowSeries","v":[[],[],1000,0,369,false]}})");
  std::vector<int64_t> up(1000), down(1000);
  // up runs from 0 to 999 and down from -1000 to -1, so the two calls cover keys of both signs.
  for (int i = 0; i < 1000; ++i) {
    up[static_cast<std::size_t>(i)] = i;
    down[static_cast<std::size_t>(i)] = i - 1000;
  }
  EXPECT_EQ(call("streaming.frequency", "frequency_frozen_row_collisions", "[" + int_list(up) + ",100,4]"),
            R"({"result":1000})");
  EXPECT_EQ(call("streaming.frequency", "frequency_frozen_row_collisions", "[" + int_list(down) + ",100,4]"),
            R"({"result":998})");
  // keyed columns coincide by chance only (counts from tests/oracles/s023_streaming.py)
  EXPECT_EQ(call("streaming.frequency", "frequency_keyed_row_collisions", "[" + int_list(up) + ",2,2,1]"),
            R"({"result":496})");
  // If columns were independent and uniform, all d rows of width w would agree for about n /
  // w^(d-1) keys: 500 for the call above, 62.5 here and practically 0 for the last one, in line
  // with the expected counts.
  EXPECT_EQ(call("streaming.frequency", "frequency_keyed_row_collisions", "[" + int_list(up) + ",4,3,7]"),
            R"({"result":54})");
  EXPECT_EQ(call("streaming.frequency", "frequency_keyed_row_collisions", "[" + int_list(up) + ",16384,4,1]"),
            R"({"result":0})");
}

}  // namespace
}  // namespace vorn::testing
