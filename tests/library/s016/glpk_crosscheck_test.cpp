// Random LPs and MILPs solved by worker_s016 and by GLPK's glpsol (when it is
// installed): same outcome class, objectives within 1e-7 relative, our
// points feasible, and strong duality where duals are reported.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "support/glpsol.h"
#include "support/library_fixture.h"
#include "support/record_replies.h"

namespace vorn::testing {
namespace {

// Generates problems from fixed seeds, gives the same data to the worker and to glpsol, and
// compares the kind of outcome before any number. A Problem reaches the worker as JSON text
// through list() and glpsol as MPS text, and glpsol's answer is reduced to one letter. Two solvers
// may return different optimal points, so check_point() tests the worker's point against the rows
// instead of comparing points. The knapsack test works out the best value itself and needs no
// outside program.
constexpr char kWorker[] = WORKER_S016_BIN;

// Entry (i, j) of the matrix is a[i * n + j], so a new row can be appended at the end. Senses are
// 0 for <=, 1 for = and 2 for >=; kinds are 0 for continuous, 1 for integer and 2 for binary.
// Variables are at least 0.
struct Problem {
  int m = 0, n = 0;
  std::vector<double> c, a, b;
  std::vector<int> sense, kind;
  bool maximize = false;
};

// 17 significant digits are enough for a double to survive the trip through text unchanged.
std::string list(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  s << "[";
  for (std::size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
  s << "]";
  return s.str();
}
std::string list(const std::vector<int>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

struct Reference {
  // Stays '?' when glpsol did not run or its status fits no class; the tests stop on that value.
  char cls = '?';  // 'o' optimal, 'i' infeasible, 'u' unbounded
  double objective = 0.0;
};

Reference glpsol(const Problem& p, bool mip) {
  std::vector<bool> integral;
  std::string bounds;
  for (int j = 0; j < p.n; ++j) {
    const int k = p.kind[static_cast<std::size_t>(j)];
    integral.push_back(mip && k != 0);
    // Some MPS readers cap an integer column without a bound at 1, so PL states the infinite upper
    // bound outright. Kinds 1 and 2 for x0 and x1 give " PL BND x0" and " UP BND x1 1". Without
    // mip the kinds are ignored.
    if (mip && k == 1) bounds += " PL BND x" + std::to_string(j) + "\n";
    if (mip && k == 2) bounds += " UP BND x" + std::to_string(j) + " 1\n";
  }
  const GlpsolStatus st =
      run_glpsol(mps_text(p.m, p.n, p.sense, p.c, p.a, p.b, integral, bounds), p.maximize, "s016_cross");
  Reference r;
  if (!st.ran) return r;
  r.objective = st.objective;
  // For an LP, a feasible primal with no feasible dual means unbounded, and both feasible means
  // optimal. The mip branch has no unbounded class, so such a problem would end as '?'.
  if (st.kind == "mip")
    r.cls = st.st1 == "o" ? 'o' : st.st1 == "n" ? 'i' : '?';
  else
    r.cls = st.st1 == "n" ? 'i' : (st.st1 == "f" && st.st2 == "n") ? 'u' : (st.st1 == "f" && st.st2 == "f") ? 'o' : '?';
  return r;
}

double parse(const std::string& t) { return std::strtod(t.c_str(), nullptr); }
std::vector<double> parse_list(const std::string& t) { return json::parse_float64_array(t); }

void check_point(const Problem& p, const std::vector<double>& x, const std::string& label) {
  ASSERT_EQ(x.size(), static_cast<std::size_t>(p.n)) << label;
  for (double v : x) EXPECT_GE(v, -1e-9) << label;
  for (int i = 0; i < p.m; ++i) {
    // The tolerance grows with the size of the terms, not of their sum, because large terms that
    // cancel still leave rounding error. For 3*2 - 4*1 against b = 2 the scale is 1 + 6 + 4 = 11
    // and the tolerance 1e-7 * 13.
    double act = 0, scale = 1;
    for (int j = 0; j < p.n; ++j) {
      act += p.a[static_cast<std::size_t>(i * p.n + j)] * x[static_cast<std::size_t>(j)];
      scale += std::fabs(p.a[static_cast<std::size_t>(i * p.n + j)] * x[static_cast<std::size_t>(j)]);
    }
    const double b = p.b[static_cast<std::size_t>(i)], tol = 1e-7 * (scale + std::fabs(b));
    const int s = p.sense[static_cast<std::size_t>(i)];
    if (s == 0) {
      EXPECT_LE(act, b + tol) << label << " row " << i;
    } else if (s == 1) {
      EXPECT_NEAR(act, b, tol) << label << " row " << i;
    } else {
      EXPECT_GE(act, b - tol) << label << " row " << i;
    }
  }
}

Problem random_lp(std::mt19937_64& rng, int n, int m) {
  Problem p;
  p.n = n;
  p.m = m;
  std::uniform_int_distribution<int> coef(-6, 9), pick(0, 9), sense(0, 2), xbar(0, 5);
  std::vector<double> x(static_cast<std::size_t>(n));
  // Plants a whole point from which the right sides are derived, so that many problems are
  // feasible by construction.
  for (double& v : x) v = xbar(rng);
  for (int j = 0; j < n; ++j) p.c.push_back(coef(rng));
  for (int i = 0; i < m; ++i) {
    double act = 0;
    for (int j = 0; j < n; ++j) {
      const double v = pick(rng) < 3 ? 0 : coef(rng);
      p.a.push_back(v);
      act += v * x[static_cast<std::size_t>(j)];
    }
    const int s = sense(rng);
    p.sense.push_back(s);
    // About one draw in five is negative. With act = 7, slack 2 gives <= 9 or >= 5, which the
    // planted point meets, while slack -3 gives <= 4, which it does not. Equality rows draw a
    // slack too but ignore it and hold at the planted point.
    const double slack = pick(rng) < 8 ? xbar(rng) : -1 - xbar(rng);  // some rows cut the planted point off
    p.b.push_back(s == 0 ? act + slack : s == 2 ? act - slack : act);
  }
  p.maximize = pick(rng) < 5;
  p.kind.assign(static_cast<std::size_t>(n), 0);
  return p;
}

class GlpkCrossCheck : public LibrarySuite<kWorker> {};

TEST_F(GlpkCrossCheck, RandomLps) {
  VORN_NEED_REFERENCE(have_glpsol(), "glpk-utils");
  std::mt19937_64 rng(20240611);
  int compared = 0;
  for (int t = 0; t < 320; ++t) {
    // The first 300 problems have 2 to 41 columns and 1 to n + 4 rows; the last 20 are all 150 by
    // 200.
    const int n = t < 300 ? 2 + t % 40 : 200;
    const int m = t < 300 ? 1 + static_cast<int>(rng() % static_cast<uint64_t>(n + 4)) : 150;
    const Problem p = random_lp(rng, n, m);
    const std::string label = "lp " + std::to_string(t) + " (" + std::to_string(m) + "x" + std::to_string(n) + ")";
    const std::string reply = call("optimization.linear", "lp_solve",
                                   "[" + list(p.c) + ",0.0," + list(p.a) + "," + std::to_string(m) + "," +
                                       std::to_string(n) + "," + list(p.sense) + "," + list(p.b) + "," +
                                       (p.maximize ? "true" : "false") + ",100000,1e-9,1e-9]");
    const auto f = record_fields(reply);
    ASSERT_EQ(f.size(), 18u) << label << reply;
    const Reference ref = glpsol(p, false);
    ASSERT_NE(ref.cls, '?') << label;
    const std::string ours = f[0];
    // Another status becomes '?', which cannot equal the reference letter, so it fails the
    // comparison below.
    const char cls = ours == "0" ? 'o' : ours == "60" ? 'i' : ours == "61" ? 'u' : '?';
    ASSERT_EQ(cls, ref.cls) << label << " status " << ours;
    ++compared;
    if (cls != 'o') continue;
    const double obj = parse(f[2]);
    EXPECT_NEAR(obj, ref.objective, 1e-7 * std::max(1.0, std::fabs(ref.objective))) << label;
    check_point(p, parse_list(f[11]), label);
    const std::vector<double> y = parse_list(f[12]);
    // The offset is 0 and the variables have no bound besides 0, so the rows alone make up the
    // dual objective and y*b must equal the primal value.
    double yb = 0;
    for (int i = 0; i < m; ++i) yb += y[static_cast<std::size_t>(i)] * p.b[static_cast<std::size_t>(i)];
    EXPECT_NEAR(yb, obj, 1e-7 * std::max(1.0, std::fabs(obj))) << label << " strong duality";
  }
  EXPECT_EQ(compared, 320);
}

TEST_F(GlpkCrossCheck, RandomMilps) {
  VORN_NEED_REFERENCE(have_glpsol(), "glpk-utils");
  std::mt19937_64 rng(7);
  for (int t = 0; t < 120; ++t) {
    const int n = 2 + t % 9, m = 1 + t % 6;
    Problem p = random_lp(rng, n, m);
    // A budget row keeps every relaxation bounded.
    for (int j = 0; j < n; ++j) p.a.push_back(1.0);
    p.sense.push_back(0);
    p.b.push_back(3.0 * n);
    // m keeps the old count, so the call below has to pass p.m. For n = 5 the added row says that
    // the variables sum to at most 15. As no variable is negative, nothing can be unbounded, which
    // is why 60 is the one other status accepted.
    ++p.m;
    for (int j = 0; j < n; ++j) p.kind[static_cast<std::size_t>(j)] = static_cast<int>(rng() % 3);
    const std::string label = "milp " + std::to_string(t);
    const std::string reply = call("optimization.integer", "milp_solve",
                                   "[" + list(p.c) + ",0.0," + list(p.a) + "," + std::to_string(p.m) + "," +
                                       std::to_string(n) + "," + list(p.sense) + "," + list(p.b) + "," +
                                       (p.maximize ? "true" : "false") + "," + list(p.kind) +
                                       ",100000,10000,1e-9,1e-9,1e-9]");
    const auto f = record_fields(reply);
    ASSERT_EQ(f.size(), 26u) << label << reply;
    const Reference ref = glpsol(p, true);
    ASSERT_NE(ref.cls, '?') << label;
    if (f[0] == "0") {
      ASSERT_EQ(ref.cls, 'o') << label;
      const double obj = parse(f[5]);
      EXPECT_NEAR(obj, ref.objective, 1e-7 * std::max(1.0, std::fabs(ref.objective))) << label;
      const std::vector<double> x = parse_list(f[25]);
      check_point(p, x, label);
      for (int j = 0; j < n; ++j) {
        const double v = x[static_cast<std::size_t>(j)];
        // No tolerance here: integer variables must come back exactly whole, although
        // check_point() allows small errors in the rows.
        if (p.kind[static_cast<std::size_t>(j)] != 0) {
          EXPECT_EQ(v, std::round(v)) << label;
        }
        if (p.kind[static_cast<std::size_t>(j)] == 2) {
          EXPECT_LE(v, 1.0) << label;
        }
      }
      const double bound = parse(f[7]);
      // The bound lies on the optimistic side of the objective: above it when maximising, below it
      // when minimising.
      if (p.maximize) {
        EXPECT_GE(bound, obj - 1e-7) << label;
      } else {
        EXPECT_LE(bound, obj + 1e-7) << label;
      }
    } else {
      EXPECT_EQ(f[0], "60") << label << reply;
      EXPECT_EQ(ref.cls, 'i') << label;
    }
  }
}

TEST_F(GlpkCrossCheck, KnapsacksAgainstDynamicProgramme) {
  std::mt19937_64 rng(99);
  for (int t = 0; t < 40; ++t) {
    const int n = 1 + t % 14;
    std::vector<double> v, w;
    int total = 0;
    for (int i = 0; i < n; ++i) {
      v.push_back(static_cast<double>(1 + rng() % 30));
      w.push_back(static_cast<double>(1 + rng() % 20));
      total += static_cast<int>(w.back());
    }
    // Half the total weight, rounded down, forces a choice. With one item of weight 7 the capacity
    // is 3, nothing fits and the best value is 0.
    const int cap = total / 2;
    // best[c] is the highest value within weight c. Capacities run downwards so that an item is
    // used at most once: going up, an item of weight 3 and value 10 would count at c = 3 and again
    // at c = 6, giving 20. Values are whole, so the final comparison can be exact.
    std::vector<double> best(static_cast<std::size_t>(cap + 1), 0.0);
    for (int i = 0; i < n; ++i)
      for (int c = cap; c >= static_cast<int>(w[static_cast<std::size_t>(i)]); --c)
        best[static_cast<std::size_t>(c)] =
            std::max(best[static_cast<std::size_t>(c)],
                     best[static_cast<std::size_t>(c - static_cast<int>(w[static_cast<std::size_t>(i)]))] +
                         v[static_cast<std::size_t>(i)]);
    const auto f = record_fields(call("optimization.integer", "milp_knapsack",
                               "[" + list(v) + "," + list(w) + "," + std::to_string(cap) + ",1048576]"));
    ASSERT_EQ(f.size(), 26u);
    EXPECT_EQ(f[0], "0") << t;
    EXPECT_EQ(parse(f[5]), best[static_cast<std::size_t>(cap)]) << t;
  }
}

}  // namespace
}  // namespace vorn::testing
