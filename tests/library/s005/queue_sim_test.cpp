// discrete_event.queue_sim on worker_s005: the keyed draws against the
// Philox-4x64-10 blocks of the Random123 headers (key (seed, 0), counter
// (replication, stream | i << 32, 0, 0), lane 0) with the C library's log
// (the engine's logarithm is within about 1.2e-9 of it), and the closed
// forms against Erlang C in exact fractions.
#include <Random123/philox.h>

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

double draw(uint64_t seed, uint64_t replication, uint64_t stream, uint64_t i, double rate) {
  const r123::Philox4x64::ctr_type c = {{replication, stream | (i << 32), 0, 0}};
  const r123::Philox4x64::key_type k = {{seed, 0}};
  const uint64_t w = r123::Philox4x64()(c, k)[0];
  const double u = static_cast<double>((w >> 11) + 1) * 0x1p-53;
  return -std::log(u) / rate;
}

TEST_F(QueueSim, DrawsAreRandom123WordsThroughTheLogarithm) {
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
    const std::string head = "{\"result\":{\"__corvane_struct\":\"ClosedForm\",\"v\":[400,true,";
    ASSERT_EQ(reply.rfind(head, 0), 0u) << reply;
    // fields after the two leading flags: servers, rho, wq, w, l, lq, p_wait_ok, p_wait
    const std::string rest = reply.substr(head.size());
    std::vector<double> v;
    for (const char* p = rest.c_str(); *p && *p != ']';) {
      char* end = nullptr;
      const double x = std::strtod(p, &end);
      if (end == p) {  // true / false
        v.push_back(*p == 't' ? 1.0 : 0.0);
        end = const_cast<char*>(p) + (*p == 't' ? 4 : 5);
      } else {
        v.push_back(x);
      }
      p = *end == ',' ? end + 1 : end;
    }
    ASSERT_EQ(v.size(), 8u) << reply;
    EXPECT_EQ(v[6], 1.0) << reply;
    EXPECT_NEAR(v[7], want[2 * i], 1e-12 * want[2 * i]) << "p_wait c " << q.c;
    EXPECT_NEAR(v[2], want[2 * i + 1], 1e-12 * want[2 * i + 1]) << "wq c " << q.c;
  }
}

}  // namespace
}  // namespace vorn::testing
