// discrete_event.queue_sim on worker_s005: the keyed draws against the
// Philox-4x64-10 blocks of the Random123 headers (key (seed, 0), counter
// (replication, stream | i << 32, 0, 0), lane 0) with the C library's log
// (the engine's logarithm is within about 1.2e-9 of it), and the closed
// forms against Erlang C in exact fractions.
#ifdef VORN_HAVE_RANDOM123
#include <Random123/philox.h>
#endif

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S005_BIN;
class QueueSim : public LibrarySuite<kWorker> {};

const std::string M = "discrete_event.queue_sim";

// The fields of a flat record reply ("v" holds no lists), Bools as 1 and 0.
std::vector<double> fields(const std::string& reply) {
  std::vector<double> v;
  const std::size_t at = reply.find("\"v\":[");
  if (at == std::string::npos) return v;
  for (const char* p = reply.c_str() + at + 5; *p && *p != ']';) {
    char* end = nullptr;
    const double x = std::strtod(p, &end);
    if (end == p) {
      const bool t = *p == 't';
      v.push_back(t ? 1.0 : 0.0);
      end = const_cast<char*>(p) + (t ? 4 : 5);
    } else {
      v.push_back(x);
    }
    p = *end == ',' ? end + 1 : end;
  }
  return v;
}

#ifdef VORN_HAVE_RANDOM123
double draw(uint64_t seed, uint64_t replication, uint64_t stream, uint64_t i, double rate) {
  const r123::Philox4x64::ctr_type c = {{replication, stream | (i << 32), 0, 0}};
  const r123::Philox4x64::key_type k = {{seed, 0}};
  const uint64_t w = r123::Philox4x64()(c, k)[0];
  const double u = static_cast<double>((w >> 11) + 1) * 0x1p-53;
  return -std::log(u) / rate;
}
#endif

TEST_F(QueueSim, DrawsAreRandom123WordsThroughTheLogarithm) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  struct Stream {
    const char* function;
    uint64_t id;
  };
  for (const Stream s : {Stream{"qs_interarrivals", 20600}, Stream{"qs_service_times", 42252}}) {
    for (const auto& [seed, replication, rate] :
         {std::tuple<uint64_t, uint64_t, double>{0, 0, 1.0}, {7, 3, 0.25}, {9007199254740993ull, 4095, 3.5}}) {
      const int n = 300;
      const std::vector<double> got = reply_numbers(call(
          M, s.function,
          "[" + json_number(rate) + "," + std::to_string(n) + "," + std::to_string(seed) + "," +
              std::to_string(replication) + "]"));
      ASSERT_EQ(got.size(), static_cast<std::size_t>(n)) << s.function;
      for (int i = 0; i < n; ++i) {
        const double want = draw(seed, replication, s.id, static_cast<uint64_t>(i), rate);
        EXPECT_NEAR(got[static_cast<std::size_t>(i)], want, 2e-9 * (1 + want)) << s.function << " i " << i;
      }
    }
  }
#endif
}

TEST_F(QueueSim, ArrivalTimesAreRunningSumsOfTheGaps) {
  const std::vector<double> gaps = reply_numbers(call(M, "qs_interarrivals", "[0.75,2000,11,5]"));
  const std::vector<double> times = reply_numbers(call(M, "qs_arrival_times", "[0.75,2000,11,5]"));
  ASSERT_EQ(gaps.size(), 2000u);
  ASSERT_EQ(times.size(), 2000u);
  double s = 0.0;
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    s += gaps[i];
    ASSERT_EQ(times[i], s) << i;
  }
}

// Erlang C in exact rational arithmetic; the probability of waiting and Wq
// of the record agree with it to 1e-12 relative for every server count.
TEST_F(QueueSim, ClosedFormsAgreeWithExactErlangC) {
  struct Q {
    double lambda, mu;
    int c;
  };
  const std::vector<Q> queues = {{1, 1, 2},    {2, 1, 3},     {3.7, 1.1, 5},   {9.5, 1, 10},  {60, 1, 64},
                                 {100, 1, 170}, {150, 1, 200}, {990, 1, 1000}, {0.3, 0.7, 1}, {170, 1.0, 171}};
  std::string script = "from fractions import Fraction as F\n"
                       "def C(c, lam, mu):\n"
                       "    a = F(lam) / F(mu); term = F(1); s = F(0)\n"
                       "    for k in range(c):\n"
                       "        s += term; term = term * a / (k + 1)\n"
                       "    t = term * c / (c - a)\n"
                       "    return t / (t + s)\n"
                       "def show(c, lam, mu):\n"
                       "    e = C(c, lam, mu); wq = e / (F(mu) * c - F(lam)) if c > 1 else F(lam) / F(mu) / (F(mu) - F(lam))\n"
                       "    print(repr(float(e))); print(repr(float(wq)))\n";
  for (const Q& q : queues)
    script += "show(" + std::to_string(q.c) + "," + json_number(q.lambda) + "," + json_number(q.mu) + ")\n";
  const std::vector<double> want = python_numbers(script, "erlang_exact");
  ASSERT_EQ(want.size(), 2 * queues.size()) << "python3 did not run";
  for (std::size_t i = 0; i < queues.size(); ++i) {
    const Q& q = queues[i];
    const std::string reply = call(M, "qs_closed_form_flat",
                                   "[" + json_number(q.lambda) + "," + json_number(q.mu) + "," +
                                       std::to_string(q.c) + "]");
    const std::vector<double> all = fields(reply);
    ASSERT_EQ(all.size(), 10u) << reply;
    ASSERT_EQ(all[0], 400.0) << reply;
    ASSERT_EQ(all[1], 1.0) << reply;
    const std::vector<double> v(all.begin() + 2, all.end());
    ASSERT_EQ(v.size(), 8u) << reply;
    EXPECT_EQ(v[6], 1.0) << reply;
    EXPECT_NEAR(v[7], want[2 * i], 1e-12 * want[2 * i]) << "p_wait c " << q.c;
    EXPECT_NEAR(v[2], want[2 * i + 1], 1e-12 * want[2 * i + 1]) << "wq c " << q.c;
  }
}

// QueueRun positions used below.
enum : std::size_t { kStatus = 0, kMeanWait = 16, kMeanSojourn = 18, kTimeAvg = 20, kUtilisation = 22,
                     kClosedOk = 23, kClosedRho = 24, kClosedWq = 25, kClosedW = 26, kClosedL = 27,
                     kLittleChecked = 28, kLittleAgrees = 29 };

std::string run_args(double lambda, double mu, int n, int servers, int seed, int replication, int warmup) {
  return "[" + json_number(lambda) + "," + json_number(mu) + "," + std::to_string(n) + "," + std::to_string(servers) +
         "," + std::to_string(seed) + "," + std::to_string(replication) + "," + std::to_string(warmup) + "]";
}

// With no warm-up deletion the integral of the number in system is the sum
// of the sojourn times, so Little's law holds within the rounding allowance
// on every stable or unstable run; equal arguments give the same record.
TEST_F(QueueSim, LittlesLawHoldsAndRunsRepeat) {
  for (int seed = 0; seed < 6; ++seed) {
    for (const auto& [lambda, mu, servers] :
         {std::tuple<double, double, int>{0.8, 1.0, 1}, {2.5, 1.0, 3}, {3.0, 1.0, 2}, {4.0, 0.5, 12}}) {
      const std::string args = run_args(lambda, mu, 1500, servers, seed, seed * 7 + 1, 0);
      const std::string reply = call(M, "qs_run_flat", args);
      const std::vector<double> v = fields(reply);
      ASSERT_EQ(v.size(), 31u) << reply;
      EXPECT_EQ(v[kStatus], 400.0) << args;
      EXPECT_EQ(v[kLittleChecked], 1.0) << args;
      EXPECT_EQ(v[kLittleAgrees], 1.0) << args;
      EXPECT_EQ(call(M, "qs_run_flat", args), reply) << args;
    }
  }
}

// A long stable run lands near the closed form: M/M/1 at rho 0.5 and M/M/3
// at rho 2/3 (200,000 customers, the first 2,000 deleted). The draws are
// keyed, so these bounds (several standard errors wide) hold for good.
TEST_F(QueueSim, LongRunsApproachTheClosedForms) {
  for (const auto& [lambda, mu, servers] : {std::tuple<double, double, int>{1.0, 2.0, 1}, {2.0, 1.0, 3}}) {
    const std::vector<double> v = fields(call(M, "qs_run_flat", run_args(lambda, mu, 200000, servers, 42, 0, 2000)));
    ASSERT_EQ(v.size(), 31u);
    ASSERT_EQ(v[kClosedOk], 1.0);
    EXPECT_NEAR(v[kUtilisation], v[kClosedRho], 0.02 * v[kClosedRho]);
    EXPECT_NEAR(v[kMeanWait], v[kClosedWq], 0.1 * v[kClosedWq]);
    EXPECT_NEAR(v[kMeanSojourn], v[kClosedW], 0.05 * v[kClosedW]);
    EXPECT_NEAR(v[kTimeAvg], v[kClosedL], 0.05 * v[kClosedL]);
  }
}

}  // namespace
}  // namespace vorn::testing
