// optimization.robust on worker_s016 against independent references: the
// draws against the Philox-4x64-10 blocks of the Random123 headers (key
// (seed, scenario), counter (0, component << 32 | stream, 0, 0)) and the
// published FNV-1a 64; chance rates and the sweep's CVaR against NumPy on the
// same scenarios; scenario and min-max programmes against GLPK's glpsol; the
// work budgets at their edges with inputs too long for the case table.
#ifdef VORN_HAVE_RANDOM123
#include <Random123/philox.h>
#endif
#include <unistd.h>

#include <cmath>
#include <cstdint>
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

// Builds argument lists as text, sends them to the module in the worker and compares the reply
// fields, picked by position, with values computed by other means. The draw tests rebuild each
// value in C++ from a Philox block. The chance and sweep tests collect their cases first, append
// one Python call per case to a script and run it once, so replies and reference numbers are
// matched by order alone. The programme tests write each small LP to a file for glpsol, and the
// last test checks the largest accepted and smallest refused sizes. Generators have fixed seeds,
// so a failing trial number can be reproduced.
constexpr char kWorker[] = WORKER_S016_BIN;
constexpr char kModule[] = "optimization.robust";

class Robust : public LibrarySuite<kWorker> {
 protected:
  // Returns the reply's fields as raw text. This lets a test compare two replies exactly, while
  // num and nums convert a field where a tolerance is needed.
  static std::vector<std::string> fields(const std::string& function, const std::string& args) {
    return record_fields(call(kModule, function, args));
  }
};

// strtod gives 0 for text that does not start with a number, so "true" and "false" would both read
// as 0. That is why boolean fields are compared as text below.
double num(const std::string& t) { return std::strtod(t.c_str(), nullptr); }
std::vector<double> nums(const std::string& t) { return json::parse_float64_array(t); }

// FNV-1a 64 (published basis and prime) over eight zero bytes and the name.
uint64_t stream_of(const std::string& name) {
  uint64_t h = 0xcbf29ce484222325ull;
  // FNV-1a xors a byte in and then multiplies. Xor with a zero byte changes nothing, so eight zero
  // bytes come down to eight multiplications.
  for (int k = 0; k < 8; ++k) h *= 0x100000001b3ull;
  // Iterating as unsigned char matters for bytes from 0x80 up: a signed char would be
  // sign-extended and flip the upper bits of h as well.
  for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
  // The remainder is at most 65526, so stream numbers run from 8 to 65534. They fit well inside
  // the low 32 bits of the counter word, and distinct names can share a number.
  return h % 65527 + 8;
}

#ifdef VORN_HAVE_RANDOM123
// The scenario is part of the key and the component sits in the upper half of counter word 1, so
// one value can be computed without drawing those before it. The sum equals a bitwise or because
// stream stays below 2^32: component 2 with stream 56552 gives 2 * 2^32 + 56552.
r123::Philox4x64::ctr_type block(uint64_t seed, uint64_t s, uint64_t i, uint64_t stream) {
  r123::Philox4x64::ctr_type c = {{0, (i << 32) + stream, 0, 0}};
  r123::Philox4x64::key_type k = {{seed, s}};
  return r123::Philox4x64()(c, k);
}
#endif

TEST_F(Robust, PhiloxKnownAnswerOfTheReferenceHeaders) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  // An all-zero counter and key pin the generator itself, and the two stream numbers pin
  // stream_of. A failure here points at the reference side, before the draws of the worker are
  // compared with it.
  const auto w = r123::Philox4x64()({{0, 0, 0, 0}}, {{0, 0}});
  EXPECT_EQ(w.v[0], 0x16554d9eca36314cull);
  EXPECT_EQ(w.v[3], 0x7e68b68aec7ba23bull);
  EXPECT_EQ(stream_of(""), 56552u);
  EXPECT_EQ(stream_of("abc"), 47938u);
#endif
}

// Uniform values are exact functions of word 2; normal values follow the
// Box-Muller form of words 0 and 1 (the runtime's ln differs from the C
// library's by up to about 1e-10 relative).
TEST_F(Robust, DrawsAreTheKeyedBlocks) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  // Three components by six scenarios give the 18 values expected below. The centres cover zero, a
  // negative number and one far larger than its spread, where rounding in the final addition
  // shows.
  const std::vector<double> center = {0.0, -3.5, 1e6}, spread = {1.0, 0.25, 1234.5};
  // The last two seeds are above 2^53, so they would change if they passed through a double. They
  // are sent as decimal integers, and the echoed seed field is compared as text.
  for (uint64_t seed : {uint64_t{0}, uint64_t{1}, uint64_t{0x7A3B9C1D2E4F5061}, ~uint64_t{0}})
    for (const std::string name : {"", "abc", "demand/east", "stream with spaces"}) {
      const uint64_t stream = stream_of(name);
      const std::string args = "[" + json_list(center) + "," + json_list(spread) + ",6," + std::to_string(seed) +
                               ",\"" + name + "\"]";
      const auto u = fields("scenario_rhs_uniform", args);
      const auto z = fields("scenario_rhs_normal", args);
      ASSERT_EQ(u.size(), 8u);
      ASSERT_EQ(z.size(), 8u);
      EXPECT_EQ(u[5], std::to_string(stream)) << name;
      EXPECT_EQ(z[4], std::to_string(seed));
      const std::vector<double> uv = nums(u[7]), zv = nums(z[7]);
      ASSERT_EQ(uv.size(), 18u);
      ASSERT_EQ(zv.size(), 18u);
      for (uint64_t s = 0; s < 6; ++s)
        for (uint64_t i = 0; i < 3; ++i) {
          const auto w = block(seed, s, i, stream);
          // The shift keeps the top 53 bits, which a double holds exactly, so unit is an exact
          // multiple of 2^-53 in [0, 1).
          const double unit = static_cast<double>(w.v[2] >> 11) * 0x1p-53;
          // The inner fma is exact and the outer one rounds once, which is what makes plain
          // equality possible; a separate multiply and add could differ in the last bit. With unit
          // 0.75 the inner value is 0.5, and centre -3.5 with spread 0.25 gives -3.375.
          EXPECT_EQ(uv[s * 3 + i], std::fma(std::fma(2.0, unit, -1.0), spread[i], center[i])) << name << s << i;
          // Adding 1 before scaling moves the range from [0, 1) to (0, 1], so the logarithm below
          // never sees zero. The smallest u1, 2^-53, limits the radius to about 8.57.
          const double u1 = static_cast<double>((w.v[0] >> 11) + 1) * 0x1p-53;
          const double u2 = static_cast<double>(w.v[1] >> 11) * 0x1p-53;
          const double zref = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
          EXPECT_NEAR(zv[s * 3 + i], center[i] + spread[i] * zref, 1e-9 * (std::fabs(center[i]) + spread[i] * 8))
              << name << s << i;
        }
    }
#endif
}

// A scenario drawn alone (one scenario, its component) is the same value the
// full run gives at that place: here via the seed-independent stream rule
// (same stream number, same values) and the per-component counter.
TEST_F(Robust, NamesWithTheSameStreamNumberDrawAlike) {
  // With 65527 possible stream numbers a match is expected after some 65,000 names, so two million
  // tries leave almost no chance of finding none. The "s" prefix ensures that the name found is
  // not "abc" itself.
  std::string other;
  const uint64_t target = stream_of("abc");
  for (int k = 0; k < 2000000 && other.empty(); ++k)
    if (stream_of("s" + std::to_string(k)) == target) other = "s" + std::to_string(k);
  ASSERT_FALSE(other.empty());
  // The tail ends with the opening quote of the name, so each call appends its name and the
  // closing quote. Both calls share five scenarios and seed 99 and differ in the name alone.
  const std::string tail = ",5,99,\"";
  EXPECT_EQ(fields("scenario_rhs_normal", "[[1,2],[3,4]" + tail + other + "\"]")[7],
            fields("scenario_rhs_normal", "[[1,2],[3,4]" + tail + "abc\"]")[7]);
}

// ---- chance rates against NumPy ----------------------------------------------

struct ChanceCase {
  int m = 0, n = 0, ns = 0;
  // x has n entries, a holds m rows of n, and b holds ns scenarios of m right-hand sides, one
  // scenario after another.
  std::vector<double> x, a, b;
  // One code per row: 0 is at most, 1 is equal, 2 is at least, as the np.where in the reference
  // script reads them.
  std::vector<int> senses;
  double level = 0.5;
};

// Integer data: activities are exact, and scenario values sit on, or a
// half-unit or more away from, each activity.
ChanceCase random_chance(std::mt19937_64& rng) {
  ChanceCase c;
  c.m = 1 + static_cast<int>(rng() % 5);
  c.n = 1 + static_cast<int>(rng() % 4);
  c.ns = 1 + static_cast<int>(rng() % 40);
  // Entries are mostly 0 to 4. A 0 that also gets the subtraction becomes -1, which makes the
  // point negative and reaches the case where the joint count is forced to 0.
  for (int j = 0; j < c.n; ++j) c.x.push_back(static_cast<double>(rng() % 5) - (rng() % 9 == 0 ? 1.0 : 0.0));
  std::vector<double> act(static_cast<std::size_t>(c.m), 0.0);
  for (int i = 0; i < c.m; ++i) {
    c.senses.push_back(static_cast<int>(rng() % 3));
    for (int j = 0; j < c.n; ++j) {
      // The cast to int comes before the subtraction because rng() is unsigned: 0 - 3 would
      // otherwise wrap to a huge value instead of giving -3.
      const double v = static_cast<double>(static_cast<int>(rng() % 7) - 3);
      c.a.push_back(v);
      act[static_cast<std::size_t>(i)] += v * c.x[static_cast<std::size_t>(j)];
    }
  }
  for (int s = 0; s < c.ns; ++s)
    for (int i = 0; i < c.m; ++i)
      c.b.push_back(act[static_cast<std::size_t>(i)] + 0.5 * static_cast<double>(static_cast<int>(rng() % 5) - 2));
  const double levels[] = {0.1, 0.5, 0.75, 0.9, 1.0};
  c.level = levels[rng() % 5];
  return c;
}

TEST_F(Robust, ChanceRatesAgreeWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(20261218);
  std::vector<ChanceCase> cases;
  std::vector<std::vector<std::string>> replies;
  // rate prints seven numbers for the case and then four for each row, and the reading loop below
  // depends on that layout. The threshold T is lowered by a factor of 1 - 2^-49 so that rounding
  // in level * n cannot reject an exact hit: level 0.75 with 40 scenarios accepts a count of 30. A
  // point with an entry below -1e-9 gets joint count 0, whatever its rows do.
  std::string script =
      "def rate(x, A, B, sen, level):\n"
      "    x = np.array(x); A = np.array(A).reshape(len(sen), len(x)); B = np.array(B).reshape(-1, len(sen))\n"
      "    sen = np.array(sen); n = B.shape[0]; act = A @ x\n"
      "    excess = np.where(sen == 0, act - B, np.where(sen == 1, np.abs(act - B), B - act))\n"
      "    holds = excess <= 1e-9 + np.maximum(np.abs(act), np.abs(B)) * 2.0**-42\n"
      "    nonneg = bool(np.all(x >= -1e-9))\n"
      "    counts = holds.sum(axis=0); rates = counts / n\n"
      "    joint = int(np.all(holds, axis=1).sum()) if nonneg else 0\n"
      "    T = level * n * (1 - 2.0**-49)\n"
      "    meets = counts >= T; jmet = nonneg and joint >= T\n"
      "    print(0 if (meets.all() and jmet) else 158, int(nonneg), int(jmet), int((~meets).sum()),"
      " int(np.argmin(rates)), rates.min(), joint / n)\n"
      "    for i in range(len(counts)): print(counts[i], rates[i], np.sqrt(rates[i] * (1 - rates[i]) / n),"
      " int(meets[i]))\n";
  for (int t = 0; t < 60; ++t) {
    const ChanceCase c = random_chance(rng);
    const std::string args = "[" + json_list(c.x) + "," + json_list(c.a) + "," + std::to_string(c.m) + "," +
                             std::to_string(c.n) + "," + int_list_text(c.senses) + "," + json_list(c.b) + "," +
                             std::to_string(c.ns) + "," + json_number(c.level) + ",1e-9]";
    replies.push_back(fields("robust_chance_rates", args));
    ASSERT_EQ(replies.back().size(), 20u) << args;
    cases.push_back(c);
    // The lists are written in the same text form for the worker and for Python, so both sides
    // read identical numbers.
    script += "rate(" + json_list(c.x) + "," + json_list(c.a) + "," + json_list(c.b) + "," + int_list_text(c.senses) + "," +
              json_number(c.level) + ")\n";
  }
  const std::vector<double> ref = numpy_numbers(script, "s016_robust_chance");
  // Blocks differ in length with m, so at is a running offset and not t times a constant. A case
  // with three rows takes 7 + 12 = 19 numbers.
  std::size_t at = 0;
  for (std::size_t t = 0; t < cases.size(); ++t) {
    const auto& f = replies[t];
    const std::size_t m = static_cast<std::size_t>(cases[t].m);
    // This must hold before r is formed, since the reads below go up to r[6 + 4 * m].
    ASSERT_GE(ref.size(), at + 7 + 4 * m);
    const double* r = ref.data() + at;
    at += 7 + 4 * m;
    EXPECT_EQ(num(f[0]), r[0]) << t;
    EXPECT_EQ(f[8] == "true", r[1] == 1.0) << t;
    EXPECT_EQ(f[11] == "true", r[2] == 1.0) << t;
    EXPECT_EQ(num(f[12]), r[3]) << t;
    // np.argmin returns the first of equal minima, so on a tie the worker has to name the lowest
    // row index.
    EXPECT_EQ(num(f[13]), r[4]) << t;
    EXPECT_DOUBLE_EQ(num(f[14]), r[5]) << t;
    EXPECT_DOUBLE_EQ(num(f[15]), r[6]) << t;
    const std::vector<double> rates = nums(f[16]), counts = nums(f[17]), errors = nums(f[19]);
    const auto meets = json::split_array(f[18]);
    ASSERT_EQ(rates.size(), m);
    for (std::size_t i = 0; i < m; ++i) {
      EXPECT_EQ(counts[i], r[7 + 4 * i]) << t;
      EXPECT_DOUBLE_EQ(rates[i], r[8 + 4 * i]) << t;
      EXPECT_NEAR(errors[i], r[9 + 4 * i], 1e-15) << t;
      EXPECT_EQ(meets[i] == "true", r[10 + 4 * i] == 1.0) << t;
    }
  }
  // Reading must end exactly at the last number; a leftover would mean that cases and reference
  // blocks had slipped against each other.
  EXPECT_EQ(at, ref.size());
}

// ---- LP programmes against glpsol ----------------------------------------------

bool have_glpsol() { return std::system("command -v glpsol >/dev/null 2>&1") == 0; }

// A programme over variables that are at least zero, with a stored row by row. Sense codes are
// those of ChanceCase.
struct Lp {
  int m = 0, n = 0;
  std::vector<double> c, a, b;
  std::vector<int> senses;
  bool maximize = false;
};

// 'o' optimal (objective set), 'i' infeasible, 'u' unbounded, '?' no answer.
char glpsol(const Lp& p, double& objective) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // files. Within one process each call reuses the same two names.
  const std::string base = ::testing::TempDir() + "/s016_robust_" + std::to_string(::getpid());
  {
    // The inner block closes the stream before glpsol starts, so the file is complete when it is
    // read.
    std::ofstream f(base + ".lp");
    // Seventeen significant digits are enough for a double to survive the trip through text
    // unchanged.
    f.precision(17);
    // The sign is written as an operator and the size as a magnitude, so -3 on variable 2 becomes
    // " - 3 x2". No bounds section is written, since the LP format takes variables as at least
    // zero by default.
    const auto term = [&f](double v, int j) { f << (v < 0 ? " - " : " + ") << std::fabs(v) << " x" << j; };
    f << (p.maximize ? "Maximize\n" : "Minimize\n") << " obj:";
    for (int j = 0; j < p.n; ++j) term(p.c[static_cast<std::size_t>(j)], j);
    f << "\nSubject To\n";
    for (int i = 0; i < p.m; ++i) {
      f << " r" << i << ":";
      for (int j = 0; j < p.n; ++j) term(p.a[static_cast<std::size_t>(i * p.n + j)], j);
      const int s = p.senses[static_cast<std::size_t>(i)];
      f << (s == 0 ? " <= " : s == 1 ? " = " : " >= ") << p.b[static_cast<std::size_t>(i)] << "\n";
    }
    f << "End\n";
  }
  // Presolving is off so that the solution file carries the statuses of the simplex itself, from
  // which the class is read below.
  if (std::system(("glpsol --lp " + base + ".lp --nopresol -w " + base + ".txt >/dev/null 2>&1").c_str()) != 0)
    return '?';
  std::ifstream in(base + ".txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("s bas", 0) != 0) continue;
    // The rest of the line holds rows, columns, primal status, dual status and objective. "s bas 3
    // 2 f f 12.5" gives 'o' with 12.5; a primal n means infeasible, and a feasible primal with
    // dual n means unbounded. Other pairs give '?', which the callers treat as a failed reference
    // run.
    std::istringstream s(line.substr(5));
    int m = 0, n = 0;
    std::string primal, dual;
    s >> m >> n >> primal >> dual >> objective;
    if (primal == "n") return 'i';
    if (primal == "f" && dual == "n") return 'u';
    if (primal == "f" && dual == "f") return 'o';
    return '?';
  }
  return '?';
}

// Makes small integer programmes of every class. Right-hand sides run from -2 to 10 and rows are
// at most or at least, never equal; the min-max test relies on that when it picks the tightest
// value.
Lp random_lp(std::mt19937_64& rng) {
  Lp p;
  p.n = 1 + static_cast<int>(rng() % 5);
  p.m = 1 + static_cast<int>(rng() % 4);
  for (int j = 0; j < p.n; ++j) p.c.push_back(static_cast<double>(static_cast<int>(rng() % 11) - 4));
  for (int i = 0; i < p.m; ++i) {
    for (int j = 0; j < p.n; ++j) p.a.push_back(static_cast<double>(static_cast<int>(rng() % 7) - 2));
    p.senses.push_back(rng() % 5 == 0 ? 2 : 0);
    p.b.push_back(static_cast<double>(static_cast<int>(rng() % 13) - 2));
  }
  // a budget row keeps most programmes bounded
  if (rng() % 4 != 0) {
    // The row of ones, its sense, its right-hand side and m have to grow together, or the sizes
    // sent with the programme no longer match its lists.
    for (int j = 0; j < p.n; ++j) p.a.push_back(1.0);
    p.senses.push_back(0);
    p.b.push_back(10.0);
    ++p.m;
  }
  p.maximize = rng() % 2 == 0;
  return p;
}

// Returns a fragment without the outer brackets, because the sweep, the min-max call and lp_solve
// share these leading arguments and each adds its own tail.
std::string lp_args(const Lp& p) {
  return json_list(p.c) + ",0.0," + json_list(p.a) + "," + std::to_string(p.m) + "," + std::to_string(p.n) + "," +
         int_list_text(p.senses) + "," + json_list(p.b) + "," + (p.maximize ? "true" : "false");
}

// Each scenario optimum equals glpsol's; the summary matches NumPy's linear
// quantile and tail mean on the same optima.
TEST_F(Robust, ScenarioSweepAgreesWithGlpsolAndNumpy) {
  VORN_NEED_REFERENCE(have_glpsol(), "glpk-utils");
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(4242);
  int summarised = 0, failed = 0;
  std::vector<std::vector<std::string>> sweeps;
  // Maximised optima are negated into losses and the results are turned back by sign. For
  // minimised optima 1 to 5 at level 0.5 the gains are -1 to -5, the quantile is -3, the tail is
  // -3, -4 and -5, and the CVaR is 4. At level 1.0 the tail shrinks to the worst scenario.
  std::string script =
      "def summary(o, sign, level):\n"
      "    loss = sign * np.array(o); g = -loss\n"
      "    q = np.quantile(g, 1.0 - level, method='linear'); tail = g[g <= q]\n"
      "    cvar = -tail.mean() if tail.size else -q\n"
      "    print(int(np.argmax(loss)), int(np.argmin(loss)), sign * loss.mean(), sign * cvar)\n";
  for (int t = 0; t < 40; ++t) {
    const Lp p = random_lp(rng);
    const int ns = 2 + static_cast<int>(rng() % 6);
    std::vector<double> rs, cs;
    for (int s = 0; s < ns; ++s)
      for (int i = 0; i < p.m; ++i) rs.push_back(p.b[static_cast<std::size_t>(i)] + static_cast<double>(rng() % 5));
    // When costs is false, cs stays empty and an empty list is sent; the reference then keeps the
    // base costs for every scenario.
    const bool costs = rng() % 2 == 0;
    for (int s = 0; costs && s < ns; ++s)
      for (int j = 0; j < p.n; ++j) cs.push_back(p.c[static_cast<std::size_t>(j)] + static_cast<double>(rng() % 3));
    const double levels[] = {0.05, 0.5, 0.8, 1.0};
    const double level = levels[rng() % 4];
    const auto f = fields("robust_scenario_solve", "[" + lp_args(p) + "," + std::to_string(ns) + "," + json_list(rs) +
                                                       "," + json_list(cs) + "," + json_number(level) +
                                                       ",100000,1e-9,1e-9]");
    ASSERT_EQ(f.size(), 19u);
    const std::vector<double> statuses = nums(f[18]);
    ASSERT_EQ(statuses.size(), static_cast<std::size_t>(ns));
    std::vector<double> optima;
    for (int s = 0; s < ns; ++s) {
      Lp q = p;
      // Takes the slice of scenario s: with three rows, scenario 2 uses entries 6 to 8 of rs.
      q.b.assign(rs.begin() + s * p.m, rs.begin() + (s + 1) * p.m);
      if (costs) q.c.assign(cs.begin() + s * p.n, cs.begin() + (s + 1) * p.n);
      double obj = 0;
      const char cls = glpsol(q, obj);
      ASSERT_NE(cls, '?');
      const double want = cls == 'o' ? 0 : cls == 'i' ? 60 : 61;
      EXPECT_EQ(statuses[static_cast<std::size_t>(s)], want) << t << " scenario " << s;
      // Pushed for every class so that optima stays aligned with s. The values are compared only
      // when the whole sweep was summarised.
      optima.push_back(obj);
    }
    // A sweep without a summary must answer 153 and adds no line to the script, so k below counts
    // summarised sweeps and not trials.
    if (f[0] != "154") {
      EXPECT_EQ(f[0], "153") << t;
      ++failed;
      continue;
    }
    ++summarised;
    const std::vector<double> got = nums(f[17]);
    for (int s = 0; s < ns; ++s)
      EXPECT_NEAR(got[static_cast<std::size_t>(s)], optima[static_cast<std::size_t>(s)],
                  1e-7 * std::max(1.0, std::fabs(optima[static_cast<std::size_t>(s)])));
    // The script gets the worker's own optima, not those of glpsol. The summary can then be held
    // to 1e-12, free of the 1e-7 allowed between the two solvers.
    script += "summary(" + json_list(got) + ", " + (p.maximize ? "-1.0" : "1.0") + ", " + json_number(level) + ")\n";
    sweeps.push_back(f);
  }
  const std::vector<double> ref = numpy_numbers(script, "s016_robust_cvar");
  ASSERT_EQ(ref.size(), 4 * sweeps.size());
  for (std::size_t k = 0; k < sweeps.size(); ++k) {
    const auto& f = sweeps[k];
    const double* r = ref.data() + 4 * k;
    EXPECT_EQ(num(f[8]), r[0]) << k;
    EXPECT_EQ(num(f[10]), r[1]) << k;
    EXPECT_NEAR(num(f[11]), r[2], 1e-12 * std::max(1.0, std::fabs(r[2]))) << k;
    EXPECT_EQ(f[14], "true") << k;
    EXPECT_NEAR(num(f[15]), r[3], 1e-12 * std::max(1.0, std::fabs(r[3]))) << k;
  }
  // Guards against a generator change that would leave the summary or the failure branch untested
  // while everything still passes.
  EXPECT_GT(summarised, 10);
  EXPECT_GT(failed, 0);
}

// The robust programme's class and optimum match glpsol on the tightest
// right-hand side; its point holds in every scenario; iterations and duals
// are those lp_solve reports for that programme.
TEST_F(Robust, MinMaxAgreesWithGlpsol) {
  VORN_NEED_REFERENCE(have_glpsol(), "glpk-utils");
  std::mt19937_64 rng(99);
  int solved = 0;
  for (int t = 0; t < 40; ++t) {
    const Lp p = random_lp(rng);
    const int ns = 1 + static_cast<int>(rng() % 6);
    std::vector<double> rs;
    for (int s = 0; s < ns; ++s)
      for (int i = 0; i < p.m; ++i)
        rs.push_back(p.b[static_cast<std::size_t>(i)] + static_cast<double>(static_cast<int>(rng() % 7) - 3));
    Lp robust = p;
    for (int i = 0; i < p.m; ++i) {
      double v = rs[static_cast<std::size_t>(i)];
      for (int s = 1; s < ns; ++s) {
        const double w = rs[static_cast<std::size_t>(s * p.m + i)];
        // An at-most row keeps its smallest right-hand side and an at-least row its largest: 4, 1
        // and 6 become 1 or 6. A point that meets these meets every scenario.
        v = p.senses[static_cast<std::size_t>(i)] == 0 ? std::min(v, w) : std::max(v, w);
      }
      robust.b[static_cast<std::size_t>(i)] = v;
    }
    const auto f = fields("robust_min_max_rhs", "[" + lp_args(p) + "," + std::to_string(ns) + "," + json_list(rs) +
                                                    ",100000,1e-9,1e-9]");
    ASSERT_EQ(f.size(), 23u);
    EXPECT_EQ(nums(f[20]), robust.b) << t;
    double obj = 0;
    const char cls = glpsol(robust, obj);
    ASSERT_NE(cls, '?');
    EXPECT_EQ(f[0], cls == 'o' ? "0" : cls == 'i' ? "155" : "156") << t;
    // The same programme goes to the plain solver. Iterations, duals and point are compared as
    // text, so even a last-digit difference fails.
    const auto lp = record_fields(call("optimization.linear", "lp_solve",
                                       "[" + lp_args(robust) + ",100000,1e-9,1e-9]"));
    ASSERT_EQ(lp.size(), 18u);
    EXPECT_EQ(f[9], lp[5]) << t;  // iterations
    // For an infeasible or unbounded programme there is no optimal point to check, so the class
    // and the iteration count are the whole comparison.
    if (cls != 'o') continue;
    ++solved;
    EXPECT_NEAR(num(f[5]), obj, 1e-7 * std::max(1.0, std::fabs(obj))) << t;
    EXPECT_EQ(f[21], lp[12]) << t;  // row duals
    EXPECT_EQ(f[19], lp[11]) << t;  // point
    const std::vector<double> x = nums(f[19]);
    for (int s = 0; s < ns; ++s)
      for (int i = 0; i < p.m; ++i) {
        double act = 0;
        for (int j = 0; j < p.n; ++j)
          act += p.a[static_cast<std::size_t>(i * p.n + j)] * x[static_cast<std::size_t>(j)];
        const double b = rs[static_cast<std::size_t>(s * p.m + i)];
        if (p.senses[static_cast<std::size_t>(i)] == 0) {
          EXPECT_LE(act, b + 1e-7) << t;
        } else {
          EXPECT_GE(act, b - 1e-7) << t;
        }
      }
    EXPECT_EQ(f[13], std::to_string(ns));
  }
  EXPECT_GT(solved, 10);
}

// ---- budgets at their edges ------------------------------------------------------

std::string repeated(std::size_t count, const std::string& item, const std::string& last) {
  // Writes count - 1 copies of item and then last, so count has to be at least 1. The reserve
  // matters because the lists below run to about two million entries.
  std::string s = "[";
  s.reserve(count * (item.size() + 1) + 8);
  for (std::size_t k = 0; k + 1 < count; ++k) s += item + ",";
  return s + last + "]";
}

// One row, one column: the min-max work k(2m + 2) + (m + 1)(m + n + 1) + 16
// is 4k + 22, so 2,097,146 scenarios pass and one more is refused; the
// sweep's 24n allows 349,525. min x subject to x <= 1 in every scenario is
// x = 0: the min-max point is verified in all (0), and the sweep solves
// every scenario (154).
TEST_F(Robust, WorkBudgetEdges) {
  // The budget is 2^23 = 8,388,608. 4 * 2,097,146 + 22 is 8,388,606 and passes; one more scenario
  // gives 8,388,610 and is refused with 170.
  for (const auto& [k, want] : {std::pair<std::size_t, std::string>{2097146, "0"}, {2097147, "170"}}) {
    const auto f = fields("robust_min_max_rhs", "[[1],0.0,[1],1,1,[0],[1],false," + std::to_string(k) + "," +
                                                    repeated(k, "1", "1") + ",1000,1e-9,1e-9]");
    ASSERT_EQ(f.size(), 23u);
    EXPECT_EQ(f[0], want) << k;
  }
  // 24 * 349,525 is 8,388,600 and fits, while one more scenario gives 8,388,624.
  for (const auto& [k, want] : {std::pair<std::size_t, std::string>{349525, "154"}, {349526, "170"}}) {
    const auto f = fields("robust_scenario_solve", "[[1],0.0,[1],1,1,[0],[1],false," + std::to_string(k) + "," +
                                                       repeated(k, "1", "1") + ",[],0.5,1000,1e-9,1e-9]");
    ASSERT_EQ(f.size(), 19u);
    EXPECT_EQ(f[0], want) << k;
  }
  // ten rows and columns: u = 4,400 and n w = 98,800 fit, so 400 zero programmes are swept
  const std::string z10 = repeated(10, "0", "0"), z100 = repeated(100, "0", "0");
  // z10 serves as costs, senses and right-hand sides alike, and both scenario lists are empty.
  // With zero data the origin is feasible and optimal, so any status but 154 would come from the
  // limits.
  const auto sweep = fields("robust_scenario_solve", "[" + z10 + ",0.0," + z100 + ",10,10," + z10 + "," + z10 +
                                                         ",false,400,[],[],0.5,1000,1e-9,1e-9]");
  ASSERT_EQ(sweep.size(), 19u);
  EXPECT_EQ(sweep[0], "154");
  EXPECT_EQ(sweep[2], "400");
  // (2d + 2)n against 2^23 before the draws: d = 3, n = 1,048,576 is exactly the budget
  for (const auto& [n, want] : {std::pair<int64_t, std::string>{1048576, "1"}, {1048577, "170"}}) {
    // The scenario count is just a number here, so a short request can ask for a large run. One
    // more scenario adds 8 units and must be refused.
    const auto f = fields("robust_chance_normal", "[[1],[1],1,1,[0],[0,0,0],[0,0,0]," + std::to_string(n) +
                                                      ",1,\"\",0.5,1e-9]");
    ASSERT_EQ(f.size(), 20u);
    EXPECT_EQ(f[0], want) << n;
  }
}

}  // namespace
}  // namespace vorn::testing
