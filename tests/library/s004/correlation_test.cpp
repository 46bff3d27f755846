// correlation.sample_correlated_normal against an independent generator: the
// process-wide stream is Random123's Philox-4x32-10 (key = the last request
// seed, counter 0 after the reseed), each standard normal the Box-Muller
// cosine draw (u1, then u2, u1 drawn again while it is 0, sqrt(-2 ln u1)
// cos(2 pi u2), ln the runtime's), and x = L z summed with one fused
// multiply-add per term. A seeded engine request that draws nothing
// (column_rank) reseeds the stream.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/numtext.h"
#include "core/rtmath.h"
#include "support/random123_draws.h"
#include "support/reference.h"
#include "support/shared_worker.h"

namespace vorn::testing {
namespace {

// The sampling tests keep a local ProcessStream in step with the worker's stream: both start from
// the same seed, and each sample() is matched by one expected_draw() of the same size. Results are
// compared exactly, so a missing or extra draw on either side also upsets the comparisons that
// follow it.
constexpr char kWorker[] = WORKER_S004_BIN;

using Rows = std::vector<std::vector<double>>;

// The worker's stream outlives a request, so a test must either start from a worker that has not
// been reseeded or call reseed() before it draws.
class CorrelatedNormals : public FreshWorker<kWorker> {
 protected:
  static std::string call(const std::string& function, const std::string& args) {
    return ask(R"({"type":"library_execute","module":"correlation","function":")" + function + R"(","args":)" +
               args + "}");
  }
  // Returns void because ASSERT_EQ needs that. The reply is checked so that a refused request is
  // reported here and not only as wrong numbers later.
  static void reseed(int64_t seed) {
    const std::string reply = ask(R"({"engine_type":"column_rank","seed":)" + std::to_string(seed) +
                                  R"(,"hint_words":["price"],"candidates":[{"column":"price"}]})");
    ASSERT_EQ(reply.rfind(R"({"ranked":)", 0), 0u) << reply;
  }
  static std::vector<double> sample(const Rows& l, int64_t n) {
    return reply_numbers(call("sample_correlated_normal", "[" + rows_text(l) + "," + std::to_string(n) + "]"));
  }
  // Writes each row at its own length, so a ragged triangular factor stays ragged. The numbers
  // have to read back as the same doubles, because the samples are compared without a tolerance.
  static std::string rows_text(const Rows& l) {
    std::string s = "[";
    for (std::size_t i = 0; i < l.size(); ++i) {
      s += i ? ",[" : "[";
      for (std::size_t k = 0; k < l[i].size(); ++k) {
        if (k) s += ",";
        num::append_float64(s, l[i][k]);
      }
      s += "]";
    }
    return s + "]";
  }
};

#ifdef VORN_HAVE_RANDOM123
// The order of draws is part of the expectation: u2 is taken before u1 is tested, so a zero u1 is
// replaced by the uniform after u2.
double box_muller(ProcessStream& s) {
  double u1 = s.uniform();
  const double u2 = s.uniform();
  while (!(u1 > 0.0)) u1 = s.uniform();
  // Uses the runtime's logarithm, since std::log could differ in the last digits and break the
  // exact comparison.
  const double r = std::sqrt(-2.0 * rt::ln(u1));
  // Multiplying by 1.0 changes nothing, and adding 0.0 only turns a -0.0 into 0.0.
  return 0.0 + (r * 1.0) * std::cos(6.283185307179586 * u2);
}

std::vector<double> expected_draw(ProcessStream& s, const Rows& l, std::size_t n) {
  std::vector<double> z(n), x(n);
  // All n normals are drawn before any are combined, so the stream moves on by the same rule
  // whatever the factor holds.
  for (double& zi : z) zi = box_muller(s);
  for (std::size_t i = 0; i < n; ++i) {
    double acc = 0.0;
    // For kTwo this gives x0 = z0 and x1 = 0.5 z0 + 0.866 z1. The fused form rounds once per term;
    // a separate multiply and add could differ in the last bit.
    for (std::size_t k = 0; k <= i; ++k) acc = std::fma(l[i][k], z[k], acc);
    x[i] = acc;
  }
  return x;
}
#endif

const Rows kTwo = {{1.0}, {0.5, 0.8660254037844386}};

TEST_F(CorrelatedNormals, FreshWorkerDrawsFromKeyZero) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream s;
  EXPECT_EQ(sample(kTwo, 2), expected_draw(s, kTwo, 2));
  // The same s carries on, so this also checks that the second request continues where the first
  // stopped.
  EXPECT_EQ(sample(kTwo, 2), expected_draw(s, kTwo, 2));
#endif
}

TEST_F(CorrelatedNormals, ReseedRepeatsTheSequenceAndCallsAdvanceIt) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  // The last seed needs more than 32 bits, so a key cut to its low word would show up.
  for (int64_t seed : {int64_t{12345}, int64_t{0}, int64_t{0x1234567890ab}}) {
    reseed(seed);
    ProcessStream s(static_cast<uint64_t>(seed));
    const std::vector<double> first = sample(kTwo, 2);
    EXPECT_EQ(first, expected_draw(s, kTwo, 2)) << seed;
    const std::vector<double> second = sample(kTwo, 2);
    EXPECT_EQ(second, expected_draw(s, kTwo, 2)) << seed;
    EXPECT_NE(first, second);
    // The same seed again must bring back the first sample, which means the counter restarts as
    // well as the key.
    reseed(seed);
    EXPECT_EQ(sample(kTwo, 2), first) << seed;
  }
#endif
}

TEST_F(CorrelatedNormals, EmptyAnswersDrawNothing) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  reseed(99);
  ProcessStream s(99);
  // In turn: a second row too short for n = 2, a size of zero, and more rows asked for than the
  // factor has.
  EXPECT_EQ(call("sample_correlated_normal", "[[[1,0],[0.5]],2]"), R"({"result":[]})");
  EXPECT_EQ(call("sample_correlated_normal", "[[[1]],0]"), R"({"result":[]})");
  EXPECT_EQ(call("sample_correlated_normal", "[[[1]],3]"), R"({"result":[]})");
  // Offset 10 is just past the opening {"error":" of the reply, so the error text must begin with
  // this code.
  EXPECT_EQ(call("sample_correlated_normal", "[[[1]]]").find("invalid_arguments"), 10u);
  // s has not moved since the reseed, so a match shows that none of the four calls above took a
  // draw.
  EXPECT_EQ(sample(kTwo, 2), expected_draw(s, kTwo, 2));
#endif
}

TEST_F(CorrelatedNormals, LargerFactorsReadNothingAboveTheDiagonal) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  reseed(7);
  ProcessStream s(7);
  for (std::size_t n : {1u, 5u, 17u}) {
    const std::vector<double> v = lcg_values(n * n, 1000 + n, 2.0);
    // Full square rows this time. A single read of a 1e300 entry would swamp the sum.
    Rows l(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < n; ++k) l[i][k] = k <= i ? v[i * n + k] : 1e300;  // above: never read
    EXPECT_EQ(sample(l, static_cast<int64_t>(n)), expected_draw(s, l, n)) << n;
    // Only the first n rows of a longer factor take part.
    Rows longer = l;
    // The extra row is also longer than the others. The stream is not reseeded, so this call is
    // checked against new draws.
    longer.push_back(std::vector<double>(n + 1, 3.0));
    EXPECT_EQ(sample(longer, static_cast<int64_t>(n)), expected_draw(s, l, n)) << n;
  }
#endif
}

TEST_F(CorrelatedNormals, DrawsHaveTheFactorsCovariance) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  // L L^T for L = [[1], [0.5, 0.866...]] is [[1, 0.5], [0.5, 1]].
  reseed(2024);
  const int kDraws = 4000;
  double sxx = 0, syy = 0, sxy = 0, sx = 0, sy = 0;
  // One batch takes the place of 4000 round trips, and its requests must draw in the order they
  // are listed.
  std::string batch = R"({"type":"batch_execute","requests":[)";
  for (int i = 0; i < kDraws; ++i) {
    if (i) batch += ",";
    batch += R"({"module":"correlation","function":"sample_correlated_normal","args":[[[1],[0.5,0.8660254037844386]],2]})";
  }
  const std::string reply = ask(batch + "]}");
  // The literal count has to change together with kDraws.
  ASSERT_NE(reply.find(R"("ok":4000)"), std::string::npos);
  ProcessStream s(2024);
  for (int i = 0; i < kDraws; ++i) {
    // The moments are summed from the reference draws, not from the reply. The text comparison
    // below, with a second stream from the same seed, is what ties them to the worker.
    const std::vector<double> x = expected_draw(s, kTwo, 2);
    sx += x[0], sy += x[1], sxx += x[0] * x[0], syy += x[1] * x[1], sxy += x[0] * x[1];
  }
  // The batch's replies are the stream's draws in order ...
  ProcessStream t(2024);
  std::string expected = R"({"results":[)";
  for (int i = 0; i < kDraws; ++i) {
    const std::vector<double> x = expected_draw(t, kTwo, 2);
    expected += (i ? "," : "") + std::string(R"({"result":[)") + num::format_float64(x[0]) + "," +
                num::format_float64(x[1]) + "]}";
  }
  // Compares only the results, since further fields of the reply follow them.
  EXPECT_EQ(reply.substr(0, expected.size()), expected);
  // ... and have unit variances and correlation 0.5 within sampling error.
  const double n = kDraws;
  const double vx = sxx / n - (sx / n) * (sx / n), vy = syy / n - (sy / n) * (sy / n);
  const double r = (sxy / n - (sx / n) * (sy / n)) / std::sqrt(vx * vy);
  // The standard error of a variance over 4000 draws is about sqrt(2 / 4000) = 0.022, and that of
  // the correlation about 0.75 / sqrt(4000) = 0.012, so the limits allow roughly four.
  EXPECT_NEAR(vx, 1.0, 0.08);
  EXPECT_NEAR(vy, 1.0, 0.08);
  EXPECT_NEAR(r, 0.5, 0.05);
#endif
}

}  // namespace
}  // namespace vorn::testing
