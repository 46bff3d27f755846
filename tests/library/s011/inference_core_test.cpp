// inference.core and inference.power on worker_s011 against SciPy and NumPy:
// the incomplete beta, t, F and normal tails, the t quantile, the power
// approximations and their critical values, and the elimination and normal
// quantiles that other modules call in process.
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "library/inference/core.h"
#include "library/linear_models.h"
#include "numeric/special_pinned.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S011_BIN;
class InferenceCore : public LibrarySuite<kWorker> {};

// A reply that does not hold exactly one number becomes NaN, and NaN fails EXPECT_NEAR and
// EXPECT_EQ alike, so a broken reply cannot pass as a match.
double number_of(const std::string& reply) {
  const std::vector<double> v = reply_numbers(reply);
  return v.size() == 1 ? v[0] : NAN;
}

// Field i of a record reply {"result":{"__corvane_struct":..,"v":[...]}}
// whose fields hold no lists.
double record_field(const std::string& reply, std::size_t i) {
  // Fields are found by counting commas in the text, not by parsing: in "v":[320,4,7] field 1
  // skips one comma and reads 4. A text field with a comma in it would shift the later ones. Too
  // few fields give NaN.
  std::size_t p = reply.find("\"v\":[");
  if (p == std::string::npos) return NAN;
  p += 5;
  for (std::size_t k = 0; k < i; ++k) {
    p = reply.find(',', p);
    if (p == std::string::npos) return NAN;
    ++p;
  }
  // strtod stops at the next comma or bracket. A boolean field has no digits and reads as 0, so
  // the tests look for true and false in the reply text instead.
  return std::strtod(reply.c_str() + p, nullptr);
}

// reference is a Python expression for the same quantity. The two tolerances add up, rel *
// |reference| + abs, so a row with rel 0 is held to an absolute error alone and one with both 0 to
// an exact match.
struct Probe {
  std::string function, args, reference;
  double rel, abs;
};

// The incomplete beta is held to 1e-12 relative, into the far tail. The
// others' tolerances follow the runtime's ln/exp (about 1e-9), the log-gamma of the
// front factor (about 2e-10 relative, so 1e-8 absolute near 40, which the
// complement after the symmetry swap carries to the small tail) and the
// 7.1.26 erf (1.5e-7 absolute).
TEST_F(InferenceCore, DistributionFunctionsAgreeWithScipy) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  // From a df of 1e12 the t curve lies within 1e-12 of the normal one, far inside 2e-7, so
  // stats.norm can serve as the reference in some t rows. The two-sided references drop the sign
  // of the argument, since both tails count.
  const std::vector<Probe> probes = {
      {"inference_beta_inc", "[0.5,1,1]", "special.betainc(1,1,0.5)", 1e-12, 0},
      {"inference_beta_inc", "[0.3,2.5,4]", "special.betainc(2.5,4,0.3)", 1e-12, 0},
      {"inference_beta_inc", "[0.9,2.5,4]", "special.betainc(2.5,4,0.9)", 1e-12, 0},
      {"inference_beta_inc", "[0.01,0.5,0.5]", "special.betainc(0.5,0.5,0.01)", 1e-12, 0},
      {"inference_beta_inc", "[0.6,30,20]", "special.betainc(30,20,0.6)", 1e-12, 0},
      {"inference_beta_inc", "[0.999,3,0.7]", "special.betainc(3,0.7,0.999)", 1e-12, 0},
      {"inference_beta_inc", "[0.01,80,3]", "special.betainc(80,3,0.01)", 1e-12, 0},
      {"inference_beta_inc", "[0.001,50,1.5]", "special.betainc(50,1.5,0.001)", 1e-12, 0},
      {"inference_t_cdf", "[1.5,4]", "stats.t.cdf(1.5,4)", 1e-8, 1e-15},
      {"inference_t_cdf", "[-2.2,11]", "stats.t.cdf(-2.2,11)", 1e-8, 1e-15},
      {"inference_t_cdf", "[0.7,0.6]", "stats.t.cdf(0.7,0.6)", 1e-8, 1e-15},
      {"inference_t_cdf", "[-12,3]", "stats.t.cdf(-12,3)", 1e-7, 1e-15},
      {"inference_t_cdf", "[1e-3,1e9]", "stats.t.cdf(1e-3,1e9)", 1e-9, 1e-12},
      {"inference_t_cdf", "[-2.5,1e12]", "stats.t.cdf(-2.5,1e12)", 1e-8, 1e-12},
      {"inference_t_cdf", "[4,1e12]", "stats.norm.cdf(4)", 0, 2e-7},
      {"inference_t_cdf", "[-3.5,1e13]", "stats.norm.cdf(-3.5)", 0, 2e-7},
      {"inference_t_sf_two_sided", "[2.1,7]", "2*stats.t.sf(2.1,7)", 1e-8, 1e-15},
      {"inference_t_sf_two_sided", "[-0.4,2.5]", "2*stats.t.sf(0.4,2.5)", 1e-8, 1e-15},
      {"inference_t_sf_two_sided", "[2e-3,1e10]", "2*stats.t.sf(2e-3,1e10)", 1e-9, 1e-12},
      {"inference_t_sf_two_sided", "[5,1e14]", "2*stats.norm.sf(5)", 0, 3e-7},
      {"inference_f_sf", "[2.5,3,12]", "stats.f.sf(2.5,3,12)", 1e-8, 1e-15},
      {"inference_f_sf", "[0.3,5,2]", "stats.f.sf(0.3,5,2)", 1e-8, 1e-15},
      {"inference_f_sf", "[4,1,9]", "stats.f.sf(4,1,9)", 1e-8, 1e-15},
      {"inference_f_sf", "[1e-9,1,20]", "stats.f.sf(1e-9,1,20)", 1e-9, 1e-12},
      {"inference_t_quantile", "[0.975,10]", "stats.t.ppf(0.975,10)", 1e-8, 1e-12},
      {"inference_t_quantile", "[0.01,3]", "stats.t.ppf(0.01,3)", 1e-8, 1e-12},
      {"inference_t_quantile", "[0.6,126]", "stats.t.ppf(0.6,126)", 1e-8, 1e-12},
      {"inference_norm_sf_two_sided", "[1.96]", "2*stats.norm.sf(1.96)", 0, 3e-7},
      {"inference_norm_sf_two_sided", "[-0.3]", "2*stats.norm.sf(0.3)", 0, 3e-7},
      {"inference_norm_sf_two_sided", "[0]", "1.0", 0, 0},
  };
  std::string script = "from scipy import special, stats\n";
  std::vector<double> ours;
  // One script collects the expressions, so a single Python run prints one number per probe.
  // Position is the only link between ours, ref and probes, so they must be filled in the same
  // order.
  for (const Probe& p : probes) {
    script += "print(repr(float(" + p.reference + ")))\n";
    ours.push_back(number_of(call("inference.core", p.function, p.args)));
  }
  const std::vector<double> ref = python_numbers(script, "s011_inference_core_scipy");
  ASSERT_EQ(ref.size(), probes.size());
  for (std::size_t i = 0; i < ref.size(); ++i)
    EXPECT_NEAR(ours[i], ref[i], probes[i].rel * std::fabs(ref[i]) + probes[i].abs)
        << probes[i].function << " " << probes[i].args;
}

// Symmetry, and the identities between the tails. Outside the central series
// the two-sided tail is twice the lower one, bit for bit, and agrees with the
// incomplete beta of inference_beta_inc to that one's accuracy.
TEST_F(InferenceCore, TailIdentities) {
  for (double t : {0.3, 1.7, 2.9, 3.4, 8.0}) {
    for (double df : {1.0, 4.5, 30.0, 1e12}) {
      const std::string a = "[" + json_number(t) + "," + json_number(df) + "]";
      const std::string na = "[" + json_number(-t) + "," + json_number(df) + "]";
      const double up = number_of(call("inference.core", "inference_t_cdf", a));
      const double down = number_of(call("inference.core", "inference_t_cdf", na));
      EXPECT_NEAR(up + down, 1.0, 1e-15) << a;
      const double sf = number_of(call("inference.core", "inference_t_sf_two_sided", a));
      const double region = number_of(call("inference.core", "inference_t_tail_region", a));
      // Doubling a double is exact here, so the test can ask for equality. Region 1, the central
      // series, is exempt.
      if (region != 1) {
        EXPECT_EQ(sf, 2 * down) << a;
      }
      if (region == 0) {
        // The two-sided t tail equals the incomplete beta I_x(df/2, 1/2) at x = df / (df + t * t);
        // t = 8 with df = 1 would give x = 1/65 and a = 0.5. The arguments go in the order x, a,
        // b.
        const double ib = number_of(call("inference.core", "inference_beta_inc",
                                         "[" + json_number(df / (df + t * t)) + "," + json_number(df / 2) + ",0.5]"));
        EXPECT_NEAR(sf, ib, 5e-8 * ib) << a;
      }
      // The square of a t variable with df degrees of freedom follows F(1, df), so the upper F
      // tail at t * t is the two-sided t tail at t: t = 8 is checked at f = 64.
      const double fsf = number_of(
          call("inference.core", "inference_f_sf", "[" + json_number(t * t) + ",1," + json_number(df) + "]"));
      EXPECT_NEAR(fsf, sf, 1e-13) << a;
    }
  }
}

struct TailProbe {
  std::string function, args, reference;
};

// Small tails keep their relative accuracy from 1e-3 down to 1e-300 (each
// within 1e-9 of mpmath at 40 digits), also the far tails against a huge df,
// and a tail below the smallest double answers 0. Arguments are read into
// mpmath as the doubles sent.
TEST_F(InferenceCore, SmallTailsAreRelativelyAccurate) {
  VORN_NEED_REFERENCE(python_imports("mpmath"), "python3-mpmath");
  // Some rows overflow a naive formula: 3e155 squared is 9e310 and 50 * 1e307 is 5e308, both past
  // the largest double of about 1.8e308, while 50 * 1e305 still fits. The t_cdf rows have negative
  // t, where the cdf is one tail, so their reference is half of tsf2.
  const std::vector<TailProbe> probes = {
      {"inference_t_sf_two_sided", "[14,3]", "tsf2(14,3)"},
      {"inference_t_sf_two_sided", "[-12,5]", "tsf2(12,5)"},
      {"inference_t_sf_two_sided", "[41,2.5]", "tsf2(41,2.5)"},
      {"inference_t_sf_two_sided", "[33,40]", "tsf2(33,40)"},
      {"inference_t_sf_two_sided", "[1e40,1]", "tsf2(1e40,1)"},
      {"inference_t_sf_two_sided", "[3e155,1]", "tsf2(3e155,1)"},
      {"inference_t_sf_two_sided", "[6e298,1]", "tsf2(6e298,1)"},
      {"inference_t_sf_two_sided", "[1e20,15]", "tsf2(1e20,15)"},
      {"inference_t_sf_two_sided", "[8.5,1e12]", "tsf2(8.5,1e12)"},
      {"inference_t_sf_two_sided", "[-30,1e14]", "tsf2(30,1e14)"},
      {"inference_t_sf_two_sided", "[36.9,3e15]", "tsf2(36.9,3e15)"},
      {"inference_t_sf_two_sided", "[1e200,2]", "tsf2(1e200,2)"},
      {"inference_t_cdf", "[-7.5,4]", "tsf2(7.5,4)/2"},
      {"inference_t_cdf", "[-250,7]", "tsf2(250,7)/2"},
      {"inference_t_cdf", "[-1e100,3]", "tsf2(1e100,3)/2"},
      {"inference_t_cdf", "[-9,1e13]", "tsf2(9,1e13)/2"},
      {"inference_t_cdf", "[-35,2e14]", "tsf2(35,2e14)/2"},
      {"inference_f_sf", "[50,3,12]", "fsf(50,3,12)"},
      {"inference_f_sf", "[1e4,2,7]", "fsf(1e4,2,7)"},
      {"inference_f_sf", "[300,10,40]", "fsf(300,10,40)"},
      {"inference_f_sf", "[1e30,4,20]", "fsf(1e30,4,20)"},
      {"inference_f_sf", "[900,1,100]", "fsf(900,1,100)"},
      {"inference_f_sf", "[6,30,3000]", "fsf(6,30,3000)"},
      {"inference_f_sf", "[1e300,8,2]", "fsf(1e300,8,2)"},
      {"inference_f_sf", "[1e305,50,1.5]", "fsf(1e305,50,1.5)"},
      {"inference_f_sf", "[1e307,50,1.5]", "fsf(1e307,50,1.5)"},
      {"inference_norm_sf_two_sided", "[3.4]", "nsf2(3.4)"},
      {"inference_norm_sf_two_sided", "[-9]", "nsf2(9)"},
      {"inference_norm_sf_two_sided", "[20]", "nsf2(20)"},
      {"inference_norm_sf_two_sided", "[30.5]", "nsf2(30.5)"},
      {"inference_norm_sf_two_sided", "[37.1]", "nsf2(37.1)"},
      {"inference_norm_sf_two_sided", "[38.7]", "nsf2(38.7)"},
  };
  // Each function computes the tail itself instead of subtracting a cdf from 1: with 40 digits, 1
  // minus a tail of 1e-300 would round to 1 and leave nothing to compare.
  std::string script =
      "import mpmath as mp\nmp.mp.dps = 40\n"
      "def tsf2(t, df):\n"
      "    t, df = mp.mpf(float(t)), mp.mpf(float(df))\n"
      "    return mp.betainc(df / 2, mp.mpf(1) / 2, 0, df / (df + t * t), regularized=True)\n"
      "def fsf(f, d1, d2):\n"
      "    f, d1, d2 = mp.mpf(float(f)), mp.mpf(float(d1)), mp.mpf(float(d2))\n"
      "    return mp.betainc(d2 / 2, d1 / 2, 0, d2 / (d2 + d1 * f), regularized=True)\n"
      "def nsf2(z):\n"
      "    return mp.erfc(mp.mpf(float(z)) / mp.sqrt(2))\n";
  std::vector<double> ours;
  for (const TailProbe& p : probes) {
    script += "print(repr(float(" + p.reference + ")))\n";
    ours.push_back(number_of(call("inference.core", p.function, p.args)));
  }
  const std::vector<double> ref = python_numbers(script, "s011_inference_tails_mpmath");
  ASSERT_EQ(ref.size(), probes.size());
  for (std::size_t i = 0; i < ref.size(); ++i) {
    // float() turns a tail far below 4.9e-324 into 0. z = 38.7 is such a row, with a tail near
    // 1e-327, and so is t = 1e200 with df = 2, near 1e-400.
    if (ref[i] == 0) {
      EXPECT_EQ(ours[i], 0) << probes[i].function << " " << probes[i].args;
      continue;
    }
    // Guards the table itself: a row whose tail is larger than 1e-3 is no small tail and fails.
    EXPECT_LE(ref[i], 1e-3) << probes[i].function << " " << probes[i].args;
    EXPECT_NEAR(ours[i], ref[i], 1e-9 * ref[i]) << probes[i].function << " " << probes[i].args;
  }
}

// The cross-check against the other incomplete beta agrees in all three
// regions for moderate df. For t = -1e-4 and df = 2e9, t*t + df rounds to df,
// so the reference reads x = 1 and answers 0.5 while the central series does
// not: they disagree.
TEST_F(InferenceCore, CdfAgreement) {
  // Field 3 holds the reference cdf and field 4 the one under check, which must equal
  // inference_t_cdf bit for bit. The booleans are matched as text: a comma after true means more
  // fields follow, while true]}} can only be the last field.
  for (const char* args : {"[1.5,4]", "[-0.2,0.5]", "[2.9,1e12]", "[25,3]", "[-7,1e6]"}) {
    const std::string r = call("inference.core", "t_cdf_agreement", args);
    EXPECT_EQ(record_field(r, 0), 320) << r;
    EXPECT_NE(r.find(",true,"), std::string::npos) << r;    // reference_valid
    EXPECT_NE(r.find(",true]}}"), std::string::npos) << r;  // agree
    EXPECT_EQ(record_field(r, 4), number_of(call("inference.core", "inference_t_cdf", args))) << r;
  }
  // t * t is 1e-8, while doubles near 2e9 lie about 2.4e-7 apart, so adding it to df changes
  // nothing.
  const std::string r = call("inference.core", "t_cdf_agreement", "[-1e-4,2e9]");
  EXPECT_EQ(record_field(r, 3), 0.5) << r;
  // Near 0 the cdf is about 0.5 + t times the normal density at 0, here 0.5 - 3.989e-5. The next
  // term is near 7e-14, so the 1e-12 tolerance leaves room for it.
  EXPECT_NEAR(record_field(r, 4), 0.5 - 1e-4 * 0.3989422804014327, 1e-12) << r;
  EXPECT_NE(r.find(",true,"), std::string::npos) << r;
  EXPECT_NE(r.find(",false]}}"), std::string::npos) << r;
}

TEST_F(InferenceCore, PowerAgreesWithScipy) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  struct Design {
    double d;
    int n;
    double alpha;
    bool one_sided;
  };
  // The rows mix one-sided and two-sided designs, a negative d and d = 0. With no effect the power
  // falls back to alpha: the last row gives cdf(0 - zc) = 0.05.
  const std::vector<Design> designs = {{0.5, 64, 0.05, false}, {0.5, 20, 0.05, true}, {-0.8, 12, 0.01, false},
                                       {0.2, 300, 0.1, true},  {1.3, 5, 0.05, false}, {0.0, 40, 0.05, true}};
  // The two-sided normal method takes its second quantile from the
  // Abramowitz-Stegun 26.2.23 form, restated here.
  std::string script =
      "from scipy import stats\nimport math\n"
      "def hastings(p):\n"
      "    q = p if p < 0.5 else 1 - p\n"
      "    w = math.sqrt(-2 * math.log(q))\n"
      "    x = w - (2.515517 + 0.802853*w + 0.010328*w*w)/(1 + 1.432788*w + 0.189269*w*w + 0.001308*w**3)\n"
      "    return -x if p < 0.5 else x\n";
  std::vector<double> ours, tol;
  for (const Design& g : designs) {
    const std::string args = "[" + json_number(g.d) + "," + std::to_string(g.n) + "," + json_number(g.alpha) + "," +
                             (g.one_sided ? "true" : "false") + "]";
    const std::string d = json_number(g.d), n = std::to_string(g.n), a = json_number(g.alpha);
    // Shift of the test statistic, |d| * sqrt(n / 2): d = 0.5 with n = 64 gives 0.5 * sqrt(32),
    // about 2.83. Python divides 5/2 as 2.5, so an odd n loses nothing.
    const std::string delta = "abs(" + d + ")*math.sqrt(" + n + "/2)";
    const std::string normal = call("inference.power", "power_two_means_flat", args);
    const std::string shifted = call("inference.power", "power_two_means_t_flat", args);
    // The five values per design have to be in the order the script prints them: normal power,
    // normal critical value, t power, degrees of freedom, t critical value. The tolerances keep
    // the same order, and their 0 asks for 2n - 2 exactly.
    ours.insert(ours.end(), {record_field(normal, 7), record_field(normal, 9), record_field(shifted, 7),
                             record_field(shifted, 8), record_field(shifted, 9)});
    tol.insert(tol.end(), {3e-7, 1e-8, 2e-7, 0, 2e-7});
    if (g.one_sided) {
      script += "zc = stats.norm.ppf(1-" + a + ")\nprint(repr(float(stats.norm.cdf(" + delta + " - zc))))\n";
      script += "print(repr(float(zc)))\n";
      // The t power shifts the central t curve by delta and does not use the noncentral t, so
      // stats.nct would not be a matching reference.
      script += "tc = stats.t.ppf(1-" + a + ", 2*" + n + "-2)\n";
      script += "print(repr(float(1 - stats.t.cdf(tc - " + delta + ", 2*" + n + "-2))))\n";
    } else {
      // s keeps the sign of d, yet the sum of the two tails is the same for s and -s. The power
      // uses the approximate zh, while the critical value printed next comes from stats.norm.ppf,
      // so the two quantiles are not interchangeable.
      script += "zh = hastings(1-" + a + "/2); s = " + d + "*math.sqrt(" + n + "/2)\n";
      script += "print(repr(float(stats.norm.cdf(s - zh) + stats.norm.cdf(-s - zh))))\n";
      script += "print(repr(float(stats.norm.ppf(1-" + a + "/2))))\n";
      script += "tc = stats.t.ppf(1-" + a + "/2, 2*" + n + "-2)\n";
      script += "print(repr(float(1 - stats.t.cdf(tc - " + delta + ", 2*" + n + "-2) + stats.t.cdf(-tc - " + delta +
                ", 2*" + n + "-2))))\n";
    }
    script += "print(2*" + n + "-2)\nprint(repr(float(tc)))\n";
  }
  const std::vector<double> ref = python_numbers(script, "s011_inference_power_scipy");
  ASSERT_EQ(ref.size(), ours.size());
  for (std::size_t i = 0; i < ref.size(); ++i)
    EXPECT_NEAR(ours[i], ref[i], tol[i] * std::max(1.0, std::fabs(ref[i]))) << "value " << i;
}

// The worked sample sizes: normal formula start 63, reached at once and
// minimal; the t method needs one more.
TEST_F(InferenceCore, SampleSizeIsMinimal) {
  for (const char* f : {"sample_size_two_means_flat", "sample_size_two_means_t_flat"}) {
    for (const char* args : {"[0.5,0.05,0.8,false]", "[0.35,0.01,0.9,true]", "[-1.2,0.1,0.7,false]"}) {
      const std::string r = call("inference.power", f, args);
      ASSERT_EQ(record_field(r, 0), 320) << f << args;
      // Field 9 has to reach the target and field 10 has to miss it; an n that is larger than
      // needed would fail the second check.
      const double n = record_field(r, 6), target = record_field(r, 4);
      const double achieved = record_field(r, 9), below = record_field(r, 10);
      EXPECT_GE(achieved, target) << f << args;
      EXPECT_LT(below, target) << f << args;
      EXPECT_NE(r.find("true]}}"), std::string::npos) << r;
      const bool use_t = std::string(f).find("_t_") != std::string::npos;
      const std::string one = std::string(args).find("true") != std::string::npos ? "true" : "false";
      // Cuts the first argument out of the text: in [0.5,0.05,0.8,false] the first comma is at
      // index 4, so 3 characters from index 1 give 0.5.
      const std::string d = std::string(args).substr(1, std::string(args).find(',') - 1);
      const std::string alpha = json_number(record_field(r, 3));
      // Asks the power function again at the n that was found. The exact comparison below means
      // that the search and the power function must keep computing power in the same way.
      const std::string at = call("inference.power", use_t ? "power_two_means_t_flat" : "power_two_means_flat",
                                  "[" + d + "," + json_number(n) + "," + alpha + "," + one + "]");
      EXPECT_EQ(record_field(at, 7), achieved) << f << args;
    }
  }
  // By the normal formula n = 2 * ((1.95996 + 0.84162) / 0.5)^2, about 62.8, so the search starts
  // at 63 (field 7), takes one step (field 8) and ends at 64 (field 6).
  const std::string r = call("inference.power", "sample_size_two_means_t_flat", "[0.5,0.05,0.8,false]");
  EXPECT_EQ(record_field(r, 6), 64);
  EXPECT_EQ(record_field(r, 7), 63);
  EXPECT_EQ(record_field(r, 8), 1);
}

TEST(InferenceInProcess, GaussSolveAgreesWithNumpy) {
  using lib::linear_models::gauss_solve;
  // Singular: the second row eliminates to zeros, so x_1 stays 0.
  EXPECT_EQ(gauss_solve({{1, 1}, {1, 1}}, {2, 2}), (std::vector<double>{2, 0}));
  EXPECT_TRUE(gauss_solve({}, {}).empty());
  EXPECT_ANY_THROW(gauss_solve({{1, 2}}, {1, 2}));
  EXPECT_ANY_THROW(gauss_solve({{1, 2}, {3}}, {1, 2}));
  // Placed after the checks that need no Python, so those run whether or not numpy is there.
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(11);
  std::normal_distribution<double> z(0, 1);
  std::string script;
  std::vector<double> ours;
  for (int n : {1, 3, 7, 20}) {
    std::vector<std::vector<double>> a(n, std::vector<double>(n));
    std::vector<double> b(n);
    std::string rows = "[";
    for (int i = 0; i < n; ++i) {
      // The 4 on the diagonal makes a pivot near 0 unlikely in the smallest case: for n = 1 the
      // matrix is 4 + z, so z would have to be close to -4.
      for (int j = 0; j < n; ++j) a[i][j] = z(rng) + (i == j ? 4.0 : 0.0);
      b[i] = z(rng);
      rows += (i ? "," : "") + json_list(a[i]);
    }
    // rows still lacks its closing bracket, which is added here. The text is written before the
    // solve, so NumPy gets the system as it was drawn.
    script += "for v in np.linalg.solve(np.array(" + rows + "]), np.array(" + json_list(b) +
              ")): print(repr(float(v)))\n";
    const std::vector<double> x = gauss_solve(a, b);
    ours.insert(ours.end(), x.begin(), x.end());
  }
  const std::vector<double> ref = numpy_numbers(script, "s011_gauss_solve_numpy");
  ASSERT_EQ(ref.size(), ours.size());
  for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_NEAR(ours[i], ref[i], 1e-12 * std::max(1.0, std::fabs(ref[i])));
}

TEST(InferenceInProcess, NormalQuantiles) {
  using lib::inference::core::normal_quantile_hastings;
  // The quantile inference.power takes its z from.
  const auto normal_quantile_acklam = [](double p) { return numeric::normal_quantile_acklam_fma(p, 1e300); };
  // -6 and 6 are the answers at the ends and do not bound the result: p = 1e-12 further down must
  // give about -7.03.
  EXPECT_EQ(normal_quantile_hastings(0), -6);
  EXPECT_EQ(normal_quantile_hastings(-1), -6);
  EXPECT_EQ(normal_quantile_hastings(1), 6);
  EXPECT_EQ(normal_quantile_hastings(0.5), 0);
  EXPECT_TRUE(std::isnan(normal_quantile_hastings(NAN)));
  EXPECT_EQ(normal_quantile_acklam(0), -1e300);
  EXPECT_EQ(normal_quantile_acklam(1), 1e300);
  EXPECT_EQ(normal_quantile_acklam(0.5), 0);
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  // 0.02425 and 0.97575 are the points where Acklam's method changes between its tail and central
  // formulas, so values on and next to them try the joins; 1e-300 goes far into the tail, to about
  // -37.
  const std::vector<double> ps = {1e-300, 1e-12, 0.001, 0.02425, 0.025, 0.3, 0.6, 0.97575, 0.97576, 0.975, 0.999999};
  std::string script = "from scipy import stats\n";
  for (double p : ps) script += "print(repr(float(stats.norm.ppf(" + json_number(p) + "))))\n";
  const std::vector<double> ref = python_numbers(script, "s011_normal_quantiles_scipy");
  ASSERT_EQ(ref.size(), ps.size());
  for (std::size_t i = 0; i < ps.size(); ++i) {
    // Acklam's relative error is below 1.15e-9; the tails add the runtime ln.
    EXPECT_NEAR(normal_quantile_acklam(ps[i]), ref[i], 3e-9 * std::fabs(ref[i])) << ps[i];
    // 26.2.23 is good to 4.5e-4 absolute.
    EXPECT_NEAR(normal_quantile_hastings(ps[i]), ref[i], 4.5e-4) << ps[i];
  }
}

}  // namespace
}  // namespace vorn::testing
