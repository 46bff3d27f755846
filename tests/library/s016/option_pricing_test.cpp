// option_pricing and option_greeks_batch on worker_s016 over generated
// inputs: prices, sensitivities and the distribution function against the
// closed forms on scipy.stats.norm, chains against the single-option
// functions, the CRR tree converging to Black-Scholes as the steps grow, and
// the implied volatility recovering the volatility of a price.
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
class OptionPricing : public LibrarySuite<kWorker> {};

const std::string M = "option_pricing";

struct Option {
  double s, k, t, r, v;
  std::string args() const { return json_list({s, k, t, r, v}); }
};

std::vector<Option> options(uint64_t seed, std::size_t n) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> spot(20, 200), moneyness(0.6, 1.5), expiry(0.05, 3), rate(-0.01, 0.1),
      vol(0.05, 0.9);
  std::vector<Option> out;
  for (std::size_t i = 0; i < n; ++i) {
    const double s = spot(rng);
    out.push_back({s, s * moneyness(rng), expiry(rng), rate(rng), vol(rng)});
  }
  return out;
}

// Call and put price, delta, gamma, vega, theta per option (10 numbers each).
const char kClosedForms[] = R"(import math
from scipy.stats import norm
def forms(s, k, t, r, v):
    d1 = (math.log(s / k) + (r + v * v / 2) * t) / (v * math.sqrt(t)); d2 = d1 - v * math.sqrt(t)
    disc = math.exp(-r * t); g = norm.pdf(d1) / (s * v * math.sqrt(t)); vg = s * norm.pdf(d1) * math.sqrt(t)
    decay = -s * norm.pdf(d1) * v / (2 * math.sqrt(t))
    return [s * norm.cdf(d1) - k * disc * norm.cdf(d2), k * disc * norm.cdf(-d2) - s * norm.cdf(-d1),
            norm.cdf(d1), norm.cdf(d1) - 1, g, vg, decay - r * k * disc * norm.cdf(d2),
            decay + r * k * disc * norm.cdf(-d2)]
)";

std::vector<double> closed_forms(const std::vector<Option>& opts, const std::string& tag) {
  std::string script = kClosedForms;
  for (const Option& o : opts)
    script += "for x in forms(*" + o.args() + "): print(repr(float(x)))\n";
  return python_numbers(script, tag);
}

bool near(double got, double ref) { return std::fabs(got - ref) <= std::max(1e-8 * std::fabs(ref), 1e-9); }

double scalar(const std::string& reply) {
  const std::vector<double> v = reply_numbers(reply);
  return v.size() == 1 ? v[0] : std::nan("");
}

TEST_F(OptionPricing, PricesAndSensitivitiesMatchTheClosedForms) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  const auto opts = options(16, 64);
  const std::vector<double> ref = closed_forms(opts, "op_closed_forms");
  ASSERT_EQ(ref.size(), 8 * opts.size()) << "scipy did not run";
  const char* names[] = {"black_scholes_call", "black_scholes_put", "delta_call", nullptr,
                         "gamma",              "vega",              "theta_call", nullptr};
  for (std::size_t i = 0; i < opts.size(); ++i)
    for (int f = 0; f < 8; ++f) {
      if (!names[f]) continue;
      const std::string reply = call(M, names[f], opts[i].args());
      EXPECT_TRUE(near(scalar(reply), ref[8 * i + f])) << names[f] << " " << opts[i].args() << ": " << reply
                                                       << " vs " << ref[8 * i + f];
    }
}

TEST_F(OptionPricing, NormalDistributionFunctionMatchesScipy) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  std::vector<double> xs;
  for (int i = -80; i <= 80; ++i) xs.push_back(i * 0.1 + 0.013);
  std::string script = "from scipy.stats import norm\nfor x in " + json_list(xs) + ": print(repr(float(norm.cdf(x))))\n";
  const std::vector<double> ref = python_numbers(script, "op_norm_cdf");
  ASSERT_EQ(ref.size(), xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double got = scalar(call(M, "norm_cdf", "[" + json_number(xs[i]) + "]"));
    // the C library's erf: far below the 2e-8 the callers rely on
    EXPECT_NEAR(got, ref[i], 1e-15) << xs[i];
  }
}

// The lower tail computed as a tail: within 1e-9 relative of scipy's
// norm.cdf from 1e-3 down to 1e-300 (x about -37.05), among them -7.1, where
// (erf + 1) / 2 was 9e-6 off, and -8.4, -20 and -37, where it answered 0.0;
// subnormal below, and 0.0 only where N(x) is below the smallest double.
TEST_F(OptionPricing, NormalLowerTailKeepsItsDigitsDownTo1e300) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  std::vector<double> xs = {-7.1, -8.4, -20.0, -37.0};
  for (int i = 0; i <= 340; ++i) xs.push_back(-3.09 - i * 0.1);
  std::string script = "from scipy.stats import norm\nfor x in " + json_list(xs) + ": print(repr(float(norm.cdf(x))))\n";
  const std::vector<double> ref = python_numbers(script, "op_norm_cdf_tail");
  ASSERT_EQ(ref.size(), xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (ref[i] < 1e-300) continue;
    const double got = scalar(call(M, "norm_cdf", "[" + json_number(xs[i]) + "]"));
    EXPECT_NEAR(got, ref[i], 1e-9 * ref[i]) << xs[i];
  }
  // mpmath.ncdf: 1.0748112495870454e-309 at -37.6, 6.6e-323 at -38.4; 1.4e-324
  // at -38.5, below half the smallest double.
  EXPECT_NEAR(scalar(call(M, "norm_cdf", "[-37.6]")), 1.0748112495870454e-309, 1e-9 * 1.0748112495870454e-309);
  EXPECT_GT(scalar(call(M, "norm_cdf", "[-38.4]")), 0.0);
  EXPECT_EQ(scalar(call(M, "norm_cdf", "[-38.5]")), 0.0);
}

TEST_F(OptionPricing, ChainMatchesTheClosedFormsAndTheSingleOptionCalls) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  const auto opts = options(17, 48);
  const std::vector<double> ref = closed_forms(opts, "op_chain_forms");
  ASSERT_EQ(ref.size(), 8 * opts.size()) << "scipy did not run";
  std::vector<double> S, K, T, R, V, F;
  for (std::size_t i = 0; i < opts.size(); ++i) {
    S.push_back(opts[i].s), K.push_back(opts[i].k), T.push_back(opts[i].t), R.push_back(opts[i].r),
        V.push_back(opts[i].v), F.push_back(i % 2 ? 0.0 : 1.0);
  }
  const std::string reply = call("option_greeks_batch", "chain_greeks",
                                 "[" + json_list(S) + "," + json_list(K) + "," + json_list(T) + "," + json_list(R) +
                                     "," + json_list(V) + "," + json_list(F) + "]");
  const std::vector<double> got = record_numbers(reply);
  const std::size_t n = opts.size();
  ASSERT_EQ(got.size(), 5 * n) << reply.substr(0, 200);
  for (std::size_t i = 0; i < n; ++i) {
    const bool is_call = i % 2 == 0;
    const double* r = &ref[8 * i];
    const double want[5] = {is_call ? r[0] : r[1], is_call ? r[2] : r[3], r[4], r[5], is_call ? r[6] : r[7]};
    for (int f = 0; f < 5; ++f)
      EXPECT_TRUE(near(got[f * n + i], want[f])) << "option " << i << " field " << f << ": " << got[f * n + i]
                                                 << " vs " << want[f];
    if (!is_call) continue;
    // the single-option functions at the same inputs, to rounding
    const char* single[] = {"black_scholes_call", "delta_call", "gamma", "vega", "theta_call"};
    for (int f = 0; f < 5; ++f) {
      const double one = scalar(call(M, single[f], opts[i].args()));
      EXPECT_NEAR(got[f * n + i], one, 1e-12 * std::max(1.0, std::fabs(one))) << single[f] << " " << opts[i].args();
    }
  }
}

TEST_F(OptionPricing, TreeApproachesBlackScholesAsStepsGrow) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  auto opts = options(18, 3);
  opts.push_back({100, 100, 1, 0.05, 0.2});
  const std::vector<double> ref = closed_forms(opts, "op_tree_forms");
  ASSERT_EQ(ref.size(), 8 * opts.size());
  for (std::size_t i = 0; i < opts.size(); ++i) {
    const std::string a = opts[i].args();
    for (int n : {100, 1000, 10000, 20000}) {
      if (n == 20000 && i + 1 < opts.size()) continue;  // a large tree, once
      const std::string args = a.substr(0, a.size() - 1) + "," + std::to_string(n) + "]";
      const double tree = scalar(call(M, "binomial_tree_call", args));
      // CRR's error for a European call shrinks like 1/n
      EXPECT_LT(std::fabs(tree - ref[8 * i]), 2.0 * opts[i].s / n) << args << ": " << tree;
    }
  }
}

TEST_F(OptionPricing, ImpliedVolatilityRecoversTheVolatility) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  const auto opts = options(19, 32);
  const std::vector<double> ref = closed_forms(opts, "op_iv_forms");
  ASSERT_EQ(ref.size(), 8 * opts.size());
  for (std::size_t i = 0; i < opts.size(); ++i) {
    const Option& o = opts[i];
    // a price that hardly moves with sigma does not pin it down
    if (ref[8 * i + 5] < 1) continue;
    for (bool is_call : {true, false}) {
      const std::string prefix = json_list({ref[8 * i + (is_call ? 0 : 1)], o.s, o.k, o.t, o.r});
      const std::string args = prefix.substr(0, prefix.size() - 1) + (is_call ? ",true]" : ",false]");
      EXPECT_NEAR(scalar(call(M, "implied_volatility", args)), o.v, 1e-6) << args;
    }
  }
}

// The router answers a batch item exactly as the same call on its own.
TEST_F(OptionPricing, BatchItemsAnswerAsDirectCalls) {
  expect_batch_like_direct(
      {R"({"module":"option_pricing","function":"black_scholes_call","args":[100,100,1,0.05,0.2]})",
       R"({"module":"option_greeks_batch","function":"chain_greeks","args":[[100],[100],[1],[0.05],[0.2],[0]]})",
       R"({"module":"optimize","function":"root_newton","args":[0,[-1,0,1]]})",
       R"({"module":"ode","function":"euler_solve","args":[[1,2],[-1],1,0.5]})",
       R"({"module":"optics","function":"photon_energy","args":[0]})",
       R"({"module":"operations_research","function":"mm1_expected_queue_length","args":[0.9,1]})",
       R"({"module":"Option_Pricing","function":"norm_cdf","args":[0]})"},
      3);
}

}  // namespace
}  // namespace vorn::testing
