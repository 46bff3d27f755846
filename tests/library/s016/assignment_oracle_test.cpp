// Assignment solves on worker_s016 against independent references: SciPy's
// linear_sum_assignment (forbidden cells as +inf), a brute force over
// itertools.permutations for up to 8 agents, and GLPK's glpsol on the
// assignment LP. Only optimal totals are compared, never which optimum.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S016_BIN;
class AssignmentOracle : public LibrarySuite<kWorker> {};

// Splits the result's "v" array into the raw JSON text of each field, found by position. The tests
// read the status from 0, the total from 6, the task of each agent from 7, and the greedy bound's
// validity and value from 14 and 15.
std::vector<std::string> fields(const std::string& reply) {
  std::vector<std::string> out;
  for (std::string_view f : json::split_array(json::get_array_text(json::get_object_text(reply, "result"), "v")))
    out.emplace_back(f);
  return out;
}

// Rows are agents and columns are tasks, stored row by row: in a 3 x 2 instance cell (2, 1) is at
// index 5. A mask is either empty or as long as cost. Forbidden cells still hold a number in cost,
// so allowed must be asked before at is used.
struct Instance {
  int rows = 0, cols = 0;
  std::vector<double> cost;
  std::vector<bool> mask;  // empty: every cell allowed
  bool allowed(int i, int j) const { return mask.empty() || mask[static_cast<std::size_t>(i * cols + j)]; }
  double at(int i, int j) const { return cost[static_cast<std::size_t>(i * cols + j)]; }
};

std::string bools(const std::vector<bool>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += std::string(i ? "," : "") + (v[i] ? "true" : "false");
  return s + "]";
}

std::string py_cost(const Instance& p) {
  std::string s = "[";
  for (int i = 0; i < p.rows; ++i) {
    s += i ? ",[" : "[";
    // A forbidden cell is written as the bare name inf, which the script has to define before the
    // list is read.
    for (int j = 0; j < p.cols; ++j) s += (j ? "," : "") + (p.allowed(i, j) ? json_number(p.at(i, j)) : "inf");
    s += "]";
  }
  return s + "]";
}

// Integer, real, few-valued (many ties), signed and masked instances.
std::vector<Instance> instances() {
  // No shape has more columns than rows, since every task needs an agent of its own.
  const int sizes[][2] = {{1, 1}, {2, 2}, {3, 2}, {4, 4}, {6, 3}, {7, 7}, {8, 5}, {8, 8},
                          {12, 12}, {25, 10}, {40, 40}, {60, 35}};
  std::mt19937_64 rng(20261218);
  std::vector<Instance> out;
  // Five kinds by twelve shapes give 60 instances, with the kind outermost. The number in a
  // failure label leads back to both: instance 50 is 4 * 12 + 2, so kind 4 with the third shape, 3
  // x 2.
  for (int kind = 0; kind < 5; ++kind)
    for (const auto& sz : sizes) {
      Instance p;
      p.rows = sz[0];
      p.cols = sz[1];
      std::uniform_int_distribution<int> small(0, 2), wide(0, 99), sign(-50, 50);
      std::uniform_real_distribution<double> real(0.0, 10.0), coin(0.0, 1.0);
      for (int k = 0; k < p.rows * p.cols; ++k) {
        switch (kind) {
          case 0: p.cost.push_back(wide(rng)); break;
          case 1: p.cost.push_back(real(rng)); break;
          case 2: p.cost.push_back(small(rng)); break;
          // Quarters are exact in binary, so the totals of this kind carry no rounding.
          case 3: p.cost.push_back(sign(rng) * 0.25); break;
          // Both lists grow by one for each cell, which keeps them the same length. Nothing forces
          // a full assignment to exist, so a masked instance may be infeasible, even the 1 x 1
          // one.
          default: p.cost.push_back(wide(rng)); p.mask.push_back(coin(rng) < 0.7); break;
        }
      }
      out.push_back(p);
    }
  return out;
}

// Per instance: SciPy's optimal total (nan when infeasible), the brute
// force minimum (nan when not computed or infeasible), and the greedy bound
// of the definition: per task the column minimum over allowed agents, then
// tasks in order each take the free agent of least reduced cost below 1e308
// (lowest agent on ties); valid (1, else 0) when every task got an agent,
// with the compensated sum of the picked costs in task order.
std::vector<double> references(const std::vector<Instance>& ps) {
  // brute tries every ordered choice of k agents: 6,720 for 8 x 5 and 40,320 for 8 x 8, but 479
  // million for 12 x 12, hence the limit of 8 rows. Its best starts as nan, and "not (s >= best)"
  // is true against nan, so the first finite sum is taken.
  std::string script =
      "import itertools, math\n"
      "import numpy as np\n"
      "from scipy.optimize import linear_sum_assignment\n"
      "inf = math.inf\n"
      "def brute(c):\n"
      "    best = math.nan\n"
      "    r, k = len(c), len(c[0])\n"
      "    for agents in itertools.permutations(range(r), k):\n"
      "        s = sum(c[a][t] for t, a in enumerate(agents))\n"
      "        if s < inf and not (s >= best):\n"
      "            best = s\n"
      "    return best\n"
      "def greedy(c):\n"
      "    r, k = len(c), len(c[0])\n"
      "    taken, picks = set(), []\n"
      "    for t in range(k):\n"
      "        v = min(c[a][t] for a in range(r))\n"
      "        best, pick = 1e308, -1\n"
      "        for a in range(r):\n"
      "            x = c[a][t] - v if c[a][t] < inf else 1e308\n"
      "            if a not in taken and x < best:\n"
      "                best, pick = x, a\n"
      "        if pick < 0:\n"
      "            return 0, 0.0\n"
      "        taken.add(pick)\n"
      "        picks.append(c[pick][t])\n"
      "    s = comp = 0.0\n"
      "    for x in picks:\n"
      "        y = x - comp\n"
      "        t = s + y\n"
      "        comp = (t - s) - y\n"
      "        s = t\n"
      "    return 1, s\n"
      "for c in [\n";
  for (const Instance& p : ps) script += py_cost(p) + ",\n";
  // Every branch prints its numbers, with nan for a missing one, so each instance takes exactly
  // four places and instance n starts at 4n. SciPy raises ValueError when no full assignment
  // exists. greedy runs only when every task has an allowed agent, since its column minimum would
  // otherwise be inf.
  script +=
      "]:\n"
      "    m = np.array(c, dtype=float)\n"
      "    try:\n"
      "        r, k = linear_sum_assignment(m)\n"
      "        print(repr(float(m[r, k].sum())))\n"
      "    except ValueError:\n"
      "        print('nan')\n"
      "    print(repr(float(brute(c))) if len(c) <= 8 else 'nan')\n"
      "    if all(min(row[t] for row in c) < inf for t in range(len(c[0]))):\n"
      "        print(*greedy(c))\n"
      "    else:\n"
      "        print('nan nan')\n";
  return python_numbers(script, "s016_assignment_refs");
}

TEST_F(AssignmentOracle, OptimalTotalsMatchScipyAndBruteForce) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  const std::vector<Instance> ps = instances();
  const std::vector<double> ref = references(ps);
  ASSERT_EQ(ref.size(), 4 * ps.size()) << "the SciPy reference did not run";
  for (std::size_t n = 0; n < ps.size(); ++n) {
    const Instance& p = ps[n];
    const std::string args = json_list(p.cost) + "," + std::to_string(p.rows) + "," + std::to_string(p.cols);
    // Instances without a mask go through the plain function and the others through the masked
    // one, so both entry points are compared with the same references.
    const std::string reply = p.mask.empty() ? call("optimization.assignment", "assignment_solve", "[" + args + "]")
                                             : call("optimization.assignment", "assignment_solve_masked",
                                                    "[" + args + "," + bools(p.mask) + "]");
    const std::vector<std::string> f = fields(reply);
    ASSERT_EQ(f.size(), 19u) << reply;
    const double scipy = ref[4 * n], brute = ref[4 * n + 1];
    const std::string label = "instance " + std::to_string(n) + " " + args;
    // No SciPy total means that no full assignment exists. Only the status is compared then, as
    // there is no total to hold the other fields to.
    if (std::isnan(scipy)) {
      EXPECT_EQ(f[0], "6") << label;
      continue;
    }
    ASSERT_EQ(f[0], "0") << label << "\n" << reply;
    const double total = std::strtod(f[6].c_str(), nullptr);
    // The tolerance is relative above 1 and absolute below: a total of 400 may differ by 4e-7, one
    // of 0.5 by 1e-9.
    EXPECT_NEAR(total, scipy, 1e-9 * std::max(1.0, std::fabs(scipy))) << label;
    if (!std::isnan(brute)) {
      EXPECT_NEAR(total, brute, 1e-9 * std::max(1.0, std::fabs(brute))) << label;
    }
    // The answer is an assignment of every task to its own allowed agent
    // and costs what it claims.
    const std::vector<double> task_of = json::parse_float64_array(f[7]);
    ASSERT_EQ(task_of.size(), static_cast<std::size_t>(p.rows)) << label;
    std::vector<int> seen(static_cast<std::size_t>(p.cols), 0);
    double sum = 0.0;
    int assigned = 0;
    for (int i = 0; i < p.rows; ++i) {
      const int t = static_cast<int>(task_of[static_cast<std::size_t>(i)]);
      // A negative entry marks an agent without a task. In an 8 x 5 instance three of the eight
      // agents must have one.
      if (t < 0) continue;
      // This has to stop the test, because t is used as an index into the mask, seen and cost
      // right after.
      ASSERT_LT(t, p.cols) << label;
      EXPECT_TRUE(p.allowed(i, t)) << label;
      // The comparison sees the count before the increment, so a second agent on the same task
      // finds 1 and fails.
      EXPECT_EQ(seen[static_cast<std::size_t>(t)]++, 0) << label;
      sum += p.at(i, t);
      ++assigned;
    }
    // No task is taken twice, so a count equal to cols means that every task is covered.
    EXPECT_EQ(assigned, p.cols) << label;
    EXPECT_NEAR(sum, total, 1e-9 * std::max(1.0, std::fabs(total))) << label;
    // The greedy bound is the definition's, bit for bit.
    EXPECT_EQ(f[14], ref[4 * n + 2] == 1 ? "true" : "false") << label;
    // When greedy finds no free agent for a task the script prints 0 and 0.0, so the worker must
    // then answer false with a bound of 0.
    EXPECT_EQ(std::strtod(f[15].c_str(), nullptr), ref[4 * n + 3]) << label;
  }
}

// The shell's command -v exits with 0 only when it finds the program.
bool have_glpsol() { return std::system("command -v glpsol >/dev/null 2>&1") == 0; }

// The assignment LP (integral, so its optimum is the assignment optimum).
double glpsol_assignment(const Instance& p) {
  // The process id keeps test processes that run side by side from sharing files. Calls within one
  // process reuse the same names and overwrite them.
  const std::string base = ::testing::TempDir() + "/s016_assign_" + std::to_string(::getpid());
  {
    // The inner scope closes the file, and so flushes it, before glpsol reads it.
    std::ofstream f(base + ".lp");
    // 17 significant digits are enough to write any double without loss.
    f.precision(17);
    f << "Minimize\n obj:";
    // A forbidden cell gets no variable at all, here or in the constraints, so the solver cannot
    // choose it.
    for (int i = 0; i < p.rows; ++i)
      for (int j = 0; j < p.cols; ++j)
        if (p.allowed(i, j)) f << " + " << p.at(i, j) << " x" << i << "_" << j;
    f << "\nSubject To\n";
    // Each task's variables add up to exactly 1. Variables in this format are at least 0 by
    // default, so the rows also keep each of them at or below 1.
    for (int j = 0; j < p.cols; ++j) {
      f << " t" << j << ":";
      for (int i = 0; i < p.rows; ++i)
        if (p.allowed(i, j)) f << " + x" << i << "_" << j;
      f << " = 1\n";
    }
    // Agents get "at most 1" because with more agents than tasks some stay free; an equality would
    // make the 18 x 11 shape infeasible.
    for (int i = 0; i < p.rows; ++i) {
      f << " a" << i << ":";
      for (int j = 0; j < p.cols; ++j)
        if (p.allowed(i, j)) f << " + x" << i << "_" << j;
      f << " <= 1\n";
    }
    f << "End\n";
  }
  if (std::system(("glpsol --lp " + base + ".lp -o " + base + ".out >/dev/null 2>&1").c_str()) != 0) return NAN;
  std::ifstream in(base + ".out");
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find("obj = ");
    // Adding 6 skips "obj = " itself, and strtod stops at the first character after the number.
    // Without such a line the function falls through to NAN, the same answer as for a failed run.
    if (line.rfind("Objective:", 0) == 0 && at != std::string::npos) return std::strtod(line.c_str() + at + 6, nullptr);
  }
  return NAN;
}

TEST_F(AssignmentOracle, OptimalTotalsMatchGlpsol) {
  VORN_NEED_REFERENCE(have_glpsol(), "glpk-utils");
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> wide(0, 999);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  // The three rounds are a full square, a taller shape of 18 agents for 11 tasks, and a masked
  // square.
  for (int shape = 0; shape < 3; ++shape) {
    Instance p;
    p.rows = 18;
    p.cols = shape == 1 ? 11 : 18;
    for (int k = 0; k < p.rows * p.cols; ++k) {
      // Eighths are exact in binary, so costs from 0 to 124.875 reach both solvers unrounded.
      p.cost.push_back(wide(rng) / 8.0);
      // The diagonal is kept allowed so that a full assignment exists: with 18 columns k % 19 is 0
      // at 0, 19 and so on up to 323. A NAN from glpsol then cannot come from an infeasible
      // instance.
      if (shape == 2) p.mask.push_back(coin(rng) < 0.8 || k % (p.cols + 1) == 0);
    }
    const double ref = glpsol_assignment(p);
    ASSERT_FALSE(std::isnan(ref)) << "glpsol failed";
    const std::string args = json_list(p.cost) + "," + std::to_string(p.rows) + "," + std::to_string(p.cols);
    const std::string reply = p.mask.empty() ? call("optimization.assignment", "assignment_solve", "[" + args + "]")
                                             : call("optimization.assignment", "assignment_solve_masked",
                                                    "[" + args + "," + bools(p.mask) + "]");
    const std::vector<std::string> f = fields(reply);
    ASSERT_EQ(f.size(), 19u) << reply;
    ASSERT_EQ(f[0], "0") << reply;
    // glpsol prints the objective with 6 significant digits or more.
    EXPECT_NEAR(std::strtod(f[6].c_str(), nullptr), ref, 1e-6 * std::max(1.0, std::fabs(ref))) << args;
  }
}

// No size ceiling but the sides' own: square zero matrices of 2048 and 2049
// are both solved (the warm start already matches every task at cost 0).
TEST_F(AssignmentOracle, LargeSquaresAreSolved) {
  auto zeros = [](int n) {
    std::string s = "[";
    // Each cell takes a digit and at most one comma, plus the two brackets. For n = 2 the text
    // [0,0,0,0] fills 9 of the 10 reserved characters, so the string does not grow while it is
    // built.
    s.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * 2 + 2);
    for (long k = 0; k < static_cast<long>(n) * n; ++k) s += k ? ",0" : "0";
    return s + "]";
  };
  for (int n : {2048, 2049}) {
    const std::string side = std::to_string(n);
    const std::string reply =
        call("optimization.assignment", "assignment_solve", "[" + zeros(n) + "," + side + "," + side + "]");
    // Only the start of the reply is compared, up to the total of 0.0, because what follows
    // includes an entry for each agent. rfind from position 0 tests for a prefix without searching
    // further.
    EXPECT_EQ(reply.rfind(R"({"result":{"__corvane_struct":"Assignment","v":[0,true,)" + side + "," + side + "," +
                              side + ",true,0.0,",
                          0),
              0u)
        << reply.substr(0, 200);
  }
}

}  // namespace
}  // namespace vorn::testing
