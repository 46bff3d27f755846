// The norm kernels on worker_s015 over generated inputs: LayerNorm and
// RMSNorm forward passes against NumPy float64 to about 1e-14, the backward
// passes against NumPy's gradient formulas; in process, the same bits for
// pool sizes 1, 2, 3 and 8 (subnormal inputs included), the block partition
// and its floating-point mode, the gradient check against its literal
// definition, and the size refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "core/bind.h"
#include "core/parallel.h"
#include "library/normk/detail/blocks.h"
#include "library/normk/layernorm.h"
#include "library/normk/rmsnorm.h"
#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::lib::normk::layernorm {
// The in-process tests hand this module to lib::dispatch and use its name to ask the worker for
// the same function.
const Module& module();
}
namespace vorn::lib::normk::rmsnorm {
const Module& module();
}

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S015_BIN;
class NormKernels : public LibrarySuite<kWorker> {};
// Runs the kernels inside the test binary, where the core count can be set, but still takes the
// worker fixture because one test compares its replies with the worker's.
class NormInProcess : public LibrarySuite<kWorker> {};

using Floats = std::vector<double>;

// Draws from offset - scale up to offset + scale. A scale of 0.25 with offset 1.0 stays within
// 0.75 and 1.25, which keeps generated rstd values positive. Every call advances rng, so
// reordering or adding calls changes all later inputs of that test.
Floats values(std::mt19937_64& rng, std::size_t n, double scale = 1.0, double offset = 0.0) {
  std::uniform_real_distribution<double> u(-1, 1);
  Floats v(n);
  for (double& x : v) x = offset + u(rng) * scale;
  return v;
}

// The numbers of a record reply's "v" array, lists and counts alike.
Floats record_numbers(const std::string& reply) {
  // The array after "v": is put behind a new {"result": prefix, so reply_numbers can read it like
  // a plain list reply. The record's own closing brace stays at the end of that text. An error
  // reply gives an empty vector, which then fails the caller's size assertion.
  const std::size_t at = reply.find("\"v\":");
  if (reply.rfind("{\"result\":{", 0) != 0 || at == std::string::npos) return {};
  return reply_numbers("{\"result\":" + reply.substr(at + 4));
}

// The same json_list text serves as JSON for the worker and as a Python list for NumPy, so both
// sides parse the same digits.
std::string py(const Floats& v) { return "np.array(" + json_list(v) + ")"; }

struct Shape {
  int64_t rows, cols;
};

// Serial and pooled shapes: a lane tail, fewer rows than cores, fewer
// columns than cores, a remainder block, one column.
const std::vector<Shape> kShapes = {{3, 5}, {300, 130}, {7, 5003}, {4099, 9}, {20, 2000}, {2, 1}, {40000, 1}};

TEST_F(NormKernels, ForwardPassesMatchNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(3801);
  // The one-column shapes have exact answers: each value is its own row mean, so the layernorm
  // output is just b, and the reciprocal deviation is 1 / sqrt(1e-5), about 316.2.
  for (const Shape& s : kShapes) {
    const auto n = static_cast<std::size_t>(s.rows * s.cols), c = static_cast<std::size_t>(s.cols);
    const Floats x = values(rng, n, 3.0, 0.5), g = values(rng, c, 1.0, 1.0), b = values(rng, c);
    const std::string dims = std::to_string(s.rows) + "," + std::to_string(s.cols);
    const std::string tag = std::to_string(s.rows) + "x" + std::to_string(s.cols);
    const std::string head = "x = " + py(x) + ".reshape(" + dims + ")\ng = " + py(g) + "\nb = " + py(b) + "\n";

    const Floats ln = record_numbers(call("normk.layernorm", "layernorm_fwd_flat",
                                         "[" + json_list(x) + "," + json_list(g) + "," + json_list(b) + "," + dims +
                                             ",1e-5]"));
    // The reply flattens to y, the row means, the reciprocal deviations and three trailing
    // numbers: 15 + 3 + 3 + 3 = 24 for 3 x 5. The check must stop the test on a mismatch, because
    // the span taken below may not be longer than the vector.
    ASSERT_EQ(ln.size(), n + 2 * static_cast<std::size_t>(s.rows) + 3) << tag;
    EXPECT_EQ(ln.back(), 380.0);
    // The script prints y, m and 1 / d in the order of the reply's lists, so one flat comparison
    // covers all three. The variance divides by the column count, and epsilon is added before the
    // square root.
    const Floats ln_ref = numpy_numbers(head +
                                            "m = x.mean(axis=1)\nv = ((x - m[:, None]) ** 2).mean(axis=1)\n"
                                            "d = np.sqrt(v + 1e-5)\ny = (x - m[:, None]) / d[:, None] * g + b\n"
                                            "for t in list(y.ravel()) + list(m) + list(1 / d): print(repr(float(t)))\n",
                                        "normk_ln_forward");
    ASSERT_EQ(ln_ref.size(), n + 2 * static_cast<std::size_t>(s.rows)) << "python3 with numpy is needed";
    // Only the first ln_ref.size() numbers are compared, which leaves out the three trailing ones.
    expect_close_rel(std::span(ln).first(ln_ref.size()), ln_ref, 1e-14, "layernorm " + tag);

    const Floats rms = record_numbers(
        call("normk.rmsnorm", "rmsnorm_fwd_flat", "[" + json_list(x) + "," + json_list(g) + "," + dims + ",1e-5]"));
    // There is one list per row here instead of two, since RMSNorm subtracts no mean: 15 + 3 + 3 =
    // 21 numbers for 3 x 5.
    ASSERT_EQ(rms.size(), n + static_cast<std::size_t>(s.rows) + 3) << tag;
    EXPECT_EQ(rms.back(), 380.0);
    const Floats rms_ref = numpy_numbers(head +
                                             "r = 1 / np.sqrt((x * x).mean(axis=1) + 1e-5)\ny = x * r[:, None] * g\n"
                                             "for t in list(y.ravel()) + list(r): print(repr(float(t)))\n",
                                         "normk_rms_forward");
    ASSERT_EQ(rms_ref.size(), n + static_cast<std::size_t>(s.rows)) << "python3 with numpy is needed";
    expect_close_rel(std::span(rms).first(rms_ref.size()), rms_ref, 1e-14, "rmsnorm " + tag);
  }
}

TEST_F(NormKernels, BackwardPassesMatchNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(3802);
  for (const Shape& s : kShapes) {
    const auto n = static_cast<std::size_t>(s.rows * s.cols), c = static_cast<std::size_t>(s.cols),
               r = static_cast<std::size_t>(s.rows);
    const Floats dy = values(rng, n), x = values(rng, n, 2.0), g = values(rng, c, 1.0, 1.0);
    // The mean and rstd are drawn independently of x, so the backward pass must use the ones it is
    // given. A kernel that recomputed them from x would not match the reference.
    const Floats mean = values(rng, r, 0.5), rstd = values(rng, r, 0.25, 1.0);
    const std::string dims = std::to_string(s.rows) + "," + std::to_string(s.cols);
    const std::string tag = std::to_string(s.rows) + "x" + std::to_string(s.cols);
    const std::string head = "dy = " + py(dy) + ".reshape(" + dims + ")\nx = " + py(x) + ".reshape(" + dims +
                             ")\ng = " + py(g) + "\nmu = " + py(mean) + "[:, None]\nrho = " + py(rstd) + "[:, None]\n";

    const Floats ln = record_numbers(call("normk.layernorm", "layernorm_bwd_flat",
                                         "[" + json_list(dy) + "," + json_list(x) + "," + json_list(g) + "," +
                                             json_list(mean) + "," + json_list(rstd) + "," + dims + "]"));
    // The parameter gradients have one entry per column, not per row. For 7 x 5003 that is 35021 +
    // 2 * 5003 + 3 = 45030 numbers.
    ASSERT_EQ(ln.size(), n + 2 * c + 3) << tag;
    EXPECT_EQ(ln.back(), 380.0);
    // The input gradient removes from gg its row mean and its component along the normalized row
    // xh, then scales by rho. The gradients of g and b are sums down the rows, in that order after
    // dx.
    const Floats ln_ref = numpy_numbers(
        head +
            "gg = dy * g\nxh = rho * (x - mu)\n"
            "dx = rho * (gg - gg.mean(axis=1, keepdims=True) - xh * (gg * xh).mean(axis=1, keepdims=True))\n"
            "for t in list(dx.ravel()) + list((dy * xh).sum(axis=0)) + list(dy.sum(axis=0)): print(repr(float(t)))\n",
        "normk_ln_backward");
    ASSERT_EQ(ln_ref.size(), n + 2 * c) << "python3 with numpy is needed";
    // The bound grows with the longer side, because rounding errors build up in sums along rows
    // and columns: 5e-12 for 3 x 5, but 4e-8 for 40000 x 1.
    expect_close_rel(std::span(ln).first(ln_ref.size()), ln_ref, 1e-12 * static_cast<double>(std::max(s.rows, s.cols)),
                     "layernorm backward " + tag);

    const Floats rms = record_numbers(call("normk.rmsnorm", "rmsnorm_bwd_flat",
                                          "[" + json_list(dy) + "," + json_list(x) + "," + json_list(g) + "," +
                                              json_list(rstd) + "," + dims + "]"));
    ASSERT_EQ(rms.size(), n + c + 3) << tag;
    // The second term of dx carries the dependence of the root mean square on every value in the
    // row, which is why dot is one sum per row and is divided by the column count.
    const Floats rms_ref = numpy_numbers(
        head +
            "dot = (dy * g * x).sum(axis=1, keepdims=True)\ndx = rho * g * dy - rho ** 3 * dot / x.shape[1] * x\n"
            "for t in list(dx.ravel()) + list((dy * x * rho).sum(axis=0)): print(repr(float(t)))\n",
        "normk_rms_backward");
    ASSERT_EQ(rms_ref.size(), n + c) << "python3 with numpy is needed";
    expect_close_rel(std::span(rms).first(rms_ref.size()), rms_ref,
                     1e-12 * static_cast<double>(std::max(s.rows, s.cols)), "rmsnorm backward " + tag);
  }
}

// Keeps only the flush-to-zero bit (0x8000) and the denormals-are-zero bit (0x0040) of the SSE
// control register. The sticky exception flags are masked out, since ordinary arithmetic sets them
// and would make two readings differ.
unsigned fp_mode() {
#if defined(__x86_64__)
  return _mm_getcsr() & 0x8040u;
#else
  // With a constant, the mode comparisons in the tests below hold trivially on other processors.
  return 0;
#endif
}

// Pooled shapes with subnormal and ordinary values: each call's reply is the
// same text for 1, 2, 3 and 8 cores and on the worker, and the caller's
// floating-point mode is untouched.
TEST_F(NormInProcess, EveryPoolSizeGivesTheSameBits) {
  std::mt19937_64 rng(3803);
  struct InProcess {
    // A reference, so the module must outlive the calls vector that holds these records.
    const lib::Module& module;
    std::string function, args;
  };
  std::vector<InProcess> calls;
  const lib::Module& ln = lib::normk::layernorm::module();
  const lib::Module& rms = lib::normk::rmsnorm::module();
  // Each shape has at least 36891 values (4099 x 9), above the 32768 at which BlockCounts sees
  // work being split. Smaller inputs could run in one block for every pool size and prove nothing.
  for (const Shape& s : {Shape{300, 130}, Shape{20, 2000}, Shape{5, 10000}, Shape{4099, 9}}) {
    const auto n = static_cast<std::size_t>(s.rows * s.cols), c = static_cast<std::size_t>(s.cols),
               r = static_cast<std::size_t>(s.rows);
    Floats x = values(rng, n, 2.0);
    // Scaling takes every seventh value below about 2e-310, under the smallest normal double of
    // about 2.2e-308. If pool threads handled such values in another mode than the calling thread,
    // the replies would depend on the pool size.
    for (std::size_t i = 0; i < n; i += 7) x[i] *= 1e-310;  // subnormal
    // Starts with a comma, unlike dims in the NumPy tests, so it can follow a list directly.
    const std::string dims = "," + std::to_string(s.rows) + "," + std::to_string(s.cols);
    const std::string xs = json_list(x), dy = json_list(values(rng, n)), g = json_list(values(rng, c, 1.0, 1.0)),
                      b = json_list(values(rng, c)), mean = json_list(values(rng, r, 0.1)),
                      rstd = json_list(values(rng, r, 0.5, 1.0));
    calls.push_back({ln, "layernorm_fwd_flat", "[" + xs + "," + g + "," + b + dims + ",1e-5]"});
    calls.push_back({ln, "layernorm_bwd_flat", "[" + dy + "," + xs + "," + g + "," + mean + "," + rstd + dims + "]"});
    calls.push_back({ln, "layernorm_variance_agrees_flat", "[" + xs + dims + "]"});
    calls.push_back({rms, "rmsnorm_fwd_flat", "[" + xs + "," + g + dims + ",1e-5]"});
    calls.push_back({rms, "rmsnorm_bwd_flat", "[" + dy + "," + xs + "," + g + "," + rstd + dims + "]"});
    calls.push_back({rms, "rmsnorm_agrees_with_frozen_flat", "[" + xs + "," + g + dims + ",1e-5]"});
  }
  // A gradient check runs two forward passes per input value, so it gets 4 x 6 = 24 values and 48
  // passes. The layernorm call uses sg as both gain and bias.
  const std::string small = json_list(values(rng, 24)), sg = json_list(values(rng, 6, 1.0, 1.0));
  calls.push_back({ln, "layernorm_gradcheck_flat", "[" + small + "," + sg + "," + sg + ",4,6,1e-5,1e-4]"});
  calls.push_back({rms, "rmsnorm_gradcheck_flat", "[" + small + "," + sg + ",4,6,1e-5,1e-4]"});

  const unsigned mode = fp_mode();
  for (const InProcess& c : calls) {
    // The one-core reply is the baseline for the other pool sizes and for the worker.
    parallel::set_physical_cores_for_testing(1);
    const std::string serial = lib::dispatch(c.module, c.function, c.args);
    // Without this check, a call that failed identically for every pool size would pass the
    // comparisons below.
    ASSERT_EQ(serial.rfind(R"({"result":{"__corvane_struct":)", 0), 0u) << c.function << " " << serial.substr(0, 200);
    for (int w : {2, 3, 8}) {
      parallel::set_physical_cores_for_testing(w);
      EXPECT_EQ(lib::dispatch(c.module, c.function, c.args), serial) << c.function << " with " << w << " cores";
      EXPECT_EQ(fp_mode(), mode) << c.function;
    }
    parallel::set_physical_cores_for_testing(0);
    EXPECT_EQ(call(c.module.name, c.function, c.args), serial) << c.function;
  }
}

TEST_F(NormInProcess, BlockCounts) {
  parallel::set_physical_cores_for_testing(8);
  // One unit of work below 32768 stays in a single block; the next line reaches the threshold and
  // gets a block for each of the 8 cores.
  EXPECT_EQ(lib::normk::norm_block_count(32767, 32767), 1);
  EXPECT_EQ(lib::normk::norm_block_count(8, 32768), 8);
  // Seven units cannot give each of 8 cores one, so the result is a single block even for 2^20
  // values of work.
  EXPECT_EQ(lib::normk::norm_block_count(7, 1 << 20), 1);
  EXPECT_EQ(lib::normk::norm_block_count(5, 500000), 1);       // the rows of 5 x 100,000
  EXPECT_EQ(lib::normk::norm_block_count(100000, 500000), 8);  // its columns
  parallel::set_physical_cores_for_testing(1);
  // One core means one block, however large the work.
  EXPECT_EQ(lib::normk::norm_block_count(1 << 20, 1 << 30), 1);
  parallel::set_physical_cores_for_testing(0);
}

// 8 blocks of 20 units on 3 tasks: blocks [0, 2) ... [12, 14) and [14, 20);
// blocks 0-2, 3-5 and 6-7 each run in order on one thread, in the blocks'
// mode, and every unit once.
TEST_F(NormInProcess, BlocksSplitAsStated) {
  parallel::set_physical_cores_for_testing(3);
  // The callback runs on several threads at once. Holding the lock for all three appends keeps one
  // block's entries at the same index in each vector, and the index then tells the order in which
  // blocks ran.
  std::mutex m;
  std::vector<std::pair<int64_t, int64_t>> ranges;
  std::vector<std::thread::id> threads;
  std::vector<int> order;
  std::vector<unsigned> modes;
  const unsigned mode = fp_mode();
  // Each block gets 20 / 8 = 2 units, and the last also takes the remaining 4, hence [14, 20).
  lib::normk::norm_parallel_blocks(20, 8, [&](int64_t begin, int64_t end) {
    std::lock_guard<std::mutex> lock(m);
    ranges.emplace_back(begin, end);
    threads.push_back(std::this_thread::get_id());
    modes.push_back(fp_mode());
  });
  parallel::set_physical_cores_for_testing(0);
  EXPECT_EQ(fp_mode(), mode);
  ASSERT_EQ(ranges.size(), 8u);
  // Blocks of different tasks arrive in any order, so only a copy is sorted. The original order is
  // needed for the checks on threads and sequence.
  std::vector<std::pair<int64_t, int64_t>> sorted = ranges;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::pair<int64_t, int64_t>> want = {{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}, {10, 12}, {12, 14}, {14, 20}};
  EXPECT_EQ(sorted, want);
#if defined(__x86_64__)
  for (unsigned v : modes) EXPECT_EQ(v, 0x8040u);
#endif
  // Finds where a block was recorded from its first unit, which is twice the block number even for
  // the longer last block: block 7 begins at 14.
  auto position = [&](int64_t block) {
    for (std::size_t i = 0; i < ranges.size(); ++i)
      if (ranges[i].first == block * 2) return i;
    return ranges.size();
  };
  for (const std::vector<int64_t>& group : {std::vector<int64_t>{0, 1, 2}, {3, 4, 5}, {6, 7}})
    for (std::size_t k = 1; k < group.size(); ++k) {
      const std::size_t a = position(group[k - 1]), b = position(group[k]);
      EXPECT_EQ(threads[a], threads[b]) << "blocks " << group[k - 1] << " and " << group[k];
      EXPECT_LT(a, b) << "blocks " << group[k - 1] << " and " << group[k];
    }
}

// The reported agreement equals the stated procedure run literally: 2N full
// forward passes, each loss summed in index order.
TEST_F(NormInProcess, GradientCheckIsTheLiteralProcedure) {
  namespace ln = lib::normk::layernorm;
  namespace rn = lib::normk::rmsnorm;
  std::mt19937_64 rng(3804);
  const int64_t rows = 9, cols = 37, n = rows * cols;
  const Floats x = values(rng, n, 2.0), g = values(rng, cols, 1.0, 1.0), b = values(rng, cols);
  const double eps = 1e-5, step = 1e-4;
  // forward maps an input vector to its outputs and dx is the analytic gradient to test. With 9 x
  // 37 = 333 inputs this makes 666 forward passes.
  auto literal = [&](auto forward, auto dx) {
    Floats xp(x);
    double max = 0.0, tol_at = 0.0;
    for (int64_t e = 0; e < n; ++e) {
      const double v = xp[e];
      double loss[2];
      for (int k = 0; k < 2; ++k) {
        xp[e] = k == 0 ? v + step : v - step;
        // Floating-point addition depends on order, and the results are later compared for exact
        // equality, so the sum must run by index.
        double acc = 0.0;
        for (double y : forward(xp)) acc = acc + y;
        loss[k] = acc;
      }
      // Puts back the saved value; undoing the step by arithmetic could leave a rounding error in
      // every later pass.
      xp[e] = v;
      const double fd = (loss[0] - loss[1]) / (step + step);
      const double a = std::fabs(fd) + 1.0;
      const double d = std::fabs(dx[e] - fd);
      // The tolerance belongs to the entry with the largest difference, and the strict comparison
      // keeps the first one on a tie. With step 1e-4 and fd = 2, a is 3 and the tolerance about 3
      // * (1e-8 + 1e-9) = 3.3e-8.
      if (max < d) {
        tol_at = std::fma(a, step * step, a * 1e-9);
        max = d;
      }
    }
    // If no difference exceeds zero, tol_at was never set and the tolerance is 1e-9.
    return std::make_pair(max, tol_at == 0.0 ? 1e-9 : tol_at);
  };
  parallel::set_physical_cores_for_testing(8);
  {
    const ln::LayerNormOut f = ln::layernorm_fwd_flat(x, g, b, rows, cols, eps);
    // The loss is the plain sum of the outputs, so its gradient with respect to each output is 1.
    // The mean and rstd come from the unperturbed forward pass.
    const ln::LayerNormGrad d = ln::layernorm_bwd_flat(Floats(n, 1.0), x, g, f.mean, f.rstd, rows, cols);
    const auto want = literal([&](const Floats& v) { return ln::layernorm_fwd_flat(v, g, b, rows, cols, eps).y; }, d.dx);
    const ln::LayerNormAgreement got = ln::layernorm_gradcheck_flat(x, g, b, rows, cols, eps, step);
    // Compared exactly, so any shortcut inside the check must still reproduce every rounding of
    // the literal loop.
    EXPECT_EQ(got.max_abs_diff, want.first);
    EXPECT_EQ(got.tol, want.second);
    EXPECT_TRUE(got.agrees);
    EXPECT_EQ(got.compared, n);
  }
  {
    const rn::NormOut f = rn::rmsnorm_fwd_flat(x, g, rows, cols, eps);
    const rn::NormGrad d = rn::rmsnorm_bwd_flat(Floats(n, 1.0), x, g, f.rstd, rows, cols);
    const auto want = literal([&](const Floats& v) { return rn::rmsnorm_fwd_flat(v, g, rows, cols, eps).y; }, d.dx);
    const rn::NormAgreement got = rn::rmsnorm_gradcheck_flat(x, g, rows, cols, eps, step);
    EXPECT_EQ(got.max_abs_diff, want.first);
    EXPECT_EQ(got.tol, want.second);
    EXPECT_TRUE(got.agrees);
    EXPECT_EQ(got.compared, n);
  }
  parallel::set_physical_cores_for_testing(0);
}

// n zeros in the byte form of a Float64 list.
std::string zeros(int64_t n) {
  // Base64 turns three zero bytes into "AAAA"; one or two left over need padding. For n = 65537
  // that is 21845 groups and two bytes more, so "AAA=" is appended.
  std::string s = "\"@u8:" + std::string(static_cast<std::size_t>(n / 3 * 4), 'A');
  if (n % 3 == 1) s += "AA==";
  if (n % 3 == 2) s += "AAA=";
  return s + "\"";
}

// A gradient check beyond 2^33 element steps (2N passes of N) and results
// whose text cannot fit one reply are refused; the statuses still come first.
TEST_F(NormInProcess, OversizedWorkAndRepliesAreRefused) {
  const std::string refused = R"({"error":"vorn_library_execution_failed)";
  const lib::Module& ln = lib::normk::layernorm::module();
  const lib::Module& rms = lib::normk::rmsnorm::module();
  // 65537 is the smallest count over the limit: 2 * 65537^2 = 8590196738, while 65536 gives
  // exactly 2^33 = 8589934592.
  const std::string over = zeros(65537), ones = "[1]", zero = "[0]";
  EXPECT_EQ(lib::dispatch(ln, "layernorm_gradcheck_flat", "[" + over + "," + ones + "," + zero + ",65537,1,0.5,1e-3]")
                .rfind(refused, 0),
            0u);
  EXPECT_EQ(lib::dispatch(rms, "rmsnorm_gradcheck_flat", "[" + over + "," + ones + ",65537,1,0.5,1e-3]").rfind(refused, 0),
            0u);
  // The same oversized input with a zero step gets a status record with nothing compared, so the
  // step is checked before the amount of work.
  EXPECT_EQ(lib::dispatch(rms, "rmsnorm_gradcheck_flat", "[" + over + "," + ones + ",65537,1,0.5,0]"),
            R"({"result":{"__corvane_struct":"NormAgreement","v":[0.0,0.0,false,0,382]}})");

  constexpr int64_t kRows = 1 << 22;  // 4 columns: 2^24 values, over 64 MiB of text
  // Each zero takes four characters as "0.0,", so 2^24 of them fill 64 MiB before the per-row
  // lists are counted.
  const std::string big = zeros(kRows * 4), g = "[1,1,1,1]", b = "[0,0,0,0]";
  const std::string dims = "," + std::to_string(kRows) + ",4";
  const std::string too_large = R"({"error":"result_too_large: the result would hold at least )";
  EXPECT_EQ(lib::dispatch(ln, "layernorm_fwd_flat", "[" + big + "," + g + "," + b + dims + ",1]").rfind(too_large, 0), 0u);
  EXPECT_EQ(lib::dispatch(rms, "rmsnorm_fwd_flat", "[" + big + "," + g + dims + ",1]").rfind(too_large, 0), 0u);
  // A negative epsilon yields empty lists, so this reply is small and the size refusal must not
  // come ahead of the status.
  EXPECT_EQ(lib::dispatch(rms, "rmsnorm_fwd_flat", "[" + big + "," + g + dims + ",-1]"),
            R"({"result":{"__corvane_struct":"NormOut","v":[[],[],0,0,386]}})");
}

}  // namespace
}  // namespace vorn::testing
