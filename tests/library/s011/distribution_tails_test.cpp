// The tails of six laws and their inverses in inference.core on worker_s011,
// against mpmath at 45 digits (series and continued fractions in mpmath
// arithmetic where its own incomplete gamma and beta stall, and for the
// quantiles mpmath's root finder on the tail), each with the scipy.stats call
// it answers for. Where SciPy 1.10 is off by more than 1e-13 its value is
// given beside. Both tables hold to 1e-12 relative; a tail below the smallest
// normal double answers 0.
#include <cmath>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S011_BIN;
struct Point {
  std::string function, args;
  double expected;
};

class DistributionTails : public LibrarySuite<kWorker> {
 protected:
  void expect_table(const std::vector<Point>& points);
};

double number_of(const std::string& reply) {
  const std::vector<double> v = reply_numbers(reply);
  return v.size() == 1 ? v[0] : NAN;
}

void DistributionTails::expect_table(const std::vector<Point>& points) {
  for (const Point& p : points) {
    const std::string reply = call("inference.core", p.function, p.args);
    const double got = number_of(reply);
    if (p.expected == 0) {
      EXPECT_EQ(got, 0) << p.function << " " << p.args << " " << reply;
      continue;
    }
    EXPECT_NEAR(got, p.expected, 1e-12 * std::fabs(p.expected)) << p.function << " " << p.args << " " << reply;
  }
}

TEST_F(DistributionTails, TailsAgreeWithMpmath) {
  const std::vector<Point> points = {
      // stats.chi2.sf(3.5, 2); mpmath at 45 digits: 1.7377394345044513e-1
      {"chi2_sf", "[3.5,2]", 0.17377394345044514},
      // stats.chi2.sf(1300, 3); mpmath at 45 digits: 1.4717437106980103e-281
      {"chi2_sf", "[1300,3]", 1.4717437106980104e-281},
      // stats.chi2.cdf(0.001, 5); mpmath at 45 digits: 1.6814877189706275e-9
      {"chi2_cdf", "[0.001,5]", 1.6814877189706274e-09},
      // stats.chi2.sf(1200000.0, 1000000.0); mpmath at 45 digits: 4.2189310602159856e-3842
      {"chi2_sf", "[1200000.0,1000000.0]", 0.0},
      // stats.chi2.cdf(0.5, 0.1); mpmath at 45 digits: 9.4770882017331866e-1
      {"chi2_cdf", "[0.5,0.1]", 0.9477088201733187},
      // stats.chi2.cdf(200000.0, 300000.0); mpmath at 45 digits: 3.3512350566254811e-4702
      {"chi2_cdf", "[200000.0,300000.0]", 0.0},
      // stats.chi2.sf(800, 400) (SciPy 6.209511842995174e-29); mpmath at 45 digits: 6.2095118429960886e-29
      {"chi2_sf", "[800,400]", 6.209511842996089e-29},
      // stats.t.sf(2.5, 4); mpmath at 45 digits: 3.3383272405994073e-2
      {"t_sf", "[2.5,4]", 0.03338327240599407},
      // stats.t.sf(1e+50, 3); mpmath at 45 digits: 1.1026577908435838e-150
      {"t_sf", "[1e+50,3]", 1.1026577908435839e-150},
      // stats.t.cdf(-40, 200); mpmath at 45 digits: 1.1243698267601253e-97
      {"t_cdf", "[-40,200]", 1.1243698267601253e-97},
      // stats.t.sf(1e-10, 7); mpmath at 45 digits: 4.9999999996150085e-1
      {"t_sf", "[1e-10,7]", 0.49999999996150085},
      // stats.t.cdf(3, 1000000.0); mpmath at 45 digits: 9.986500687292891e-1
      {"t_cdf", "[3,1000000.0]", 0.9986500687292891},
      // stats.t.sf(1e+120, 2.5); mpmath at 45 digits: 7.1933971908317228e-301
      {"t_sf", "[1e+120,2.5]", 7.193397190831723e-301},
      // stats.f.sf(3, 5, 10); mpmath at 45 digits: 6.5557562093844113e-2
      {"f_sf", "[3,5,10]", 0.06555756209384411},
      // stats.f.sf(1e+40, 4, 15); mpmath at 45 digits: 1.7165380457478228e-295
      {"f_sf", "[1e+40,4,15]", 1.7165380457478229e-295},
      // stats.f.cdf(1e-30, 6, 3); mpmath at 45 digits: 1.7500000000000004e-89
      {"f_cdf", "[1e-30,6,3]", 1.7500000000000005e-89},
      // stats.f.sf(1.2, 1000, 2000) (SciPy 0.0003811275165403415); mpmath at 45 digits: 3.8112751654018499e-4
      {"f_sf", "[1.2,1000,2000]", 0.000381127516540185},
      // stats.f.cdf(0.9, 30000.0, 500000.0) (SciPy 2.820890973912745e-35); mpmath at 45 digits: 2.8208909740832359e-35
      {"f_cdf", "[0.9,30000.0,500000.0]", 2.820890974083236e-35},
      // stats.norm.sf(37.5); mpmath at 45 digits: 4.6053530095819548e-308
      {"norm_sf", "[37.5]", 4.605353009581955e-308},
      // stats.norm.sf(30); mpmath at 45 digits: 4.9067139271481871e-198
      {"norm_sf", "[30]", 4.906713927148187e-198},
      // stats.norm.cdf(-20); mpmath at 45 digits: 2.7536241186062337e-89
      {"norm_cdf", "[-20]", 2.7536241186062337e-89},
      // stats.norm.sf(0.3); mpmath at 45 digits: 3.8208857781104737e-1
      {"norm_sf", "[0.3]", 0.3820885778110474},
      // stats.norm.sf(5, 1, 2); mpmath at 45 digits: 2.2750131948179207e-2
      {"norm_sf", "[5,1,2]", 0.02275013194817921},
      // stats.binom.sf(700, 1000, 0.3); mpmath at 45 digits: 3.9793042075439551e-150
      {"binom_sf", "[700,1000,0.3]", 3.979304207543955e-150},
      // stats.binom.cdf(10, 900, 0.5); mpmath at 45 digits: 1.0933786478499234e-248
      {"binom_cdf", "[10,900,0.5]", 1.0933786478499234e-248},
      // stats.binom.cdf(30, 100, 0.3); mpmath at 45 digits: 5.4912360076879054e-1
      {"binom_cdf", "[30,100,0.3]", 0.5491236007687905},
      // stats.binom.sf(2.7, 10, 0.3); mpmath at 45 digits: 6.1721721359999997e-1
      {"binom_sf", "[2.7,10,0.3]", 0.6172172135999999},
      // stats.binom.cdf(68, 442509, 0.0002596122624906841); mpmath at 45 digits: 1.535758888134296e-6
      {"binom_cdf", "[68,442509,0.0002596122624906841]", 1.535758888134296e-06},
      // stats.binom.sf(500500, 1000000, 0.5); mpmath at 45 digits: 1.5841340415195762e-1
      {"binom_sf", "[500500,1000000,0.5]", 0.15841340415195762},
      // stats.poisson.sf(300, 5); mpmath at 45 digits: 1.8254899391636227e-409
      {"poisson_sf", "[300,5]", 0.0},
      // stats.poisson.cdf(10, 400); mpmath at 45 digits: 5.6755911142582523e-155
      {"poisson_cdf", "[10,400]", 5.675591114258253e-155},
      // stats.poisson.cdf(1000, 1000); mpmath at 45 digits: 5.0840936716850599e-1
      {"poisson_cdf", "[1000,1000]", 0.508409367168506},
      // stats.poisson.sf(0, 0.001); mpmath at 45 digits: 9.9950016662500835e-4
      {"poisson_sf", "[0,0.001]", 0.0009995001666250085},
      // At the largest shape answered (mu and df / 2 up to 1e9, beyond refused):
      // stats.poisson.cdf(1e9, 1e9); mpmath gammainc(1e9 + 1, 1e9, inf, regularized=True): 0.50000841044173899
      {"poisson_cdf", "[1e9,1e9]", 0.50000841044173899},
      // stats.poisson.sf(1e9, 999900000); mpmath 1 - gammainc(1e9 + 1, 999900000, inf, ...): 7.8236116462872341e-4
      {"poisson_sf", "[1e9,999900000]", 0.00078236116462872341},
      // stats.chi2.cdf(2000100000, 2e9); mpmath 1 - gammainc(1e9, 1000050000, inf, ...): 9.430750438329841e-1
      {"chi2_cdf", "[2000100000,2e9]", 0.9430750438329841},
      // Past a = 1e9 the gamma tails take Temme's expansion (the reference is mpmath's gammainc up to 1e12, beyond
      // that Temme's series in 80-400 digit mpmath arithmetic, where gammainc stalls):
      // stats.poisson.cdf(1e12, 1e12) (SciPy 0.5000002659661542); mpmath gammainc: 0.50000026596152027
      {"poisson_cdf", "[1e12,1e12]", 0.50000026596152027},
      // stats.poisson.cdf(1e15, 1e15); series: 0.50000000841044174
      {"poisson_cdf", "[1e15,1e15]", 0.50000000841044174},
      // stats.poisson.cdf(1e16, 1e16) (k + 1 is not a double); series: 0.5000000026596152
      {"poisson_cdf", "[1e16,1e16]", 0.5000000026596152},
      // stats.poisson.cdf(1e300, 1e300); series: 0.5 + 1.3e-151
      {"poisson_cdf", "[1e300,1e300]", 0.5},
      // stats.poisson.sf(999999999999999, 999999990000000); 1 - series at 100 digits: 0.37591482062304149
      {"poisson_sf", "[999999999999999,999999990000000]", 0.37591482062304149},
      // stats.poisson.sf(1500670932, 1.5e9); mpmath 1 - gammainc(k + 1, mu, inf) at 100 digits: 1.601796403878118e-67
      {"poisson_sf", "[1500670932,1.5e9]", 1.601796403878118e-67},
      // stats.poisson.sf(10002671624, 1e10); mpmath as above: 1.5732707954140117e-157
      {"poisson_sf", "[10002671624,1e10]", 1.5732707954140117e-157},
      // stats.poisson.cdf(9999939634047, 1e13); series: 1.5462273465190291e-81
      {"poisson_cdf", "[9999939634047,1e13]", 1.5462273465190291e-81},
      // stats.poisson.sf(1000000758378545, 1e15); series: 2.1412624675474509e-127
      {"poisson_sf", "[1000000758378545,1e15]", 2.1412624675474509e-127},
      // stats.chi2.sf(2e12, 2e12); mpmath gammainc(1e12, 1e12, inf): 0.49999986701923987
      {"chi2_sf", "[2e12,2e12]", 0.49999986701923987},
      // stats.chi2.cdf(1, 1e300); exp(-1e300 ...)
      {"chi2_cdf", "[1,1e300]", 0.0},
      // F with one degree of freedom huge and the other small:
      // stats.f.sf(1.03, 30, 1e12); mpmath at 50 digits 1 - betainc(15, 5e11, 0, w): 4.2033523292328373e-1
      {"f_sf", "[1.03,30,1e12]", 0.42033523292328373},
      // stats.f.sf(1.2, 1e9, 10); mpmath at 50 digits betainc(5, 5e8, 0, 1 - w): 4.0368731750080668e-1
      {"f_sf", "[1.2,1e9,10]", 0.40368731750080668},
      // stats.f.sf(5, 300, 1e290): its chi-squared limit, mpmath gammainc(150, 750, inf): 1.5082491209815543e-158
      {"f_sf", "[5,300,1e290]", 1.5082491209815543e-158},
  };
  expect_table(points);
}

// Both shapes of the incomplete beta large (F with both degrees of freedom past 300 and one past 1e6, the binomial
// past n = 1e6): the reference is the integral of the beta density in 45-digit mpmath arithmetic (quad over pieces a
// quarter of a standard deviation wide, relative to the density at x), which agrees with mpmath's betainc where that
// one converges. SciPy 1.10 drifts here: stats.f.sf(1.2770406693392753, 301, 1e7) is 2.2e-10 off and
// stats.f.cdf(0.19115124528179805, 1000, 1e12) 2e-5.
TEST_F(DistributionTails, LargeShapesAgreeWithTheIntegral) {
  const std::vector<Point> points = {
      // stats.f.sf(x, 301, 1e7): body and upper tail
      {"f_sf", "[0.7830604177370384,301,10000000.0]", 0.99784718731823489},
      {"f_sf", "[1.0,301,10000000.0]", 0.48916031261369471},
      {"f_sf", "[1.2770406693392753,301,10000000.0]", 0.00080521784198143262},
      {"f_sf", "[2.2595177683753502,301,10000000.0]", 2.3167108069240381e-31},
      // stats.f.cdf(x, 1000, 1e12): the lower tail to 1e-186
      {"f_cdf", "[0.19115124528179805,1000,1000000000000.0]", 4.688931588217946e-186},
      {"f_cdf", "[0.8744465747597089,1000,1000000000000.0]", 0.0017539724624061346},
      {"f_cdf", "[1.0,1000,1000000000000.0]", 0.50594714616184122},
      // stats.f.sf(x, 3e4, 1000000.1), stats.f.cdf(x, 1e9, 1e15), stats.f.sf(x, 1e12, 600), stats.f.sf(x, 1e6, 1e9)
      {"f_sf", "[1.0251711822845435,30000.0,1000000.1]", 0.0012876872573102316},
      {"f_sf", "[1.3587997920819432,30000.0,1000000.1]", 0.0},  // 1.1430230424120194e-330
      {"f_cdf", "[0.998346677115895,1000000000.0,1000000000000000.0]", 8.3574890486248902e-300},
      {"f_cdf", "[1.0,1000000000.0,1000000000000000.0]", 0.50000594707146663},
      {"f_sf", "[8.467167157014423,1000000000000.0,600]", 9.9087597299462405e-166},
      {"f_sf", "[1.189109943708933,1000000000000.0,600]", 0.0018878019177437744},
      {"f_sf", "[1.0537466573915555,1000000.0,1000000000.0]", 3.1691854070665297e-305},
      // stats.binom.cdf / sf(k, n, p) from n = 1000001 to 9e18 (both shapes past 150: the expansion)
      {"binom_cdf", "[283044,1000001,0.3]", 2.6602635691707385e-303},
      {"binom_cdf", "[4998418,10000000,0.5]", 0.15859998834394298},
      {"binom_sf", "[1948,1000000000,1e-06]", 3.7157297778619205e-155},
      {"binom_cdf", "[299986252272,1000000000000,0.3]", 4.8873450595959811e-198},
      {"binom_sf", "[999000000299850,1000000000000000,0.999]", 0.38208843012345999},
      {"binom_sf", "[9000003508372700,9000000000000000000,0.001]", 5.7260786182295658e-300},
      {"binom_cdf", "[4499999985000000000,9000000000000000000,0.5]", 7.6198530498091875e-24},
      // a small k beside a huge n (the sum of the probabilities from k)
      {"binom_sf", "[100,1000000000000000000,1e-16]", 0.47343780147000145},
      {"binom_sf", "[100,1000000000000000000,5e-17]", 1.5697459724373915e-10},
      {"binom_sf", "[150,1000000000000000000,7.5e-17]", 8.2995878903518516e-15},
      // quantiles: the median of F(1e7, 301) (root of the integral in 60-digit mpmath); F(1e200, 1e200) has median 1
      {"f_isf", "[0.5,1e7,301]", 1.0022188109064130486},
      {"f_ppf", "[0.5,1e200,1e200]", 1.0},
      // past 1e290 degrees of freedom the chi-squared limit, mpmath: P(chi2(3) < 3 / 40) = gammainc(1.5, 0, 3 / 80);
      // P(chi2(3) < 1.5) = gammainc(1.5, 0, 0.75); the root of P(chi2(2) < 2 / x) = 1 - e^(-1 / x) = 1e-200
      {"f_sf", "[40,1e300,3]", 0.0053414607111938843},
      {"f_cdf", "[0.5,3,1e300]", 0.31772966966378742868},
      {"f_isf", "[1e-200,1.7e308,2]", 1.0000000000000000179e200},
  };
  expect_table(points);
}

// The inverses keep their digits for q down to 1e-300, and near q = 1/2
// where the t quantile is small; SciPy's stdtrit stops at 1e100.
TEST_F(DistributionTails, QuantilesAgreeWithMpmath) {
  const std::vector<Point> points = {
      // stats.chi2.isf(1e-300, 2); mpmath root at 45 digits: 1.3815510557964274e+3
      {"chi2_isf", "[1e-300,2]", 1381.5510557964274},
      // stats.chi2.isf(1e-300, 1000000.0); mpmath root at 45 digits: 1.05331077758622e+6
      {"chi2_isf", "[1e-300,1000000.0]", 1053310.77758622},
      // stats.chi2.ppf(1e-300, 5); mpmath root at 45 digits: 3.2334077805831284e-120
      {"chi2_ppf", "[1e-300,5]", 3.233407780583128e-120},
      // stats.chi2.ppf(0.3, 0.1); mpmath root at 45 digits: 4.0757943774653288e-11
      {"chi2_ppf", "[0.3,0.1]", 4.0757943774653285e-11},
      // stats.chi2.isf(0.05, 10); mpmath root at 45 digits: 1.8307038053275147e+1
      {"chi2_isf", "[0.05,10]", 18.307038053275146},
      // Past df = 2e9, roots of Temme's series in 400-digit mpmath arithmetic (checked against gammainc up to 1e12):
      // stats.chi2.isf(1e-100, 3e9); root: 3001648135.6806384
      {"chi2_isf", "[1e-100,3e9]", 3001648135.6806384},
      // stats.chi2.isf(0.3, 1e12); root: 1000000741613.8339
      {"chi2_isf", "[0.3,1e12]", 1000000741613.8339},
      // stats.chi2.isf(0.5, 1e300); 1e300 (1 + 2 / (3e300) ...) rounds to 1e300
      {"chi2_isf", "[0.5,1e300]", 1e300},
      // stats.chi2.isf(0.9, 3); mpmath root at 45 digits: 5.8437437415518316e-1
      {"chi2_isf", "[0.9,3]", 0.5843743741551831},
      // stats.chi2.ppf(1e-20, 300000.0); mpmath root at 45 digits: 2.9288184445556083e+5
      {"chi2_ppf", "[1e-20,300000.0]", 292881.84445556084},
      // stats.t.isf(1e-300, 3) (SciPy 1e+100); mpmath root at 45 digits: 1.0331108360446529e+100
      {"t_isf", "[1e-300,3]", 1.033110836044653e+100},
      // stats.t.isf(0.4999999, 10) (SciPy 2.569978033987958e-07); mpmath root at 45 digits: 2.569978035004425e-7
      {"t_isf", "[0.4999999,10]", 2.569978035004425e-07},
      // stats.t.ppf(0.025, 1.5) (SciPy -6.016663107990451); mpmath root at 45 digits: -6.0166631044279317
      {"t_ppf", "[0.025,1.5]", -6.0166631044279315},
      // stats.t.isf(1e-200, 1000000.0); mpmath root at 45 digits: 3.0212492774639322e+1
      {"t_isf", "[1e-200,1000000.0]", 30.212492774639323},
      // stats.t.isf(1e-300, 1) (SciPy 1e+100); mpmath root at 45 digits: 3.1830988618379066e+299
      {"t_isf", "[1e-300,1]", 3.1830988618379066e+299},
      // stats.t.ppf(0.999, 2) (SciPy 22.32712476997542); mpmath root at 45 digits: 2.2327124770119865e+1
      {"t_ppf", "[0.999,2]", 22.327124770119866},
      // stats.t.isf(0.3, 0.2); mpmath root at 45 digits: 3.0721699761118323
      {"t_isf", "[0.3,0.2]", 3.0721699761118324},
      // stats.f.isf(1e-300, 3, 7) (SciPy inf); mpmath root at 45 digits: 1.5386007575859346e+86
      {"f_isf", "[1e-300,3,7]", 1.5386007575859345e+86},
      // stats.f.isf(0.05, 5, 20); mpmath root at 45 digits: 2.7108898372096914
      {"f_isf", "[0.05,5,20]", 2.7108898372096912},
      // stats.f.ppf(1e-300, 8, 4) (SciPy 0.0); mpmath root at 45 digits: 3.3437015248821101e-76
      {"f_ppf", "[1e-300,8,4]", 3.34370152488211e-76},
      // stats.f.isf(0.01, 100000.0, 100000.0) (SciPy 1.0148219911760865); mpmath root at 45 digits: 1.0148219911763593
      {"f_isf", "[0.01,100000.0,100000.0]", 1.0148219911763594},
      // stats.f.ppf(0.7, 0.5, 0.3); mpmath root at 45 digits: 1.0996647365791817e+2
      {"f_ppf", "[0.7,0.5,0.3]", 109.96647365791817},
      // stats.f.ppf(2.851078134414338e-27, 0.17615182828555903, 130967.43306145865) (SciPy 0.0); mpmath root
      // at 45 digits: 2.7991187903896269e-301
      {"f_ppf", "[2.851078134414338e-27,0.17615182828555903,130967.43306145865]", 2.799118790389627e-301},
      // stats.norm.isf(1e-300); mpmath root at 45 digits: 3.7047096299361199e+1
      {"norm_isf", "[1e-300]", 37.0470962993612},
      // stats.norm.ppf(0.3); mpmath root at 45 digits: -5.2440051270804082e-1
      {"norm_ppf", "[0.3]", -0.5244005127080408},
      // stats.norm.isf(0.025, 10, 3); mpmath root at 45 digits: 1.5879891953620163e+1
      {"norm_isf", "[0.025,10,3]", 15.879891953620163},
      // stats.norm.ppf(1e-250); mpmath root at 45 digits: -3.3799586172694837e+1
      {"norm_ppf", "[1e-250]", -33.79958617269484},
  };
  expect_table(points);
}

}  // namespace
}  // namespace vorn::testing
