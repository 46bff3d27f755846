// optimization.multiobjective on worker_s016 against independent references:
// fronts, certificates and crowding by brute force in Python (itertools),
// hypervolume exactly by inclusion-exclusion with fractions, lexicographic
// stages and NSGA-II anchors against glpsol, and the NSGA-II search by its
// properties and same-seed repeatability.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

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

// A named array with static storage is needed here because a string literal cannot be a template
// argument for LibrarySuite.
constexpr char kWorker[] = WORKER_S016_BIN;
constexpr char kModule[] = "optimization.multiobjective";

class Multiobjective : public LibrarySuite<kWorker> {
 protected:
  // The args text must already be a complete JSON array, brackets included; each test joins its
  // arguments by hand in the positional order the function takes.
  static std::string mo(std::string_view function, const std::string& args) { return call(kModule, function, args); }
};

std::vector<double> numbers(const std::string& token) { return json::parse_float64_array(token); }
// strtod gives 0 when the text does not start with a number, so a field such as "true" would read
// as 0 rather than fail.
double number(const std::string& token) { return std::strtod(token.c_str(), nullptr); }

// Points with many ties (small integers) or in general position.
std::vector<double> random_points(std::mt19937_64& rng, int n, int m, bool ties) {
  // Five possible values per coordinate make equal coordinates, and even whole duplicate points,
  // likely once a set has a few dozen points. The result is row-major: point i occupies v[i*m] up
  // to v[i*m + m - 1]. The engine's sequence is fixed by the standard, but what the distributions
  // make of it may differ between standard libraries.
  std::uniform_int_distribution<int> small(0, 4);
  std::uniform_real_distribution<double> real(0.0, 10.0);
  std::vector<double> v(static_cast<std::size_t>(n * m));
  for (double& x : v) x = ties ? small(rng) : real(rng);
  return v;
}

bool have_glpsol() { return std::system("command -v glpsol >/dev/null 2>&1") == 0; }

// ---- Fronts, certificates, crowding, selection ----------------------------------

TEST_F(Multiobjective, FrontsCertificatesAndCrowdingMatchBruteForce) {
  // The fixed seed keeps the sets the same from run to run. The same generator later supplies the
  // selection sizes, so adding a draw anywhere shifts everything after it.
  std::mt19937_64 rng(20261218);
  struct Set {
    int n, m;
    std::vector<double> v;
  };
  std::vector<Set> sets;
  for (int t = 0; t < 24; ++t) {
    // Sizes run from 1 to 30 points and 2 to 4 objectives, so one-point and two-point sets, where
    // every point counts as a boundary, can occur.
    const int n = 1 + static_cast<int>(rng() % 30), m = 2 + static_cast<int>(rng() % 3);
    sets.push_back({n, m, random_points(rng, n, m, t % 2 == 0)});
  }
  // Per set: ranks, the number of points nobody dominates, the flags of two
  // claims (the true front; the front without its last member plus the first
  // dominated point), and the crowding distances and boundary flags.
  std::string py =
      "import itertools\n"
      "def dom(p, q):\n"
      "    return all(a <= b for a, b in zip(p, q)) and any(a < b for a, b in zip(p, q))\n"
      "def flags(pts, claim):\n"
      "    out = [i for i in range(len(pts)) if i not in claim]\n"
      "    mutual = not any(dom(pts[a], pts[b]) for a, b in itertools.permutations(claim, 2))\n"
      "    undom = not any(dom(pts[h], pts[c]) for h, c in itertools.product(out, claim))\n"
      "    complete = all(any(dom(pts[c], pts[u]) for c in claim) for u in out)\n"
      "    return [int(mutual), int(undom), int(complete)]\n"
      "sets = [\n";
  // The JSON list text doubles as a Python list literal, so both sides read the same decimal
  // digits for each coordinate.
  for (const Set& s : sets) py += "  (" + std::to_string(s.n) + "," + std::to_string(s.m) + "," + json_list(s.v) + "),\n";
  py +=
      "]\n"
      "for n, m, v in sets:\n"
      "    pts = [tuple(v[i*m:(i+1)*m]) for i in range(n)]\n"
      "    left, ranks, f = set(range(n)), [0]*n, 0\n"
      "    while left:\n"
      "        layer = {i for i in left if not any(dom(pts[j], pts[i]) for j in left)}\n"
      "        for i in layer: ranks[i] = f\n"
      "        left -= layer; f += 1\n"
      "    front = [i for i in range(n) if ranks[i] == 0]\n"
      "    other = front[:-1] + [i for i in range(n) if ranks[i] > 0][:1]\n"
      "    dist, flag = [0.0]*n, [n <= 2]*n\n"
      "    if n > 2:\n"
      "        for k in range(m):\n"
      "            q = sorted(range(n), key=lambda i: pts[i][k])\n"
      "            flag[q[0]] = flag[q[-1]] = True\n"
      "            span = pts[q[-1]][k] - pts[q[0]][k]\n"
      "            if span > 0:\n"
      "                for r in range(1, n-1): dist[q[r]] += (pts[q[r+1]][k] - pts[q[r-1]][k]) / span\n"
      "    print(*ranks, len(front), *flags(pts, front), *flags(pts, other), *[repr(d) for d in dist],\n"
      "          *[int(b) for b in flag])\n";
  const std::vector<double> ref = python_numbers(py, "s016_mo_fronts");
  // A cursor into the flat reference output. Each block below must consume its values in exactly
  // the order the script prints them, otherwise every later set is compared with the wrong
  // numbers.
  std::size_t at = 0;
  for (const Set& s : sets) {
    // One set prints n ranks, 1 front size, 3 flags for each of 2 claims, n distances and n
    // boundary flags, which is 3n + 7 numbers; a single point gives 10. Checking this first keeps
    // the indexing below in range.
    ASSERT_LE(at + static_cast<std::size_t>(3 * s.n + 7), ref.size()) << "the brute force did not run";
    const std::string base = json_list(s.v) + "," + std::to_string(s.n) + "," + std::to_string(s.m);
    const auto sorted = record_fields(mo("nondominated_sort", "[" + base + "]"));
    ASSERT_EQ(sorted.size(), 12u) << base;
    const std::vector<double> ranks = numbers(sorted[8]);
    std::vector<int> front, other;
    for (int i = 0; i < s.n; ++i) {
      EXPECT_EQ(ranks[static_cast<std::size_t>(i)], ref[at + static_cast<std::size_t>(i)]) << base << " point " << i;
      // The front is collected from the reference ranks, so the claims sent for certification
      // start from the brute-force answer.
      if (ref[at + static_cast<std::size_t>(i)] == 0) front.push_back(i);
    }
    at += static_cast<std::size_t>(s.n);
    const double front_size = ref[at++];
    // At least one point is non-dominated in any non-empty finite set, so end() - 1 is valid. With
    // a single point this claim becomes empty: it is mutually non-dominated and undominated, but
    // not complete, so the expected flags are 1, 1, 0.
    other.assign(front.begin(), front.end() - 1);
    for (int i = 0; i < s.n; ++i)
      if (ranks[static_cast<std::size_t>(i)] > 0) {
        // This picks the lowest-index dominated point, the same choice the script makes with [:1].
        // When no point is dominated, the claim is just the front without its last member.
        other.push_back(i);
        break;
      }
    // The true front must come before the altered claim, because the script prints their flags in
    // that order.
    for (const std::vector<int>* claim : {&front, &other}) {
      const auto cert = record_fields(mo("pareto_certify", "[" + base + "," + int_list_text(*claim) + "]"));
      ASSERT_EQ(cert.size(), 10u);
      EXPECT_EQ(cert[0], "0");
      EXPECT_EQ(cert[2], "true");
      for (int f = 0; f < 3; ++f) EXPECT_EQ(cert[3 + f], ref[at++] ? "true" : "false") << base << " " << int_list_text(*claim);
      // The true front size is expected for both claims, so it has to come from the points and not
      // from the length of the claim.
      EXPECT_EQ(number(cert[7]), front_size);
      // The overall verdict must be the conjunction of the three separate flags.
      EXPECT_EQ(cert[1], (cert[3] == "true" && cert[4] == "true" && cert[5] == "true") ? "true" : "false");
    }
    const auto crowd = record_fields(mo("crowding_distance", "[" + base + "]"));
    ASSERT_EQ(crowd.size(), 8u);
    const std::vector<double> dist = numbers(crowd[5]);
    const auto flags = json::split_array(crowd[6]);
    // Exact equality is deliberate: repr round-trips doubles, so the worker must add the same
    // quotients in the same objective order. Python's sort is stable, so points tied in an
    // objective must also be taken in index order.
    for (int i = 0; i < s.n; ++i) EXPECT_EQ(dist[static_cast<std::size_t>(i)], ref[at++]) << base << " point " << i;
    for (int i = 0; i < s.n; ++i)
      EXPECT_EQ(flags[static_cast<std::size_t>(i)], ref[at++] ? "true" : "false") << base << " point " << i;

    // Survivor selection: whole fronts first, then part of one.
    const int k = static_cast<int>(rng() % static_cast<unsigned>(s.n + 2));
    // Here k runs from 0 to n + 1, which covers selecting nothing, selecting everything and asking
    // for more points than exist; the expected count is min(k, n).
    const auto sel = record_fields(mo("nsga2_select", "[" + base + "," + std::to_string(k) + "]"));
    ASSERT_EQ(sel.size(), 8u);
    ASSERT_EQ(sel[0], "0");
    const std::vector<double> chosen = numbers(sel[6]), chosen_ranks = numbers(sel[7]);
    ASSERT_EQ(chosen.size(), static_cast<std::size_t>(std::min(k, s.n)));
    // With k = 0 there is no last rank to read, and back() on an empty vector is undefined.
    if (chosen.empty()) continue;
    const double last = chosen_ranks.back();
    for (std::size_t i = 0; i < chosen.size(); ++i)
      EXPECT_EQ(chosen_ranks[i], ranks[static_cast<std::size_t>(chosen[i])]);
    // The last chosen rank marks the front that may be split. With fronts of 3 and 4 points and k
    // = 5, the last rank is 1, and all 3 points of rank 0 must be among those chosen.
    int below = 0, selected_below = 0;
    for (double r : ranks) below += r < last;
    for (double r : chosen_ranks) selected_below += r < last;
    EXPECT_EQ(selected_below, below) << base << " k " << k;
  }
}

TEST_F(Multiobjective, MatrixLimitsAtTheirEdges) {
  const auto zeros = [](int count) { return json_list(std::vector<double>(static_cast<std::size_t>(count), 0.0)); };
  // 2048 points of 32 objectives are exactly the pair budget.
  EXPECT_EQ(mo("mo_matrix_defect", "[" + zeros(2048 * 32) + ",2048,32]"), R"({"result":0})");
  // Counted as n * n * m, 2048 points of 32 objectives come to 134217728. One more objective
  // exceeds that, and so do 1449 points of 64, at 134374464, while 1448 points would still fit.
  EXPECT_EQ(mo("mo_matrix_defect", "[" + zeros(2048 * 33) + ",2048,33]"), R"({"result":145})");
  EXPECT_EQ(mo("mo_matrix_defect", "[" + zeros(1449 * 64) + ",1449,64]"), R"({"result":145})");
  EXPECT_EQ(mo("mo_matrix_defect", "[" + zeros(3000) + ",3000,1]"), R"({"result":2})");
  // This input has both a short list and a single objective, yet 28 is expected rather than the 2
  // above, so the length mismatch takes precedence.
  EXPECT_EQ(mo("mo_matrix_defect", "[" + zeros(2999) + ",3000,1]"), R"({"result":28})");
  EXPECT_EQ(mo("mo_matrix_defect", "[" + zeros(64) + ",1,64]"), R"({"result":0})");
  // Sampling work past 2^30 comparisons: 64 objectives, a front of 5, 4M samples.
  std::vector<double> pts(5 * 64, 1.0);
  // Each point gets its single 0 in a different coordinate, so no point dominates another and all
  // five stay on the front. The work is then 5 * 64 * 4194304 = 1342177280, above 2^30 =
  // 1073741824.
  for (int i = 0; i < 5; ++i) pts[static_cast<std::size_t>(i * 64 + i)] = 0.0;
  const auto hv = record_fields(mo("hypervolume", "[" + json_list(pts) + ",5,64," +
                                               json_list(std::vector<double>(64, 2.0)) + ",4194304,1]"));
  ASSERT_EQ(hv.size(), 15u);
  EXPECT_EQ(hv[0], "145");
  // The requested sample count is expected back even though the status reports a refusal.
  EXPECT_EQ(hv[7], "4194304");
}

// ---- Hypervolume ----------------------------------------------------------------

TEST_F(Multiobjective, HypervolumeExactInTwoDimensionsAndBoundedAbove) {
  std::mt19937_64 rng(7);
  struct Set {
    int n, m;
    std::vector<double> v;
  };
  std::vector<Set> sets;
  for (int t = 0; t < 18; ++t) {
    // Inclusion-exclusion visits every non-empty subset of the front, so the sizes stay small: at
    // most 16383 subsets for 14 points and 255 for 8.
    const int m = 2 + t % 3, n = 1 + static_cast<int>(rng() % (m == 2 ? 14u : 8u));
    sets.push_back({n, m, random_points(rng, n, m, t % 4 == 3)});
  }
  // The exact volume of the union of the boxes [p, 10^m], by inclusion-exclusion
  // over the subsets of the non-dominated points, in exact rationals.
  std::string py =
      "import itertools, math\nfrom fractions import Fraction as F\n"
      "def dom(p, q):\n"
      "    return all(a <= b for a, b in zip(p, q)) and any(a < b for a, b in zip(p, q))\n"
      "sets = [\n";
  for (const Set& s : sets) py += "  (" + std::to_string(s.n) + "," + std::to_string(s.m) + "," + json_list(s.v) + "),\n";
  // Collecting the front in a set removes duplicates, which do not dominate each other and would
  // only multiply the subsets. For (2,6) and (6,2) against 10, the boxes are 32 and 32 and their
  // overlap is 4 * 4 = 16, so the union is 48. Rounding happens just once, in the final float().
  py +=
      "]\n"
      "for n, m, v in sets:\n"
      "    pts = [tuple(F(x) for x in v[i*m:(i+1)*m]) for i in range(n)]\n"
      "    front = list({p for p in pts if not any(dom(q, p) for q in pts)})\n"
      "    total = F(0)\n"
      "    for size in range(1, len(front) + 1):\n"
      "        for sub in itertools.combinations(front, size):\n"
      "            total += (-1) ** (size + 1) * math.prod(10 - max(p[j] for p in sub) for j in range(m))\n"
      "    print(repr(float(total)))\n";
  const std::vector<double> exact = python_numbers(py, "s016_mo_hypervolume");
  ASSERT_EQ(exact.size(), sets.size()) << "the reference did not run";
  bool seed_matters = false;
  for (std::size_t t = 0; t < sets.size(); ++t) {
    const Set& s = sets[t];
    // The reference point is 10 in every coordinate, matching the constant in the script;
    // coordinates are drawn below it, so each box has positive volume.
    const std::string base = json_list(s.v) + "," + std::to_string(s.n) + "," + std::to_string(s.m) + "," +
                             json_list(std::vector<double>(static_cast<std::size_t>(s.m), 10.0));
    const std::string reply = mo("hypervolume", "[" + base + ",20000,5]");
    const auto hv = record_fields(reply);
    ASSERT_EQ(hv.size(), 15u) << reply;
    const double lower = number(hv[8]), upper = number(hv[9]), v = exact[t];
    // The reported bounds must bracket the exact volume; the relative 1e-12 allows for rounding in
    // the last digits.
    EXPECT_LE(lower, v * (1 + 1e-12)) << base;
    EXPECT_GE(upper, v * (1 - 1e-12)) << base;
    // Two objectives must give the exact value in field 3. The checks on the sampled estimate
    // below apply to three and four objectives.
    if (s.m == 2) {
      EXPECT_EQ(hv[0], "0");
      EXPECT_NEAR(number(hv[3]), v, 1e-12 * v) << base;
      continue;
    }
    ASSERT_TRUE(hv[0] == "142" || hv[0] == "150") << reply;
    ASSERT_EQ(hv[4], "true");
    const double estimate = number(hv[5]), bound = number(hv[6]);
    EXPECT_GE(estimate, lower);
    EXPECT_LE(estimate, upper);
    // A sampled estimate may miss the exact volume, so it is allowed four times its own reported
    // bound. The added 1e-12 leaves room for rounding when that bound is zero.
    EXPECT_LE(std::fabs(estimate - v), 4 * bound + 1e-12) << base << " estimate " << estimate << " bound " << bound;
    // Keyed draws: the same seed repeats bit for bit.
    EXPECT_EQ(mo("hypervolume", "[" + base + ",20000,5]"), reply);
    // Another seed could happen to give the same reply for some set, so one difference over the
    // whole run is enough.
    if (mo("hypervolume", "[" + base + ",20000,6]") != reply) seed_matters = true;
  }
  EXPECT_TRUE(seed_matters);
  const std::string p = "[[1,2,3,3,2,1],2,3,[4,4,4]";
  // The default entry must behave exactly like 16384 samples with seed 20260730.
  EXPECT_EQ(mo("hypervolume_default", p + "]"), mo("hypervolume", p + ",16384,20260730]"));
}

// ---- Lexicographic stages against glpsol ----------------------------------------

struct Lp {
  int n = 0;
  // rows, senses and rhs are parallel and must grow and shrink together, and each row holds n
  // coefficients. A sense of 0 means <=, 1 means = and 2 means >=.
  std::vector<std::vector<double>> rows;
  std::vector<int> senses;
  std::vector<double> rhs;
};

// glpsol's optimum of min c.x over the rows and x >= 0; NaN when it does not solve.
double glpsol_min(const Lp& p, const std::vector<double>& c) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // files. Calls within one process reuse the same pair of names, so they must run one after
  // another.
  const std::string base = ::testing::TempDir() + "/s016_mo_" + std::to_string(::getpid());
  {
    // The inner block closes and flushes the file before glpsol opens it.
    std::ofstream f(base + ".lp");
    // Seventeen significant digits let a double survive the trip through text unchanged.
    f.precision(17);
    // The sign is written apart from the magnitude, so -0.5 for variable 2 becomes " - 0.5 x2".
    // Zero coefficients are written too, which keeps every variable present in the file.
    const auto term = [&](double v, int j) { f << (v < 0 ? " - " : " + ") << std::fabs(v) << " x" << j; };
    f << "Minimize\n obj:";
    for (int j = 0; j < p.n; ++j) term(c[static_cast<std::size_t>(j)], j);
    f << "\nSubject To\n";
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
      f << " r" << i << ":";
      for (int j = 0; j < p.n; ++j) term(p.rows[i][static_cast<std::size_t>(j)], j);
      f << (p.senses[i] == 0 ? " <= " : p.senses[i] == 1 ? " = " : " >= ") << p.rhs[i] << "\n";
    }
    // No bounds section is written because the LP format already gives each variable a lower bound
    // of 0 and no upper bound. Any other bound has to be passed in as a row.
    f << "End\n";
  }
  const std::string cmd = "glpsol --lp " + base + ".lp -w " + base + ".raw >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return NAN;
  std::ifstream in(base + ".raw");
  std::string line;
  while (std::getline(in, line)) {
    // The basic solution line carries the row and column counts, the primal and dual status, then
    // the objective.
    if (line.rfind("s bas", 0) != 0) continue;
    std::istringstream s(line);
    std::string tag, kind, pst, dst;
    int m = 0, n = 0;
    double obj = NAN;
    s >> tag >> kind >> m >> n >> pst >> dst >> obj;
    // Exit status 0 alone does not mean an optimum was found. Primal and dual feasibility together
    // do, so any other pair of states gives NaN.
    return pst == "f" && dst == "f" ? obj : NAN;
  }
  return NAN;
}

// Joins the rows into the row-major list that the worker's functions take.
std::vector<double> flat(const std::vector<std::vector<double>>& rows) {
  std::vector<double> out;
  for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// A feasible, bounded problem: rows around a random point, plus sum x <= 10.
Lp random_lp(std::mt19937_64& rng, int n, int m) {
  std::uniform_real_distribution<double> coef(0.0, 1.0), pick(0.0, 3.0);
  std::vector<double> x0(static_cast<std::size_t>(n));
  // Each coordinate is below 3/n, so the sum stays under 3 and the cap of 10 added at the end
  // cannot exclude this point.
  for (double& v : x0) v = pick(rng) / n;
  Lp p;
  p.n = n;
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(static_cast<std::size_t>(n));
    double act = 0;
    // The activity is summed from the coefficient after rounding to eighths, so it belongs to the
    // row that is actually stored.
    for (int j = 0; j < n; ++j) act += (row[static_cast<std::size_t>(j)] = std::round(coef(rng) * 8) / 8) * x0[static_cast<std::size_t>(j)];
    const int sense = static_cast<int>(rng() % 3);
    p.rows.push_back(row);
    // Draws 1 and 2 both become >=, so no equality row is produced.
    p.senses.push_back(sense == 1 ? 2 : sense);
    // The right side is moved about 0.5 away from the activity before rounding to eighths, which
    // leaves x0 strictly inside. An activity of 1.3 gives 14/8 = 1.75 for a <= row and 6/8 = 0.75
    // for a >= row.
    p.rhs.push_back(sense == 0 ? std::round(act * 8 + 4) / 8 : std::round(act * 8 - 4) / 8);
  }
  // This row bounds the problem even when costs are negative. It must stay last, because the
  // NSGA-II test removes it with pop_back.
  p.rows.emplace_back(static_cast<std::size_t>(n), 1.0);
  p.senses.push_back(0);
  p.rhs.push_back(10);
  return p;
}

TEST_F(Multiobjective, LexicographicStagesMatchGlpsol) {
  VORN_NEED_REFERENCE(have_glpsol(), "glpk-utils");
  std::mt19937_64 rng(99);
  std::uniform_int_distribution<int> c(-4, 4);
  for (int t = 0; t < 25; ++t) {
    const int n = 2 + t % 5, m = 1 + t % 4, k = 2 + t % 3;
    const Lp p = random_lp(rng, n, m);
    std::vector<double> C(static_cast<std::size_t>(k * n));
    // Costs are multiples of 0.5 from -2 to 2, so zero costs and tied optima can come up.
    for (double& v : C) v = c(rng) / 2.0;
    // Even rounds allow a relative slack of 0.01 on earlier objectives, and odd rounds allow none.
    const double relative = t % 2 ? 0.0 : 0.01;
    const std::string args = "[" + json_list(C) + "," + std::to_string(k) + "," + std::to_string(n) + "," +
                             json_list(flat(p.rows)) + "," + std::to_string(p.rows.size()) + "," +
                             int_list_text(p.senses) + "," + json_list(p.rhs) + "," + json_number(relative) +
                             ",1000,1e-9,1e-9]";
    const auto lex = record_fields(mo("lexicographic_linear", args));
    ASSERT_EQ(lex.size(), 15u);
    ASSERT_EQ(lex[0], "0") << args;
    const std::vector<double> optima = numbers(lex[11]), slacks = numbers(lex[12]), x = numbers(lex[10]),
                              values = numbers(lex[14]);
    ASSERT_EQ(optima.size(), static_cast<std::size_t>(k));
    // Each stage: glpsol's optimum under the same locks.
    Lp staged = p;
    for (int J = 0; J < k; ++J) {
      const std::vector<double> cj(C.begin() + J * n, C.begin() + (J + 1) * n);
      const double z = glpsol_min(staged, cj);
      ASSERT_FALSE(std::isnan(z)) << args << " stage " << J;
      EXPECT_NEAR(optima[static_cast<std::size_t>(J)], z, 1e-7 * (1 + std::fabs(z))) << args << " stage " << J;
      // The lock uses the worker's own optimum and slack, not glpsol's, so the next stage solves
      // the same restricted problem. A reported optimum of -4 with slack 0.04 adds the row cj.x <=
      // -3.96.
      staged.rows.push_back(cj);
      staged.senses.push_back(0);
      staged.rhs.push_back(optima[static_cast<std::size_t>(J)] + slacks[static_cast<std::size_t>(J)]);
      // The reported point keeps every optimum within its lock.
      double v = 0;
      for (int j = 0; j < n; ++j) v += cj[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
      // The objective is recomputed from the returned x, so the reported value and the lock are
      // both checked against the point itself.
      EXPECT_NEAR(values[static_cast<std::size_t>(J)], v, 1e-9 * (1 + std::fabs(v)));
      EXPECT_LE(v, optima[static_cast<std::size_t>(J)] + slacks[static_cast<std::size_t>(J)] + 1e-9);
    }
  }
}

// ---- NSGA-II ----------------------------------------------------------------------

TEST_F(Multiobjective, Nsga2FrontsAreFeasibleNondominatedAndRepeatable) {
  const bool glpk = have_glpsol();
  VORN_NEED_REFERENCE(glpk, "glpk-utils");
  std::mt19937_64 rng(4242);
  std::uniform_int_distribution<int> c(-3, 3);
  for (int t = 0; t < 8; ++t) {
    const int n = 2 + t % 3, m = 1 + t % 2, k = 2 + t % 2, P = 12 + 4 * (t % 3), G = 10 + t, w = 6;
    Lp p = random_lp(rng, n, m);
    // After this the row count is m again, which is the count passed in the problem text.
    p.rows.pop_back();  // the box bounds the search instead
    p.senses.pop_back();
    p.rhs.pop_back();
    std::vector<double> C(static_cast<std::size_t>(k * n)), lower(static_cast<std::size_t>(n), 0.0),
        upper(static_cast<std::size_t>(n), 3.0);
    for (double& v : C) v = c(rng);
    // One non-zero lower bound makes the test notice if lower bounds are treated as 0.
    lower[0] = 0.25;
    const std::string problem = json_list(C) + "," + std::to_string(k) + "," + std::to_string(n) + "," +
                                json_list(flat(p.rows)) + "," + std::to_string(m) + "," + int_list_text(p.senses) + "," +
                                json_list(p.rhs) + "," + json_list(lower) + "," + json_list(upper);
    const std::string args = "[" + problem + "," + std::to_string(P) + "," + std::to_string(G) + ",0.9,0.2," +
                             std::to_string(w) + ",77]";
    const std::string reply = mo("nsga2_linear", args);
    const auto r = record_fields(reply);
    ASSERT_EQ(r.size(), 16u) << reply;
    ASSERT_EQ(r[0], "144") << args;
    EXPECT_EQ(r[1], "true");
    EXPECT_EQ(number(r[5]), G);
    // The initial population and each of the G generations cost P evaluations. The first round has
    // P = 12 and G = 10, so 132 are expected.
    EXPECT_EQ(number(r[6]), P * (G + 1));
    EXPECT_EQ(r[10], "true");
    const int size = static_cast<int>(number(r[2]));
    EXPECT_GE(size, 1);
    EXPECT_LE(size, w);
    const std::vector<double> anchors = numbers(r[12]), gap = numbers(r[13]), fx = numbers(r[14]),
                              ff = numbers(r[15]);
    ASSERT_EQ(fx.size(), static_cast<std::size_t>(size * n));
    ASSERT_EQ(ff.size(), static_cast<std::size_t>(size * k));
    for (int a = 0; a < size; ++a) {
      const double* xa = &fx[static_cast<std::size_t>(a * n)];
      for (int j = 0; j < n; ++j) {
        EXPECT_GE(xa[j], lower[static_cast<std::size_t>(j)]);
        EXPECT_LE(xa[j], upper[static_cast<std::size_t>(j)]);
      }
      for (int i = 0; i < m; ++i) {
        double act = 0;
        for (int j = 0; j < n; ++j) act += p.rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] * xa[j];
        const double b = p.rhs[static_cast<std::size_t>(i)];
        // random_lp makes no equality rows, so the two inequality senses cover every row here.
        if (p.senses[static_cast<std::size_t>(i)] == 0) {
          EXPECT_LE(act, b + 1e-8);
        }
        if (p.senses[static_cast<std::size_t>(i)] == 2) {
          EXPECT_GE(act, b - 1e-8);
        }
      }
      for (int r2 = 0; r2 < k; ++r2) {
        double v = 0;
        for (int j = 0; j < n; ++j) v += C[static_cast<std::size_t>(r2 * n + j)] * xa[j];
        EXPECT_NEAR(ff[static_cast<std::size_t>(a * k + r2)], v, 1e-12 * (1 + std::fabs(v)));
        // Nothing feasible beats an objective's LP optimum beyond the row tolerance.
        EXPECT_GE(v, anchors[static_cast<std::size_t>(r2)] - 1e-7);
      }
      // Mutually non-dominated.
      for (int b = 0; b < size; ++b) {
        if (a == b) continue;
        bool no_worse = true, better = false;
        for (int r2 = 0; r2 < k; ++r2) {
          const double fa = ff[static_cast<std::size_t>(a * k + r2)], fb = ff[static_cast<std::size_t>(b * k + r2)];
          no_worse = no_worse && fa <= fb;
          better = better || fa < fb;
        }
        // Members with identical objective vectors pass, since neither is strictly better in any
        // objective.
        EXPECT_FALSE(no_worse && better) << args << " member " << a << " dominates " << b;
      }
    }
    // The gap may dip below zero by no more than the same 1e-7 allowance used for the anchors.
    for (int r2 = 0; r2 < k; ++r2) EXPECT_GE(gap[static_cast<std::size_t>(r2)], -1e-7);
    // The anchors are the LP optima over the rows and the box.
    if (glpk) {
      Lp boxed = p;
      // glpsol_min knows just x >= 0, so the box is spelled out as unit rows. A lower bound of 0
      // needs no row because it is already implied.
      for (int j = 0; j < n; ++j) {
        std::vector<double> e(static_cast<std::size_t>(n), 0.0);
        e[static_cast<std::size_t>(j)] = 1;
        boxed.rows.push_back(e);
        boxed.senses.push_back(0);
        boxed.rhs.push_back(upper[static_cast<std::size_t>(j)]);
        if (lower[static_cast<std::size_t>(j)] > 0) {
          boxed.rows.push_back(e);
          boxed.senses.push_back(2);
          boxed.rhs.push_back(lower[static_cast<std::size_t>(j)]);
        }
      }
      for (int r2 = 0; r2 < k; ++r2) {
        const double z = glpsol_min(boxed, std::vector<double>(C.begin() + r2 * n, C.begin() + (r2 + 1) * n));
        EXPECT_NEAR(anchors[static_cast<std::size_t>(r2)], z, 1e-7 * (1 + std::fabs(z))) << args;
      }
    }
    // Keyed draws: the same seed gives the same record; another seed keeps the anchors.
    EXPECT_EQ(mo("nsga2_linear", args), reply);
    const auto other = record_fields(mo("nsga2_linear", "[" + problem + "," + std::to_string(P) + "," +
                                                    std::to_string(G) + ",0.9,0.2," + std::to_string(w) + ",78]"));
    ASSERT_EQ(other.size(), 16u);
    // The anchor field is compared as text, so changing the seed must not alter even its last
    // digit.
    EXPECT_EQ(other[12], r[12]);
    // The default entry fills population 64, 50 generations, 0.9 and 0.1.
    if (t == 0) {
      EXPECT_EQ(mo("nsga2_linear_default", "[" + problem + ",5,3]"),
                mo("nsga2_linear", "[" + problem + ",64,50,0.9,0.1,5,3]"));
    }
  }
}

// Positions of a front in crowding order: boundary members first, then the
// larger crowding distance, then the earlier position.
std::vector<int> crowding_preference(const std::vector<double>& f, int size, int k) {
  std::vector<double> dist(static_cast<std::size_t>(size), 0.0);
  // With one or two members everyone is an edge, and the distances stay 0.
  std::vector<bool> edge(static_cast<std::size_t>(size), size <= 2);
  if (size > 2) {
    for (int r = 0; r < k; ++r) {
      std::vector<int> q(static_cast<std::size_t>(size));
      for (int i = 0; i < size; ++i) q[static_cast<std::size_t>(i)] = i;
      const auto at = [&](int i) { return f[static_cast<std::size_t>(i * k + r)]; };
      // Stability decides ties: among equal values the earliest position can become the low edge
      // and the latest the high edge.
      std::stable_sort(q.begin(), q.end(), [&](int a, int b) { return at(a) < at(b); });
      edge[static_cast<std::size_t>(q.front())] = edge[static_cast<std::size_t>(q.back())] = true;
      const double span = at(q.back()) - at(q.front());
      // An objective with equal values everywhere would divide by zero, so it adds no distance,
      // though its two edges are already marked.
      if (!(span > 0)) continue;
      for (int i = 1; i + 1 < size; ++i)
        dist[static_cast<std::size_t>(q[static_cast<std::size_t>(i)])] +=
            (at(q[static_cast<std::size_t>(i + 1)]) - at(q[static_cast<std::size_t>(i - 1)])) / span;
    }
  }
  std::vector<int> order(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) order[static_cast<std::size_t>(i)] = i;
  // Edges go first by flag rather than by an infinite distance, and they still compare by the
  // distance gathered in other objectives. For one objective with values 0, 1, 5, 10, the inner
  // distances are 0.5 and 0.9, so the order is 0, 3, 2, 1.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
    if (edge[ua] != edge[ub]) return static_cast<bool>(edge[ua]);
    return dist[ua] > dist[ub];
  });
  return order;
}

TEST_F(Multiobjective, Nsga2ThinsTheFrontByCrowding) {
  // The search does not depend on the front size, so a smaller one keeps the
  // first members of the full front's crowding order, in slot order.
  const std::string head = "[[1,0,0,1,1,1],3,2,[1,1],1,[2],[1],[0,0],[1,1],24,12,0.9,0.2,";
  // A front limit of 24 equals the population size, so this run serves as the unthinned front.
  const auto full = record_fields(mo("nsga2_linear", head + "24,31]"));
  ASSERT_EQ(full.size(), 16u);
  ASSERT_EQ(full[0], "144");
  const int size = static_cast<int>(number(full[2]));
  // Four members guarantee that even w = 3 has to drop one.
  ASSERT_GE(size, 4);
  const std::vector<double> fx = numbers(full[14]), ff = numbers(full[15]);
  const std::vector<int> preference = crowding_preference(ff, size, 3);
  for (int w : {1, 2, 3}) {
    const auto thin = record_fields(mo("nsga2_linear", head + std::to_string(w) + ",31]"));
    ASSERT_EQ(thin.size(), 16u);
    ASSERT_EQ(number(thin[2]), w);
    std::vector<int> kept(preference.begin(), preference.begin() + w);
    // Preference decides who stays, but the reply lists survivors by slot. If the order begins 5,
    // 0 and w is 2, the expected members are 0 and then 5.
    std::sort(kept.begin(), kept.end());
    std::vector<double> x, f;
    for (int i : kept) {
      x.insert(x.end(), fx.begin() + 2 * i, fx.begin() + 2 * i + 2);
      f.insert(f.end(), ff.begin() + 3 * i, ff.begin() + 3 * i + 3);
    }
    // Both runs use seed 31 and differ just in the front limit, so the surviving points must match
    // exactly.
    EXPECT_EQ(numbers(thin[14]), x) << "w " << w;
    EXPECT_EQ(numbers(thin[15]), f) << "w " << w;
  }
}

TEST_F(Multiobjective, Nsga2RanksUnevaluableIndividualsLast) {
  // f0 = 1e308 (x1 + x2) overflows once x1 + x2 passes about 1.797: those
  // individuals (the anchor of f1 among them) must never reach the front.
  const std::string args = "[[1e308,1e308,-1,-1],2,2,[],0,[],[],[0,0],[1,1],16,15,0.9,0.3,16,5]";
  const auto r = record_fields(mo("nsga2_linear", args));
  ASSERT_EQ(r.size(), 16u);
  ASSERT_EQ(r[0], "144");
  // The anchors stay finite: f0 is 0 at the origin and f1 is -2 at (1,1), although f0 at that
  // second point would be 2e308 and overflow.
  EXPECT_EQ(r[12], "[0.0,-2.0]");
  const std::vector<double> fx = numbers(r[14]), ff = numbers(r[15]);
  // An empty front would let the loop below pass without checking anything.
  ASSERT_FALSE(fx.empty());
  for (std::size_t a = 0; a < fx.size() / 2; ++a) {
    // The limit is the largest double divided by 1e308. f1 lies between -2 and 0 in this box, so
    // f0 is the one objective that can overflow.
    EXPECT_LT(fx[2 * a] + fx[2 * a + 1], 1.7976931348623157);
    EXPECT_TRUE(std::isfinite(ff[2 * a]));
  }
}

}  // namespace
}  // namespace vorn::testing
