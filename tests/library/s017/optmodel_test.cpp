// The optimisation-model workflow of worker_s017 beyond its case tables:
// random small formulations solved by the worker and by SciPy (HiGHS) and
// GLPK's glpsol, long inputs near the size ceilings, batches, and the
// boundaries that cannot travel over the wire (NaN, infinite scalars, the
// simplex work meter), called directly.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <stdexcept>
#include "core/work_meter.h"
#include "library/lp/branch_bound.h"
#include "library/lp/certificates.h"
#include "library/lp/core.h"
#include "library/optmodel/formulation.h"
#include "library/optmodel/solve.h"
#include "support/glpsol.h"
#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// One Model takes several roads here: random_model makes it, solve_head writes it as the worker's
// JSON arguments, and scipy_references and glpsol hand the same numbers to the outside solvers.
// Each answer is reduced to a Reference, an outcome class plus an optimum, so that unlike replies
// can be compared. The limit tests instead build long argument lists by repetition and mostly
// compare whole replies or single fields with fixed text. The direct tests skip the wire, passing
// a Flat's view to the library or running the shared solvers under a small step budget.
constexpr char kWorker[] = WORKER_S017_BIN;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A flat formulation with its direction.
struct Model {
  int n = 0, m = 0;
  bool maximize = false;
  // a is row-major, m rows of n cells. An upper entry counts only when its flags entry has bit 2
  // set.
  std::vector<double> c, a, b, lower, upper;
  double c0 = 0.0;
  // sense: 0 is <=, 1 is =, 2 is >=. kind: 0 is continuous, 1 integer, 2 integer within [0, 1].
  std::vector<int> sense, kind, flags;
};

// 17 significant digits bring every finite double back unchanged, so all solvers get identical
// numbers. Values must be finite: an infinity would print as inf, which is not JSON.
std::string doubles(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  s << "[";
  for (std::size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
  s << "]";
  return s.str();
}
std::string ints(const std::vector<int>& v) { return int_list_text(v); }
std::string number(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

// The twelve leading arguments of the solve and verdict functions.
std::string solve_head(const Model& p) {
  // The order is the functions' positional order. Callers add the brackets and the trailing
  // arguments, such as limits and tolerances or a claimed objective.
  return std::to_string(p.n) + "," + std::to_string(p.m) + "," + (p.maximize ? "true" : "false") + "," + doubles(p.c) +
         "," + number(p.c0) + "," +
         doubles(p.a) + "," + ints(p.sense) + "," + doubles(p.b) + "," + ints(p.kind) + "," + doubles(p.lower) + "," +
         doubles(p.upper) + "," + ints(p.flags);
}

// Plants an integral point x within the bounds and sets each right-hand side from the row's
// activity at x, which makes many models feasible by construction. The draws share one generator,
// so adding, removing or reordering one changes every later model of a seed.
Model random_model(std::mt19937_64& rng, bool integer) {
  Model p;
  std::uniform_int_distribution<int> dim(1, 6), rows(0, 5), coef(-5, 9), pick(0, 9), sense(0, 2), lo(-3, 2),
      width(0, 5), xbar(0, 4);
  p.n = dim(rng);
  p.m = rows(rng);
  p.maximize = pick(rng) < 5;
  p.c0 = coef(rng);
  std::vector<double> x(static_cast<std::size_t>(p.n));
  for (int j = 0; j < p.n; ++j) {
    // A continuous model makes no draw here, so the same seed gives different number streams for
    // the two families.
    int kind = integer ? static_cast<int>(rng() % 3) : 0;
    double l = lo(rng), u = l + width(rng);
    int flags = pick(rng) < 6 ? 3 : 1;
    // The bounds and flags drawn above are overwritten, because kind 2 needs exactly [0, 1] with
    // both bounds active.
    if (kind == 2) {
      l = 0;
      u = 1;
      flags = 3;
    }
    p.kind.push_back(kind);
    p.lower.push_back(l);
    // Without an upper bound 0.0 only fills the slot; both reference paths test flag bit 2 before
    // they read it.
    p.upper.push_back(flags == 3 ? u : 0.0);
    p.flags.push_back(flags);
    p.c.push_back(coef(rng));
    // Bounds are whole numbers, so x stays integral: l = -3, u = 2 gives -3 + floor(2.5) = -1.
    // Without an upper bound, x lies 0 to 4 above l.
    x[static_cast<std::size_t>(j)] = l + (flags == 3 ? std::floor((u - l) / 2) : xbar(rng));
  }
  for (int i = 0; i < p.m; ++i) {
    double act = 0;
    for (int j = 0; j < p.n; ++j) {
      const double v = pick(rng) < 3 ? 0 : coef(rng);
      p.a.push_back(v);
      act += v * x[static_cast<std::size_t>(j)];
    }
    const int s = sense(rng);
    p.sense.push_back(s);
    const double slack = pick(rng) < 8 ? xbar(rng) : -1 - xbar(rng);  // some rows cut the planted point off
    // With act = 6 and slack = -2, a <= row gets b = 4 and x breaks it; a >= row gets 8, likewise.
    // Equality rows ignore the slack and always pass through x. A cut-off x does not make the
    // model infeasible, since another point may still fit, so the class has to come from a solver.
    p.b.push_back(s == 0 ? act + slack : s == 2 ? act - slack : act);
  }
  if (integer) {
    // A budget row keeps every relaxation bounded.
    for (int j = 0; j < p.n; ++j) p.a.push_back(1.0);
    double cap = 0;
    for (int j = 0; j < p.n; ++j) cap += x[static_cast<std::size_t>(j)];
    p.sense.push_back(0);
    // x = (-1, 2) gives x0 + x1 <= 5, which the planted point meets with 4 to spare. As every
    // lower bound is finite, the row also limits each variable from above.
    p.b.push_back(cap + 4);
    // Counted only now, after its cells, sense and right-hand side are appended, so m again
    // matches the three lists.
    ++p.m;
  }
  return p;
}

// Outcome class: 0 optimal, 1 infeasible, 2 unbounded; then the optimum.
struct Reference {
  // -1 stands for no usable answer and is the default, so a solver that did not run cannot pass
  // for optimal.
  int cls = -1;
  double objective = 0.0;
};

// HiGHS without presolve: its presolve (SciPy 1.10) calls some of these
// integer models infeasible that have integral points. Where HiGHS without
// presolve gives up (an all-zero row, say), with it.
std::vector<Reference> scipy_references(const std::vector<Model>& models) {
  // All models go into one script, so Python and SciPy start once per batch instead of once per
  // model.
  std::string s =
      "import numpy as np\nfrom scipy.optimize import milp, LinearConstraint, Bounds\nmodels = [\n";
  for (const Model& p : models) {
    // The tuple order must match the unpacking in the script's for line. c0 travels as a
    // one-element list because doubles writes lists; the script reads c0[0].
    s += " (" + std::to_string(p.n) + "," + std::to_string(p.m) + "," + (p.maximize ? "True" : "False") + "," +
         doubles(p.c) + "," + doubles({p.c0}) + "," + doubles(p.a) + "," + ints(p.sense) + "," + doubles(p.b) + "," +
         ints(p.kind) + "," + doubles(p.lower) + "," + doubles(p.upper) + "," + ints(p.flags) + "),\n";
  }
  // milp minimises, so a maximised cost is negated for the solve, while the reported value uses
  // the original c and needs no sign change. Each branch prints exactly two numbers, which keeps
  // the output in step with the models.
  s += R"(]
for n, m, mx, c, c0, a, sense, b, kind, lo, up, flags in models:
    c = np.array(c, float)
    cc = -c if mx else c
    lb = np.array(lo, float)
    ub = np.array([up[j] if flags[j] & 2 else np.inf for j in range(n)])
    cons = []
    if m:
        A = np.array(a, float).reshape(m, n)
        rl = np.array([-np.inf if sense[i] == 0 else b[i] for i in range(m)])
        ru = np.array([np.inf if sense[i] == 2 else b[i] for i in range(m)])
        cons = [LinearConstraint(A, rl, ru)]
    integrality = np.array([1 if k else 0 for k in kind])
    r = milp(cc, constraints=cons, integrality=integrality, bounds=Bounds(lb, ub), options={'presolve': False})
    if r.status not in (0, 2, 3):
        r = milp(cc, constraints=cons, integrality=integrality, bounds=Bounds(lb, ub))
    if r.status == 0:
        v = float(np.dot(c, r.x)) + c0[0]
        print(0, repr(v))
    elif r.status == 2:
        print(1, 0)
    elif r.status == 3:
        print(2, 0)
    else:
        print(-1, 0)
)";
  const std::vector<double> flat = python_numbers(s, "s017_optmodel_scipy");
  std::vector<Reference> out;
  // Numbers are read in pairs. Output cut short yields fewer entries, which the callers' size
  // checks catch before indexing by model.
  for (std::size_t i = 0; i + 1 < flat.size(); i += 2)
    out.push_back({static_cast<int>(flat[i]), flat[i + 1]});
  return out;
}

// The number is printed after the import, so a failed import leaves nothing to count.
bool have_scipy() { return python_numbers("import scipy.optimize\nprint(1)\n", "s017_have_scipy").size() == 1; }
Reference glpsol(const Model& p) {
  std::vector<bool> integral;
  std::string bounds;
  for (int j = 0; j < p.n; ++j) {
    const auto k = static_cast<std::size_t>(j);
    // Kinds 1 and 2 are both plain integer columns here; the [0, 1] range of kind 2 comes from its
    // bound lines.
    integral.push_back(p.kind[k] != 0);
    std::ostringstream b;
    b.precision(17);
    b << " LO BND x" << j << " " << p.lower[k] << "\n";
    if (p.flags[k] & 2) {
      b << " UP BND x" << j << " " << p.upper[k] << "\n";
    } else {
      // The infinite upper bound is written out, so an integer column does not depend on a
      // reader's default.
      b << " PL BND x" << j << "\n";
    }
    bounds += b.str();
  }
  const GlpsolStatus st =
      run_glpsol(mps_text(p.m, p.n, p.sense, p.c, p.a, p.b, integral, bounds), p.maximize, "s017_optmodel");
  Reference r;
  if (!st.ran) return r;
  r.objective = st.objective;
  // A mixed-integer solution has one status letter. A continuous one has a primal and a dual
  // letter: no primal point means infeasible, a primal point without a dual one means unbounded,
  // and both mean optimal. The primal letter is tested first because both sides can be infeasible
  // at once.
  if (st.kind == "mip")
    r.cls = st.st1 == "o" ? 0 : st.st1 == "n" ? 1 : -1;
  else
    r.cls = st.st1 == "n" ? 1 : (st.st1 == "f" && st.st2 == "n") ? 2 : (st.st1 == "f" && st.st2 == "f") ? 0 : -1;
  // The MPS text is built without c0, so the constant is added back before objectives are
  // compared.
  if (r.cls == 0) r.objective += p.c0;
  return r;
}

class OptmodelOracle : public LibrarySuite<kWorker> {
 protected:
  // The worker's outcome class (0 certified, 1 refused infeasible, 2 refused
  // unbounded, -1 anything else) and the certified value.
  static Reference ours(const Model& p, std::vector<std::string>& fields) {
    const std::string reply =
        call("optmodel.solve", "formulation_solve_flat", "[" + solve_head(p) + ",100000,10000,1e-9,1e-9,1e-9]");
    fields = record_fields(reply);
    Reference r;
    // A reply without the 21 fields of a solve record, such as an error, keeps class -1; fields
    // still reaches the caller for its message.
    if (fields.size() != 21u) return r;
    r.cls = fields[0] == "0" ? 0 : fields[0] == "202" ? 1 : fields[0] == "203" ? 2 : -1;
    if (r.cls == 0) r.objective = std::strtod(fields[6].c_str(), nullptr);
    return r;
  }

  static void cross_check(bool integer, uint64_t seed, int count) {
    std::mt19937_64 rng(seed);
    std::vector<Model> models;
    for (int t = 0; t < count; ++t) models.push_back(random_model(rng, integer));
    const bool scipy = have_scipy(), glpk = have_glpsol();
    VORN_NEED_REFERENCE(scipy, "python3-numpy", "python3-scipy");
    VORN_NEED_REFERENCE(glpk, "glpk-utils");
    // Without SciPy refs stays empty, so the loop may index it only under the same flag.
    const std::vector<Reference> refs = scipy ? scipy_references(models) : std::vector<Reference>{};
    if (scipy) {
      ASSERT_EQ(refs.size(), models.size());
    }
    int optimal = 0, infeasible = 0;
    for (std::size_t t = 0; t < models.size(); ++t) {
      const Model& p = models[t];
      const std::string label = std::string(integer ? "milp " : "lp ") + std::to_string(t) + ": [" + solve_head(p) + "]";
      std::vector<std::string> f;
      const Reference got = ours(p, f);
      // A refusal for any other reason, an iteration limit for example, stops the run here rather
      // than being compared as an outcome.
      ASSERT_NE(got.cls, -1) << label << " status " << (f.empty() ? "?" : f[0]);
      std::vector<Reference> against;
      if (scipy) against.push_back(refs[t]);
      if (glpk) against.push_back(glpsol(p));
      for (const Reference& ref : against) {
        // A reference without a verdict is a failure too; skipping it would let a model go
        // unchecked unnoticed.
        ASSERT_NE(ref.cls, -1) << label;
        ASSERT_EQ(got.cls, ref.cls) << label;
        if (got.cls == 0) {
          // The tolerance is relative with a floor: an optimum of 50 allows 5e-6, one of 0.2
          // allows 1e-7.
          EXPECT_NEAR(got.objective, ref.objective, 1e-7 * std::max(1.0, std::fabs(ref.objective))) << label;
        }
      }
      if (got.cls == 0) ++optimal;
      if (got.cls == 1) ++infeasible;
    }
    // The generator gives both outcomes often.
    EXPECT_GT(optimal, count / 5);
    // For 240 models this asks for more than 12 infeasible ones, and the line above for more than
    // 48 optimal. It guards against a generator change that leaves one outcome nearly untested.
    EXPECT_GT(infeasible, count / 20);
  }
};

TEST_F(OptmodelOracle, RandomContinuousFormulations) { cross_check(false, 20260101, 240); }

TEST_F(OptmodelOracle, RandomMixedIntegerFormulations) { cross_check(true, 4711, 160); }

TEST_F(OptmodelOracle, VerdictsOfRandomModelsAgainstTheirOwnOptimum) {
  VORN_NEED_REFERENCE(have_scipy(), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(99);
  std::vector<Model> models;
  // Odd t gives an integer model, even t a continuous one.
  for (int t = 0; t < 40; ++t) models.push_back(random_model(rng, t % 2 == 1));
  const std::vector<Reference> refs = scipy_references(models);
  ASSERT_EQ(refs.size(), models.size());
  for (std::size_t t = 0; t < models.size(); ++t) {
    // Infeasible and unbounded models have no optimum to claim, so only class 0 is judged.
    if (refs[t].cls != 0) continue;
    const auto f = record_fields(call("optmodel.judge", "formulation_verdict_default",
                                      "[" + solve_head(models[t]) + "," + number(refs[t].objective) + ",100000]"));
    ASSERT_EQ(f.size(), 21u);
    EXPECT_EQ(f[0], "0") << t;
    EXPECT_EQ(f[1], "0") << t;
    EXPECT_EQ(f[2], "0") << t;
    EXPECT_EQ(f[20], "\"optimal\"") << t;
  }
}

// ---- Long inputs --------------------------------------------------------------

class OptmodelLimits : public LibrarySuite<kWorker> {
 protected:
  static std::string repeat(const std::string& item, std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + item;
    return s + "]";
  }
  // n variables in [0, 1] (flags 3), no rows.
  static std::string boxed_head(std::size_t n, const std::string& maximize) {
    // maximize is raw text with its own comma: "false," for the solve, or empty for the lowering,
    // which takes no direction argument.
    return std::to_string(n) + ",0," + maximize + repeat("1", n) + ",0,[],[],[]," + repeat("0", n) + "," +
           repeat("0", n) + "," + repeat("1", n) + "," + repeat("3", n);
  }
};

TEST_F(OptmodelLimits, TheLoweredCellCeiling) {
  // 8193 bound rows of 8193 cells: above 2^26; 8190 rows of 8190 fit.
  const std::string lowered = call("optmodel.formulation", "formulation_lower_flat", "[" + boxed_head(8193, "") + "]");
  // 8193 * 8193 is 67,125,249 cells, 16,385 more than 2^26. The refusal carries zero counts and
  // empty lists.
  EXPECT_EQ(lowered, R"({"result":{"__corvane_struct":"LoweredForm","v":[2,false,0,0,0,0.0,[],[],[],[],[],[],[],[]]}})");
  const auto solved =
      record_fields(call("optmodel.solve", "formulation_solve_default", "[" + boxed_head(8193, "false,") + ",1]"));
  ASSERT_EQ(solved.size(), 21u);
  EXPECT_EQ(solved[0], "2");
  EXPECT_EQ(solved[4], "2");
}

TEST_F(OptmodelLimits, ALoweredFormTooLongForOneReply) {
  // 4097 unit rows of 4097 cells are inside the cell ceiling, but at four
  // bytes a cell they could not fit 64 MB.
  EXPECT_EQ(call("optmodel.formulation", "formulation_lower_flat", "[" + boxed_head(4097, "") + "]"),
            R"({"result":{"__corvane_struct":"LoweredForm","v":[2,false,0,0,0,0.0,[],[],[],[],[],[],[],[]]}})");
  // The solve lowers it all the same; its tableau is then too large.
  const auto solved =
      record_fields(call("optmodel.solve", "formulation_solve_default", "[" + boxed_head(4097, "false,") + ",1]"));
  ASSERT_EQ(solved.size(), 21u);
  // 205 instead of 2 shows that the lowering passed and a later stage refused. 4097 * 4097 cells
  // at four bytes are 67,141,636 bytes, just over 64 MB, which concerns only a reply that carries
  // the matrix.
  EXPECT_EQ(solved[0], "205");
  EXPECT_EQ(solved[4], "2");
  // A smaller one is answered in full: 300 bound rows.
  const auto small = record_fields(call("optmodel.formulation", "formulation_lower_flat", "[" + boxed_head(300, "") + "]"));
  ASSERT_EQ(small.size(), 14u);
  EXPECT_EQ(small[0], "0");
  EXPECT_EQ(small[2], "300");
  EXPECT_EQ(small[4], "300");
}

TEST_F(OptmodelLimits, ATableauAboveTheSimplexCeiling) {
  // 4100 rows x <= 1 over one variable: 4100 * 8202 tableau cells > 2^25.
  const std::size_t m = 4100;
  // The tableau width is 1 variable + 2 * 4100 + 1 = 8202, so it holds 33,628,200 cells against
  // 33,554,432.
  const std::string args = "[1," + std::to_string(m) + ",false,[1],0," + repeat("1", m) + "," + repeat("0", m) + "," +
                           repeat("1", m) + ",[0],[0],[0],[1],1]";
  EXPECT_EQ(call("optmodel.solve", "formulation_solve_default", args),
            R"({"result":{"__corvane_struct":"OptModelSolve","v":[205,false,true,false,2,false,0.0,[],0,false,false,0.0,false,0.0,false,false,0,[],[],0,0]}})");
}

TEST_F(OptmodelLimits, NoCoreAbove512LoweredRows) {
  // x >= 2 and 512 rows x <= 1: infeasible, 513 lowered rows, no core search.
  const std::size_t m = 513;
  // substr(1) drops the opening bracket of the repeated list, so that "[2," can put a different
  // first entry before it. Row 0 thus becomes x >= 2, and the other 512 rows x <= 1.
  const std::string args = "[1," + std::to_string(m) + ",false,[0],0," + repeat("1", m) + ",[2," +
                           repeat("0", m - 1).substr(1) + ",[2," + repeat("1", m - 1).substr(1) + ",[0],[0],[0],[1],1]";
  EXPECT_EQ(call("optmodel.solve", "formulation_solve_default", args),
            R"({"result":{"__corvane_struct":"OptModelSolve","v":[202,false,true,false,60,false,0.0,[],513,false,false,0.0,false,0.0,false,false,0,[],[],0,0]}})");
  // 512 rows: the core is searched, row 0 and the first x <= 1.
  const std::size_t k = 512;
  // k counts row 0 as well, so 511 rows say x <= 1.
  const std::string fits = "[1," + std::to_string(k) + ",false,[0],0," + repeat("1", k) + ",[2," +
                           repeat("0", k - 1).substr(1) + ",[2," + repeat("1", k - 1).substr(1) + ",[0],[0],[0],[1],1]";
  const auto f = record_fields(call("optmodel.solve", "formulation_solve_default", fits));
  ASSERT_EQ(f.size(), 21u);
  EXPECT_EQ(f[0], "202");
  EXPECT_EQ(f[16], "2");
  // Each of rows 1 to 510 can go because a later x <= 1 still conflicts with row 0. Row 511 is the
  // last one left, and without it x >= 2 alone is feasible, so it stays.
  EXPECT_EQ(f[17], "[0,511]");  // the deletion filter drops rows 1 ... 510 in order
  // 512 + 2 + 2 = 516. The direct core search below, with 2 rows that both stay, expects 6 solves
  // by the same sum.
  EXPECT_EQ(f[20], std::to_string(k + 2 + 2));
}

TEST_F(OptmodelLimits, BatchItemsAnswerAsDirectCalls) {
  // The second item is infeasible, x <= 1 against x >= 2, and the last holds 1e999, beyond the
  // range of a double; both must answer in a batch as they do alone.
  expect_batch_like_direct(
      {R"({"module":"optmodel.formulation","function":"optm_status_name","args":[204]})",
       R"({"module":"optmodel.solve","function":"formulation_solve_default","args":[1,2,false,[0],0,[1,1],[0,2],[1,2],[0],[0],[0],[1],1]})",
       R"({"module":"optmodel.judge","function":"judge_objective","args":[7.0,8.0,1.0,0.125]})",
       R"({"module":"optmodel.judge","function":"judge_objective","args":[7.0,1e999,1.0,0.125]})"},
      1);
}

// ---- Direct calls ---------------------------------------------------------------

using lib::optmodel::FlatView;

// The defaults form a valid model, one continuous x >= 0 with cost 1 and no rows, so a test
// changes only what it examines. Tests call view() after their changes.
struct Flat {
  int64_t n = 1, m = 0;
  std::vector<double> c{1.0}, a, b;
  double c0 = 0.0;
  std::vector<int64_t> sense, kind{0};
  std::vector<double> lower{0.0}, upper{0.0};
  std::vector<int64_t> flags{1};
  FlatView view() const { return FlatView{n, m, c, c0, a, sense, b, kind, lower, upper, flags}; }
};

TEST(OptmodelDirect, NonFiniteScalarsAreStatuses) {
  Flat f;
  f.c0 = kInf;
  EXPECT_EQ(lib::optmodel::check_flat(f.view()).status, 29);
  // The fault lies in the scalar c0, so no column is named.
  EXPECT_EQ(lib::optmodel::check_flat(f.view()).bad_col, -1);
  f.c0 = kNaN;
  EXPECT_EQ(lib::optmodel::lower_flat(f.view()).status, 29);
  f.c0 = 0.0;
  const std::vector<double> x{0.0};
  EXPECT_EQ(lib::optmodel::point_audit(f.view(), x, 0.0, kNaN).status, 20);
  EXPECT_EQ(lib::optmodel::point_audit(f.view(), x, kInf, 0.0).status, 20);
  // Negative zero compares equal to zero and must pass as an ordinary tolerance.
  EXPECT_EQ(lib::optmodel::point_audit(f.view(), x, -0.0, -0.0).status, 0);
  const std::vector<double> nan_point{kNaN};
  // A NaN inside the point has its own status, 22, distinct from 20 for the scalar arguments.
  EXPECT_EQ(lib::optmodel::point_audit(f.view(), nan_point, 0.0, 0.0).status, 22);
  EXPECT_EQ(lib::optmodel::solve_flat(f.view(), false, 1, 10, kNaN, 1e-9, 1e-9).status, 20);
  EXPECT_EQ(lib::optmodel::solve_flat(f.view(), false, 1, 10, 1e-9, kInf, 1e-9).status, 20);
  EXPECT_EQ(lib::optmodel::solve_flat(f.view(), false, 1, 10, 1e-9, 1e-9, kNaN).status, 20);
}

TEST(OptmodelDirect, AnOverflowingActivityIsTheWorstRow) {
  Flat f;
  f.m = 2;
  // At x = 10 row 0 reaches 1e309, which overflows to infinity, while row 1 is over by 10. Both
  // count as violated, and the infinite excess must rank as worst without turning the audit into
  // an error.
  f.a = {1e308, 1.0};
  f.sense = {0, 0};
  f.b = {0.0, 0.0};
  const std::vector<double> x{10.0};
  const auto a = lib::optmodel::point_audit(f.view(), x, 0.0, 0.0);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.rows_violated, 2);
  EXPECT_EQ(a.worst_row, 0);
  EXPECT_EQ(a.worst_row_violation, kInf);
  EXPECT_FALSE(a.feasible);
}

TEST(OptmodelDirect, ABoundRowThatOverflowsIsRefused) {
  Flat f;
  // Each bound is finite, but their distance, 2e308, exceeds the largest double, about 1.8e308.
  f.lower = {-1e308};
  f.upper = {1e308};
  f.flags = {3};
  f.c = {0.0};
  const auto l = lib::optmodel::lower_flat(f.view());
  EXPECT_EQ(l.status, 26);
  EXPECT_FALSE(l.ok);
  EXPECT_TRUE(l.rhs.empty());
}

TEST(OptmodelDirect, TheSharedSolversCountTheirWorkWithoutFailing) {
  namespace lp = lib::lp;
  // max x + y with x <= 1, y <= 1: a 2 x 7 tableau, built once and pivoted twice.
  const std::vector<double> c{1, 1}, a{1, 0, 0, 1}, b{1, 1};
  const std::vector<int64_t> s{0, 0}, kinds{1, 1};
  // Solved outside any CallScope, as the baseline for the metered runs.
  const lp::LPSolution plain = lp::lp_solve(c, 0.0, a, 2, 2, s, b, true, 100, 1e-9, 1e-9);
  EXPECT_EQ(plain.status, 0);
  // Doubles are compared exactly, since metering may count the work but must not change the
  // arithmetic.
  auto same_lp = [&](const lp::LPSolution& m) {
    EXPECT_EQ(m.status, plain.status);
    EXPECT_EQ(m.iterations, plain.iterations);
    EXPECT_EQ(m.x, plain.x);
    EXPECT_EQ(m.objective, plain.objective);
  };
  uint64_t solve_steps = 0;
  {
    guard::CallScope call(1000);
    same_lp(lp::lp_solve(c, 0.0, a, 2, 2, s, b, true, 100, 1e-9, 1e-9));
    // Read while the scope is still open, because the remaining steps belong to it.
    solve_steps = 1000u - guard::call_steps_left();
    EXPECT_GT(solve_steps, 2u * 7);  // at least the tableau's cells
    // Less than 1000 also proves that the budget did not run out; otherwise solve_steps would show
    // the budget and not the work.
    EXPECT_LT(solve_steps, 1000u);
  }
  {
    // The caps of the solve bound it: a budget short by one is spent, not failed.
    guard::CallScope call(solve_steps - 1);
    same_lp(lp::lp_solve(c, 0.0, a, 2, 2, s, b, true, 100, 1e-9, 1e-9));
    EXPECT_EQ(guard::call_steps_left(), 0u);
    // The solver finishes on an empty meter, yet an ordinary charge still throws, so the exemption
    // belongs to the solver and the budget stays spent.
    EXPECT_THROW(guard::charge(1), std::runtime_error);
  }
  // The branch and bound over all its nodes, and the core search over all its
  // subproblems, likewise.
  const lp::MILPResult r = lp::milp_solve(c, 0.0, a, 2, 2, s, b, true, kinds, 100, 100, 1e-9, 1e-9, 1e-9);
  {
    // Ten steps are fewer than the 14 cells of a single tableau, so the budget is gone early and
    // the rest of the search runs on an empty meter.
    guard::CallScope call(10);
    const lp::MILPResult rm = lp::milp_solve(c, 0.0, a, 2, 2, s, b, true, kinds, 100, 100, 1e-9, 1e-9, 1e-9);
    EXPECT_EQ(rm.status, r.status);
    EXPECT_EQ(rm.x, r.x);
    EXPECT_EQ(rm.lp_iterations, r.lp_iterations);
    EXPECT_EQ(guard::call_steps_left(), 0u);
  }
  // Two rows over one variable, x <= 1 and x >= 2: infeasible together, feasible apart, so the
  // core needs both.
  const std::vector<double> ca{1, 1}, cb{1, 2};
  const std::vector<int64_t> cs{0, 2};
  {
    guard::CallScope call(20);
    const lp::InfeasibilityCore core = lp::infeasibility_core(ca, 2, 1, cs, cb, 100, 1e-9, 1e-9);
    EXPECT_EQ(core.lp_solves, 6);
    EXPECT_EQ(guard::call_steps_left(), 0u);
  }
}

}  // namespace
}  // namespace vorn::testing
