// optimization.quadratic against independent solvers: random strictly convex
// and rank-deficient QPs against python3-cvxopt's solvers.qp, random LPs
// (Q = 0) with bounds against GLPK's glpsol. Same outcome class, objectives
// within 1e-7 relative, our point feasible, multipliers consistent with
// Qx + c = A^T y + z_l + z_u and their sign rules, the lower bound below the
// reference optimum; and the same seed giving the same reply.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S016_BIN;
constexpr char kModule[] = "optimization.quadratic";

double num(const std::string& t) { return std::strtod(t.c_str(), nullptr); }
std::vector<double> nums(const std::string& t) { return json::parse_float64_array(t); }

// Both q (n by n) and a (m by n) are flat and stored row by row, which is how qij and aij index
// them. lo and up hold n entries even for variables whose bound is switched off, so only kind
// tells whether a value counts.
struct Problem {
  int n = 0, m = 0;
  std::vector<double> q, c, a, b, lo, up;
  // sense is 0 for a row at most b, 1 for equality and 2 for at least b. kind is a bit set: bit 1
  // means the lower bound is present and bit 2 the upper one, so 0 is a free variable and 3 a
  // boxed one.
  std::vector<int> sense, kind;
  bool infeasible = false;  // by construction
  std::vector<double> x0;   // a point satisfying every row and bound (unless infeasible)

  double qij(int i, int j) const { return q[static_cast<std::size_t>(i * n + j)]; }
  double aij(int i, int j) const { return a[static_cast<std::size_t>(i * n + j)]; }

  // Gives the leading arguments without the surrounding brackets, because the callers append what
  // differs by function: a seed, a point, or tolerances and a seed. The order of the parts is the
  // calling convention, so it must not change on its own.
  std::string args() const {
    return json_list(q) + "," + std::to_string(n) + "," + json_list(c) + "," + json_list(a) + "," +
           std::to_string(m) + "," + int_list_text(sense) + "," + json_list(b) + "," + json_list(lo) + "," + json_list(up) +
           "," + int_list_text(kind);
  }
};

// Q = B B^T (+ I when strictly convex), built symmetric to the bit; rows and
// bounds around a planted point, so the problem is feasible unless a row
// asking for more than the upper bounds allow is added.
Problem random_qp(std::mt19937_64& rng, int n, bool strict, bool make_infeasible) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> pick(0, 9);
  Problem p;
  p.n = n;
  // k is the number of columns of B and so limits the rank of Q. With n = 10 the rank-deficient
  // case gets k = 3; with n = 2 it gets k = 0, the inner sum stays empty and Q is zero, which
  // makes the problem a pure LP.
  const int k = strict ? n : std::max(0, n / 3);
  std::vector<double> B(static_cast<std::size_t>(n * std::max(k, 1)));
  for (double& v : B) v = u(rng);
  p.q.assign(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) {
      double s = 0;
      for (int t = 0; t < k; ++t) s += B[static_cast<std::size_t>(i * k + t)] * B[static_cast<std::size_t>(j * k + t)];
      // The shift on the diagonal keeps the eigenvalues of Q near or above 0.5, even when B
      // happens to be almost singular. That is what makes the optimum unique in the strict case.
      if (strict && i == j) s += 0.5;
      // One computed sum is stored in both places, so rounding cannot make the two halves of Q
      // differ.
      p.q[static_cast<std::size_t>(i * n + j)] = s;
      p.q[static_cast<std::size_t>(j * n + i)] = s;
    }
  std::vector<double> x0(static_cast<std::size_t>(n));
  for (double& v : x0) v = 2 * u(rng);
  p.x0 = x0;
  for (int j = 0; j < n; ++j) p.c.push_back(3 * u(rng));
  for (int j = 0; j < n; ++j) {
    // Rank-deficient problems are boxed so that they stay bounded.
    const int kind = strict ? pick(rng) % 4 : 3;
    p.kind.push_back(kind);
    // Both bounds stay at least 0.5 away from the planted point, so x0 lies strictly inside them.
    // They are drawn even when kind ignores them.
    p.lo.push_back(x0[static_cast<std::size_t>(j)] - 0.5 - std::fabs(u(rng)));
    p.up.push_back(x0[static_cast<std::size_t>(j)] + 0.5 + std::fabs(u(rng)));
  }
  // Gives 0 to n / 2 + 1 rows, so problems without rows occur too. For n = 5 the count is 0 to 3.
  const int m = static_cast<int>(rng() % static_cast<uint64_t>(n / 2 + 2));
  int equalities = 0;
  for (int i = 0; i < m; ++i) {
    double act = 0;
    for (int j = 0; j < n; ++j) {
      // About three coefficients in ten are exactly zero, which gives the rows some sparsity.
      const double v = pick(rng) < 3 ? 0.0 : u(rng);
      p.a.push_back(v);
      act += v * x0[static_cast<std::size_t>(j)];
    }
    int s = pick(rng) % 3;
    // Caps the equality rows at n / 3, turning a surplus one into an at-most row. With n = 2 the
    // test 3 * 1 > 2 rules out equalities altogether; with n = 3 one is allowed.
    if (s == 1 && 3 * (equalities + 1) > n) s = 0;
    equalities += s == 1;
    // A zero slack, about four times in ten, makes an inequality hold with equality at x0, so rows
    // that are tight at the planted point are common.
    const double slack = pick(rng) < 4 ? 0.0 : std::fabs(u(rng));
    p.sense.push_back(s);
    // The slack moves the right side away from act in the direction that keeps x0 feasible. An
    // equality row ignores it and passes exactly through x0.
    p.b.push_back(s == 0 ? act + slack : s == 2 ? act - slack : act);
  }
  if (make_infeasible) {
    // sum x_j >= sum up_j + 1 with every variable boxed.
    double total = 1;
    for (int j = 0; j < n; ++j) {
      // The contradiction needs each upper bound to be present. With upper bounds 1.5 and 2 the
      // sum can reach 3.5 at most, while the added row asks for at least 4.5.
      p.kind[static_cast<std::size_t>(j)] = 3;
      total += p.up[static_cast<std::size_t>(j)];
      p.a.push_back(1.0);
    }
    p.sense.push_back(2);
    p.b.push_back(total);
    p.infeasible = true;
    // p.m is still zero here, since the random rows are only added to it after this block. The
    // extra row comes last in a, sense and b, matching the final count of m + 1.
    ++p.m;
  }
  p.m += m;
  return p;
}

// Our point against the rows and present bounds.
void expect_feasible(const Problem& p, const std::vector<double>& x, const std::string& label) {
  // ASSERT_EQ returns from this helper only, so the caller carries on after a wrong length; the
  // check keeps the loops below from reading past the end of x.
  ASSERT_EQ(x.size(), static_cast<std::size_t>(p.n)) << label;
  for (int i = 0; i < p.m; ++i) {
    double act = 0, scale = std::fabs(p.b[static_cast<std::size_t>(i)]);
    for (int j = 0; j < p.n; ++j) {
      act += p.aij(i, j) * x[static_cast<std::size_t>(j)];
      scale += std::fabs(p.aij(i, j) * x[static_cast<std::size_t>(j)]);
    }
    // The tolerance grows with the size of the summed terms, because cancellation between large
    // products leaves a rounding error that a fixed limit would report as a violation.
    const double b = p.b[static_cast<std::size_t>(i)], tol = 1e-9 + 1e-12 * scale;
    const int s = p.sense[static_cast<std::size_t>(i)];
    if (s == 0) {
      EXPECT_LE(act, b + tol) << label << " row " << i;
    }
    if (s == 1) {
      EXPECT_NEAR(act, b, tol) << label << " row " << i;
    }
    if (s == 2) {
      EXPECT_GE(act, b - tol) << label << " row " << i;
    }
  }
  for (int j = 0; j < p.n; ++j) {
    const double v = x[static_cast<std::size_t>(j)];
    // Bounds switched off in kind are skipped, since lo and up still carry numbers for them.
    if (p.kind[static_cast<std::size_t>(j)] & 1) {
      EXPECT_GE(v, p.lo[static_cast<std::size_t>(j)] - 1e-9) << label;
    }
    if (p.kind[static_cast<std::size_t>(j)] & 2) {
      EXPECT_LE(v, p.up[static_cast<std::size_t>(j)] + 1e-9) << label;
    }
  }
}

// Qx + c = A^T y + z_l + z_u, the sign rules, zero multipliers where no
// bound is present, and complementary slackness, recomputed here.
void expect_kkt(const Problem& p, const std::vector<std::string>& f, const std::string& label) {
  // Reply fields 36 to 39 hold the point, the row multipliers, and the lower and upper bound
  // multipliers, in that order.
  const std::vector<double> x = nums(f[36]), y = nums(f[37]), zl = nums(f[38]), zu = nums(f[39]);
  ASSERT_EQ(y.size(), static_cast<std::size_t>(p.m)) << label;
  ASSERT_EQ(zl.size(), static_cast<std::size_t>(p.n)) << label;
  ASSERT_EQ(zu.size(), static_cast<std::size_t>(p.n)) << label;
  double ymax = 1;
  for (double v : y) ymax = std::max(ymax, std::fabs(v));
  for (int j = 0; j < p.n; ++j) {
    const auto J = static_cast<std::size_t>(j);
    // r collects the stationarity residual of variable j, and scale the absolute size of the same
    // terms plus 1. The later comparison is therefore relative for large terms and close to
    // absolute for small ones.
    double r = p.c[J] - zl[J] - zu[J], scale = std::fabs(p.c[J]) + std::fabs(zl[J]) + std::fabs(zu[J]) + 1;
    for (int t = 0; t < p.n; ++t) {
      r += p.qij(j, t) * x[static_cast<std::size_t>(t)];
      scale += std::fabs(p.qij(j, t) * x[static_cast<std::size_t>(t)]);
    }
    for (int i = 0; i < p.m; ++i) {
      r -= p.aij(i, j) * y[static_cast<std::size_t>(i)];
      scale += std::fabs(p.aij(i, j) * y[static_cast<std::size_t>(i)]);
    }
    EXPECT_LE(std::fabs(r), 1e-8 * scale) << label << " stationarity " << j;
    const int k = p.kind[J];
    // For a minimum, a lower bound can only push the gradient up and an upper bound only down, so
    // zl is nonnegative and zu nonpositive. For example, x * x - 4x held at an upper bound of 1
    // has gradient -2, hence zu = -2.
    EXPECT_GE(zl[J], -1e-9) << label;
    EXPECT_LE(zu[J], 1e-9) << label;
    // An absent bound must give an exact zero, not merely a small number, so this comparison has
    // no tolerance.
    if (!(k & 1)) {
      EXPECT_EQ(zl[J], 0.0) << label;
    }
    if (!(k & 2)) {
      EXPECT_EQ(zu[J], 0.0) << label;
    }
    // Complementary slackness: a multiplier clearly different from zero is only allowed when the
    // point sits on its bound. Multipliers up to 1e-9 in size count as zero and leave x free.
    if ((k & 1) && std::fabs(zl[J]) > 1e-9) {
      EXPECT_NEAR(x[J], p.lo[J], 1e-8) << label << " lower slack " << j;
    }
    if ((k & 2) && std::fabs(zu[J]) > 1e-9) {
      EXPECT_NEAR(x[J], p.up[J], 1e-8) << label << " upper slack " << j;
    }
  }
  for (int i = 0; i < p.m; ++i) {
    const auto I = static_cast<std::size_t>(i);
    const int s = p.sense[I];
    // Rows follow the same sign rule as bounds: at-most rows take a nonpositive multiplier,
    // at-least rows a nonnegative one. Equality rows may have either sign and are not tested. ymax
    // is at least 1, so the tolerance does not shrink for small multipliers.
    if (s == 0) {
      EXPECT_LE(y[I], 1e-9 * ymax) << label << " row sign " << i;
    }
    if (s == 2) {
      EXPECT_GE(y[I], -1e-9 * ymax) << label << " row sign " << i;
    }
    double act = 0;
    for (int j = 0; j < p.n; ++j) act += p.aij(i, j) * x[static_cast<std::size_t>(j)];
    if (std::fabs(y[I]) > 1e-9) {
      EXPECT_NEAR(act, p.b[I], 1e-8 * (1 + std::fabs(p.b[I]))) << label << " row slack " << i;
    }
  }
}

// cvxopt's optimum of each problem: "1 objective" when solvers.qp reports
// optimal, "0 0" otherwise.
std::vector<double> cvxopt_objectives(const std::vector<Problem>& ps) {
  std::ostringstream data;
  data.precision(17);
  data << "[";
  for (std::size_t t = 0; t < ps.size(); ++t) {
    const Problem& p = ps[t];
    data << (t ? "," : "") << "[" << p.n << "," << p.m << "," << json_list(p.q) << "," << json_list(p.c) << ","
         << json_list(p.a) << "," << int_list_text(p.sense) << "," << json_list(p.b) << "," << json_list(p.lo) << ","
         << json_list(p.up) << "," << int_list_text(p.kind) << "]";
  }
  data << "]";
  // The script minimises x'Px / 2 + c'x, the same objective as here, with all inequalities in the
  // form Gx <= h, so at-least rows and lower bounds are negated. cvxopt reads a list of lists
  // column by column, hence the transposes. Each problem yields two printed numbers, which is why
  // callers read entries 2t and 2t + 1.
  const std::string script = R"(import json
from cvxopt import matrix, solvers
def solve(args):
    # The tightest tolerances that the interior-point method reaches.
    for tol in (1e-11, 1e-10, 1e-9, 1e-8):
        solvers.options.update({'show_progress': False, 'abstol': tol, 'reltol': tol, 'feastol': tol,
                                'refinement': 2, 'maxiters': 200})
        try:
            r = solvers.qp(*args)
        except (ValueError, ArithmeticError):
            continue
        if r['status'] == 'optimal':
            return r['primal objective']
    return None
for n, m, q, c, a, sense, b, lo, up, kind in json.loads(open(__file__[:-3] + '.json').read()):
    q, c, a, b, lo, up = ([float(v) for v in l] for l in (q, c, a, b, lo, up))
    P = matrix(q, (n, n)).T
    G, h, A, bb = [], [], [], []
    for i in range(m):
        row = a[i * n:(i + 1) * n]
        if sense[i] == 0: G.append(row); h.append(b[i])
        elif sense[i] == 2: G.append([-v for v in row]); h.append(-b[i])
        else: A.append(row); bb.append(b[i])
    for j in range(n):
        e = [0.0] * n
        if kind[j] & 1: e[j] = -1.0; G.append(list(e)); h.append(-lo[j]); e[j] = 0.0
        if kind[j] & 2: e[j] = 1.0; G.append(list(e)); h.append(up[j])
    args = [P, matrix(c, (n, 1))]
    args += [matrix(G).T, matrix(h, (len(h), 1))] if G else [None, None]
    args += [matrix(A).T, matrix(bb, (len(bb), 1))] if A else []
    f = solve(args)
    print(0 if f is None else 1, 0 if f is None else repr(f))
)";
  // python_numbers runs the script as <name>_<pid>.py, beside this file.
  const char* dir = std::getenv("TMPDIR");
  const std::string name = "s016_qp_cvxopt";
  // The script finds its data by replacing the .py ending of its own path with .json. Directory,
  // name and process id must therefore agree with the path that python_numbers chooses.
  const std::string json = std::string(dir && *dir ? dir : "/tmp") + "/" + name + "_" + std::to_string(::getpid()) + ".json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Python opens it.
  std::ofstream(json) << data.str();
  std::vector<double> out = python_numbers(script, name);
  std::remove(json.c_str());
  return out;
}

bool have_cvxopt() { return python_numbers("import cvxopt\nprint(1)\n", "s016_have_cvxopt").size() == 1; }

class QuadraticCrossCheck : public LibrarySuite<kWorker> {};

TEST_F(QuadraticCrossCheck, RandomQpsAgainstCvxopt) {
  VORN_NEED_REFERENCE(python_imports("cvxopt"), "python3-cvxopt");
  std::mt19937_64 rng(20261218);
  std::vector<Problem> ps;
  for (int t = 0; t < 200; ++t) {
    // Every tenth problem may have up to 60 variables, the others up to 24.
    const int n = 1 + static_cast<int>(rng() % (t % 10 == 0 ? 60 : 24));
    // Every third problem is rank-deficient, and t = 5, 22, 39 and so on are infeasible. That
    // makes 12 infeasible problems out of 200 and leaves 188 to compare.
    ps.push_back(random_qp(rng, n, t % 3 != 0, t % 17 == 5));
  }
  // All problems are handed to Python in one batch, so the interpreter starts once and not 200
  // times.
  const std::vector<double> ref = cvxopt_objectives(ps);
  ASSERT_EQ(ref.size(), 2 * ps.size());
  int certified = 0, compared = 0, unsolved = 0;
  for (std::size_t t = 0; t < ps.size(); ++t) {
    const Problem& p = ps[t];
    const std::string label = "qp " + std::to_string(t) + " (n " + std::to_string(p.n) + ", m " +
                              std::to_string(p.m) + (p.infeasible ? ", infeasible" : "") + ")";
    const std::string reply = call(kModule, "qp_solve_default", "[" + p.args() + "," + std::to_string(t) + "]");
    const auto f = record_fields(reply);
    ASSERT_EQ(f.size(), 48u) << label << " " << reply;
    const int status = std::atoi(f[0].c_str());
    if (p.infeasible) {
      // An infeasible problem has no objective or point to compare, so status 112 and the code in
      // field 34 are the whole check.
      EXPECT_EQ(status, 112) << label << " " << f[47];
      EXPECT_EQ(f[34], "60") << label;
      continue;
    }
    if (ref[2 * t] != 1.0) {
      ++unsolved;  // the reference's interior-point method did not converge
      continue;
    }
    // Statuses 114 and 116 still have their objective and point compared, but they skip the
    // multiplier checks and do not raise certified. The equality of the two counters after the
    // loop then fails.
    if (!(status == 0 || status == 114 || status == 116)) {
      ADD_FAILURE() << label << " status " << status << " " << f[47];
      continue;
    }
    ASSERT_EQ(f[1], "true") << label;
    ++compared;
    const double ours = num(f[7]), theirs = ref[2 * t + 1];
    // The limit is relative above magnitude 1 and absolute below it, so an optimum near zero does
    // not demand impossible precision.
    EXPECT_NEAR(ours, theirs, 1e-7 * std::max(1.0, std::fabs(theirs))) << label;
    expect_feasible(p, nums(f[36]), label);
    // The linearisation bound never exceeds the true optimum.
    if (f[8] == "true") {
      EXPECT_LE(num(f[9]), theirs + 1e-7 * std::max(1.0, std::fabs(theirs))) << label;
    }
    if (status != 0) continue;
    ++certified;
    EXPECT_EQ(f[2], "true") << label;
    EXPECT_EQ(f[3], "true") << label;
    // The message prints k + 1, so field numbers in failures count from one while the index counts
    // from zero.
    for (int k : {30, 31, 32, 33}) EXPECT_EQ(f[static_cast<std::size_t>(k)], "true") << label << " field " << k + 1;
    EXPECT_EQ(f[47], "\"\"") << label;
    expect_kkt(p, f, label);
  }
  // Every well-posed problem should be certified; report the count when not.
  EXPECT_EQ(certified, compared);
  EXPECT_GT(compared, 160);
  // Fewer than one skipped problem per twenty compared ones is allowed. Of 188 feasible problems,
  // 8 unsolved pass (160 < 180) and 9 do not (180 < 179 is false).
  EXPECT_LT(unsolved * 20, compared);
}

TEST_F(QuadraticCrossCheck, SameSeedSameReply) {
  std::mt19937_64 rng(77);
  for (int t = 0; t < 8; ++t) {
    // Sizes run from 3 to 24, and the even t are strictly convex.
    const Problem p = random_qp(rng, 3 + t * 3, t % 2 == 0, false);
    const std::string args = "[" + p.args() + ",1000,1e-9,1e-9,";
    const std::string first = call(kModule, "qp_solve", args + "12345]");
    EXPECT_EQ(call(kModule, "qp_solve", args + "12345]"), first) << t;
    // qp_solve_default must equal the call with 1000, 1e-9 and 1e-9 written out, so this line also
    // pins the default values.
    EXPECT_EQ(call(kModule, "qp_solve_default", "[" + p.args() + ",12345]"), first) << t;
    // Another seed reorders ties and the digest, not a unique optimum.
    const auto f1 = record_fields(first), f2 = record_fields(call(kModule, "qp_solve", args + "999]"));
    ASSERT_EQ(f1.size(), 48u);
    ASSERT_EQ(f2.size(), 48u);
    // Only a strictly convex problem has a single optimum. For odd t two seeds may stop at
    // different points that are equally good, so their points are not compared.
    if (t % 2 == 0 && f1[0] == "0" && f2[0] == "0") {
      const std::vector<double> x1 = nums(f1[36]), x2 = nums(f2[36]);
      for (std::size_t j = 0; j < x1.size(); ++j) EXPECT_NEAR(x1[j], x2[j], 1e-7) << t;
    }
  }
}

// Rank-deficient Q with free and half-bounded variables: either an optimum
// that cvxopt agrees with, or a ray that really is one: Q d = 0, every row and
// present bound stays satisfied along d, and c.d < 0.
TEST_F(QuadraticCrossCheck, RaysAreVerifiedIndependently) {
  VORN_NEED_REFERENCE(python_imports("cvxopt"), "python3-cvxopt");
  std::mt19937_64 rng(5150);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> pick(0, 9);
  int rays = 0, optima = 0;
  std::vector<Problem> solved;
  std::vector<std::vector<std::string>> replies;
  for (int t = 0; t < 160; ++t) {
    const int n = 2 + t % 9;
    Problem p = random_qp(rng, n, false, false);
    // Drop some bounds; duplicate a row now and then (a tie for the ratio test).
    for (int j = 0; j < n; ++j)
      if (pick(rng) < 6) p.kind[static_cast<std::size_t>(j)] = pick(rng) % 3;
    if (p.m > 0 && pick(rng) < 5) {
      p.a.insert(p.a.end(), p.a.begin(), p.a.begin() + n);
      p.sense.push_back(p.sense[0]);
      p.b.push_back(p.b[0]);
      ++p.m;
    }
    const std::string label = "rank-deficient " + std::to_string(t);
    const auto f = record_fields(call(kModule, "qp_solve_default", "[" + p.args() + "," + std::to_string(t) + "]"));
    ASSERT_EQ(f.size(), 48u) << label;
    // Along a ray d with Q d = 0 the objective changes by t times c.d and nothing else. With c.d <
    // 0 and no row or bound in the way it falls without limit, so the checks below prove
    // unboundedness without a reference solver.
    if (f[0] == "113") {
      ++rays;
      const std::vector<double> d = nums(f[46]);
      ASSERT_EQ(d.size(), static_cast<std::size_t>(n)) << label;
      double cd = 0, dmax = 0;
      for (int j = 0; j < n; ++j) {
        const auto J = static_cast<std::size_t>(j);
        cd += p.c[J] * d[J];
        dmax = std::max(dmax, std::fabs(d[J]));
        double qd = 0;
        for (int k = 0; k < n; ++k) qd += p.qij(j, k) * d[static_cast<std::size_t>(k)];
        EXPECT_NEAR(qd, 0.0, 1e-9) << label;
        // A present lower bound stops movement downwards, so d may not be negative there; an upper
        // bound stops movement upwards.
        if (p.kind[J] & 1) {
          EXPECT_GE(d[J], -1e-12) << label;
        }
        if (p.kind[J] & 2) {
          EXPECT_LE(d[J], 1e-12) << label;
        }
      }
      // The ray must be scaled so that its largest entry is exactly 1 in size. This gives the
      // absolute tolerances in this block a fixed meaning and rules out a zero ray.
      EXPECT_EQ(dmax, 1.0) << label;
      EXPECT_LT(cd, 0.0) << label;
      for (int i = 0; i < p.m; ++i) {
        double ad = 0;
        for (int j = 0; j < n; ++j) ad += p.aij(i, j) * d[static_cast<std::size_t>(j)];
        const int s = p.sense[static_cast<std::size_t>(i)];
        // A step along d adds multiples of ad to the row's value, so an at-most row needs ad <= 0,
        // an equality needs zero and an at-least row needs ad >= 0.
        if (s == 0) {
          EXPECT_LE(ad, 1e-12) << label << " row " << i;
        }
        if (s == 1) {
          EXPECT_NEAR(ad, 0.0, 1e-12) << label << " row " << i;
        }
        if (s == 2) {
          EXPECT_GE(ad, -1e-12) << label << " row " << i;
        }
      }
      continue;
    }
    // The planted point satisfies the rows and bounds, so infeasibility is not a valid answer and
    // only an optimum is left once a ray is ruled out.
    ASSERT_EQ(f[0], "0") << label << " " << f[47];
    ++optima;
    expect_feasible(p, nums(f[36]), label);
    expect_kkt(p, f, label);
    // solved and replies grow together, so the same index t fits both when the batch of reference
    // values is compared after the loop.
    solved.push_back(p);
    replies.push_back(f);
  }
  EXPECT_GT(rays, 20);
  EXPECT_GT(optima, 20);
  if (!have_cvxopt()) return;
  const std::vector<double> ref = cvxopt_objectives(solved);
  ASSERT_EQ(ref.size(), 2 * solved.size());
  for (std::size_t t = 0; t < solved.size(); ++t)
    if (ref[2 * t] == 1.0) {
      EXPECT_NEAR(num(replies[t][7]), ref[2 * t + 1], 1e-7 * std::max(1.0, std::fabs(ref[2 * t + 1]))) << t;
    }
}

// Two copies of the row x <= 1 block the step towards x = 2 at the same
// ratio: the one earlier in the seeded row order enters. Over a few seeds
// both enter, the point stays x = 1 with the multiplier on the entering copy.
TEST_F(QuadraticCrossCheck, TiedBlockingRowsFollowTheSeededOrder) {
  bool first = false, second = false;
  std::vector<std::string> digests;
  for (int seed = 0; seed < 16; ++seed) {
    // The problem is to minimise x * x - 4x, free of bounds, under the row x <= 1 given twice. At
    // x = 1 the objective is 1 - 4 = -3 and the gradient 2 - 4 = -2, which the entering copy
    // carries alone as its multiplier.
    const auto f = record_fields(call(kModule, "qp_solve_default",
                               "[[2],1,[-4],[1,1],2,[0,0],[1,1],[0],[0],[0]," + std::to_string(seed) + "]"));
    ASSERT_EQ(f.size(), 48u) << seed;
    EXPECT_EQ(f[0], "0") << seed;
    EXPECT_EQ(f[36], "[1.0]") << seed;
    EXPECT_EQ(f[7], "-3.0") << seed;
    // Field 43 flags which row copy is active, and the -2 in field 37 has to stand at the same
    // position.
    if (f[43] == "[true,false]") {
      first = true;
      EXPECT_EQ(f[37], "[-2.0,0.0]") << seed;
    } else {
      EXPECT_EQ(f[43], "[false,true]") << seed;
      EXPECT_EQ(f[37], "[0.0,-2.0]") << seed;
      second = true;
    }
    digests.push_back(f[35]);
  }
  EXPECT_TRUE(first && second);
  // std::unique only merges neighbours, so the digests are sorted first. At least nine different
  // ones are required from the 16 seeds.
  std::sort(digests.begin(), digests.end());
  EXPECT_GT(std::unique(digests.begin(), digests.end()) - digests.begin(), 8);
}

// ---- LPs (Q = 0) against glpsol -------------------------------------------------

bool have_glpsol() { return std::system("command -v glpsol >/dev/null 2>&1") == 0; }

// 'o' optimal (with the objective), 'i' infeasible, 'u' unbounded, '?' unknown.
std::pair<char, double> glpsol(const Problem& p) {
  const std::string base = ::testing::TempDir() + "/s016_qp_lp_" + std::to_string(::getpid());
  {
    // The inner block closes the file at its end, so the text is complete on disk before glpsol
    // reads it.
    std::ofstream f(base + ".mps");
    f.precision(17);
    f << "NAME qp\nROWS\n N obj\n";
    // The sense indexes the string literal: 0 gives L, 1 gives E and 2 gives G, the MPS row types.
    for (int i = 0; i < p.m; ++i) f << " " << "LEG"[p.sense[static_cast<std::size_t>(i)]] << " r" << i << "\n";
    f << "COLUMNS\n";
    for (int j = 0; j < p.n; ++j) {
      // The objective entry is written even when it is zero, so a variable with no nonzero row
      // coefficient is still declared as a column.
      f << " x" << j << " obj " << p.c[static_cast<std::size_t>(j)] << "\n";
      for (int i = 0; i < p.m; ++i)
        if (p.aij(i, j) != 0) f << " x" << j << " r" << i << " " << p.aij(i, j) << "\n";
    }
    f << "RHS\n";
    for (int i = 0; i < p.m; ++i) f << " RHS r" << i << " " << p.b[static_cast<std::size_t>(i)] << "\n";
    f << "BOUNDS\n";
    for (int j = 0; j < p.n; ++j) {
      const int k = p.kind[static_cast<std::size_t>(j)];
      // MPS gives a variable the range from 0 to infinity unless told otherwise. A free variable
      // therefore needs FR, and one with only an upper bound needs MI in front of its UP line; one
      // with only a lower bound needs just LO.
      if (k == 0) f << " FR BND x" << j << "\n";
      if (k & 1) f << " LO BND x" << j << " " << p.lo[static_cast<std::size_t>(j)] << "\n";
      if (k == 2) f << " MI BND x" << j << "\n";
      if (k & 2) f << " UP BND x" << j << " " << p.up[static_cast<std::size_t>(j)] << "\n";
    }
    f << "ENDATA\n";
  }
  const std::string cmd = "glpsol --freemps " + base + ".mps --nopresol -w " + base + ".raw >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {'?', 0.0};
  std::ifstream in(base + ".raw");
  std::string line;
  while (std::getline(in, line)) {
    // Only the solution line matters. A line such as "s bas 3 2 f f -4.5" gives 3 rows, 2 columns,
    // primal and dual status f, and the objective -4.5.
    if (line.rfind("s ", 0) != 0) continue;
    std::istringstream s(line);
    std::string tag, kind, st1, st2;
    int rows = 0, cols = 0;
    double obj = 0;
    s >> tag >> kind >> rows >> cols >> st1 >> st2 >> obj;
    // Primal status n means no feasible point exists. A feasible primal with dual status n is
    // unbounded, and f for both is optimal. Other combinations become '?', which callers treat as
    // a failed reference.
    const char cls = st1 == "n" ? 'i' : (st1 == "f" && st2 == "n") ? 'u' : (st1 == "f" && st2 == "f") ? 'o' : '?';
    return {cls, obj};
  }
  return {'?', 0.0};
}

TEST_F(QuadraticCrossCheck, RandomLpsAgainstGlpsol) {
  VORN_NEED_REFERENCE(have_glpsol(), "glpk-utils");
  std::mt19937_64 rng(4242);
  std::uniform_int_distribution<int> coef(-5, 5), pick(0, 9), xbar(-3, 3);
  int solved = 0;
  for (int t = 0; t < 80; ++t) {
    Problem p;
    p.n = 1 + t % 12;
    // The row count goes from 0 to n + 2, so some LPs have more rows than variables.
    p.m = static_cast<int>(rng() % static_cast<uint64_t>(p.n + 3));
    std::vector<double> x0(static_cast<std::size_t>(p.n));
    // Point, costs and coefficients are small integers, so row activities are exact and ties and
    // degenerate corners come up often.
    for (double& v : x0) v = xbar(rng);
    p.q.assign(static_cast<std::size_t>(p.n * p.n), 0.0);
    for (int j = 0; j < p.n; ++j) {
      p.c.push_back(coef(rng));
      const int k = pick(rng) < 7 ? 3 : pick(rng) % 3;  // mostly boxed, some half-open or free
      p.kind.push_back(k);
      p.lo.push_back(x0[static_cast<std::size_t>(j)] - 1 - pick(rng) % 3);
      p.up.push_back(x0[static_cast<std::size_t>(j)] + 1 + pick(rng) % 3);
    }
    for (int i = 0; i < p.m; ++i) {
      double act = 0;
      for (int j = 0; j < p.n; ++j) {
        const double v = pick(rng) < 3 ? 0 : coef(rng);
        p.a.push_back(v);
        act += v * x0[static_cast<std::size_t>(j)];
      }
      const int s = pick(rng) % 3;
      // Eight times in ten the slack is 0 to 3 and x0 satisfies the row. Otherwise it is -1 to -3,
      // so an inequality excludes x0 and the LP may become infeasible. Equality rows do not use
      // it.
      const double slack = pick(rng) < 8 ? pick(rng) % 4 : -1 - pick(rng) % 3;  // some rows cut x0 off
      p.sense.push_back(s);
      p.b.push_back(s == 0 ? act + slack : s == 2 ? act - slack : act);
    }
    const std::string label = "lp " + std::to_string(t) + " (n " + std::to_string(p.n) + ", m " +
                              std::to_string(p.m) + ")";
    const auto ref = glpsol(p);
    // A reference that gives no clear class ends the test here, since there would be nothing to
    // compare the reply with.
    ASSERT_NE(ref.first, '?') << label;
    const auto f = record_fields(call(kModule, "qp_solve_default", "[" + p.args() + "," + std::to_string(t) + "]"));
    ASSERT_EQ(f.size(), 48u) << label;
    const int status = std::atoi(f[0].c_str());
    if (ref.first == 'i') {
      EXPECT_EQ(status, 112) << label << " " << f[47];
      continue;
    }
    if (ref.first == 'u') {
      EXPECT_EQ(status, 113) << label << " " << f[47];
      continue;
    }
    if (status != 0) {
      ADD_FAILURE() << label << " status " << status << " " << f[47];
      continue;
    }
    ++solved;
    EXPECT_NEAR(num(f[7]), ref.second, 1e-7 * std::max(1.0, std::fabs(ref.second))) << label;
    expect_feasible(p, nums(f[36]), label);
    expect_kkt(p, f, label);
  }
  EXPECT_GT(solved, 25);
}

// The gap bound at a feasible point: its LP (min g.y over the rows and
// bounds, g the gradient at the point) solved by glpsol gives the lower
// bound f(x) - g.x + min g.y.
TEST_F(QuadraticCrossCheck, GapBoundsAgainstGlpsol) {
  VORN_NEED_REFERENCE(have_glpsol(), "glpk-utils");
  std::mt19937_64 rng(31337);
  int bounded = 0;
  for (int t = 0; t < 60; ++t) {
    Problem p = random_qp(rng, 1 + t % 15, true, false);
    // Three problems in four have every variable boxed, which makes their LP finite; that is 45 of
    // the 60 and explains the limit of more than 40 at the end. The rest keep mixed bounds and may
    // be unbounded.
    if (t % 4 != 0) p.kind.assign(p.kind.size(), 3);  // boxed: the linear bound is finite
    const std::string label = "gap " + std::to_string(t);
    const auto n = static_cast<std::size_t>(p.n);
    std::vector<double> g(n);
    double f = 0, gx = 0;
    for (std::size_t i = 0; i < n; ++i) {
      double qx = 0;
      for (std::size_t j = 0; j < n; ++j) qx += p.q[i * n + j] * p.x0[j];
      // g is the gradient Qx + c at the planted point, while f and gx gather the objective and g.x
      // there, reusing the product qx.
      g[i] = qx + p.c[i];
      f += 0.5 * p.x0[i] * qx + p.c[i] * p.x0[i];
      gx += g[i] * p.x0[i];
    }
    const auto b = record_fields(call(kModule, "qp_gap_flat", "[" + p.args() + "," + json_list(p.x0) + ",1000,1e-9,1e-9]"));
    ASSERT_EQ(b.size(), 11u) << label;
    EXPECT_EQ(b[0], "0") << label;
    EXPECT_NEAR(num(b[3]), f, 1e-12 * std::max(1.0, std::fabs(f))) << label;
    Problem lp = p;
    // Only the cost is replaced. lp still carries q, but glpsol writes no quadratic term, so the
    // file describes the plain LP over the same rows and bounds.
    lp.c = g;
    const auto ref = glpsol(lp);
    bool has_rows_or_bounds = p.m > 0;
    for (int k : p.kind) has_rows_or_bounds = has_rows_or_bounds || k != 0;
    if (ref.first == 'u' || !has_rows_or_bounds) {
      // No finite bound: an unbounded LP, or no rows at a non-stationary point.
      EXPECT_EQ(b[4], "false") << label;
      EXPECT_EQ(b[9], "61") << label;
      continue;
    }
    ASSERT_EQ(ref.first, 'o') << label;
    ++bounded;
    // A convex function lies above its tangent, so the LP's minimum bounds the true one from
    // below. For x * x - 4x on 0 to 1 at x = 0: f = 0, g = -4 and min g.y = -4, so the bound is
    // -4, below the true optimum of -3, and the gap is 4.
    const double lower = f - gx + ref.second, scale = std::max(1.0, std::fabs(f) + std::fabs(gx));
    EXPECT_EQ(b[4], "true") << label;
    EXPECT_EQ(b[9], "0") << label;
    EXPECT_NEAR(num(b[5]), lower, 1e-9 * scale) << label;
    // The expected gap is clipped at zero, because at an optimal point rounding may put the bound
    // slightly above f.
    EXPECT_NEAR(num(b[7]), std::max(0.0, f - lower), 1e-9 * scale) << label;
  }
  EXPECT_GT(bounded, 40);
}

// ---- Sizes at the edges of the argument check -----------------------------------

// "@u8:" + base64 of count zero bytes: a list of count zeros in few bytes.
std::string zeros_u8(std::size_t count) {
  std::string s = "\"@u8:";
  // Three zero bytes encode as AAAA, and a remainder of one or two bytes needs padding. A count of
  // 4 gives AAAA followed by AA==. For 1448 * 1448 zeros this takes about 2.8 million characters,
  // against about 4.2 million for a plain list.
  s.append(count / 3 * 4, 'A');
  if (count % 3 == 1) s += "AA==";
  if (count % 3 == 2) s += "AAA=";
  return s + "\"";
}

std::string zeros(std::size_t count) {
  std::string s = "[";
  for (std::size_t i = 0; i < count; ++i) s += i ? ",0" : "0";
  return s + "]";
}

TEST_F(QuadraticCrossCheck, SizeBudgets) {
  // Area budget of the convexity report: 1448 passes, 1449 does not.
  EXPECT_EQ(call(kModule, "qp_convexity_flat", "[" + zeros_u8(1448 * 1448) + ",1448]").rfind(
                R"({"result":{"__corvane_struct":"QPConvexity","v":[0,1448,true,true,false,0.0,0,0.0,-1,0.0,[0.0,)", 0),
            0u);
  // A refused size returns a short fixed record, so its whole text is compared; the accepted reply
  // above is matched by its beginning only.
  EXPECT_EQ(call(kModule, "qp_convexity_flat", "[" + zeros_u8(1449 * 1449) + ",1449]"),
            R"({"result":{"__corvane_struct":"QPConvexity","v":[2,1449,false,false,false,-1.0,-1,0.0,-1,0.0,[],)"
            R"("n is past this module's area budget"]}})");
  // The programme budget: with m = 0, n = 724 passes and 725 does not.
  for (int n : {724, 725}) {
    const auto N = static_cast<std::size_t>(n);
    const std::string z = zeros(N);
    // With all data, the point and the multipliers zero, every optimality condition holds
    // trivially. The status therefore depends only on whether the size is accepted: 0 if it is, 2
    // if not.
    const std::string reply =
        call(kModule, "qp_kkt_check",
             "[" + zeros_u8(N * N) + "," + std::to_string(n) + "," + z + ",[],0,[],[]," + z + "," + z + "," + z + "," +
                 z + ",[]," + z + "," + z + ",1e-9,1e-9]");
    const auto f = record_fields(reply);
    ASSERT_EQ(f.size(), 20u) << n;
    EXPECT_EQ(f[0], n == 724 ? "0" : "2") << n;
  }
  // With n = 1, m = 4093 rows pass and 4094 do not.
  for (int m : {4093, 4094}) {
    // With one variable the matrix has exactly m entries, so the same list of zeros serves as
    // matrix, senses, right sides and row multipliers.
    const std::string rows = zeros(static_cast<std::size_t>(m));
    const auto f = record_fields(call(kModule, "qp_kkt_check",
                               "[[1],1,[0]," + rows + "," + std::to_string(m) + "," + rows + "," + rows +
                                   ",[0],[0],[0],[0]," + rows + ",[0],[0],1e-9,1e-9]"));
    ASSERT_EQ(f.size(), 20u) << m;
    EXPECT_EQ(f[0], m == 4093 ? "0" : "2") << m;
  }
}

}  // namespace
}  // namespace vorn::testing
