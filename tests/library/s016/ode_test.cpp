// ode on worker_s016 over generated problems: Runge-Kutta runs of
// polynomial right-hand sides against scipy.integrate.solve_ivp at the same
// time points, and Euler and Runge-Kutta runs of diagonal systems against
// the exact exponentials, each within the method's own error order.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S016_BIN;
class Ode : public LibrarySuite<kWorker> {};

const std::string M = "ode";

// dy/dt = c0 + c1 y + c2 y^2 with c1 < 0 and a small c2, so that runs from
// y0 in [-1, 1] stay bounded over the span.
TEST_F(Ode, ScalarRunsMatchSolveIvp) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  std::mt19937_64 rng(105);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int run = 0; run < 12; ++run) {
    const std::vector<double> c = {u(rng), -1.5 + 0.5 * u(rng), 0.2 * u(rng)};
    const double y0 = u(rng), t0 = u(rng), h = 0.05 + 0.05 * (run % 3);
    const double t_end = t0 + 2;
    const std::string reply =
        call(M, "rk4_solve", "[" + json_number(y0) + "," + json_list(c) + "," + json_list({t0, t_end, h}).substr(1));
    const std::vector<double> v = record_numbers(reply);
    ASSERT_EQ(v.size() % 2, 0u) << reply;
    const std::size_t n = v.size() / 2;
    ASSERT_GE(n, 2u) << reply;
    const std::vector<double> times(v.begin(), v.begin() + static_cast<long>(n));
    const std::vector<double> states(v.begin() + static_cast<long>(n), v.end());
    const std::vector<double> ref = python_numbers(
        "from scipy.integrate import solve_ivp\nc = " + json_list(c) + "\nts = " + json_list(times) +
            "\ns = solve_ivp(lambda t, y: [c[0] + c[1] * y[0] + c[2] * y[0] ** 2], (ts[0], ts[-1]), [" +
            json_number(y0) + "], t_eval=ts, rtol=1e-12, atol=1e-14)\nfor y in s.y[0]: print(repr(float(y)))\n",
        "ode_solve_ivp");
    ASSERT_EQ(ref.size(), n) << "scipy did not run";
    EXPECT_DOUBLE_EQ(times.back(), std::fma(static_cast<double>(n - 1), h, t0));
    // global error of the classical method: about 2 lambda^5 h^4 / 120 with lambda below 2.5
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(states[i], ref[i], 2 * std::pow(h, 4)) << reply << " at " << i;
  }
}

TEST_F(Ode, SystemRunsMatchTheExactExponentials) {
  std::mt19937_64 rng(106);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int run = 0; run < 8; ++run) {
    const std::size_t d = 1 + run % 4;
    std::vector<double> y0(d), k(d > 1 ? d - 1 : 1);
    for (double& x : y0) x = 3 * u(rng);
    for (double& x : k) x = u(rng);
    const double h = 0.01 * (1 + run % 3), span = 1.5;
    const auto exact = [&](std::size_t i, double t) { return i < k.size() ? y0[i] * std::exp(k[i] * t) : y0[i]; };
    const std::vector<double> rk = reply_numbers(
        call(M, "rk4_solve_system", "[" + json_list(y0) + "," + json_list(k) + ",0,1.5," + json_number(h) + "]"));
    const std::vector<double> eu = reply_numbers(call(
        M, "euler_solve", "[" + json_list(y0) + "," + json_list(k) + "," + json_number(span) + "," + json_number(h) + "]"));
    const auto steps = static_cast<std::size_t>(span / h);
    ASSERT_EQ(rk.size(), (steps + 1) * d);
    ASSERT_EQ(eu.size(), (steps + 1) * d);
    for (std::size_t j = 0; j <= steps; ++j)
      for (std::size_t i = 0; i < d; ++i) {
        const double t = static_cast<double>(j) * h, want = exact(i, t);
        // Euler's error is first order, RK4's fourth order, both over e^(|k| t) growth
        EXPECT_NEAR(eu[j * d + i], want, 3 * h * std::fabs(want) * (1 + t)) << "euler run " << run;
        EXPECT_NEAR(rk[j * d + i], want, std::pow(h, 4) * std::fabs(want) * (1 + t)) << "rk4 run " << run;
      }
  }
}

}  // namespace
}  // namespace vorn::testing
