// The formula modules of worker_s019 whose results pass through exp, ln or
// powers, over generated arguments, against the same formulas in Python's
// math (correctly rounded exp and log), and the k-of-n binomial tail against
// scipy.stats.binom.sf. The runtime's exp is within about 3e-10 relative and
// its ln within about 1.2e-9 absolute, so results agree to 1e-9 relative,
// except where a power's exponent multiplies ln's error: those sweeps allow
// the exponent times 1.2e-9 and say so.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/formula_sweep.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S019_BIN;

class FormulaReferenceA : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const Sweep& w, uint64_t seed) { expect_formula_sweep(w, seed, "s019_", &call); }
};

TEST_F(FormulaReferenceA, PsychometricsAgreesWithPythonMath) {
  expect_sweep({"psychometrics", "irt_1pl_probability", {{-6, 6}, {-3, 3}}, "1 / (1 + math.exp(-(a[0] - a[1])))"}, 1);
  expect_sweep({"psychometrics", "irt_2pl_probability", {{-4, 4}, {-2.5, 2.5}, {-3, 3}},
                "1 / (1 + math.exp(-a[1] * (a[0] - a[2])))"},
               2);
}

TEST_F(FormulaReferenceA, PsychoacousticsAgreesWithPythonMath) {
  expect_sweep({"psychoacoustics", "loudness_phon_to_sone", {{1, 39.9}}, "(a[0] / 40) ** 2.642", 4e-9}, 3);
  expect_sweep({"psychoacoustics", "loudness_phon_to_sone", {{40, 140}}, "2.0 ** ((a[0] - 40) / 10)"}, 4);
  expect_sweep({"psychoacoustics", "loudness_sone_to_phon", {{0.01, 0.99}}, "40 * a[0] ** 0.378"}, 5);
  // From 1.5 sone up, 10 log2(sone) keeps ln's absolute error well below
  // 1e-9 of the result.
  expect_sweep({"psychoacoustics", "loudness_sone_to_phon", {{1.5, 1000, true}}, "40 + 10 * math.log2(a[0])"}, 6);
  expect_sweep({"psychoacoustics", "temporal_masking_decay", {{0, 400}, {20, 100}}, "a[1] * math.exp(-a[0] / 20)"}, 7);
  expect_sweep({"psychoacoustics", "equal_loudness_correction", {{200, 20000, true}, {40, 100}},
                "a[1] + 0.975 * math.log10(a[0]) ** 3 - 19.509 * math.log10(a[0]) ** 2 + 98.262 * math.log10(a[0]) - "
                "145.528"},
               8);
}

TEST_F(FormulaReferenceA, QuantumHardwareAgreesWithPythonMath) {
  // Whole depths multiply (no ln); the others take ln of a base near 1, where
  // the runtime's ln is far closer than its bound.
  expect_sweep({"quantum_computing", "circuit_depth_error", {{1e-4, 0.05, true}, {0.5, 20}}, "(1 - a[0]) ** a[1]"}, 9);
  expect_sweep({"quantum_computing", "circuit_depth_error", {{1e-4, 0.05, true}, {1, 2000, false, true}},
                "(1 - a[0]) ** a[1]"},
               18);
}

TEST_F(FormulaReferenceA, RealEstateAgreesWithPythonMath) {
  expect_sweep({"real_estate", "mortgage_payment", {{1e4, 1e6}, {0.003, 0.02}, {240, 480, false, true}},
                "a[0] * a[1] * (1 + a[1]) ** a[2] / ((1 + a[1]) ** a[2] - 1)"},
               10);
  expect_sweep({"real_estate", "appreciation_value", {{1e4, 1e6}, {-0.05, 0.12}, {1, 10, false, true}},
                "a[0] * (1 + a[1]) ** a[2]"},
               11);
  // The rate is e^y - 1 with y = ln(ratio) / years at least 0.02 here: exp's
  // 3e-10 on e^y is up to 1.5e-8 of the rate.
  expect_sweep({"real_estate", "internal_rate_of_return_approx", {{1, 1}, {1.5, 10}, {1, 20, false, true}},
                "(a[1] / a[0]) ** (1 / a[2]) - 1", 2e-8},
               12);
}

TEST_F(FormulaReferenceA, ReliabilityAgreesWithPythonMath) {
  expect_sweep({"reliability", "exponential_reliability", {{0, 5000}, {1e-5, 0.1, true}}, "math.exp(-a[0] * a[1])"},
               13);
  expect_sweep({"reliability", "mission_reliability", {{1e-5, 0.1, true}, {0, 5000}}, "math.exp(-a[0] * a[1])"}, 14);
  // t / scale at most 1 and shape up to 2.5.
  expect_sweep({"reliability", "weibull_reliability", {{1, 500}, {0.3, 2.5}, {500, 3000}},
                "math.exp(-(a[0] / a[2]) ** a[1])", 4e-9},
               15);
  expect_sweep({"reliability", "weibull_failure_rate", {{1, 2000}, {0.5, 1.5}, {100, 3000}},
                "(a[1] / a[2]) * (a[0] / a[2]) ** (a[1] - 1)"},
               16);
  expect_sweep({"reliability", "bathtub_rate", {{0.1, 40}, {0.2, 0.9}, {0, 0.01}, {1.5, 4}, {5, 50}, {0.5, 20}},
                "(a[1] / a[5]) * (a[0] / a[5]) ** (a[1] - 1) + a[2] + ((a[3] / a[4]) * ((a[0] - a[5]) / a[4]) ** "
                "(a[3] - 1) if a[0] > a[5] else 0.0)",
                4e-9},
               17);
}

// The binomial tail, exact coefficients and Float64 products alike, against
// SciPy's survival function (P[X >= k] = sf(k - 1)). Each term forms p^i on
// its own, so the far tails where p^k leaves the normal range are left out.
TEST_F(FormulaReferenceA, KOfNMatchesScipyBinomialTail) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  struct KNP {
    int64_t k, n;
    double p;
  };
  std::vector<KNP> cases;
  for (int64_t n : {1, 5, 12, 30, 61, 62, 100, 125, 126, 200, 400, 1000})
    for (double p : {0.05, 0.37, 0.5, 0.83, 0.99})
      for (int64_t k : {int64_t{-3}, int64_t{0}, int64_t{1}, n / 3, n / 2, (3 * n) / 4, n - 1, n})
        if (std::pow(p, static_cast<double>(k)) > 1e-280) cases.push_back({k, n, p});
  std::string script = "from scipy.stats import binom\nfor k, n, p in [\n";
  for (const KNP& c : cases)
    script += " (" + std::to_string(c.k) + "," + std::to_string(c.n) + "," + json_number(c.p) + "),\n";
  script += "]:\n    print(repr(float(binom.sf(k - 1, n, p))))\n";
  const std::vector<double> ref = python_numbers(script, "s019_k_of_n");
  ASSERT_EQ(ref.size(), cases.size()) << "scipy.stats did not run";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const KNP& c = cases[i];
    const std::string args = "[" + std::to_string(c.k) + "," + std::to_string(c.n) + "," + json_number(c.p) + "]";
    const std::string reply = call("reliability", "k_of_n_reliability", args);
    EXPECT_NEAR(sweep_result(reply), ref[i], 1e-9 * std::fabs(ref[i])) << "k_of_n_reliability " << args << ": " << reply;
  }
}

}  // namespace
}  // namespace vorn::testing
