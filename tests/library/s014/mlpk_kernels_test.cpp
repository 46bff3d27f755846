// The MLP kernels on worker_s014 over generated inputs, against independent
// references: GELU and the erf gate against scipy.special.erf, the tanh
// forms and their derivative against NumPy's tanh, the gradient check
// against central differences written out in Python, the projection GEMM
// bit for bit against its fused chain (exact through fractions) and close
// to numpy's matmul, the feed-forward block against NumPy, and the
// embedding gather and scatter exactly against W[ids] and np.add.at. In
// process: the same bits for every pool size from 1 to 8, the worker
// counts, the projection's statuses and the size guards.
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/parallel.h"
#include "library/mlpk/gated_ffn.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::lib::mlpk::activation {
// Declared by hand so that EveryPoolSizeGivesTheSameBits can hand the module to lib::dispatch;
// namespace and signature have to match the definition or the test will not link.
const Module& module();
}
namespace vorn::lib::mlpk::embedding {
const Module& module();
}
namespace vorn::lib::mlpk::gated_ffn {
const Module& module();
}

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S014_BIN;
// Tests under this fixture send requests through call() and read the reply text, so they cover
// argument parsing and reply formatting along with the numbers.
class MlpkKernels : public LibrarySuite<kWorker> {};
// Tests under this fixture call the C++ functions directly, which lets them change the core count
// between two calls.
class MlpkInProcess : public LibrarySuite<kWorker> {};

// The numbers of the record's "v" array in order (lists flattened).
std::vector<double> record_numbers(const std::string& reply) {
  // The search takes the first "v" key, and at + 4 steps over its four characters (quote, v,
  // quote, colon) to the opening bracket of the array.
  const std::size_t at = reply.find("\"v\":");
  // An error reply or a plain list gives an empty vector, so a failed call shows up in the size
  // checks of the tests that make them.
  if (reply.rfind("{\"result\":{", 0) != 0 || at == std::string::npos) return {};
  std::string v = reply.substr(at + 4);
  // Booleans become 1 or 0 so that flags keep their place among the numbers: [0.5,true,24] reads
  // as 0.5, 1, 24. The gradient check relies on this for its agree field.
  for (const char* word : {"true", "false"})
    for (std::size_t p = v.find(word); p != std::string::npos; p = v.find(word))
      v.replace(p, std::string(word).size(), word[0] == 't' ? "1" : "0");
  // The array is put back under a "result" key because reply_numbers reads plain replies. The tail
  // copied from the record keeps the record's own closing braces.
  return reply_numbers("{\"result\":" + v);
}

// Values lie in [lo, hi). Each draw advances the caller's generator, so adding or reordering calls
// changes all later inputs of that test. The engine's sequence is fixed by the C++ standard but
// the distribution's is not, so inputs can differ between standard libraries.
std::vector<double> uniform(std::mt19937_64& rng, std::size_t n, double lo, double hi) {
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng);
  return v;
}

// The comma goes before each element except the first, so an empty vector gives "[]".
std::string ints(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// n zeros in the byte form of a Float64 list.
std::string zeros(int64_t n) {
  // Base64 with one byte per element: three zero bytes become "AAAA", and a remainder of one or
  // two bytes takes a padded group. For n = 65537, 21845 full groups give 87380 letters and the
  // two bytes left over add "AAA=". Dividing before multiplying is what drops the remainder here.
  std::string s = "\"@u8:" + std::string(static_cast<std::size_t>(n / 3 * 4), 'A');
  if (n % 3 == 1) s += "AA==";
  if (n % 3 == 2) s += "AAA=";
  return s + "\"";
}

// A prefix without its closing quote, matched at position 0 with rfind, so that whatever follows
// in the error text does not matter.
const std::string kRefused = R"({"error":"vorn_library_execution_failed)";

// Scalar forms, the flat forward pass and the gate functions are all fed the same x and compared
// with one Python run, so a disagreement can be pinned to a single path.
TEST_F(MlpkKernels, GeluFormsAgainstScipyAndNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(3701);
  std::vector<double> x = uniform(rng, 400, -6, 6);
  for (double v : {0.921875, -0.921875, 0.92187500001, 1.0, 3.925, 5.55, -8.0, 1e-8})
    x.push_back(v * 1.4142135623730951);
  x.push_back(1.0);  // erf-form GELU 0.8413447461 exactly, 0.8413447505 here

  const std::size_t n = x.size();
  const std::string sx = json_list(x);
  // An up operand of ones turns activation(gate) * up into the activation itself, which makes the
  // list functions comparable with the scalar ones.
  const std::vector<double> up(n, 1.0);
  const std::string ones = json_list(up), sn = std::to_string(n);

  std::vector<double> erf_form, erf_grad, tanh_grad;
  // at(0) throws when a reply holds no number, so a failed scalar call ends the test instead of
  // reading past an empty vector.
  for (double v : x) {
    erf_form.push_back(reply_numbers(call("mlpk.activation", "mlp_gelu_erf", "[" + json_number(v) + "]")).at(0));
    erf_grad.push_back(reply_numbers(call("mlpk.activation", "mlp_gelu_erf_grad", "[" + json_number(v) + "]")).at(0));
    tanh_grad.push_back(reply_numbers(call("mlpk.activation", "mlp_gelu_tanh_grad", "[" + json_number(v) + "]")).at(0));
  }
  // The flat forward pass takes up first and the gate second, then rows, columns and kind (2 for
  // erf, 1 for tanh). The gate functions below take the gate first; swapping the operands in
  // either would compute x * act(1) instead of act(x).
  const std::vector<double> fwd_erf = record_numbers(call("mlpk.activation", "gated_ffn_fwd_flat", "[" + ones + "," + sx + ",1," + sn + ",2]"));
  const std::vector<double> fwd_tanh = record_numbers(call("mlpk.activation", "gated_ffn_fwd_flat", "[" + ones + "," + sx + ",1," + sn + ",1]"));
  const std::vector<double> gate_erf = record_numbers(call("mlpk.gated_ffn", "geglu_erf_gate", "[" + sx + "," + ones + "," + sn + ",0]"));
  const std::vector<double> gate_tanh = record_numbers(call("mlpk.gated_ffn", "geglu_tanh_gate", "[" + sx + "," + ones + "," + sn + ",0]"));
  const std::vector<double> gate_fast = record_numbers(call("mlpk.gated_ffn", "geglu_tanh_fast_gate", "[" + sx + "," + ones + "," + sn + ",0]"));
  // At least n rather than exactly n, because the record carries further fields behind its values.
  ASSERT_GE(fwd_erf.size(), n);
  ASSERT_GE(gate_fast.size(), n);

  // The script prints one line of four numbers for each x, in the order g, gd, gt, gtd, so the
  // values for x[i] start at py[4 * i].
  const std::vector<double> py = python_numbers(
      "import numpy as np\nfrom scipy.special import erf\n"
      "x = np.array(" + sx + ")\n"
      "c = np.sqrt(2 / np.pi)\n"
      "g = 0.5 * x * (1 + erf(x / np.sqrt(2)))\n"
      "gd = 0.5 * (1 + erf(x / np.sqrt(2))) + x * np.exp(-0.5 * x * x) / np.sqrt(2 * np.pi)\n"
      "t = np.tanh(c * (x + 0.044715 * x**3))\n"
      "gt = 0.5 * x * (1 + t)\n"
      "gtd = 0.5 * (1 + t) + (1 - t * t) * 0.5 * x * c * (1 + 3 * 0.044715 * x * x)\n"
      "for r in zip(g, gd, gt, gtd): print(*[repr(float(v)) for v in r])\n",
      "mlpk_gelu_reference");
  ASSERT_EQ(py.size(), 4 * n) << "python3 with numpy and scipy is needed";
  for (std::size_t i = 0; i < n; ++i) {
    const double g = py[4 * i], gd = py[4 * i + 1], gt = py[4 * i + 2], gtd = py[4 * i + 3];
    // The erf approximation is within 2.2e-8 of the exact error function
    // (about 5e-9 near 1 / sqrt(2)).
    const double erf_tol = 2.5e-8 * (0.5 * std::fabs(x[i])) + 1e-15;
    // An error in erf reaches GELU multiplied by |x| / 2, hence the scaled tolerance: at |x| = 6
    // it is about 7.5e-8. The added 1e-15 keeps it above zero for tiny x.
    EXPECT_NEAR(erf_form[i], g, erf_tol) << x[i];
    // The derivative contains 0.5 * erf, so an erf error of 2.2e-8 counts as 1.1e-8, which fits
    // under this bound without scaling by x.
    EXPECT_NEAR(erf_grad[i], gd, 1.5e-8) << x[i];
    // Exact on purpose: the list path has to give the same bits as the scalar function when up is
    // 1.
    EXPECT_EQ(fwd_erf[i], erf_form[i]) << x[i];
    EXPECT_NEAR(gate_erf[i], g, erf_tol) << x[i];
    const double tanh_tol = 4e-15 * (1.0 + std::fabs(x[i]));
    EXPECT_NEAR(fwd_tanh[i], gt, tanh_tol) << x[i];
    EXPECT_NEAR(gate_tanh[i], gt, tanh_tol) << x[i];
    // The fast tanh form is allowed 250 times the error of the two tanh forms above, which are
    // held near rounding level.
    EXPECT_NEAR(gate_fast[i], gt, 1e-12 * (1.0 + std::fabs(x[i]))) << x[i];
    EXPECT_NEAR(tanh_grad[i], gtd, 4e-15 * (1.0 + x[i] * x[i])) << x[i];
  }
}

// The gradient check against its algorithm written out in Python on exact
// GELU/SiLU forms: the errors agree to far below the tolerances.
TEST_F(MlpkKernels, GradientCheckAgainstCentralDifferences) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  std::mt19937_64 rng(3702);
  // The kinds are 0 for SiLU, 1 for tanh GELU and 2 for erf GELU, as the script's act() spells
  // out.
  for (int kind = 0; kind < 3; ++kind) {
    const std::vector<double> up = uniform(rng, 24, -2, 2), gate = uniform(rng, 24, -3, 3);
    // The 24 values go in as 4 rows of 6 with a step of 1e-4; the same step is written into the
    // script and both have to change together.
    const std::vector<double> got = record_numbers(call(
        "mlpk.activation", "swiglu_gradcheck_flat",
        "[" + json_list(up) + "," + json_list(gate) + ",4,6," + std::to_string(kind) + ",1e-4]"));
    ASSERT_EQ(got.size(), 6u) << kind;
    // For each gate element the script sums the whole loss twice with only that element moved by
    // eps, and keeps the largest gap to the analytic derivative. Dividing by 2 * eps = 2e-4
    // multiplies small errors in the loss by 5000, which is why the erf form gets a wider
    // tolerance below.
    const std::vector<double> py = python_numbers(
        "import math\nfrom scipy.special import erf\n"
        "up = " + json_list(up) + "\ngate = " + json_list(gate) + "\nkind = " + std::to_string(kind) + "\neps = 1e-4\n"
        "c = math.sqrt(2 / math.pi)\n"
        "def act(x):\n"
        "    if kind == 0: return x / (1 + math.exp(-x))\n"
        "    if kind == 1: return 0.5 * x * (1 + math.tanh(c * (x + 0.044715 * x**3)))\n"
        "    return 0.5 * x * (1 + float(erf(x / math.sqrt(2))))\n"
        "def dact(x):\n"
        "    if kind == 0:\n"
        "        s = 1 / (1 + math.exp(-x)); return s * (1 + x * (1 - s))\n"
        "    if kind == 1:\n"
        "        t = math.tanh(c * (x + 0.044715 * x**3))\n"
        "        return 0.5 * (1 + t) + (1 - t * t) * 0.5 * x * c * (1 + 3 * 0.044715 * x * x)\n"
        "    return 0.5 * (1 + float(erf(x / math.sqrt(2)))) + x * math.exp(-0.5 * x * x) / math.sqrt(2 * math.pi)\n"
        "worst = 0.0\n"
        "for i in range(len(gate)):\n"
        "    lp = sum(act(g + eps if j == i else g) * u for j, (g, u) in enumerate(zip(gate, up)))\n"
        "    lm = sum(act(g - eps if j == i else g) * u for j, (g, u) in enumerate(zip(gate, up)))\n"
        "    worst = max(worst, abs(up[i] * dact(gate[i]) - (lp - lm) / (2 * eps)))\n"
        "print(repr(worst))\n",
        "mlpk_gradcheck_reference");
    ASSERT_EQ(py.size(), 1u) << "python3 with scipy is needed";
    // The flag arrives as a boolean in the reply and is 1 here because record_numbers rewrote it.
    EXPECT_EQ(got[2], 1.0) << kind;  // agree
    EXPECT_EQ(got[4], 24.0) << kind;
    EXPECT_EQ(got[5], 390.0) << kind;
    // The worst error has to stay within the limit that the same record reports, besides matching
    // the reference.
    EXPECT_LE(got[0], got[1]) << kind;
    // Rounding of the sums and the erf approximation (kind 2) aside, the
    // worst error is the same.
    EXPECT_NEAR(got[0], py[0], kind == 2 ? 2e-6 : 5e-9) << kind;
  }
}

// The product is alpha * A * B with A of m by k and B of k by n, both row by row.
struct Shape {
  int64_t m, n, k;
  double alpha;
};

// In process: the product is not a library function of its own.
TEST_F(MlpkInProcess, ProjectionIsTheFusedChainAndCloseToMatmul) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  const std::vector<Shape> shapes = {{1, 1, 1, 1.0}, {5, 7, 9, 1.0}, {3, 300, 20, -0.75}, {70, 20, 140, 1.0},
                                     {17, 259, 5, 2.5}, {300, 230, 3, 1.0}};
  std::mt19937_64 rng(3703);
  for (const Shape& s : shapes) {
    const std::vector<double> a = uniform(rng, static_cast<std::size_t>(s.m * s.k), -1, 1);
    const std::vector<double> b = uniform(rng, static_cast<std::size_t>(s.k * s.n), -1, 1);
    const lib::gemm::GemmResult r = lib::mlpk::gated_ffn::gemm_project_flat(a, b, s.alpha, s.m, s.n, s.k);
    ASSERT_EQ(r.status, 320) << s.m << "x" << s.n << "x" << s.k;
    ASSERT_EQ(r.out.size(), static_cast<std::size_t>(s.m * s.n));
    EXPECT_EQ(r.m, s.m);
    EXPECT_EQ(r.n, s.n);
    EXPECT_EQ(r.backend, 1);
    EXPECT_EQ(r.flops, 2.0 * static_cast<double>(s.m * s.n * s.k));
    // Fractions make xs[p] * b + acc exact and float() rounds it once, which is what a fused
    // multiply-add does. alpha * a is rounded to double before the chain starts, so the kernel has
    // to scale A first, not the finished sum.
    const std::string script =
        "import numpy as np\nfrom fractions import Fraction as F\n"
        "m, n, k, alpha = " + std::to_string(s.m) + ", " + std::to_string(s.n) + ", " + std::to_string(s.k) + ", " +
        json_number(s.alpha) + "\na = " + json_list(a) + "\nb = " + json_list(b) + "\n"
        "for i in range(m):\n"
        "    xs = [F(alpha * a[i * k + p]) for p in range(k)]\n"
        "    for j in range(n):\n"
        "        acc = 0.0\n"
        "        for p in range(k): acc = float(xs[p] * F(b[p * n + j]) + F(acc))\n"
        "        print(repr(acc))\n"
        "A = np.array(a).reshape(m, k); B = np.array(b).reshape(k, n)\n"
        "ref = alpha * (A @ B); bound = k * 2.0**-52 * abs(alpha) * (np.abs(A) @ np.abs(B))\n"
        "for v, e in zip(ref.ravel(), bound.ravel()): print(repr(float(v)), repr(float(e)))\n";
    const std::vector<double> py = python_numbers(script, "mlpk_projection_reference");
    const std::size_t cells = static_cast<std::size_t>(s.m * s.n);
    // The output holds the chain value of every cell first, then a pair of matmul value and error
    // bound per cell, so the pair of cell e starts at cells + 2 * e.
    ASSERT_EQ(py.size(), 3 * cells) << "python3 with numpy is needed";
    for (std::size_t e = 0; e < cells; ++e) {
      // Equality to the last bit fixes the order of the sum as p = 0 to k - 1. Splitting k into
      // partial sums, or a separate multiply and add, would round differently and fail here.
      ASSERT_EQ(r.out[e], py[e]) << s.m << "x" << s.n << "x" << s.k << " element " << e;
      // NumPy may sum in another order, so this comparison allows a rounding bound that grows with
      // k and with |A| * |B|.
      ASSERT_LE(std::fabs(r.out[e] - py[cells + 2 * e]), py[cells + 2 * e + 1] + 1e-300) << e;
    }
  }
}

TEST_F(MlpkInProcess, ProjectionStatuses) {
  namespace g = lib::mlpk::gated_ffn;
  const std::vector<double> one{2}, three{3};
  const lib::gemm::GemmResult six = g::gemm_project_flat(one, three, 1.0, 1, 1, 1);
  // The result uses another vector type, so it is copied into a std::vector before comparing.
  EXPECT_EQ(std::vector<double>(six.out.begin(), six.out.end()), std::vector<double>{6.0});
  EXPECT_EQ(six.flops, 2.0);
  struct Refusal {
    std::size_t a_len, b_len;
    int64_t m, n, k, status;
  };
  // The last four rows pass empty operands that do not fit their sizes, yet expect 321, 324 or
  // 325. The checks on sizes and work therefore have to come before the length checks. In the last
  // row the work is 4096 * 4096 * 4097 = 2^36 + 2^24 products.
  const std::vector<Refusal> refusals = {
      {3, 2, 1, 2, 2, 322},  // A one longer than m*k
      {2, 3, 1, 2, 2, 323},  // B one short of k*n
      {0, 0, 0, 1, 1, 321},
      {0, 0, 22369622, 1, 1, 324},
      {0, 0, 4096, 1, 8192, 324},
      {0, 0, 4096, 4096, 4097, 325},
  };
  for (const Refusal& f : refusals) {
    const lib::gemm::GemmResult r = g::gemm_project_flat(std::vector<double>(f.a_len, 1.0),
                                                         std::vector<double>(f.b_len, 1.0), 1.0, f.m, f.n, f.k);
    EXPECT_EQ(r.status, f.status) << f.m << "x" << f.n << "x" << f.k;
    // A refusal reports zeros throughout and does not echo the requested sizes.
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.m, 0);
    EXPECT_EQ(r.backend, 0);
    EXPECT_EQ(r.flops, 0.0);
  }
}

TEST_F(MlpkKernels, FeedForwardBlockAgainstNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(3704);
  const int64_t rows = 9, dm = 20, df = 33;
  const std::vector<double> x = uniform(rng, rows * dm, -1, 1), wg = uniform(rng, dm * df, -0.5, 0.5),
                            wu = uniform(rng, dm * df, -0.5, 0.5), wd = uniform(rng, df * dm, -0.5, 0.5);
  const std::vector<double> got = record_numbers(call(
      "mlpk.gated_ffn", "swiglu_ffn_block",
      "[" + json_list(x) + "," + json_list(wg) + "," + json_list(wu) + "," + json_list(wd) + ",9,20,33]"));
  // The 9 * 20 output values are followed by six single fields, read below through tail.
  ASSERT_EQ(got.size(), static_cast<std::size_t>(rows * dm + 6));
  // The script uses np without importing it, since numpy_numbers, unlike python_numbers, is given
  // only the body.
  const std::vector<double> py = numpy_numbers(
      "x = np.array(" + json_list(x) + ").reshape(9, 20)\n"
      "wg = np.array(" + json_list(wg) + ").reshape(20, 33)\nwu = np.array(" + json_list(wu) + ").reshape(20, 33)\n"
      "wd = np.array(" + json_list(wd) + ").reshape(33, 20)\n"
      "g = x @ wg; h = g / (np.exp(-g) + 1) * (x @ wu); y = h @ wd\n"
      "for v in y.ravel(): print(repr(float(v)))\n",
      "mlpk_block_reference");
  ASSERT_EQ(py.size(), static_cast<std::size_t>(rows * dm)) << "python3 with numpy is needed";
  for (std::size_t i = 0; i < py.size(); ++i) EXPECT_NEAR(got[i], py[i], 1e-9) << i;
  const std::size_t tail = static_cast<std::size_t>(rows * dm);
  EXPECT_EQ(got[tail], 9.0);
  EXPECT_EQ(got[tail + 1], 20.0);
  // Three projections cost 2 * 9 * 20 * 33 each and the gate step 3 for each of its 9 * 33
  // elements: 35640 + 891 = 36531.
  EXPECT_EQ(got[tail + 3], 6.0 * 9 * 20 * 33 + 3.0 * 9 * 33);  // flops
  EXPECT_EQ(got[tail + 4], 24.0 * 9 * 33);                     // bytes moved
  EXPECT_EQ(got[tail + 5], 390.0);
}

TEST_F(MlpkKernels, EmbeddingAgainstNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(3705);
  // Small and split over the pool (tokens * dim >= 32,768), repeated ids.
  for (const auto& [tokens, vocab, dim] : std::vector<std::array<int64_t, 3>>{{7, 5, 3}, {5000, 300, 16}, {40, 9, 1000}}) {
    std::vector<int64_t> ids(static_cast<std::size_t>(tokens));
    // The remainder keeps ids within 0 to vocab - 1. Each case has more tokens than vocabulary
    // rows, so some ids must repeat and the scatter has to add several gradients into one row.
    for (int64_t& id : ids) id = static_cast<int64_t>(rng() % static_cast<uint64_t>(vocab));
    const std::vector<double> w = uniform(rng, static_cast<std::size_t>(vocab * dim), -1, 1);
    const std::vector<double> go = uniform(rng, static_cast<std::size_t>(tokens * dim), -1, 1);
    const std::string dims = "," + std::to_string(tokens) + "," + std::to_string(vocab) + "," + std::to_string(dim) + "]";
    // Both calls share the sizes tokens, vocab, dim, but the forward pass takes the table (vocab *
    // dim values) and the backward pass the output gradient (tokens * dim values).
    const std::vector<double> fwd = record_numbers(call("mlpk.embedding", "embedding_fwd_flat", "[" + json_list(w) + "," + ints(ids) + dims));
    const std::vector<double> bwd = record_numbers(call("mlpk.embedding", "embedding_bwd_flat", "[" + json_list(go) + "," + ints(ids) + dims));
    const std::size_t nf = static_cast<std::size_t>(tokens * dim), nb = static_cast<std::size_t>(vocab * dim);
    ASSERT_EQ(fwd.size(), nf + 3) << tokens;
    ASSERT_EQ(bwd.size(), nb + 4) << tokens;
    // np.add.at adds once per occurrence of an id, where g[ids] += go would keep only one of the
    // repeats. The last number printed is the count of distinct ids.
    const std::vector<double> py = numpy_numbers(
        "ids = np.array(" + ints(ids) + ")\nw = np.array(" + json_list(w) + ").reshape(" + std::to_string(vocab) + ", -1)\n"
        "go = np.array(" + json_list(go) + ").reshape(" + std::to_string(tokens) + ", -1)\n"
        "g = np.zeros_like(w); np.add.at(g, ids, go)\n"
        "for v in w[ids].ravel(): print(repr(float(v)))\n"
        "for v in g.ravel(): print(repr(float(v)))\n"
        "print(len(set(ids.tolist())))\n",
        "mlpk_embedding_reference");
    ASSERT_EQ(py.size(), nf + nb + 1) << "python3 with numpy is needed";
    for (std::size_t i = 0; i < nf; ++i) ASSERT_EQ(fwd[i], py[i]) << tokens << " gather " << i;
    // Floating-point sums depend on order, so exact equality requires repeated ids to be added in
    // token order, also when the work is split.
    for (std::size_t i = 0; i < nb; ++i) ASSERT_EQ(bwd[i], py[nf + i]) << tokens << " scatter " << i;
    EXPECT_EQ(bwd[nb], py.back());  // rows_touched
  }
}

// The record's text up to the end of its first list: the values without the
// worker count and backend, which follow the pool size.
std::string first_list(const std::string& reply) { return reply.substr(0, reply.find(']')); }

TEST_F(MlpkInProcess, EveryPoolSizeGivesTheSameBits) {
  std::mt19937_64 rng(3706);
  // 40003 is above the 32768 elements from which the gate splits by itself, and no pool size from
  // 2 to 8 divides it, so the parts are uneven.
  const std::vector<double> g = uniform(rng, 40003, -5, 5), u = uniform(rng, 40003, -2, 2);
  const std::string sg = json_list(g), su = json_list(u);
  const std::vector<double> mk = uniform(rng, 300 * 70, -1, 1), kn = uniform(rng, 70 * 130, -1, 1);
  std::vector<int64_t> ids(3000);
  for (int64_t& id : ids) id = static_cast<int64_t>(rng() % 50);
  const std::vector<double> table = uniform(rng, 50 * 24, -1, 1), grad = uniform(rng, 3000 * 24, -1, 1);
  struct InProcess {
    // Held by reference, so the object returned by module() has to outlive the list of calls.
    const lib::Module& module;
    std::string function, args;
  };
  const lib::Module& act = lib::mlpk::activation::module();
  const lib::Module& gated = lib::mlpk::gated_ffn::module();
  const lib::Module& emb = lib::mlpk::embedding::module();
  std::vector<InProcess> calls;
  for (const char* f : {"swiglu_gate", "geglu_tanh_gate", "geglu_tanh_fast_gate", "geglu_erf_gate"})
    calls.push_back({gated, f, "[" + sg + "," + su + ",40003,0]"});
  // An explicit request for 7 workers is honoured even with one core, so this entry covers a split
  // that does not follow the pool size.
  calls.push_back({gated, "swiglu_gate", "[" + sg + "," + su + ",40003,7]"});
  // The forward pass gets a single row of 40003 and the backward pass 40003 rows of one, so both
  // extreme shapes are run for each kind.
  for (const char* kind : {"0", "1", "2"}) {
    calls.push_back({act, "gated_ffn_fwd_flat", "[" + su + "," + sg + ",1,40003," + kind + "]"});
    calls.push_back({act, "gated_ffn_bwd_flat", "[" + su + "," + su + "," + sg + ",40003,1," + kind + "]"});
  }
  // The compiler may choose the order of these three draws from rng. That does not affect the
  // test, because the text is built once and reused for every pool size.
  calls.push_back({gated, "swiglu_ffn_block",
                   "[" + json_list(mk) + "," + json_list(uniform(rng, 70 * 260, -0.3, 0.3)) + "," +
                       json_list(uniform(rng, 70 * 260, -0.3, 0.3)) + "," + json_list(uniform(rng, 260 * 70, -0.3, 0.3)) +
                       ",300,70,260]"});
  calls.push_back({emb, "embedding_fwd_flat", "[" + json_list(table) + "," + ints(ids) + ",3000,50,24]"});
  calls.push_back({emb, "embedding_bwd_flat", "[" + json_list(grad) + "," + ints(ids) + ",3000,50,24]"});
  for (const InProcess& c : calls) {
    parallel::set_physical_cores_for_testing(1);
    const std::string serial = lib::dispatch(c.module, c.function, c.args);
    // Without this check, two identical error replies would count as agreement.
    ASSERT_EQ(serial.rfind(R"({"result":{"__corvane_struct":)", 0), 0u) << c.function << serial.substr(0, 200);
    for (int w = 2; w <= 8; ++w) {
      parallel::set_physical_cores_for_testing(w);
      const std::string pooled = lib::dispatch(c.module, c.function, c.args);
      // Replies of the gate module report workers and backend, which change with the pool, so only
      // their values are compared. The other modules have to match in the whole reply.
      if (c.module.name == std::string("mlpk.gated_ffn"))
        EXPECT_EQ(first_list(pooled), first_list(serial)) << c.function << " with " << w << " cores";
      else
        EXPECT_EQ(pooled, serial) << c.function << " with " << w << " cores";
    }
  }
  // The projection itself, at a size that splits its rows.
  uncleared::Vector<double> first;
  for (int w = 1; w <= 8; ++w) {
    parallel::set_physical_cores_for_testing(w);
    const auto c = lib::mlpk::gated_ffn::gemm_project_flat(mk, kn, 0.5, 300, 130, 70).out;
    // The run with one core sets the baseline for the others and compares equal to itself.
    if (w == 1) first = c;
    EXPECT_EQ(c, first) << w << " cores";
  }
  // The core count stays in force after the test, so both tests that change it finish by setting
  // 0.
  parallel::set_physical_cores_for_testing(0);
}

TEST_F(MlpkInProcess, WorkerCountsFollowTheCores) {
  namespace g = lib::mlpk::gated_ffn;
  const std::vector<double> zero(40003, 0.0);
  struct Expect {
    int cores;
    int64_t n, requested, workers, backend;
  };
  // With a request of 0 or below, the gate uses all cores from 32768 elements on and one worker
  // under that. A positive request overrides cores and threshold but is capped at n: 100 workers
  // for 5 elements gives 5. Backend is 1 exactly where more than one worker runs.
  const std::vector<Expect> table = {
      {8, 40000, 0, 8, 1}, {8, 40003, 0, 8, 1}, {8, 32767, 0, 1, 0}, {1, 40000, 0, 1, 0},
      {1, 40000, 5, 5, 1}, {8, 10, 3, 3, 1},    {8, 5, 100, 5, 1},   {3, 32768, -1, 3, 1},
  };
  for (const Expect& e : table) {
    parallel::set_physical_cores_for_testing(e.cores);
    // The operands stay 40003 long while n is smaller in most rows, so longer operands have to be
    // accepted and the output cut to n.
    const g::GatedFfnResult r = g::swiglu_gate(zero, zero, e.n, e.requested);
    EXPECT_EQ(r.workers, e.workers) << e.cores << " " << e.n << " " << e.requested;
    EXPECT_EQ(r.backend, e.backend) << e.cores << " " << e.n << " " << e.requested;
    EXPECT_EQ(r.out.size(), static_cast<std::size_t>(e.n));
  }
  // The block reports its gate step's workers.
  parallel::set_physical_cores_for_testing(4);
  // With both widths at 1 the gate step has rows * 1 elements: 40000 passes the threshold and
  // takes all 4 cores, while 300 stays with one worker.
  EXPECT_EQ(g::swiglu_ffn_block(std::vector<double>(40000, 0.0), {0.0}, {0.0}, {0.0}, 40000, 1, 1).workers, 4);
  EXPECT_EQ(g::swiglu_ffn_block(std::vector<double>(300, 0.0), {0.0}, {0.0}, {0.0}, 300, 1, 1).workers, 1);
  parallel::set_physical_cores_for_testing(0);
}

// Requests whose work or memory the machine cannot serve fail with the
// generic failure after the statuses have admitted them.
TEST_F(MlpkKernels, SizeGuards) {
  // 2 n^2 additions above 2^33.
  EXPECT_EQ(call("mlpk.activation", "swiglu_gradcheck_flat", "[" + zeros(65537) + "," + zeros(65537) + ",65537,1,0,1e-4]")
                .rfind(kRefused, 0),
            0u);
  // A 2^38-element gradient table from a 0.1 MB request.
  EXPECT_EQ(call("mlpk.embedding", "embedding_bwd_flat", "[" + zeros(65536) + ",[0],1,4194304,65536]").rfind(kRefused, 0), 0u);
  // A 2 GiB gate projection from 16,384-element operands.
  EXPECT_EQ(call("mlpk.gated_ffn", "swiglu_ffn_block",
                 "[" + zeros(16384) + "," + zeros(16384) + "," + zeros(16384) + "," + zeros(16384) + ",16384,1,16384]")
                .rfind(kRefused, 0),
            0u);
  // Beyond the projection's own work limit: a status, not a failure.
  EXPECT_EQ(call("mlpk.gated_ffn", "swiglu_ffn_block",
                 "[" + zeros(262145) + "," + zeros(262144) + "," + zeros(262144) + "," + zeros(262144) + ",262145,1,262144]"),
            R"({"result":{"__corvane_struct":"BlockResult","v":[[],0,0,0,0.0,0.0,398]}})");
}

TEST_F(MlpkKernels, BatchItemsAnswerLikeDirectCalls) {
  // The embedding item repeats id 2, so its rows (1,1) and (3,3) add up to (4,4) in row 2 while
  // row 0 gets (2,2). The last item squares to 1e310, beyond the range of a double, so overflow
  // handling has to agree between batch and direct calls too.
  const std::vector<std::string> items = {
      R"({"module":"mlpk.contract","function":"mlp_status_name","args":[390]})",
      R"({"module":"mlpk.gated_ffn","function":"swiglu_gate","args":[[1.0],[2.0],1,0]})",
      R"({"module":"mlpk.activation","function":"mlp_gelu_agreement","args":[-3,3,601]})",
      R"({"module":"mlpk.embedding","function":"embedding_bwd_flat","args":[[1,1,2,2,3,3],[2,0,2],3,3,2]})",
      R"({"module":"mlpk.activation","function":"mlp_gelu_tanh_grad","args":[1e155]})",
  };
  expect_batch_like_direct(items, 1);
}

}  // namespace
}  // namespace vorn::testing
