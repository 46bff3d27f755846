// The decode-step kernels on worker_s012 over generated inputs: the
// transposed product bit for bit against its sum written out in Python
// (each fused multiply-add exact through fractions, zero rows skipped) and
// close to numpy's A.T @ x; the residual add exactly equal to numpy's a + b;
// and, in process, the same bits for every pool size from 1 to 8, also
// where the products are subnormal.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/parallel.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::lib::llmk::gemv_fast {
const Module& module();
}
namespace vorn::lib::llmk::residual {
const Module& module();
}
namespace vorn::lib::llmk::generate {
const Module& module();
}

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S012_BIN;
class LlmkKernels : public LibrarySuite<kWorker> {};
class LlmkInProcess : public LibrarySuite<kWorker> {};

// The numbers of the record's "v" array: the list, then length and status.
std::vector<double> record_numbers(const std::string& reply) {
  const std::size_t at = reply.find("\"v\":");
  if (reply.rfind("{\"result\":{", 0) != 0 || at == std::string::npos) return {};
  return reply_numbers("{\"result\":" + reply.substr(at + 4));
}

// Uniform values in [-1, 1], with exact zeros of both signs mixed in.
std::vector<double> values(std::mt19937_64& rng, std::size_t n, double scale = 1.0) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const uint64_t r = rng() % 16;
    v[i] = r == 0 ? 0.0 : r == 1 ? -0.0 : u(rng) * scale;
  }
  return v;
}

// The list as Python source: json_list, with -0.0 written so that Python
// reads a float of that sign (its "-0" is the integer 0).
std::string py_list(const std::vector<double>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i)
    s += (i ? "," : "") + (v[i] == 0 && std::signbit(v[i]) ? std::string("-0.0") : json_number(v[i]));
  return s + "]";
}

struct Shape {
  int64_t k, n;
};

TEST_F(LlmkKernels, TransposedProductIsTheExactFusedSum) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  // Serial and pooled paths on both sides of 65,536 elements, a remainder
  // for the last range, fewer columns than cores, and rows a multiple of
  // 4 KiB long (taken four to a pass) with every shorter group after them.
  const std::vector<Shape> shapes = {{3, 5},    {255, 257}, {256, 256}, {64, 1030}, {16384, 5},
                                     {9, 8000}, {15, 512},  {22, 1536}, {41, 2048}};
  std::mt19937_64 rng(1403);
  for (const Shape& s : shapes) {
    const std::vector<double> a = values(rng, static_cast<std::size_t>(s.k * s.n), 3.0);
    const std::vector<double> x = values(rng, static_cast<std::size_t>(s.k));
    const std::string sa = json_list(a), sx = json_list(x);
    const std::vector<double> got = record_numbers(call(
        "llmk.gemv_fast", "gemv_transposed_parallel_flat",
        "[" + sa + "," + sx + "," + std::to_string(s.k) + "," + std::to_string(s.n) + "]"));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(s.n + 2)) << s.k << "x" << s.n;
    EXPECT_EQ(got[static_cast<std::size_t>(s.n)], static_cast<double>(s.n));
    EXPECT_EQ(got.back(), 560.0);

    // Per column: the fused sum, then numpy's value and the bound
    // 1e-12 * (|A|^T |x|) on their difference.
    const std::string script = "import numpy as np\nfrom fractions import Fraction as F\n"
                               "k, n = " + std::to_string(s.k) + ", " + std::to_string(s.n) + "\n"
                               "a = " + sa + "\nx = " + sx + "\n"
                               "y = [0.0] * n\n"
                               "for i in range(k):\n"
                               "    if x[i] == 0: continue\n"
                               "    xi = F(x[i])\n"
                               "    for j in range(n): y[j] = float(F(a[i * n + j]) * xi + F(y[j]))\n"
                               "A = np.array(a).reshape(k, n); X = np.array(x)\n"
                               "ref = A.T @ X; bound = 1e-12 * (np.abs(A).T @ np.abs(X))\n"
                               "for j in range(n): print(repr(y[j]), repr(float(ref[j])), repr(float(bound[j])))\n";
    const std::vector<double> py = python_numbers(script, "llmk_gemv_reference");
    ASSERT_EQ(py.size(), static_cast<std::size_t>(3 * s.n)) << "python3 with numpy is needed";
    for (std::size_t j = 0; j < static_cast<std::size_t>(s.n); ++j) {
      const double y = got[j];
      ASSERT_EQ(std::signbit(y), std::signbit(py[3 * j])) << s.k << "x" << s.n << " column " << j;
      ASSERT_EQ(y, py[3 * j]) << s.k << "x" << s.n << " column " << j;
      ASSERT_LE(std::fabs(y - py[3 * j + 1]), py[3 * j + 2]) << s.k << "x" << s.n << " column " << j;
    }
  }
}

TEST_F(LlmkKernels, ResidualAddIsNumpysSum) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(1404);
  // Short lists as well: their first sums reach a 64-byte boundary.
  for (const int64_t n : {int64_t{32767}, int64_t{32768}, int64_t{100003}, int64_t{1}, int64_t{2}, int64_t{5},
                          int64_t{9}, int64_t{31}}) {
    const std::vector<double> a = values(rng, static_cast<std::size_t>(n), 1e3);
    const std::vector<double> b = values(rng, static_cast<std::size_t>(n), 1e-3);
    const std::string sa = json_list(a), sb = json_list(b);
    const std::vector<double> got =
        record_numbers(call("llmk.residual", "residual_add_flat", "[" + sa + "," + sb + "," + std::to_string(n) + "]"));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(n + 2)) << n;
    EXPECT_EQ(got.back(), 560.0);
    const std::vector<double> py = python_numbers(
        "import numpy as np\nfor v in np.array(" + py_list(a) + ") + np.array(" + py_list(b) + "): print(repr(float(v)))\n",
        "llmk_residual_reference");
    ASSERT_EQ(py.size(), static_cast<std::size_t>(n)) << "python3 with numpy is needed";
    for (std::size_t j = 0; j < py.size(); ++j) {
      ASSERT_EQ(got[j], py[j]) << n << " position " << j;
      ASSERT_EQ(std::signbit(got[j]), std::signbit(py[j])) << n << " position " << j;
    }
  }
}

// Tiny matrix entries make products and partial sums subnormal: a pool
// that flushed them would change the pooled results.
TEST_F(LlmkInProcess, EveryPoolSizeGivesTheSameBits) {
  std::mt19937_64 rng(1405);
  struct InProcess {
    const lib::Module& module;
    std::string function, args;
    bool subnormal;
  };
  const std::vector<double> tiny = values(rng, 256 * 256, 1e-302);
  const std::vector<double> x = values(rng, 256, 1e-8);
  const std::vector<double> wide = values(rng, 64 * 1030);
  const std::vector<double> wx = values(rng, 64);
  const std::vector<double> ra = values(rng, 100003, 1e-306);
  std::vector<double> rb = ra;
  for (double& v : rb) v = -v * 0.999;
  const std::vector<InProcess> calls = {
      {lib::llmk::gemv_fast::module(), "gemv_transposed_parallel_flat",
       "[" + json_list(tiny) + "," + json_list(x) + ",256,256]", true},
      {lib::llmk::gemv_fast::module(), "gemv_transposed_parallel_flat",
       "[" + json_list(wide) + "," + json_list(wx) + ",64,1030]", false},
      {lib::llmk::residual::module(), "residual_add_flat", "[" + json_list(ra) + "," + json_list(rb) + ",100003]", true},
  };
  for (const InProcess& c : calls) {
    parallel::set_physical_cores_for_testing(1);
    const std::string serial = lib::dispatch(c.module, c.function, c.args);
    ASSERT_EQ(serial.rfind(R"({"result":{"__corvane_struct":)", 0), 0u) << serial.substr(0, 200);
    if (c.subnormal) {
      ASSERT_NE(serial.find("e-31"), std::string::npos) << "no subnormal in " << c.function;
    }
    for (int w = 2; w <= 8; ++w) {
      parallel::set_physical_cores_for_testing(w);
      EXPECT_EQ(lib::dispatch(c.module, c.function, c.args), serial) << c.function << " with " << w << " cores";
    }
    parallel::set_physical_cores_for_testing(0);
    EXPECT_EQ(call(c.module.name, c.function, c.args), serial) << c.function;
  }
}

// n zeros in the byte form of a Float64 list.
std::string zeros(int64_t n) {
  std::string s = "\"@u8:" + std::string(static_cast<std::size_t>(n / 3 * 4), 'A');
  if (n % 3 == 1) s += "AA==";
  if (n % 3 == 2) s += "AAA=";
  return s + "\"";
}

// Results whose text cannot fit one reply are refused before any work;
// the statuses still come first. In process: the requests would be large.
TEST_F(LlmkInProcess, ResultsTooLongForAReplyAreRefused) {
  constexpr int64_t kCap = int64_t{1} << 24;
  const std::string refused = R"({"error":"result_too_large: the result would hold at least )";
  const std::string cap = std::to_string(kCap);
  const std::string cache = zeros(kCap - 1), one = zeros(1), two = zeros(2);
  const lib::Module& generate = lib::llmk::generate::module();
  EXPECT_EQ(lib::dispatch(generate, "kv_cache_append_flat", "[" + cache + "," + one + "," + std::to_string(kCap - 1) + ",1]")
                .rfind(refused, 0),
            0u);
  EXPECT_EQ(lib::dispatch(generate, "kv_cache_append_flat", "[" + cache + "," + two + "," + std::to_string(kCap - 1) + ",2]"),
            R"({"result":{"__corvane_struct":"KvAppendResult","v":[[],0,564]}})");
  const std::string big = zeros(kCap);
  EXPECT_EQ(lib::dispatch(lib::llmk::residual::module(), "residual_add_flat", "[" + big + "," + big + "," + cap + "]")
                .rfind(refused, 0),
            0u);
  EXPECT_EQ(lib::dispatch(lib::llmk::gemv_fast::module(), "gemv_transposed_parallel_flat",
                          "[" + big + "," + one + ",1," + cap + "]")
                .rfind(refused, 0),
            0u);
}

}  // namespace
}  // namespace vorn::testing
