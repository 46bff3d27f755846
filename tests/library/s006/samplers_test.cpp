// The distributions, distribution_fit and discrete_event.warmup modules of
// worker_s006 against independent references:
// - a fresh worker's random stream is Random123's Philox-4x32-10 at key 0
//   from counter 0 (support/random123_draws.h): the first draws of every
//   sampler are rebuilt from it (the ln-based ones within the runtime ln's
//   accuracy), and sample_uniform(0, 1), which returns its uniform exactly,
//   shows after each call how many uniforms the call took;
// - long runs of every sampler against the sampler's own law with
//   scipy.stats (kstest, a chi-square test of the counts between the law's
//   deciles, or a chi-square test for the counts): PERT's (lambda + 1)
//   shapes included;
// - fits against scipy.stats' norm.fit, expon.fit(floc=0) and logpdf sums,
//   Q-Q residuals against scipy.special.erfinv within the a = 0.147 form's
//   error;
// - warmup_mser_flat through the wire and as the C++ call the replications
//   of another build make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/discrete_event/warmup.h"
#include "library/s005/event_model.h"
#include "support/expect_close.h"
#include "support/random123_draws.h"
#include "support/reference.h"
#include "support/shared_worker.h"

namespace vorn::testing {
namespace {

// A namespace-scope array rather than a literal, because FreshWorker and SharedWorker take it as a
// template argument and C++ does not accept a string literal there. WORKER_S006_BIN must itself
// expand to a string literal for this to initialise an array.
constexpr char kWorker[] = WORKER_S006_BIN;
constexpr double kPi = 3.141592653589793;

// Sends sampler requests to one worker whose random stream moves on with the draws. Results
// therefore depend on the order of calls within a test: an added, removed or reordered draw shifts
// the uniforms that later calls see.
class Samplers : public FreshWorker<kWorker> {
 protected:
  // The args text is pasted in unescaped, so it must already be a complete JSON array. For
  // instance sample_uniform with "[2,5]" ends the request with "args":[2,5]}.
  static std::string call(const std::string& module, const std::string& function, const std::string& args) {
    return ask(R"({"type":"library_execute","module":")" + module + R"(","function":")" + function +
               R"(","args":)" + args + "}");
  }
  // A reply that does not hold exactly one number becomes NaN. NaN fails EXPECT_EQ as well as the
  // ordered comparisons and the isfinite check, so a refused call cannot pass for a value.
  static double draw(const std::string& function, const std::string& args) {
    const auto v = reply_numbers(call("distributions", function, args));
    return v.size() == 1 ? v[0] : std::nan("");
  }
  // The next uniform of the worker's stream, exactly (one draw).
  static double marker() { return draw("sample_uniform", "[0,1]"); }
  // Makes one request per value, in stream order. A negative n would turn into a huge size in the
  // cast.
  static std::vector<double> draws(const std::string& function, const std::string& args, int n) {
    std::vector<double> out(static_cast<std::size_t>(n));
    for (double& x : out) x = draw(function, args);
    return out;
  }
};

#ifdef VORN_HAVE_RANDOM123
// Within the runtime ln's accuracy (about 1.2e-9 absolute), relative above 1.
constexpr double kLnTolerance = 1e-8;
#endif

// The reference stream s and the worker must advance in step: a block takes from s as many
// uniforms as its sampler should use, so one wrong count also breaks the checks after it.
// EXPECT_EQ is used where the arithmetic can be repeated bit for bit, kLnTolerance where a
// logarithm or a power is involved.
TEST_F(Samplers, FirstDrawsOfAFreshWorker) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream s;
  double u = s.uniform();
  // fma rounds once, while u * 3 + 2 rounds twice and may differ in the last bit, which EXPECT_EQ
  // would report. With u = 0.5 the value is 3.5.
  EXPECT_EQ(draw("sample_uniform", "[2,5]"), std::fma(u, 3.0, 2.0));
  u = s.uniform();
  // The inverse of the arcsine law on [1, 3] is 1 + 2 sin²(πu/2). With u = 0.5 the squared sine is
  // 0.5 and the draw is about 2, the middle of the range.
  const double r = std::sin(kPi * u / 2.0);
  EXPECT_EQ(draw("sample_arcsine", "[1,3]"), 1.0 + 2.0 * (r * r));
  u = s.uniform();
  // Inverse of the triangular law with low 1, mode 2 and high 4. The branches split at (2 - 1) /
  // (4 - 1) = 1/3 and meet at the mode: 1 + sqrt(1) and 4 - sqrt(4) are both 2. The grouping of
  // the products matters, since regrouping can change the rounding.
  EXPECT_EQ(draw("sample_triangular", "[1,2,4]"),
            u < 1.0 / 3.0 ? 1.0 + std::sqrt(1.0 * (3.0 * u)) : 4.0 - std::sqrt(2.0 * (3.0 * (1.0 - u))));
  u = s.uniform();
  {
    // Keeps the tangent's argument away from ±π/2, where it has its poles. A uniform of 0 is
    // treated as 1e-10.
    const double v = std::max(std::min(u, 0.9999999999), 1e-10);
    EXPECT_EQ(draw("sample_cauchy", "[0.5,2]"), 0.5 + 2.0 * std::tan(kPi * (v - 0.5)));
  }
  u = s.uniform();
  // The comparison is strict, so u = 0.5 exactly counts as 0.
  EXPECT_EQ(draw("sample_bernoulli", "[0.5]"), u < 0.5 ? 1.0 : 0.0);
  u = s.uniform();
  // With a second argument of 0 the draw is uniform on the circle, and the first argument, 1, is
  // not added to it.
  EXPECT_EQ(draw("sample_vonmises", "[1,0]"), 6.283185307179586 * u);
  u = s.uniform();
  // Looks u up in the cumulative list and returns the index of the first entry not below it: u =
  // 0.2 gives 0, u = 0.35 gives 1.
  EXPECT_EQ(draw("sample_one", "[26,0,0,0,0,[],[0.2,0.5,1.0]]"), u <= 0.2 ? 0.0 : u <= 0.5 ? 1.0 : 2.0);
  u = s.uniform();
  // The same lookup as for 26, but the index picks from the list of values, so u = 0.35 gives 20
  // instead of 1.
  EXPECT_EQ(draw("sample_one", "[13,0,0,0,0,[10,20,30],[0.2,0.5,1.0]]"), u <= 0.2 ? 10.0 : u <= 0.5 ? 20.0 : 30.0);
  u = s.uniform();
  EXPECT_EQ(draw("sample_one", "[1,2,5,0,0,[],[]]"), std::fma(u, 3.0, 2.0));
  {
    // Draws n = 3 items without replacement from big_n = 10, of which k = 4 count as hits. After a
    // first hit the next chance is 3/9, after a miss 4/9. With these arguments only n can end the
    // loop: three hits still leave k at 1, and big_n goes no lower than 8. So three uniforms are
    // taken whatever the outcome.
    double n = 3, big_n = 10, k = 4, count = 0;
    while (true) {
      if (s.uniform() < k / big_n) {
        k -= 1;
        count += 1;
      }
      n -= 1;
      // Tested before big_n drops, so no further uniform is taken once the draws or the hits have
      // run out.
      if (n <= 0 || k <= 0) break;
      big_n -= 1;
      if (big_n <= 0) break;
    }
    EXPECT_EQ(draw("sample_hypergeometric", "[10,4,3]"), count);
  }
  // Keeps ln away from 0. A uniform of 0 becomes 1e-15, whose -ln is about 34.54; this caps the
  // exponential, Weibull and Rayleigh draws.
  const auto floored = [](double x) { return x > 1e-15 ? x : 1e-15; };
  // Adds an upper limit for the formulas that also fail at 1: ln(u) would be 0 inside Gumbel's
  // outer logarithm, and logistic would divide by 1 - u = 0.
  const auto clamped = [&](double x) { return floored(std::min(x, 0.999999999999999)); };
  u = s.uniform();
  // The argument is a rate, hence the division by 2. Small uniforms give the large draws.
  expect_close_rel(draw("sample_exponential", "[2]"), -std::log(floored(u)) / 2.0, kLnTolerance, "exponential");
  u = s.uniform();
  expect_close_rel(draw("sample_weibull", "[1.5,2]"), 2.0 * std::pow(-std::log(floored(u)), 1.0 / 1.5), kLnTolerance,
                   "weibull");
  u = s.uniform();
  {
    // h is never positive, so subtracting it moves the draw above the centre 1 and adding it moves
    // the draw below. With u = 0.75, g is 0.25, h is ln 0.5 = -0.693 and the draw is 1 + 0.347.
    const double g = u - 0.5, h = std::log(1.0 - 2.0 * std::fabs(g));
    expect_close_rel(draw("sample_laplace", "[1,0.5]"), g >= 0 ? 1.0 - 0.5 * h : 1.0 + 0.5 * h, kLnTolerance,
                     "laplace");
  }
  u = s.uniform();
  expect_close_rel(draw("sample_gumbel", "[1,2]"), 1.0 - 2.0 * std::log(-std::log(clamped(u))), kLnTolerance, "gumbel");
  u = s.uniform();
  expect_close_rel(draw("sample_rayleigh", "[2]"), 2.0 * std::sqrt(-2.0 * std::log(floored(u))), kLnTolerance,
                   "rayleigh");
  u = s.uniform();
  expect_close_rel(draw("sample_logistic", "[0,1.5]"), 1.5 * std::log(clamped(u) / (1.0 - clamped(u))), kLnTolerance,
                   "logistic");
  u = s.uniform();
  // Shape 3 and minimum 2: u = 1/8 gives 2 * 2 = 4, and u near 1 gives values near the minimum.
  expect_close_rel(draw("sample_pareto", "[3,2]"), 2.0 * std::pow(floored(u), -1.0 / 3.0), kLnTolerance, "pareto");
  {
    // Box-Muller, using the cosine value alone, so one normal costs two uniforms. Separate
    // declarators are initialised from left to right, which fixes u1 as the earlier uniform; two
    // calls inside one expression would have no such order.
    const double u1 = s.uniform(), u2 = s.uniform();
    const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    expect_close_rel(draw("sample_normal", "[1,2]"), std::fma(2.0, z, 1.0), kLnTolerance, "normal");
  }
  // Catches a wrong count in the last sampler, which no later draw would reveal.
  EXPECT_EQ(marker(), s.uniform());
#endif
}

// One request and the number of uniforms it must take from the stream, whether or not it yields a
// value.
struct Draws {
  const char* function;
  const char* args;
  int uniforms;
};

// The marker takes one uniform from the worker and the comparison takes one from s, so both sides
// stay aligned for the next row. A wrong count carries over into later rows, so the first failure
// is the one to look at.
TEST_F(Samplers, EachCallTakesItsDocumentedDraws) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  // Besides ordinary calls the rows hold degenerate and extreme ones. Hypergeometric [10,10,3]
  // takes three uniforms although each draw is a sure hit, while [0,5,3] takes none. 1e999 is
  // beyond the range of a double.
  const Draws table[] = {
      {"acos_approx", "[0.5]", 0},
      {"sample_pert", "[4,4,4,4]", 0},
      {"sample_triangular", "[2,2,2]", 1},
      {"sample_uniform", "[3,3]", 1},
      {"sample_exponential", "[0]", 1},  // non-finite result: still drawn
      {"sample_exponential", "[1e999]", 0},
      {"sample_exponential", "[1,2]", 0},
      {"sample_weibull", "[2,1]", 1},
      {"sample_laplace", "[0,1]", 1},
      {"sample_gumbel", "[0,1]", 1},
      {"sample_rayleigh", "[1]", 1},
      {"sample_logistic", "[0,1]", 1},
      {"sample_pareto", "[2,1]", 1},
      {"sample_arcsine", "[0,1]", 1},
      {"sample_bernoulli", "[0.5]", 1},
      {"sample_cauchy", "[0,1]", 1},
      {"sample_normal", "[0,1]", 2},
      {"sample_lognormal", "[0,1]", 2},
      {"sample_halfnormal", "[1]", 2},
      {"sample_vonmises", "[0,0]", 1},
      {"sample_vonmises", "[3,-1]", 1},
      {"sample_vonmises", "[1.5,1e-9]", 2000},  // 1000 trials of two, then mu
      {"sample_poisson", "[0]", 0},
      {"sample_poisson", "[1e-20]", 0},
      {"sample_hypergeometric", "[0,5,3]", 0},
      {"sample_hypergeometric", "[10,10,3]", 3},
      {"sample_hypergeometric", "[3e9,3e9,2147483649]", 0},
      {"sample_one", "[4,1,0,0,0,[],[]]", 0},
      {"sample_one", "[27,1,0,0,0,[],[]]", 0},
      {"sample_one", "[0,0,1,1e999,0,[],[]]", 0},
      {"sample_one", "[7,1,0,0,0,[],[]]", 1},
      {"sample_one", "[13,0,0,0,0,[1,2],[0.5,1]]", 1},
      {"sample_one", "[13,0,0,0,0,[],[1]]", 1},  // drawn, then refused
      {"sample_one", "[26,0,0,0,0,[],[0.5,1]]", 1},
      {"sample_one", "[25,3e9,3e9,2147483649,0,[],[]]", 0},
  };
  ProcessStream s;
  for (const Draws& d : table) {
    // The reply is dropped on purpose: this test looks at how far the stream moved, not at the
    // value.
    call("distributions", d.function, d.args);
    s.skip(d.uniforms);
    EXPECT_EQ(marker(), s.uniform()) << d.function << " " << d.args;
  }
#endif
}

// Relies on the JSON list also being a valid Python list, which holds for finite numbers.
std::string py_array(const std::vector<double>& v) { return "np.array(" + json_list(v) + ")"; }

// One sampler, its Part's law as a scipy expression, and the test.
struct Law {
  const char* function;
  const char* args;
  // "ks:<cdf>" with x the draws, "deciles:<frozen law>" (a chi-square test of
  // the counts between the law's deciles), or "chi:<pmf over k>"
  const char* test;
};

// The draws of the whole table go into one script that runs Python once and prints one p-value per
// law, in table order. That order is what ties p[i] to laws[i].
TEST_F(Samplers, DrawsFollowTheirLaws) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  // The two sides often use different parameters. The sampler's exponential takes a rate, so 2
  // becomes scale 0.5; uniform [2,5] becomes start 2 and width 3; the log-normal's 0.5 becomes
  // scale exp(0.5). The half-normal is given -2 and must behave as with 2.
  const Law laws[] = {
      {"sample_exponential", "[2]", "ks:stats.expon(scale=0.5).cdf"},
      {"sample_weibull", "[1.5,2]", "ks:stats.weibull_min(1.5, scale=2).cdf"},
      {"sample_laplace", "[1,0.5]", "ks:stats.laplace(1, 0.5).cdf"},
      {"sample_gumbel", "[1,2]", "ks:stats.gumbel_r(1, 2).cdf"},
      {"sample_rayleigh", "[2]", "ks:stats.rayleigh(scale=2).cdf"},
      {"sample_logistic", "[0,1.5]", "ks:stats.logistic(0, 1.5).cdf"},
      {"sample_uniform", "[2,5]", "ks:stats.uniform(2, 3).cdf"},
      {"sample_normal", "[1,2]", "ks:stats.norm(1, 2).cdf"},
      {"sample_lognormal", "[0.5,0.25]", "ks:stats.lognorm(0.25, scale=np.exp(0.5)).cdf"},
      {"sample_halfnormal", "[-2]", "ks:stats.halfnorm(scale=2).cdf"},
      {"sample_triangular", "[1,2,4]", "ks:stats.triang(1/3, 1, 3).cdf"},
      {"sample_arcsine", "[1,3]", "ks:stats.arcsine(1, 2).cdf"},
      {"sample_arcsine", "[0,1]", "deciles:stats.arcsine(0, 1)"},
      {"sample_cauchy", "[0.5,2]", "ks:stats.cauchy(0.5, 2).cdf"},
      {"sample_cauchy", "[0,1]", "deciles:stats.cauchy(0, 1)"},
      {"sample_pareto", "[3,2]", "ks:stats.pareto(3, scale=2).cdf"},
      {"sample_gamma_mt", "[2.5,1.5]", "ks:stats.gamma(2.5, scale=1.5).cdf"},
      {"sample_gamma_mt", "[0.5,2]", "ks:stats.gamma(0.5, scale=2).cdf"},
      {"sample_beta", "[2,3]", "ks:stats.beta(2, 3).cdf"},
      {"sample_student_t", "[5,1,2]", "ks:stats.t(5, 1, 2).cdf"},
      // mean (b + mode lambda + a) / (lambda + 2) = 4/3: shapes 0.4 and 0.8
      {"sample_pert", "[0,1,4,4]", "ks:stats.beta(0.4, 0.8, 0, 4).cdf"},
      {"sample_vonmises", "[0,0]", "ks:stats.uniform(0, 2 * np.pi).cdf"},
      {"sample_one", "[21,0,1.5,0,0,[],[]]", "ks:stats.logistic(0, 1.5).cdf"},
      {"sample_poisson", "[4]", "chi:stats.poisson(4).pmf(k)"},
      // above 30: a normal draw rounded to the nearest count
      {"sample_poisson", "[45]", "chi:stats.norm(45, np.sqrt(45)).cdf(k + 0.5) - stats.norm(45, np.sqrt(45)).cdf(k - 0.5)"},
      {"sample_neg_binomial", "[3,0.4]", "chi:stats.nbinom(3, 0.4).pmf(k)"},
      {"sample_hypergeometric", "[20,7,5]", "chi:stats.hypergeom(20, 7, 5).pmf(k)"},
      {"sample_bernoulli", "[0.3]", "chi:stats.bernoulli(0.3).pmf(k)"},
      {"sample_one", "[26,0,0,0,0,[],[0.2,0.5,1.0]]", "chi:np.array([0.2, 0.3, 0.5, 0.0])[np.minimum(k, 3).astype(int)]"},
  };
  // Gives 300 expected draws in each of the ten decile cells. One draw is one request, so raising
  // this lengthens the test in proportion.
  constexpr int kDraws = 3000;
  // deciles cuts at the law's nine inner deciles and expects equal counts. chi uses one cell per
  // count from 0 to the largest seen, plus a tail cell for the remaining probability: a maximum of
  // 12 gives cells 0 to 12 and the tail. Cells expecting fewer than 5 draws are pooled, as the
  // chi-square approximation is poor there, and the pool is dropped if its expectation is 0.
  // Expected counts are then rescaled to the observed total, because chisquare requires equal
  // sums.
  std::string script =
      "import numpy as np\nfrom scipy import stats\n"
      "def deciles(x, law):\n"
      "    obs = np.bincount(np.searchsorted(law.ppf(np.arange(1, 10) / 10), x), minlength=10)\n"
      "    return stats.chisquare(obs, np.full(10, len(x) / 10)).pvalue\n"
      "def chi(x, pmf):\n"
      "    top = int(x.max()) + 1\n"
      "    k = np.arange(top + 1.0)\n"
      "    p = np.array([pmf(np.array(float(j))) for j in k[:-1]], dtype=float).ravel()\n"
      "    p = np.append(p, max(0.0, 1.0 - p.sum()))\n"
      "    obs = np.bincount(x.astype(int), minlength=top + 1).astype(float)\n"
      "    keep = p * len(x) >= 5\n"
      "    o = np.append(obs[keep], obs[~keep].sum())\n"
      "    e = np.append(p[keep], p[~keep].sum()) * len(x)\n"
      "    if e[-1] == 0:\n"
      "        o, e = o[:-1], e[:-1]\n"
      "    return stats.chisquare(o, e * o.sum() / e.sum()).pvalue\n";
  for (const Law& law : laws) {
    const std::vector<double> x = draws(law.function, law.args, kDraws);
    // Checked before the values reach the script, since one NaN or infinity in it could spoil the
    // run for the whole table.
    ASSERT_TRUE(std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); })) << law.function;
    const std::string test = law.test;
    script += "x = " + py_array(x) + "\n";
    // rfind with position 0 is a starts-with test, and the substr offsets 3, 8 and 4 are the
    // prefix lengths. Anything that is neither ks nor deciles is handled as chi, so a new kind of
    // test needs its own branch before the last one.
    if (test.rfind("ks:", 0) == 0)
      script += "print(stats.kstest(x, " + test.substr(3) + ").pvalue)\n";
    else if (test.rfind("deciles:", 0) == 0)
      script += "print(deciles(x, " + test.substr(8) + "))\n";
    else
      script += "print(chi(x, lambda k: " + test.substr(4) + "))\n";
  }
  const std::vector<double> p = python_numbers(script, "s006_sampler_laws");
  // Must come before the loop, which indexes laws by the position in p.
  ASSERT_EQ(p.size(), std::size(laws)) << "python3 with SciPy is needed";
  // The fresh stream is always the same, so these p-values are fixed too.
  for (std::size_t i = 0; i < p.size(); ++i) EXPECT_GT(p[i], 1e-4) << laws[i].function << " " << laws[i].args;
}

// The limits follow from the clamps on the uniform. 34.5388 is -ln(1e-15), 3.5421 is the ln of
// that, and 8.3113 is sqrt(2 * 34.5388). 34.5396 comes from the upper clamp 0.999999999999999,
// whose distance to 1 as a double is slightly below 1e-15; that is why the logistic limits are not
// symmetric. The factor 1 + 1e-9 leaves room for the runtime ln.
TEST_F(Samplers, DrawsStayWithinTheirBounds) {
  constexpr int kDraws = 4000;
  for (double x : draws("sample_exponential", "[0.5]", kDraws)) EXPECT_LE(x, 34.538776394910684 / 0.5 * (1 + 1e-9));
  for (double x : draws("sample_gumbel", "[1,2]", kDraws)) {
    EXPECT_GE(x, 1 - 3.542082646350166 * 2 * (1 + 1e-9));
    EXPECT_LE(x, 1 + 34.53957599234088 * 2 * (1 + 1e-9));
  }
  for (double x : draws("sample_logistic", "[-1,3]", kDraws)) {
    EXPECT_GE(x, -1 - 34.538776394910684 * 3 * (1 + 1e-9));
    EXPECT_LE(x, -1 + 34.53957599234088 * 3 * (1 + 1e-9));
  }
  for (double x : draws("sample_rayleigh", "[2]", kDraws)) EXPECT_LE(x, 8.31129068134555 * 2 * (1 + 1e-9));
  // The distance from the first argument must stay in the same band for second arguments as far
  // apart as 0.001 and 1000.
  for (const char* args : {"[0.5,1]", "[-2,1000]", "[1,0.001]"}) {
    for (double x : draws("sample_vonmises", args, kDraws)) {
      // Skips the bracket and stops at the comma, so "[-2,1000]" gives -2.
      const double mu = std::strtod(args + 1, nullptr);
      const double a = std::fabs(x - mu);
      EXPECT_GE(a, 0.32912966012822986 - 1e-12) << args;
      EXPECT_LE(a, 2.8124629934615633 + 1e-12) << args;
    }
  }
  // A negative second argument gives a draw on the whole circle from 0, not one centred on 5.
  for (double x : draws("sample_vonmises", "[5,-1]", kDraws)) {
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 2 * kPi);
  }
  // With half a hit available, the first hit takes k from 0.5 to -0.5 and ends the drawing, so the
  // count cannot exceed 1.
  for (double x : draws("sample_hypergeometric", "[10,0.5,3]", kDraws)) EXPECT_LE(x, 1.0);
  // Reversed limits give 5 - 4u. As u can be 0 but not 1, the closed end is 5 and the open end is
  // 1, the opposite of the usual order.
  for (double x : draws("sample_uniform", "[5,1]", kDraws)) {
    EXPECT_GT(x, 1.0);
    EXPECT_LE(x, 5.0);
  }
}

// distribution_fit against scipy on generated samples.
class Fits : public SharedWorker<kWorker> {
 protected:
  // Returns whatever numbers the reply holds, so callers must assert the size before they index.
  static std::vector<double> numbers(const std::string& function, const std::string& args) {
    return reply_numbers(ask(R"({"type":"library_execute","module":"distribution_fit","function":")" + function +
                             R"(","args":)" + args + "}"));
  }
};

TEST_F(Fits, ClosedFormsAgreeWithScipy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  struct Sample {
    std::size_t n;
    uint64_t seed;
    double scale, shift;
  };
  const Sample samples[] = {{7, 1, 1.0, 0.0}, {500, 2, 3.0, 10.0}, {2000, 3, 0.5, 0.5}, {333, 4, 100.0, 101.0}};
  for (const Sample& smp : samples) {
    std::vector<double> x = lcg_values(smp.n, smp.seed, smp.scale);
    for (double& v : x) v += smp.shift;
    const std::string data = json_list(x);
    const auto normal = numbers("fit_normal", "[" + data + "]");
    const auto rate = numbers("fit_exponential", "[" + data + "]");
    const auto lln = numbers("log_likelihood_normal", "[" + data + ",0.25,1.75]");
    const auto lle = numbers("log_likelihood_exponential", "[" + data + ",0.5]");
    // Prints five numbers in a fixed order: mean, standard deviation, rate, normal log-likelihood,
    // exponential log-likelihood. expon.fit returns location and scale, so the rate is 1 over
    // element 1, and the worker's rate 0.5 is scale 2 here. The two exponential figures become nan
    // when the sample has values outside what they accept.
    const std::string script = "import numpy as np\nfrom scipy import stats\nx = " + py_array(x) +
                               "\nprint(*stats.norm.fit(x))\n"
                               "print(1 / stats.expon.fit(x, floc=0)[1] if x.min() > 0 else float('nan'))\n"
                               "print(stats.norm.logpdf(x, 0.25, 1.75).sum())\n"
                               "print(stats.expon.logpdf(x, scale=2).sum() if x.min() >= 0 else float('nan'))\n";
    const auto ref = python_numbers(script, "s006_fits");
    ASSERT_EQ(ref.size(), 5u) << "python3 with SciPy is needed";
    ASSERT_EQ(normal.size(), 2u);
    EXPECT_NEAR(normal[0], ref[0], 1e-12 * std::fabs(ref[0]) + 1e-15) << smp.n;
    // norm.fit divides by n, not n - 1. At n = 7 the other convention would be about 8% larger,
    // far outside this tolerance.
    EXPECT_NEAR(normal[1], ref[1], 1e-12 * ref[1]) << smp.n;
    ASSERT_EQ(rate.size(), 1u);
    // A nan reference means the sample has a value of 0 or less; then only the size of the reply
    // is checked, not the rate.
    if (!std::isnan(ref[2])) {
      EXPECT_NEAR(rate[0], ref[2], 1e-12 * ref[2]) << smp.n;
    }
    ASSERT_EQ(lln.size(), 1u);
    EXPECT_NEAR(lln[0], ref[3], 1e-8 * std::fabs(ref[3]) + 1e-6) << smp.n;
    ASSERT_EQ(lle.size(), 1u);
    if (!std::isnan(ref[4])) {
      EXPECT_NEAR(lle[0], ref[4], 1e-8 * std::fabs(ref[4]) + 1e-6) << smp.n;
    }
  }
}

TEST_F(Fits, QqResidualsFollowTheNormalQuantiles) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  for (const std::size_t n : {std::size_t{2}, std::size_t{11}, std::size_t{20000}}) {
    const std::vector<double> x = lcg_values(n, 40 + n, 2.0);
    const auto got = numbers("qq_residuals", "[" + json_list(x) + ",0.5,1.5]");
    // Sample i of the sorted list is set against the normal quantile at (i + 0.5) / n. For n = 2
    // these are 0.25 and 0.75, so y is ∓0.5 and z about ∓0.674. The script prints n residuals and
    // then n values of |z|, hence 2n numbers with |z| at n + i.
    const std::string script = "import numpy as np\nfrom scipy import special\nx = np.sort(" + py_array(x) +
                               ", kind='stable')\nn = len(x)\n"
                               "y = 2 * ((np.arange(n) + 0.5) / n) - 1\n"
                               "z = np.sqrt(2) * special.erfinv(y)\n"
                               "print(*(x - (0.5 + 1.5 * z)))\nprint(*np.abs(z))\n";
    const auto ref = python_numbers(script, "s006_qq");
    ASSERT_EQ(ref.size(), 2 * n) << "python3 with SciPy is needed";
    ASSERT_EQ(got.size(), n);
    // sqrt(2) times the a = 0.147 inverse is within 0.0073 of the normal
    // quantile up to |z| = 3.72 (|y| = 0.9999), and within a few percent
    // beyond, where only the largest samples reach.
    for (std::size_t i = 0; i < n; ++i) {
      const double z = ref[n + i];
      // The factor 1.5 is the standard deviation passed to qq_residuals, which scales any error in
      // the quantile. The limit is 0.01125 in the main range; at n = 20000 the outermost |z| is
      // about 4.06, which allows about 0.61.
      const double tol = 1.5 * (z <= 3.72 ? 0.0075 : 0.1 * z);
      ASSERT_NEAR(got[i], ref[i], tol) << n << " at " << i;
    }
  }
}

// warmup_mser_flat over the wire, as the direct C++ call, and the MSER model
// of tests/oracles/s005_event_runs.py agree field for field (Bools as 0, 1).
class Warmup : public SharedWorker<kWorker> {};

// Takes the reply by value because it edits it in place. The search restarts at the front after a
// replacement and ends because the digits put in cannot match again. A reply without a "v" field
// gives an empty list, which then fails the comparison with the report.
std::vector<double> record_numbers(std::string reply) {
  for (const char* word : {"true", "false"}) {
    for (std::size_t at; (at = reply.find(word)) != std::string::npos;)
      reply.replace(at, std::string(word).size(), word[0] == 't' ? "1" : "0");
  }
  const std::size_t v = reply.find("\"v\":");
  if (v == std::string::npos) return {};
  return reply_numbers("{\"result\":" + reply.substr(v + 4));
}

// The direct call supplies the expected numbers, and the wire reply and the Python model are both
// held to them. Equality is exact, so the doubles must survive being written as text and read back
// without loss.
TEST_F(Warmup, WireAndDirectCallAgree) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    // Lengths run from 77 to 484, and m below cycles through 1 to 5, so many lengths are not a
    // multiple of m.
    const std::size_t n = 40 + 37 * seed;
    std::vector<double> x = lcg_values(n, seed, 1.0);
    // Adds a start-up transient that decays towards 5. For seed 1 it adds 25 at i = 0 and about
    // 12.4 at i = 3; larger seeds decay more slowly and leave a longer warm-up.
    for (std::size_t i = 0; i < n; ++i) x[i] += 5.0 + 20.0 * std::exp(-static_cast<double>(i) / (3.0 * seed));
    const int64_t m = static_cast<int64_t>(1 + seed % 5);
    const lib::discrete_event::warmup::WarmupReport r =
        lib::discrete_event::warmup::warmup_mser_flat(x, static_cast<int64_t>(n), m);
    const std::vector<double> want = warmup_report_numbers(r);
    const std::string reply =
        ask(R"({"type":"library_execute","module":"discrete_event.warmup","function":"warmup_mser_flat","args":[)" +
            json_list(x) + "," + std::to_string(n) + "," + std::to_string(m) + "]}");
    EXPECT_EQ(record_numbers(reply), want) << seed;
    std::string command = "mser " + std::to_string(n) + " " + std::to_string(m);
    for (double v : x) command += " " + json_number(v);
    const auto model = event_model_numbers(command, "s006_mser");
    EXPECT_EQ(model, want) << seed;
    // Three matching answers are not enough: a status other than these two fails even when the
    // report, the reply and the model agree.
    EXPECT_TRUE(r.status == 400 || r.status == 411) << seed;
  }
}

}  // namespace
}  // namespace vorn::testing
