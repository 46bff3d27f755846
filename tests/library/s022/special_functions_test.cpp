// special_functions on worker_s022 against mpmath and scipy.special, with
// the tolerance each algorithm can meet: the runtime's exp and ln (about
// 1e-10 relative, ln up to ~1.2e-9 absolute) carry through every Lanczos,
// series and log-gamma result, and multiply with the size of the exponent
// they feed; erf is the Abramowitz and Stegun 7.1.26 fit (1.5e-7 absolute);
// J0 is a power series below 8 and a two-term asymptotic form from 8.
// Expected values were computed offline with /usr/bin/python3 (mpmath at 50
// digits, scipy.special for the sweeps) and are written out below.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/numtext.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S022_BIN;
class SpecialFunctions : public LibrarySuite<kWorker> {
 protected:
  // The Float64 of a {"result":<number>} reply; the test fails on another reply.
  static double value(const std::string& function, const std::string& args) {
    const std::string reply = call("special_functions", function, args);
    const std::string head = "{\"result\":";
    EXPECT_EQ(reply.rfind(head, 0), 0u) << function << " " << args << ": " << reply;
    if (reply.rfind(head, 0) != 0) return std::nan("");
    return std::strtod(reply.c_str() + head.size(), nullptr);
  }
};

// Relative tolerances: the runtime's rounding for moderate exponents, and
// for the large ones near the top of Gamma's range (t^(x - 1/2) with x ~ 140).
constexpr double kRuntime = 1e-8;
constexpr double kRuntimeLarge = 1e-7;

struct Reference {
  const char* function;
  const char* args;
  double expected;
  double rel_tol;
};

TEST_F(SpecialFunctions, AgreeWithMpmathWithinTheRuntimeRounding) {
  const Reference refs[] = {
      {"gamma_function", "[0.5]", 1.772453850905516, kRuntime},  // mpmath.gamma(0.5)
      {"gamma_function", "[1]", 1.0, kRuntime},  // mpmath.gamma(1)
      {"gamma_function", "[2.5]", 1.329340388179137, kRuntime},  // mpmath.gamma(2.5)
      {"gamma_function", "[5]", 24.0, kRuntime},  // mpmath.gamma(5)
      {"gamma_function", "[10.3]", 716430.6890623752, kRuntime},  // mpmath.gamma(10.3)
      {"gamma_function", "[1e-05]", 99999.42279422557, kRuntime},  // mpmath.gamma(1e-05)
      {"gamma_function", "[-0.5]", -3.544907701811032, kRuntime},  // mpmath.gamma(-0.5)
      {"gamma_function", "[-2.5]", -0.9453087204829419, kRuntime},  // mpmath.gamma(-2.5)
      {"gamma_function", "[-9.5]", 2.772127911575102e-06, kRuntime},  // mpmath.gamma(-9.5)
      {"gamma_function", "[-20.5]", -2.834656574391335e-19, kRuntime},  // mpmath.gamma(-20.5)
      {"gamma_function", "[100.5]", 9.320963104082716e+156, kRuntimeLarge},  // mpmath.gamma(100.5)
      {"gamma_function", "[142.21]", 5.371007836848558e+243, kRuntimeLarge},  // mpmath.gamma(142.21)
      {"log_gamma", "[0.1]", 2.252712651734206, kRuntime},  // mpmath.log(abs(mpmath.gamma(0.1)))
      {"log_gamma", "[10]", 12.801827480081469, kRuntime},  // mpmath.log(abs(mpmath.gamma(10)))
      {"log_gamma", "[-0.5]", 1.2655121234846454, kRuntime},  // mpmath.log(abs(mpmath.gamma(-0.5)))
      {"log_gamma", "[-3.7]", -1.3797399049658245, kRuntime},  // mpmath.log(abs(mpmath.gamma(-3.7)))
      {"log_gamma", "[1000.5]", 5908.674175848678, kRuntime},  // mpmath.log(abs(mpmath.gamma(1000.5)))
      {"log_gamma", "[1e10]", 220258509288.81058, kRuntime},  // mpmath.log(abs(mpmath.gamma(1e10)))
      {"digamma", "[1]", -0.5772156649015329, kRuntime},  // mpmath.digamma(1)
      {"digamma", "[-2.5]", 1.103156640645243, kRuntime},  // mpmath.digamma(-2.5)
      {"digamma", "[0.25]", -4.2274535333762655, kRuntime},  // mpmath.digamma(0.25)
      {"digamma", "[6]", 1.7061176684318005, kRuntime},  // mpmath.digamma(6)
      {"digamma", "[100]", 4.600161852738087, kRuntime},  // mpmath.digamma(100)
      {"digamma", "[-999993.5]", 13.815504557946316, kRuntime},  // mpmath.digamma(-999993.5)
      {"digamma", "[1e10]", 23.025850929890456, kRuntime},  // mpmath.digamma(1e10)
      {"beta_function", "[2,3]", 0.08333333333333333, kRuntime},  // mpmath.beta(2, 3)
      {"beta_function", "[0.5,0.5]", 3.141592653589793, kRuntime},  // mpmath.beta(0.5, 0.5)
      {"beta_function", "[10.5,3.25]", 0.0008872929662292442, kRuntime},  // mpmath.beta(10.5, 3.25)
      {"beta_function", "[1e-3,2]", 999.000999000999, kRuntime},  // mpmath.beta(1e-3, 2)
      {"beta_function", "[-0.5,1]", -2.0, kRuntime},  // mpmath.beta(-0.5, 1): Gamma(-0.5) < 0
      {"beta_function", "[-1.5,0.7]", -0.5345697229526781, kRuntime},  // mpmath.beta(-1.5, 0.7): Gamma(-0.8) < 0
      {"beta_function", "[3,-2.5]", -1.0666666666666667, kRuntime},  // mpmath.beta(3, -2.5)
      {"beta_function", "[-0.5,0.25]", 2.6220575542921196, kRuntime},  // mpmath.beta(-0.5, 0.25): two negatives
      {"beta_function", "[-2.5,4.25]", -8.521687051449389, kRuntime},  // mpmath.beta(-2.5, 4.25)
      {"beta_function", "[-3.3,-0.4]", -6.487703979287761, kRuntime},  // mpmath.beta(-3.3, -0.4)
      {"incomplete_gamma_lower", "[2,1]", 0.26424111765711533, kRuntime},  // mpmath.gammainc(2, 0, 1)
      {"incomplete_gamma_lower", "[0.5,2]", 1.6918067329451982, kRuntime},  // mpmath.gammainc(0.5, 0, 2)
      {"incomplete_gamma_lower", "[5,3]", 4.43368213142947, kRuntime},  // mpmath.gammainc(5, 0, 3)
      {"incomplete_gamma_lower", "[-0.5,1]", -3.7230554135925926, kRuntime},  // mpmath.gammainc(-0.5, 0, 1)
      {"incomplete_gamma_lower", "[3.5,20]", 3.3233467870455873, kRuntime},  // mpmath.gammainc(3.5, 0, 20)
      {"incomplete_gamma_lower", "[0.01,0.5]", 98.87310220494925, kRuntime},  // mpmath.gammainc(0.01, 0, 0.5)
      {"regularized_gamma", "[1,2]", 0.8646647167633873, kRuntime},  // mpmath.gammainc(1, 0, 2, regularized=True)
      {"regularized_gamma", "[3,2.5]", 0.45618688411667047, kRuntime},  // mpmath.gammainc(3, 0, 2.5, regularized=True)
      {"regularized_gamma", "[0.5,0.1]", 0.34527915398142295, kRuntime},  // mpmath.gammainc(0.5, 0, 0.1, regularized=True)
      {"regularized_gamma", "[10,12]", 0.7576078383294876, kRuntime},  // mpmath.gammainc(10, 0, 12, regularized=True)
      {"regularized_gamma", "[1,30]", 0.9999999999999064, kRuntime},  // mpmath.gammainc(1, 0, 30, regularized=True)
      {"binomial_coefficient", "[5,2]", 10.0, kRuntime},  // mpmath.binomial(5, 2)
      {"binomial_coefficient", "[50,25]", 126410606437752.0, kRuntime},  // mpmath.binomial(50, 25)
      {"binomial_coefficient", "[1000,3]", 166167000.0, kRuntime},  // mpmath.binomial(1000, 3)
      {"binomial_coefficient", "[60,30]", 1.1826458156486142e+17, kRuntime},  // mpmath.binomial(60, 30)
      {"factorial_float", "[21]", 5.109094217170944e+19, kRuntime},  // mpmath.factorial(21)
      {"factorial_float", "[50]", 3.0414093201713376e+64, kRuntime},  // mpmath.factorial(50)
      {"factorial_float", "[100]", 9.332621544394415e+157, kRuntime},  // mpmath.factorial(100)
      {"factorial_float", "[141]", 1.898143759076171e+243, kRuntimeLarge},  // mpmath.factorial(141)
  };
  for (const Reference& r : refs) {
    const double got = value(r.function, r.args);
    EXPECT_NEAR(got, r.expected, r.rel_tol * std::fabs(r.expected)) << r.function << " " << r.args;
  }
}

// Where the true value is 0 only an absolute bound makes sense: log Gamma at
// 1 and 2, and the Lanczos sum's error there, within 1e-9.
TEST_F(SpecialFunctions, LogGammaNearItsZeros) {
  EXPECT_NEAR(value("log_gamma", "[1]"), 0.0, 1e-9);
  EXPECT_NEAR(value("log_gamma", "[2]"), 0.0, 1e-9);
  EXPECT_NE(value("log_gamma", "[1]"), 0.0);  // not exact: the runtime's ln of the sum
}

// scipy.special.erf over [-4, 4] in steps of 0.25.
TEST_F(SpecialFunctions, ErfAndErfcToTheLastPlace) {
  const std::vector<std::pair<double, double>> sweep = {
    {-4.0, -0.9999999845827421}, {-3.75, -0.9999998862727434}, {-3.5, -0.9999992569016276},
    {-3.25, -0.9999956972205363}, {-3.0, -0.9999779095030014}, {-2.75, -0.9998993780778803},
    {-2.5, -0.999593047982555}, {-2.25, -0.9985372834133188}, {-2.0, -0.9953222650189527},
    {-1.75, -0.9866716712191824}, {-1.5, -0.9661051464753108}, {-1.25, -0.9229001282564582},
    {-1.0, -0.8427007929497148}, {-0.75, -0.7111556336535151}, {-0.5, -0.5204998778130465},
    {-0.25, -0.2763263901682369}, {0.0, 0.0}, {0.25, 0.2763263901682369}, {0.5, 0.5204998778130465},
    {0.75, 0.7111556336535151}, {1.0, 0.8427007929497148}, {1.25, 0.9229001282564582}, {1.5, 0.9661051464753108},
    {1.75, 0.9866716712191824}, {2.0, 0.9953222650189527}, {2.25, 0.9985372834133188}, {2.5, 0.999593047982555},
    {2.75, 0.9998993780778803}, {3.0, 0.9999779095030014}, {3.25, 0.9999956972205363}, {3.5, 0.9999992569016276},
    {3.75, 0.9999998862727434}, {4.0, 0.9999999845827421}
  };
  for (const auto& [x, expected] : sweep) {
    const std::string arg = "[" + num::format_float64(x) + "]";
    // within a unit in the last place of the value (erfc's 1 - expected is exact to 1.2e-16)
    EXPECT_NEAR(value("erf", arg), expected, 2.3e-16 * std::fabs(expected)) << "erf " << arg;
    EXPECT_NEAR(value("erfc", arg), 1.0 - expected, 2.3e-16) << "erfc " << arg;
  }
}

// scipy.special.j0 over [0, 30] in steps of 0.37: the series is exact to
// rounding, the asymptotic form within 2e-6.
TEST_F(SpecialFunctions, BesselJ0ByBranch) {
  const std::vector<std::pair<double, double>> sweep = {
    {0.0, 1.0}, {0.37, 0.966066726438513}, {0.74, 0.8677147388008016}, {1.11, 0.7148984760083659},
    {1.48, 0.5229578908035094}, {1.85, 0.3108979764956554}, {2.22, 0.09927197641323551},
    {2.59, -0.09208292644126795}, {2.96, -0.24619306204327304}, {3.33, -0.3507308107710404},
    {3.7, -0.3992302033711912}, {4.07, -0.391603484474023}, {4.44, -0.33391162350801334},
    {4.81, -0.2374314706386609}, {5.18, -0.11714559052269864}, {5.55, 0.010152355906974346},
    {5.92, 0.12790145001099162}, {6.29, 0.22171832177031697}, {6.66, 0.28101216610288776},
    {7.03, 0.30008460074448146}, {7.4, 0.2785962326574776}, {7.77, 0.22136220186621705}, {8.14, 0.1375223479646621},
    {8.51, 0.039207586916845644}, {8.88, -0.060116721751649824}, {9.25, -0.1474142628412361},
    {9.62, -0.21172436065967654}, {9.99, -0.24548852594224305}, {10.36, -0.24539942475715637},
    {10.73, -0.21267914414570005}, {11.1, -0.15276829543567677}, {11.47, -0.0744827613420304},
    {11.84, 0.011238804986807358}, {12.21, 0.09282452811472224}, {12.58, 0.15959772226558777},
    {12.95, 0.20314595239945488}, {13.32, 0.21835791894973083}, {13.69, 0.20400237264107912},
    {14.06, 0.16278545505757472}, {14.43, 0.10089189356374413}, {14.8, 0.02708231458587211},
    {15.17, -0.04852501409395772}, {15.54, -0.11582148355041014}, {15.91, -0.16604217409160624},
    {16.28, -0.19289256869348306}, {16.65, -0.1933246824947799}, {17.02, -0.16786820417376197},
    {17.39, -0.12048248411495871}, {17.76, -0.05795874851521655}, {18.13, 0.011039594612048662},
    {18.5, 0.07716482142255457}, {18.87, 0.13163972292697268}, {19.24, 0.16741239923962886},
    {19.61, 0.18006028496482557}, {19.98, 0.16832849148531978}, {20.35, 0.13423788230800118},
    {20.72, 0.08275627794383668}, {21.09, 0.02108405804423243}, {21.46, -0.042344432542937925},
    {21.83, -0.09900634798400856}, {22.2, -0.14142816590889498}, {22.57, -0.16416489003678125},
    {22.94, -0.1644931046020631}, {23.31, -0.1427303343175779}, {23.68, -0.10214413194627753},
    {24.05, -0.048469363507916044}, {24.42, 0.010896060917687746}, {24.79, 0.0679050683988864},
    {25.16, 0.11494674683346232}, {25.53, 0.14585744277281207}, {25.9, 0.156723929546421},
    {26.27, 0.1463745142355285}, {26.64, 0.11649696611633889}, {27.01, 0.0713727097760375},
    {27.38, 0.017268012790725342}, {27.75, -0.03843191856284788}, {28.12, -0.08822687315755268},
    {28.49, -0.12550767916110317}, {28.86, -0.14542991264542576}, {29.23, -0.14554020356933603},
    {29.6, -0.12607455379009486}, {29.97, -0.08989288764924572}
  };
  for (const auto& [x, expected] : sweep) {
    const std::string arg = "[" + num::format_float64(x) + "]";
    EXPECT_NEAR(value("bessel_j0", arg), expected, x < 8 ? 1e-12 : 2e-6) << "bessel_j0 " << arg;
  }
  // either side of the switch at 8 (scipy.special.j0)
  EXPECT_NEAR(value("bessel_j0", "[7.999]"), 0.17188537228232045, 1e-12);
  EXPECT_NEAR(value("bessel_j0", "[8]"), 0.1716508071375539, 2e-6);
}

// Odd and even functions answer the same digits, sign aside.
TEST_F(SpecialFunctions, Symmetries) {
  for (const char* x : {"0.3", "1", "2.75", "7.999", "8", "12.5", "100"}) {
    const std::string pos = call("special_functions", "erf", std::string("[") + x + "]");
    const std::string neg = call("special_functions", "erf", std::string("[-") + x + "]");
    EXPECT_EQ(neg, "{\"result\":-" + pos.substr(10)) << x;
    EXPECT_EQ(call("special_functions", "bessel_j0", std::string("[-") + x + "]"),
              call("special_functions", "bessel_j0", std::string("[") + x + "]"))
        << x;
  }
}

// Past the Lanczos product's range (142.2) the C library's tgamma answers,
// within 5e-16 of mpmath, up to where Gamma itself overflows (171.62); the
// reflection below -141.2 likewise, and the factorials from 142 to 170.
TEST_F(SpecialFunctions, OverflowEdges) {
  const Reference refs[] = {
      {"gamma_function", "[143.5]", 3.2203704817308086e+246, 5e-16},  // mpmath.gamma(143.5)
      {"gamma_function", "[160.25]", 1.0473977871884765e+283, 5e-16},  // mpmath.gamma(160.25)
      {"gamma_function", "[171.6]", 1.585896909667256509e+308, 5e-16},  // mpmath.gamma(171.6)
      {"gamma_function", "[-160.25]", -2.64700755158843e-285, 5e-16},  // mpmath.gamma(-160.25)
      {"factorial_float", "[142]", 2.695364137888163e+245, 5e-16},  // mpmath.factorial(142)
      {"factorial_float", "[155]", 4.789142901463394e+273, 5e-16},  // mpmath.factorial(155)
      {"factorial_float", "[169]", 4.269068009004705e+304, 5e-16},  // mpmath.factorial(169)
  };
  for (const Reference& r : refs) {
    const double got = value(r.function, r.args);
    EXPECT_NEAR(got, r.expected, r.rel_tol * std::fabs(r.expected)) << r.function << " " << r.args;
  }
  EXPECT_TRUE(std::isfinite(value("gamma_function", "[142.21]")));
  EXPECT_EQ(call("special_functions", "gamma_function", "[171.7]"),
            non_finite("special_functions", "gamma_function", "from the argument 0 = 171.7"));
  EXPECT_TRUE(std::isfinite(value("factorial_float", "[170]")));
  EXPECT_EQ(call("special_functions", "factorial_float", "[171]"),
            non_finite("special_functions", "factorial_float", "from the argument 0 = 171"));
  // the first integer whose double factorial passes the largest double
  EXPECT_TRUE(std::isfinite(value("double_factorial", "[300]")));
  EXPECT_EQ(call("special_functions", "double_factorial", "[301]"),
            non_finite("special_functions", "double_factorial", "from the argument 0 = 301"));
}

// P(s, x) past the Lanczos product's range, where the quotient answered 0
// or NaN, by the incomplete gamma kernel: within 1e-13 of mpmath.
TEST_F(SpecialFunctions, RegularizedGammaForLargeShapes) {
  const std::vector<std::pair<const char*, double>> refs = {
      {"[150,150]", 0.5108582297493597},      // mpmath.gammainc(150, 0, 150, regularized=True)
      {"[300,290]", 0.2861755102943037},      // mpmath.gammainc(300, 0, 290, regularized=True)
      {"[1000,1010]", 0.6276789447369947},    // mpmath.gammainc(1000, 0, 1010, regularized=True)
      {"[160,120]", 0.00028495146329680075},  // mpmath.gammainc(160, 0, 120, regularized=True)
      {"[145.5,170]", 0.9746740559872324},    // mpmath.gammainc(145.5, 0, 170, regularized=True)
  };
  for (const auto& [args, expected] : refs)
    EXPECT_NEAR(value("regularized_gamma", args), expected, 1e-13 * expected) << args;
}

// Every P(s, x) for s > 0 lies in [0, 1], where the quotient's rounding
// (a few 1e-10) put the upper tail above 1.
TEST_F(SpecialFunctions, RegularizedGammaIsAProbability) {
  for (const char* s : {"0.5", "1.5", "3", "7.25", "20", "50", "100"})
    for (const char* x : {"1e-3", "0.5", "2", "10", "25", "60", "120", "400"}) {
      const double p = value("regularized_gamma", std::string("[") + s + "," + x + "]");
      EXPECT_GE(p, 0.0) << s << " " << x;
      EXPECT_LE(p, 1.0) << s << " " << x;
    }
}

// The recurrence takes about 6 - x steps, paid as they run: far below zero
// it still answers (a pole at -999994, finite values between), and a pole
// below -9.0e15, where adding 1 no longer moves x, is infinite as well.
TEST_F(SpecialFunctions, DigammaFarBelowZero) {
  EXPECT_EQ(call("special_functions", "digamma", "[-999994]"),
            non_finite("special_functions", "digamma", "from the argument 0 = -999994.0"));
  EXPECT_NEAR(value("digamma", "[-999993.5]"), 13.815504557946316, 1e-8 * 13.815504557946316);  // mpmath
  EXPECT_NEAR(value("digamma", "[-999994.5]"), 13.815505557951816, 1e-8 * 13.815505557951816);  // mpmath
  EXPECT_NEAR(value("digamma", "[-12345678.5]"), 16.328816681273973, 1e-8 * 16.328816681273973);  // mpmath
  EXPECT_EQ(call("special_functions", "digamma", "[-9.1e15]"),
            non_finite("special_functions", "digamma", "from the argument 0 = -9100000000000000.0"));
}

// The incomplete gamma functions for s > 0 against mpmath (mpmath.mp.dps =
// 40): both tails to 1e-300, the non-regularised forms where Gamma(s) or P
// is past the range of a double but the value is not, s from 1e-200 to 1e5.
TEST_F(SpecialFunctions, IncompleteGammaToItsDigits) {
  struct Probe {
    const char* function;
    const char* args;
    double expected;
  };
  constexpr double kRel = 1e-12;
  const Probe probes[] = {
      {"regularized_gamma", "[120,0.69]", 3.461922769722089e-219},  // mpmath.gammainc(120, 0, 0.69, regularized=True)
      {"regularized_gamma", "[0.001,1e-05]", 0.9891230446957827},  // mpmath.gammainc(0.001, 0, 1e-05, regularized=True)
      {"regularized_gamma", "[7.25,0.635]", 2.545291089754029e-06},  // mpmath.gammainc(7.25, 0, 0.635, regularized=True)
      {"regularized_gamma", "[100000,100000]", 0.5004205221103651},  // mpmath.gammainc(1e5, 0, 1e5, regularized=True)
      {"regularized_gamma", "[100000,90000]", 1.9782570322356404e-235},  // mpmath.gammainc(1e5, 0, 9e4, regularized=True)
      {"regularized_gamma", "[250,7]", 5.459397445096135e-285},  // mpmath.gammainc(250, 0, 7, regularized=True)
      {"regularized_gamma", "[20,1.4]", 9.084219249292631e-17},  // mpmath.gammainc(20, 0, 1.4, regularized=True)
      {"regularized_gamma", "[3000,2400]", 2.541636783125526e-32},  // mpmath.gammainc(3000, 0, 2400, regularized=True)
      {"regularized_gamma_upper", "[20,400]", 4.5428765810697196e-142},  // mpmath.gammainc(20, 400, regularized=True)
      {"regularized_gamma_upper", "[2000,3000]", 1.3745123703543725e-84},  // mpmath.gammainc(2000, 3000, regularized=True)
      {"regularized_gamma_upper", "[100000,102000]", 1.6506061359362835e-10},  // mpmath.gammainc(1e5, 102000, regularized=True)
      {"regularized_gamma_upper", "[10000,12000]", 3.3272024923451615e-79},  // mpmath.gammainc(1e4, 12000, regularized=True)
      {"regularized_gamma_upper", "[1.5,25]", 7.989179244951472e-11},  // mpmath.gammainc(1.5, 25, regularized=True)
      {"regularized_gamma_upper", "[300,290]", 0.7138244897056962},  // mpmath.gammainc(300, 290, regularized=True)
      {"regularized_gamma_upper", "[60,650]", 3.7128208888007183e-197},  // mpmath.gammainc(60, 650, regularized=True)
      {"incomplete_gamma_lower", "[120,0.69]", 1.9298785378493154e-22},  // mpmath.gammainc(120, 0, 0.69)
      {"incomplete_gamma_lower", "[300,10]", 1.5653293754859632e+293},  // mpmath.gammainc(300, 0, 10)
      {"incomplete_gamma_lower", "[100000,1.005]", 1.4781348656817567e+211},  // mpmath.gammainc(1e5, 0, 1.005)
      {"incomplete_gamma_lower", "[0.001,1e-300]", 501.1872336272723},  // mpmath.gammainc(0.001, 0, 1e-300)
      {"incomplete_gamma_lower", "[20,17.5]", 3.715841373592386e+16},  // mpmath.gammainc(20, 0, 17.5)
      {"incomplete_gamma_lower", "[171,171]", 3.702512959110688e+306},  // mpmath.gammainc(171, 0, 171)
      {"incomplete_gamma_lower", "[2.5,0.35]", 0.022640427936745942},  // mpmath.gammainc(2.5, 0, 0.35)
      {"incomplete_gamma_lower", "[7.25,23.812]", 1155.3565722930969},  // mpmath.gammainc(7.25, 0, 23.812)
      {"incomplete_gamma_upper", "[171.7,171.5]", 1.315353185010926e+308},  // mpmath.gammainc(171.7, 171.5)
      {"incomplete_gamma_upper", "[50,700]", 2.7235392253598657e-165},  // mpmath.gammainc(50, 700)
      {"incomplete_gamma_upper", "[0.001,1e-300]", 498.2365388573232},  // mpmath.gammainc(0.001, 1e-300)
      {"incomplete_gamma_upper", "[0.5,180]", 4.9906704886568556e-80},  // mpmath.gammainc(0.5, 180)
      {"incomplete_gamma_upper", "[3.5,2]", 2.5914740071910742},  // mpmath.gammainc(3.5, 2)
      {"incomplete_gamma_upper", "[150,1000]", 5963475480925.829},  // mpmath.gammainc(150, 1000)
      {"incomplete_gamma_upper", "[100000,1416100]", 7.19724136045792e+98},  // mpmath.gammainc(1e5, 1416100)
      {"incomplete_gamma_upper", "[10000,117096]", 1.7545575242606648e-174},  // mpmath.gammainc(1e4, 117096)
      {"incomplete_gamma_upper", "[1e-200,1e-5]", 10.935719800043696},  // mpmath.gammainc(1e-200, 1e-5)
      {"incomplete_gamma_upper", "[1e-5,0.5]", 0.55977329747981931},  // mpmath.gammainc(1e-5, 0.5)
      {"regularized_gamma_upper", "[1e-12,0.5]", 5.5977359477645418e-13},  // mpmath.gammainc(1e-12, 0.5, regularized=True)
      {"regularized_gamma_upper", "[1e-200,1e-5]", 1.0935719800043696e-199},  // mpmath.gammainc(1e-200, 1e-5, regularized=True)
  };
  for (const Probe& p : probes) {
    const double got = value(p.function, p.args);
    EXPECT_NEAR(got, p.expected, kRel * p.expected) << p.function << " " << p.args;
  }
}

// Past the range of a double: the non-finite reply above it, 0.0 below.
TEST_F(SpecialFunctions, IncompleteGammaPastTheRange) {
  EXPECT_EQ(call("special_functions", "incomplete_gamma_upper", "[172,1]"),
            non_finite("special_functions", "incomplete_gamma_upper", "from the arguments 0 = 172.0, 1 = 1.0"));
  EXPECT_EQ(call("special_functions", "incomplete_gamma_lower", "[200,300]"),
            non_finite("special_functions", "incomplete_gamma_lower", "from the arguments 0 = 200.0, 1 = 300.0"));
  EXPECT_EQ(value("incomplete_gamma_upper", "[10,1e6]"), 0.0);   // mpmath: 1.6e-434237
  EXPECT_EQ(value("regularized_gamma_upper", "[5,2000]"), 0.0);  // mpmath: 7.6e-857
}

}  // namespace
}  // namespace vorn::testing
