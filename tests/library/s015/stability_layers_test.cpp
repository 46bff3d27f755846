// worker_s015's numerical primitives and network layers beyond the case
// tables: nn_layers' dropout and Xavier weights against the Philox-4x32-10
// stream of the Random123 headers on fresh workers (exact draw counts, the
// weights bit for bit, layers of every size), and the stable primitives over
// generated inputs against SciPy, NumPy and Python's math.fsum /
// statistics.pvariance. The runtime's ln and exp are not correctly rounded
// (ln within about 1.2e-9 absolute, exp within about 3e-10 relative), hence
// the tolerances of the reference comparisons.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/random123_draws.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S015_BIN;

// The tests that hold a ProcessStream walk it in step with the worker: each draw the worker makes
// needs one s.uniform() here, in the same order, or every later comparison shifts.
class XavierDropout : public FreshWorker<kWorker> {
 protected:
  // The names are pasted in without escaping, which suits plain identifiers only; args must
  // already be a JSON array.
  static std::string call(const std::string& module, const std::string& function, const std::string& args) {
    return ask(R"({"type":"library_execute","module":")" + module + R"(","function":")" + function +
               R"(","args":)" + args + "}");
  }
  // Nested rows come back as one flat list in row order, so the shape of a layer has to be checked
  // separately.
  static std::vector<double> nn(const std::string& function, const std::string& args) {
    return reply_numbers(call("nn_layers", function, args));
  }
  // The one weight of a 1 x 1 layer: 2u * sqrt(3) - sqrt(3) fused, from the
  // next uniform of the worker's stream.
  static double marker() {
    // Each call takes one draw from the worker. When the result equals the next local weight, the
    // calls before it drew exactly as many uniforms as the test counted.
    const auto v = nn("init_weights_xavier", "[1,1]");
    // -99.0 lies outside [-sqrt(3), sqrt(3)), so a failed call cannot pass for a weight.
    return v.size() == 1 ? v[0] : -99.0;
  }
};

#ifdef VORN_HAVE_RANDOM123
// Maps a uniform from [0, 1) onto [-limit, limit): 0 gives -limit and 0.5 gives 0. fma rounds
// once; a separate product and difference could change the last bit, and the tests compare
// exactly.
double weight(ProcessStream& s, double limit) { return std::fma(2.0 * s.uniform(), limit, -limit); }
#endif

TEST_F(XavierDropout, FirstWeightOfAFreshWorker) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream s;
  // The literal pins the local stream too, so the worker is held to a fixed number and not only to
  // a second computation. This takes the first draw; the marker below takes the second.
  EXPECT_EQ(weight(s, std::sqrt(3.0)), -0.3497132833859585);
  EXPECT_EQ(call("nn_layers", "init_weights_xavier", "[1,1]"), ok("[[-0.3497132833859585]]"));
  EXPECT_EQ(marker(), weight(s, std::sqrt(3.0)));
#endif
}

// fan_out rows of fan_in weights in draw order, limit from the layer's sizes.
TEST_F(XavierDropout, WeightsComeRowByRowFromTheStream) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream s;
  // fan_in and fan_out go into the request, while cols and rows are the sizes the reply is held
  // to. They agree for every shape in the table.
  struct Shape {
    int64_t fan_in, fan_out, cols, rows;
  };
  // One stream serves all the shapes, so each begins where the last one ended: the 3 x 2 layer
  // uses draws 1 to 6 and the 7 x 1 layer draws 7 to 13.
  for (const Shape& sh : {Shape{3, 2, 3, 2}, Shape{7, 1, 7, 1}, Shape{1, 5, 1, 5}, Shape{2000, 10, 2000, 10},
                         Shape{3, 1500, 3, 1500}}) {
    // For the 3 x 2 layer this is sqrt(6 / 5), about 1.095.
    const double limit = std::sqrt(6.0 / static_cast<double>(sh.cols + sh.rows));
    std::vector<double> expected;
    for (int64_t i = 0; i < sh.rows * sh.cols; ++i) expected.push_back(weight(s, limit));
    const std::string reply = call("nn_layers", "init_weights_xavier",
                                   "[" + std::to_string(sh.fan_in) + "," + std::to_string(sh.fan_out) + "]");
    EXPECT_EQ(reply_numbers(reply), expected) << sh.fan_in << "x" << sh.fan_out;
    // rows of cols: count the row brackets
    std::size_t rows = 0;
    // The flat number list cannot tell 3 x 2 from 2 x 3. Each row closes one bracket and the outer
    // list one more, so fan_in 3 with fan_out 2 must show three.
    for (char c : reply) rows += c == ']';
    EXPECT_EQ(rows, static_cast<std::size_t>(sh.rows) + 1) << sh.fan_in << "x" << sh.fan_out;
  }
  // A zero or negative size gives an empty list without a draw: the marker after these two calls
  // must still match the draw that follows the last shape.
  EXPECT_EQ(call("nn_layers", "init_weights_xavier", "[0,5]"), ok("[]"));
  EXPECT_EQ(call("nn_layers", "init_weights_xavier", "[4,-2]"), ok("[]"));
  EXPECT_EQ(marker(), weight(s, std::sqrt(3.0)));
#endif
}

// 1500 x 1200 answers the whole layer, 1.8 million weights in [-sqrt(6/2700),
// sqrt(6/2700)); 5000 x 5000 could not fit a reply and is refused before it
// draws.
TEST_F(XavierDropout, EveryDimensionIsKept) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream s;
  // This call comes first on purpose. Had it drawn anything, the weights below would no longer
  // line up with s, which is still at its start.
  const std::string refused = call("nn_layers", "init_weights_xavier", "[5000,5000]");
  EXPECT_NE(refused.find(R"("error_code":"result_too_large")"), std::string::npos) << refused;
  const double limit = std::sqrt(6.0 / 2700.0);
  const std::vector<double> w = nn("init_weights_xavier", "[1500,1200]");
  ASSERT_EQ(w.size(), 1500u * 1200u);
  // Mismatches are counted and reported once, because a single lost draw would put nearly all the
  // weights out of step. The range check still reports each bad value by itself.
  std::size_t mismatches = 0;
  for (double x : w) {
    EXPECT_TRUE(-limit <= x && x < limit) << x;
    // weight must run once for each element, whatever the comparison gives, so that s stands right
    // behind the layer when the marker is compared.
    mismatches += x != weight(s, limit);
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(marker(), weight(s, std::sqrt(3.0)));
#endif
}

struct DropoutCall {
  std::vector<double> values;
  double rate;
};

#ifdef VORN_HAVE_RANDOM123
std::string dropout_args(const DropoutCall& c) { return "[" + json_list(c.values) + "," + json_number(c.rate) + "]"; }
#endif

// One uniform per element whatever the rate (none for an empty list); an
// element is dropped when rate > u, else scaled by 1 / (1 - rate).
TEST_F(XavierDropout, OneUniformPerElementAlsoAtRateZero) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream s;
  // The rates go past both ends. At 1.0 the scale is infinite and at 2.0 it is -1, but every u is
  // below 1, so all elements are dropped and the scale goes unused. At -1.0 nothing is dropped and
  // the scale is 0.5, so {1, 2} gives {0.5, 1}.
  const std::vector<DropoutCall> calls = {
      {{1, 2, 3}, 0.0},       {{}, 0.5},          {{0.1, -3.7e-5, 1e300, -0.0}, 0.0}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 0.5},
      {{5, 6}, 1.0},          {{5, 6, 7}, 2.0},   {{1, 2}, -1.0},                     {{2.5}, 0.25},
      {{1, 1, 1, 1, 1}, 0.9}, {{-4, 8}, 1e-300},
  };
  for (const DropoutCall& c : calls) {
    std::vector<double> expected;
    const double scale = 1.0 / (1.0 - c.rate);
    for (double v : c.values) {
      const double u = s.uniform();
      // The comparison is strict, so rate 0 keeps an element even when u is 0. At rate 0.25 the
      // single element 2.5 becomes either 0 or about 3.33.
      expected.push_back(c.rate > u ? 0.0 : scale * v);
    }
    const std::string args = dropout_args(c);
    EXPECT_EQ(nn("dropout", args), expected) << args;
    // Checking after every call names the one whose draw count is off. The marker takes a draw on
    // both sides, so the next call starts after it; for the empty list it is the only draw of the
    // round.
    EXPECT_EQ(marker(), weight(s, std::sqrt(3.0))) << "after " << args;
  }
#endif
}

// A refused call draws nothing; a list holding an element that overflows
// when kept fails only after all its draws.
TEST_F(XavierDropout, FailuresAndTheirDraws) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream s;
  EXPECT_EQ(call("nn_layers", "dropout", "[[1,2],1e999]"),
            generic("nn_layers", "dropout", "argument 1: non_finite_argument: 1e999 is past the Float64 range"));
  EXPECT_EQ(call("nn_layers", "dropout", "[[1,2]]"),
            arity("nn_layers", "dropout", "2", "1"));
  // s has not been used yet, so this compares with its very first draw and shows that neither call
  // above took one.
  EXPECT_EQ(marker(), weight(s, std::sqrt(3.0)));
  // At rate 0.25 a kept element is scaled by 4/3: the largest double becomes
  // infinite, a dropped one 0.
  std::size_t first_kept = 3;
  // The value 3 means that none is kept so far. The draw stands left of && so that all three are
  // taken even after a hit; with the operands swapped, s would fall behind the worker. Draws of
  // 0.1, 0.6 and 0.9 would give first_kept = 1.
  for (std::size_t i = 0; i < 3; ++i)
    if (!(0.25 > s.uniform()) && first_kept == 3) first_kept = i;
  // With all three dropped the reply would be a list of zeros and no failure, so the case needs at
  // least one kept element.
  ASSERT_LT(first_kept, 3u) << "the stream drops all three";
  const std::string max = json_number(DBL_MAX);
  EXPECT_EQ(call("nn_layers", "dropout", "[[" + max + "," + max + "," + max + "],0.25]"),
            generic("nn_layers", "dropout",
                    "non_finite_result: element " + std::to_string(first_kept) +
                        " of a list in the result is an infinity, which JSON cannot carry; from the arguments "
                        "0 = a list of 3, 1 = 0.25"));
  // s is three draws past the previous marker, so this match shows that the failing call used a
  // uniform for each element and did not stop at the first infinity.
  EXPECT_EQ(marker(), weight(s, std::sqrt(3.0)));
#endif
}

// Compares no single draw, so it needs no Random123 and runs in every build.
TEST_F(XavierDropout, DropsAboutTheRateAndDoublesTheRestAtOneHalf) {
  const int n = 4000;
  // At rate 0.5 the scale is 2, so a kept 1.5 becomes exactly 3.0 and the values can be compared
  // without a tolerance.
  const std::vector<double> out = nn("dropout", "[" + json_list(std::vector<double>(n, 1.5)) + ",0.5]");
  ASSERT_EQ(out.size(), static_cast<std::size_t>(n));
  int dropped = 0;
  for (double x : out) {
    EXPECT_TRUE(x == 0.0 || x == 3.0) << x;
    dropped += x == 0.0;
  }
  // The count must lie strictly between 1800 and 2200. Around the mean of 2000 the standard
  // deviation is about 32, so the limits are some six deviations away.
  EXPECT_GT(dropped, n * 45 / 100);
  EXPECT_LT(dropped, n * 55 / 100);
}

// ---- references over generated inputs

class Primitives : public LibrarySuite<kWorker> {
 protected:
  static std::vector<double> numbers(const std::string& module, const std::string& function, const std::string& args) {
    return reply_numbers(call(module, function, args));
  }
};

// The two allowances add up: the absolute one decides near zero, the relative one for large
// references. A NaN on either side makes the comparison false, so it counts as a miss.
bool near(double got, double ref, double absolute, double relative) {
  return std::fabs(got - ref) <= absolute + relative * std::fabs(ref);
}

std::vector<std::vector<double>> generated_lists(uint64_t seed, int count) {
  std::mt19937_64 rng(seed);
  std::vector<std::vector<double>> lists;
  for (int i = 0; i < count; ++i) {
    // Between 1 and 40 values, so no list is empty.
    const int n = 1 + static_cast<int>(rng() % 40);
    // The spread cycles through 5, 5, 60 and 700 with the index. At 700 two values can lie almost
    // 1400 apart, and a softmax ratio near e^-1400 is 0 in a double.
    const double spread = i % 4 == 3 ? 700.0 : i % 4 == 2 ? 60.0 : 5.0;
    std::uniform_real_distribution<double> d(-spread, spread);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = d(rng);
    lists.push_back(v);
  }
  return lists;
}

// Python list literal of lists.
std::string py_lists(const std::vector<std::vector<double>>& lists) {
  std::string s = "[";
  // The comma after the last list stays, since Python accepts a trailing one.
  for (const auto& v : lists) s += json_list(v) + ",";
  return s + "]";
}

TEST_F(Primitives, LogSumExpAndTheSoftmaxFamilyMatchScipy) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  const auto lists = generated_lists(15, 40);
  // For each list the script prints logsumexp, then the softmax values, then the log_softmax
  // values. repr writes enough digits to read back the same double.
  const std::vector<double> ref = python_numbers(
      "from scipy import special\nfor v in " + py_lists(lists) +
          ":\n    print(repr(float(special.logsumexp(v))))\n"
          "    print(*[repr(float(x)) for x in special.softmax(v)])\n"
          "    print(*[repr(float(x)) for x in special.log_softmax(v)])\n",
      "s015_softmax_ref");
  std::size_t total = 0;
  // A list of n values yields 1 + 2n numbers. The count is checked first because every index into
  // ref below relies on it.
  for (const auto& v : lists) total += 1 + 2 * v.size();
  ASSERT_EQ(ref.size(), total) << "scipy unavailable";
  // at is the offset of the current list's block in ref. For a first list of three values,
  // logsumexp is at 0, softmax at 1 to 3, log_softmax at 4 to 6, and the next list starts at 7.
  std::size_t at = 0;
  for (const auto& v : lists) {
    const std::string args = "[" + json_list(v) + "]";
    const auto lse = numbers("numerical_stability", "logsumexp", args);
    ASSERT_EQ(lse.size(), 1u) << args;
    EXPECT_TRUE(near(lse[0], ref[at], 3e-9, 1e-15)) << args << " " << lse[0] << " vs " << ref[at];
    ++at;
    // Both functions are held to the same reference values, so at moves on only after this loop.
    for (const char* module_function : {"numerical_stability.softmax", "nn_layers.softmax_layer"}) {
      const std::string mf = module_function;
      const auto sm = numbers(mf.substr(0, mf.find('.')), mf.substr(mf.find('.') + 1), args);
      ASSERT_EQ(sm.size(), v.size()) << mf << " " << args;
      double sum = 0;
      for (std::size_t i = 0; i < v.size(); ++i) {
        // The absolute 1e-300 matters only for entries that are zero or nearly so, where a
        // relative allowance shrinks to nothing.
        EXPECT_TRUE(near(sm[i], ref[at + i], 1e-300, 1e-9)) << mf << " " << args << " [" << i << "]";
        sum += sm[i];
      }
      EXPECT_NEAR(sum, 1.0, 1e-12) << mf << " " << args;
    }
    at += v.size();
    const auto ls = numbers("numerical_stability", "log_softmax", args);
    ASSERT_EQ(ls.size(), v.size()) << args;
    for (std::size_t i = 0; i < v.size(); ++i)
      EXPECT_TRUE(near(ls[i], ref[at + i], 3e-9, 1e-15)) << args << " [" << i << "]";
    at += v.size();
  }
}

TEST_F(Primitives, LogisticFunctionsMatchScipy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> d(-45, 45);
  // The fixed entries sit on +/-20 and one representable step beyond, at zero, and just beside
  // zero on both sides; random values follow.
  std::vector<double> xs = {-20, 20, -20.000000000000004, 20.000000000000004, 0, 1e-12, -1e-12};
  for (int i = 0; i < 120; ++i) xs.push_back(d(rng));
  std::vector<double> bs;
  // bs needs the length of xs, because Python's zip stops at the shorter list.
  for (std::size_t i = 0; i < xs.size(); ++i) bs.push_back(d(rng));
  const std::vector<double> ref = python_numbers(
      "import numpy as np\nfrom scipy import special\nfor x, b in zip(" + json_list(xs) + "," + json_list(bs) +
          "):\n    print(repr(float(special.expit(x))), repr(float(special.log_expit(x))),"
          " repr(float(np.logaddexp(x, b))), repr(float(np.logaddexp(x, 0.5 * x))))\n",
      "s015_logistic_ref");
  // Four numbers for each x, in the order of the print call: those of entry 2 are at 8 to 11.
  ASSERT_EQ(ref.size(), 4 * xs.size()) << "scipy unavailable";
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const std::string x = json_number(xs[i]);
    const auto s = numbers("numerical_stability", "sigmoid_stable", "[" + x + "]");
    const auto l = numbers("numerical_stability", "log_sigmoid", "[" + x + "]");
    const auto a = numbers("numerical_stability", "log_add_exp", "[" + x + "," + json_number(bs[i]) + "]");
    ASSERT_EQ(s.size() + l.size() + a.size(), 3u) << x;
    EXPECT_TRUE(near(s[0], ref[4 * i], 1e-300, 1e-9)) << x << " " << s[0] << " vs " << ref[4 * i];
    EXPECT_TRUE(near(l[0], ref[4 * i + 1], 3e-9, 1e-9)) << x << " " << l[0] << " vs " << ref[4 * i + 1];
    EXPECT_TRUE(near(a[0], ref[4 * i + 2], 3e-9, 1e-15)) << x << " " << a[0] << " vs " << ref[4 * i + 2];
    // numpy_ops' logaddexp outside its series (the two arguments closer than
    // about 9.21) is numpy's algorithm
    if (std::fabs(xs[i] - 0.5 * xs[i]) < 9.0) {
      // The gap between x and x / 2 is |x| / 2, so this runs for |x| below 18: 10 against 5 is
      // compared, while the entries at 20 are left out.
      const auto n = numbers("numpy_ops", "np_logaddexp", "[" + x + "," + json_number(0.5 * xs[i]) + "]");
      ASSERT_EQ(n.size(), 1u) << x;
      EXPECT_TRUE(near(n[0], ref[4 * i + 3], 3e-9, 1e-15)) << x << " " << n[0] << " vs " << ref[4 * i + 3];
    }
  }
}

// Kahan's bound |s - exact| <= 2u sum|x| (+ the final rounding) against
// math.fsum on badly conditioned sums; Welford's mean and variance against
// statistics.fmean and pvariance.
TEST_F(Primitives, CompensatedSumAndWelfordMatchPython) {
  std::mt19937_64 rng(21);
  std::vector<std::vector<double>> lists;
  for (int i = 0; i < 30; ++i) {
    const int n = 1 + static_cast<int>(rng() % 200);
    std::vector<double> v;
    // A third of the lists is centred on 1e9, a third on 0 and a third on -3e5. The terms added to
    // the centre have scales from 1 to 1e11, so large and small values meet in one sum.
    const double offset = i % 3 == 0 ? 1e9 : i % 3 == 1 ? 0.0 : -3e5;
    std::uniform_real_distribution<double> d(-1, 1);
    for (int k = 0; k < n; ++k) v.push_back(offset + d(rng) * std::pow(10.0, static_cast<double>(rng() % 12)));
    lists.push_back(v);
  }
  // Five numbers for each list: the exact sum, the sum of absolute values, the mean, the
  // population variance and the largest absolute value. The last four also set the size of the
  // error bounds below.
  const std::vector<double> ref = python_numbers(
      "import math, statistics\nfor v in " + py_lists(lists) +
          ":\n    print(repr(math.fsum(v)), repr(math.fsum(abs(x) for x in v)), repr(statistics.fmean(v)),"
          " repr(float(statistics.pvariance(v))), repr(max(abs(x) for x in v)))\n",
      "s015_sums_ref");
  ASSERT_EQ(ref.size(), 5 * lists.size()) << "python unavailable";
  // Half the gap between 1 and the next double, the largest relative error of one rounding.
  const double u = 0x1p-53;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const std::string args = "[" + json_list(lists[i]) + "]";
    const double exact = ref[5 * i], abs_sum = ref[5 * i + 1], mean = ref[5 * i + 2], var = ref[5 * i + 3],
                 big = ref[5 * i + 4];
    const auto k = numbers("numerical_stability", "kahan_sum", args);
    ASSERT_EQ(k.size(), 1u) << args;
    // With absolute values adding up to 1e11 the first term allows about 2.2e-5, however small the
    // sum itself is after cancellation.
    EXPECT_LE(std::fabs(k[0] - exact), 2 * u * abs_sum + u * std::fabs(exact)) << args;
    const auto w = numbers("numerical_stability", "welford_mean_var", args);
    ASSERT_EQ(w.size(), 2u) << args;
    const auto n = static_cast<double>(lists[i].size());
    // The allowance grows with the length and the largest value: 100 values of up to 1e9 allow
    // about 2.2e-5.
    EXPECT_LE(std::fabs(w[0] - mean), 2 * n * u * big) << args;
    // For a list of one value the variance is 0 and so is the bound, so the result must be exactly
    // 0.
    EXPECT_LE(std::fabs(w[1] - var), 8 * n * u * (big * std::sqrt(var) + var)) << args;
  }
}

TEST_F(Primitives, ArrayFunctionsMatchNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(8);
  std::uniform_real_distribution<double> d(-6, 6);
  std::vector<double> a, b, c;
  for (int i = 0; i < 100; ++i) {
    // Every tenth x is 0, where sinc is 1 and heaviside returns its second argument. The one after
    // it is a whole number, where sinc is zero but for rounding.
    a.push_back(i % 10 == 0 ? 0.0 : i % 10 == 1 ? std::round(d(rng)) : d(rng));
    b.push_back(d(rng));
    c.push_back(d(rng));
  }
  const std::vector<double> ref = python_numbers(
      "import numpy as np\nfor x, y, z in zip(" + json_list(a) + "," + json_list(b) + "," + json_list(c) +
          "):\n    lo, hi = min(y, z), max(y, z)\n"
          "    print(repr(float(np.clip(x, lo, hi))), repr(float(np.sinc(x))), repr(float(np.hypot(x, y))),"
          " repr(float(np.heaviside(x, z))))\n",
      "s015_numpy_ref");
  ASSERT_EQ(ref.size(), 4 * a.size()) << "numpy unavailable";
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string x = json_number(a[i]), y = json_number(b[i]), z = json_number(c[i]);
    // The limits are ordered here as the script orders them with min and max, so clip gets lo <=
    // hi on both sides.
    const std::string lo = json_number(std::fmin(b[i], c[i])), hi = json_number(std::fmax(b[i], c[i]));
    // clip returns one of its inputs and heaviside 0, 1 or its second argument, so both are
    // compared exactly; sinc and hypot round and get a tolerance.
    EXPECT_EQ(numbers("numpy_ops", "np_clip", "[" + x + "," + lo + "," + hi + "]"), std::vector<double>{ref[4 * i]})
        << x;
    const auto s = numbers("numpy_ops", "np_sinc", "[" + x + "]");
    ASSERT_EQ(s.size(), 1u) << x;
    EXPECT_TRUE(near(s[0], ref[4 * i + 1], 1e-16, 1e-14)) << x << " " << s[0] << " vs " << ref[4 * i + 1];
    const auto h = numbers("numpy_ops", "np_hypot", "[" + x + "," + y + "]");
    ASSERT_EQ(h.size(), 1u) << x;
    // 4.5e-16 is just over two machine epsilons. There is no absolute allowance, so small results
    // are held as tightly as large ones.
    EXPECT_TRUE(near(h[0], ref[4 * i + 2], 0, 4.5e-16)) << x << " " << y;
    EXPECT_EQ(numbers("numpy_ops", "np_heaviside", "[" + x + "," + z + "]"), std::vector<double>{ref[4 * i + 3]})
        << x;
  }
}

}  // namespace
}  // namespace vorn::testing
