// wavelet on worker_s026 over long generated signals: every list against the
// pair steps written out in Python floats (to the last bit) and against
// PyWavelets' dwt, idwt, wavedec and waverec (to a few units in the last
// place: PyWavelets multiplies by its filter value where the module divides
// by sqrt(2)).
#include <cmath>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// A named array with static storage, because a string literal cannot itself be a template argument
// for the suite below.
constexpr char kWorker[] = WORKER_S026_BIN;
const std::string M = "wavelet";

class Wavelet : public LibrarySuite<kWorker> {
 protected:
  // Flattens a reply to its numbers, so a result can be compared with a reference list by one
  // vector comparison.
  static std::vector<double> call_list(const std::string& function, const std::string& args) {
    return reply_numbers(call(M, function, args));
  }
};

// Prints through repr, which round-trips a double, so the bit-exact comparisons below are
// possible. In ml each level writes its differences at out[h..2h) and the sums go to the front
// last; with 4099 values the first level has h = 2049 and fills up to index 4097, so index 4098
// stays 0.0. A request for 40 levels stops after 12, when the block is down to one value. soft
// shrinks towards zero: -5 with threshold 3.5 gives -1.5.
const char kModel[] = R"(import pywt, numpy
S = 1.4142135623730951
def fwd(x):
    h = len(x) // 2
    return [(x[2*i] + x[2*i+1]) / S for i in range(h)] + [(x[2*i] - x[2*i+1]) / S for i in range(h)]
def ml(x, k):
    n = len(x)
    if n == 0: return []
    if k < 1 or n == 1: return list(x)
    out, block, done = [0.0] * n, list(x), 0
    while True:
        m = len(block); h = m // 2
        for i in range(h): out[h + i] = (block[2*i] - block[2*i+1]) / S
        block = [(block[2*i] + block[2*i+1]) / S for i in range(h)]
        done += 1
        if done >= k or m < 4: break
    out[:len(block)] = block
    return out
def mli(c, k):
    if k < 1: return list(c)
    L, i = len(c), 0
    while i < k and L > 0: L //= 2; i += 1
    if L == 0: return []
    block = c[:L]
    for _ in range(k):
        m = len(block); nxt = []
        for j in range(m): nxt += [(block[j] + c[m+j]) / S, (block[j] - c[m+j]) / S]
        block = nxt
    return block
def soft(v, t):
    return [0.0 if abs(x) <= t else (-(abs(x) - t) if x < 0 else abs(x) - t) for x in v]
def out(v):
    print(len(v)); print(" ".join(repr(float(a)) for a in v))
)";

// n values of the reference's output: a length line, then the values.
std::vector<std::vector<double>> split_outputs(const std::vector<double>& flat) {
  std::vector<std::vector<double>> lists;
  // The flat numbers 2, 5, 6, 1, 9 become {5, 6} and {9}; a length of 0 gives an empty list and
  // keeps its place in the order.
  for (std::size_t i = 0; i < flat.size();) {
    const std::size_t n = static_cast<std::size_t>(flat[i++]);
    // A cut-off last list is dropped rather than read past the end, and the count check in the
    // test then catches it.
    if (i + n > flat.size()) break;
    lists.emplace_back(flat.begin() + static_cast<std::ptrdiff_t>(i), flat.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
  }
  return lists;
}

bool near(const std::vector<double>& a, const std::vector<double>& b, double tol) {
  // Must come first, since the loop indexes b by a's size.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::fabs(a[i] - b[i]) > tol) return false;
  return true;
}

TEST_F(Wavelet, LongSignalsAgreeWithThePairStepsAndPyWavelets) {
  VORN_NEED_REFERENCE(python_imports("numpy, pywt"), "python3-numpy", "python3-pywt");
  // 4096 is divisible by 2^5, so five levels halve evenly and the inverse returns to full length;
  // the 4099 values below leave unpaired ones.
  const std::vector<double> x = lcg_values(4096, 26, 1000.0);
  const std::vector<double> odd = lcg_values(4099, 27, 50.0);
  const std::string xs = json_list(x), os = json_list(odd);
  std::string script = kModel;
  script += "x = " + xs + "\nodd = " + os + "\n";
  // The order of the out calls fixes the indices of ref used below, so a new output belongs at the
  // end, with the count raised.
  script +=
      "out(fwd(x)); out(ml(x, 5)); out(mli(ml(x, 5), 5)); out(ml(odd, 40)); out(mli(odd, 3));\n"
      "out(mli(soft(ml(odd, 2), 3.5), 2)); out(fwd(odd))\n"
      "a, d = pywt.dwt(x, 'haar'); out(list(a) + list(d))\n"
      "c = pywt.wavedec(x, 'haar', mode='periodization', level=5); out([v for b in c for v in b])\n"
      "out(pywt.waverec(c, 'haar', mode='periodization'))\n"
      "h = len(x) // 2; out(pywt.idwt(x[:h], x[h:], 'haar'))\n"
      "h = len(x) // 2; out(mli(x, 1))\n";
  const auto ref = split_outputs(python_numbers(script, "s026_wavelet_long"));
  // Has to stop the test, because the lines below index ref up to 11.
  ASSERT_EQ(ref.size(), 12u) << "PyWavelets is missing";

  const std::vector<double> fwd = call_list("haar_forward", "[" + xs + "]");
  const std::vector<double> ml5 = call_list("haar_multilevel", "[" + xs + ",5]");
  EXPECT_EQ(fwd, ref[0]);
  EXPECT_EQ(ml5, ref[1]);
  // Feeds the module's own coefficients back, so equality also needs json_list to carry them
  // without loss.
  EXPECT_EQ(call_list("haar_multilevel_inverse", "[" + json_list(ml5) + ",5]"), ref[2]);
  EXPECT_EQ(call_list("haar_multilevel", "[" + os + ",40]"), ref[3]);
  EXPECT_EQ(call_list("haar_multilevel_inverse", "[" + os + ",3]"), ref[4]);
  EXPECT_EQ(call_list("denoise_haar", "[" + os + ",3.5,2]"), ref[5]);
  EXPECT_EQ(call_list("haar_forward", "[" + os + "]"), ref[6]);

  // PyWavelets: the same layout and signs, up to rounding.
  const double tol = 1e-12 * 1000.0;
  EXPECT_TRUE(near(fwd, ref[7], tol));
  // wavedec lists the coarsest sums first, then differences from coarse to fine: 128, 128, 256,
  // 512, 1024 and 2048 values, the layout ml builds.
  EXPECT_TRUE(near(ml5, ref[8], tol));
  EXPECT_TRUE(near(call_list("haar_multilevel_inverse", "[" + json_list(ml5) + ",5]"), ref[9], tol));
  EXPECT_TRUE(near(call_list("haar_inverse", "[" + xs + "]"), ref[10], tol));
  // One level of mli takes the first half as sums and the second as differences, so it serves as
  // the exact reference here.
  EXPECT_EQ(call_list("haar_inverse", "[" + xs + "]"), ref[11]);
  EXPECT_TRUE(near(ref[2], x, tol)) << "decomposition and reconstruction do not round-trip";
}

// Parseval: the orthonormal transform keeps the sum of squares.
TEST_F(Wavelet, EnergyIsKeptAcrossLevels) {
  // 1024 is 2^10, so ten levels reduce it to a single sum with no value left unpaired, which would
  // lose energy.
  const std::vector<double> x = lcg_values(1024, 3, 10.0);
  double e0 = 0, e1 = 0;
  for (double v : x) e0 += v * v;
  for (double v : call_list("haar_multilevel", "[" + json_list(x) + ",10]")) e1 += v * v;
  // The tolerance scales with e0, as rounding error grows with the size of the sum.
  EXPECT_NEAR(e1, e0, 1e-9 * e0);
}

}  // namespace
}  // namespace vorn::testing
