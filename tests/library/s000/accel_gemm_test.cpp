// accel.gemm_metal beyond what a worker without a GPU can show:
// - the CPU reference product called directly, bit for bit against a Python
//   fractions fma loop and within k * eps * (|A| @ |B|) of NumPy, for every
//   task count 1 .. 8, with denormals flushed inside the pool tasks only;
// - the device paths over a fake CUDA driver that runs tiled_gemm as the
//   kernel text describes it (tiles staged in two 512-float arrays, 2 x 2
//   sums per thread): launch geometry, arguments, the agreement rule, every
//   failure answering 345 with everything released;
// - the embedded PTX assembled by the toolkit's ptxas for sm_90a, when the
//   toolkit is installed;
// - accel.device's probe with a device present.
#include <unistd.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/bind.h"
#include "core/numtext.h"
#include "core/parallel.h"
#include "library/accel/gemm_metal.h"
#include "library/accel/probe.h"
#include "support/expected_replies.h"
#include "support/reference.h"

namespace vorn::lib::accel::gemm_metal {
// The CPU tests call the product function directly; the device tests go through this module and
// lib::dispatch, so they also cover argument parsing and the reply text.
const Module& module();
}
namespace vorn::lib::accel::device {
// Used by ProbeWithADevice alone, which runs it over the same fake driver as the product tests.
const Module& module();
}

namespace vorn::testing {
namespace {

namespace gm = lib::accel::gemm_metal;

// ---------------------------------------------------------------- CPU path

struct Shape {
  // A is m x k, B is k x n and the product m x n, each a flat row-major list: A[i][p] is a[i * k +
  // p], B[p][j] is b[p * n + j].
  int64_t m, n, k;
};

// The Python fma chain C[i][j] = fma(A[i][p], B[p][j], acc), p ascending
// from +0, each step rounded once (exact Fractions, then correctly rounded
// int division), for the listed (i, j).
std::string fma_oracle(const std::vector<double>& a, const std::vector<double>& b, const Shape& s,
                       const std::string& cells) {
  // Fraction has no signed zero, so an exact zero is handled apart: -0.0 only when product and
  // accumulator are both negative zeros, +0.0 otherwise, cancellation included. "%.17g" prints
  // enough digits for each double to read back bit for bit. The cells text is pasted in as the
  // Python iterable of (i, j) pairs, and its order is the order of the printed numbers.
  return "from fractions import Fraction as F\n"
         "def fma(x, y, z):\n"
         "    r = F(x) * F(y) + F(z)\n"
         "    if r == 0:\n"
         "        return -0.0 if (x * y == 0 and str(x * y)[0] == '-' and str(z)[0] == '-') else 0.0\n"
         "    return r.numerator / r.denominator\n"
         "a = " + json_list(a) + "\nb = " + json_list(b) + "\n"
         "m, n, k = " + std::to_string(s.m) + ", " + std::to_string(s.n) + ", " + std::to_string(s.k) + "\n"
         "for i, j in " + cells + ":\n"
         "    acc = 0.0\n"
         "    for p in range(k):\n"
         "        acc = fma(a[i * k + p], b[p * n + j], acc)\n"
         "    print('%.17g' % acc)\n";
}

// Runs the product with the core count overridden. The count is set back to 0 afterwards so that
// later tests do not inherit it.
std::vector<double> product_with_cores(const std::vector<double>& a, const std::vector<double>& b, const Shape& s,
                                       int cores) {
  parallel::set_physical_cores_for_testing(cores);
  const auto c = gm::gemm_metal_cpu_product(a, b, s.m, s.n, s.k);
  parallel::set_physical_cores_for_testing(0);
  return {c.begin(), c.end()};
}

// The sizes are mostly not multiples of 8 or 16, so loops over full vectors or tiles have
// remainders to deal with.
TEST(GemmMetalCpuProduct, BitExactAgainstFmaLoopForEveryTaskCount) {
  const Shape shapes[] = {{1, 1, 1}, {33, 33, 33}, {33, 33, 17}, {5, 7, 17}};
  // The seed moves on for each list, so A, B and the four shapes all get different values.
  uint64_t seed = 1;
  for (const Shape& s : shapes) {
    const std::vector<double> a = lcg_values(static_cast<std::size_t>(s.m * s.k), seed++, 1.0);
    const std::vector<double> b = lcg_values(static_cast<std::size_t>(s.k * s.n), seed++, 1.0);
    // Computed once per shape and compared with all eight core counts, since exact fractions in
    // Python are slow.
    const std::vector<double> ref =
        python_numbers(fma_oracle(a, b, s, "((i, j) for i in range(m) for j in range(n))"), "s000_gemm_fma");
    // An assertion, not an expectation: the loop below indexes ref by the product's size and would
    // read past its end if the script had printed too little.
    ASSERT_EQ(ref.size(), static_cast<std::size_t>(s.m * s.n)) << "python3 is needed";
    for (int cores = 1; cores <= 8; ++cores) {
      const std::vector<double> c = product_with_cores(a, b, s, cores);
      ASSERT_EQ(c.size(), ref.size());
      // memcmp compares bits, so +0 and -0 count as different, which == would let pass.
      for (std::size_t i = 0; i < c.size(); ++i)
        ASSERT_EQ(std::memcmp(&c[i], &ref[i], sizeof(double)), 0)
            << s.m << "x" << s.n << "x" << s.k << " cores " << cores << " element " << i << ": " << c[i]
            << " vs " << ref[i];
    }
  }
}

// 256 x 256 outputs: the product goes parallel, one row band per task.
TEST(GemmMetalCpuProduct, RowBandsGiveTheSameBitsAsOneTask) {
  // 256 rows do not divide evenly by 3, 5, 6 or 7 tasks, so bands of unequal height are covered
  // along with the even splits of 2, 4 and 8.
  const Shape s{256, 256, 17};
  const std::vector<double> a = lcg_values(256 * 17, 77, 1.0);
  const std::vector<double> b = lcg_values(17 * 256, 78, 1.0);
  // The one-task result is the anchor: the other core counts must match all its bits, and it alone
  // is checked against Python below, so that check carries over to them.
  const std::vector<double> one = product_with_cores(a, b, s, 1);
  for (int cores = 2; cores <= 8; ++cores) {
    const std::vector<double> c = product_with_cores(a, b, s, cores);
    ASSERT_EQ(std::memcmp(c.data(), one.data(), c.size() * sizeof(double)), 0) << "cores " << cores;
  }
  // Rows at the band edges of 3, 7 and 8 tasks and a spread of columns.
  const std::vector<int> rows = {0, 31, 32, 36, 72, 73, 84, 85, 219, 223, 224, 255};
  // Columns start at i % 5 and step by 37; row 36 gives 1, 38, 75, 112, 149, 186 and 223. That is
  // 7 cells in each of 12 rows, 84 in all, where the full product would need 65,536 exact chains.
  std::string cells = "[";
  std::vector<std::size_t> index;
  for (int i : rows)
    for (int j = i % 5; j < 256; j += 37) {
      cells += "(" + std::to_string(i) + "," + std::to_string(j) + "),";
      // The flat position is stored in the order the script prints its cells, which is what pairs
      // ref[t] with one[index[t]].
      index.push_back(static_cast<std::size_t>(i) * 256 + static_cast<std::size_t>(j));
    }
  cells += "]";
  const std::vector<double> ref = python_numbers(fma_oracle(a, b, s, cells), "s000_gemm_bands");
  ASSERT_EQ(ref.size(), index.size()) << "python3 is needed";
  for (std::size_t t = 0; t < index.size(); ++t)
    EXPECT_EQ(std::memcmp(&one[index[t]], &ref[t], sizeof(double)), 0) << "element " << index[t];
}

// NumPy may add in another order or round products separately, so bits can differ. The bound is
// taken per element and scales with the sum of absolute products, so it stays fair where terms
// cancel and the result is small.
TEST(GemmMetalCpuProduct, WithinKEpsilonOfNumPy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  const Shape shapes[] = {{1, 1, 1}, {33, 33, 33}, {33, 33, 17}};
  uint64_t seed = 40;
  for (const Shape& s : shapes) {
    const std::vector<double> a = lcg_values(static_cast<std::size_t>(s.m * s.k), seed++, 4.0);
    const std::vector<double> b = lcg_values(static_cast<std::size_t>(s.k * s.n), seed++, 4.0);
    const std::string dims = std::to_string(s.m) + "," + std::to_string(s.n) + "," + std::to_string(s.k);
    const std::vector<double> ref = numpy_numbers(
        "m, n, k = " + dims + "\na = np.array(" + json_list(a) + ").reshape(m, k)\n"
        "b = np.array(" + json_list(b) + ").reshape(k, n)\n"
        "for v in (a @ b).ravel(): print('%.17g' % v)\n"
        "for v in (np.abs(a) @ np.abs(b)).ravel(): print('%.17g' % v)\n",
        "s000_gemm_numpy");
    // ref holds the m * n products first, then the m * n sums of absolute values, hence ref[cells
    // + i] as the scale for element i.
    const std::size_t cells = static_cast<std::size_t>(s.m * s.n);
    ASSERT_EQ(ref.size(), 2 * cells);
    // The step of 7 visits 1 and 8 cores only.
    for (int cores = 1; cores <= 8; cores += 7) {
      const std::vector<double> c = product_with_cores(a, b, s, cores);
      for (std::size_t i = 0; i < cells; ++i)
        EXPECT_LE(std::fabs(c[i] - ref[i]), static_cast<double>(s.k) * 0x1p-52 * ref[cells + i])
            << s.m << "x" << s.n << "x" << s.k << " element " << i;
    }
  }
}

// Denormal inputs read as zero and denormal results flush to zero inside the
// tasks; the calling thread's mode is left as it was.
TEST(GemmMetalCpuProduct, FlushesDenormalsInsideTheTasksOnly) {
  // MXCSR is a per-thread register that holds the flush-to-zero and denormals-are-zero bits. With
  // one task the work may run on this very thread, so comparing it afterwards shows that the mode
  // was put back.
  const unsigned before = _mm_getcsr();
  for (int cores : {1, 4}) {
    // m*n = 65,536 with 256 rows: one task, or four row bands.
    const Shape s{256, 256, 1};
    // With k = 1 every output is the single product a[i] * b[j], found at c[i * 256 + j], so each
    // expected value below can be worked out by hand.
    std::vector<double> a(256, 1.0), b(256, 1.0);
    a[0] = 1e-310;     // a denormal input
    a[1] = 1e-160;     // 1e-160 * 1e-160 is a denormal result
    b[1] = 1e-160;
    a[255] = 1e-160;
    const std::vector<double> c = product_with_cores(a, b, s, cores);
    EXPECT_EQ(c[0], 0.0) << cores;  // 1e-310 read as 0
    EXPECT_EQ(c[2], 0.0) << cores;
    EXPECT_EQ(c[256], 1e-160) << cores;
    EXPECT_EQ(c[256 + 1], 0.0) << cores;  // 1e-320 flushed
    EXPECT_EQ(c[256 + 2], 1e-160) << cores;
    EXPECT_EQ(c[2 * 256 + 1], 1e-160) << cores;
    // Row 255 is in the last of the four bands, so the flush is checked there too and not just in
    // the first task.
    EXPECT_EQ(c[255 * 256 + 1], 0.0) << cores;
    EXPECT_EQ(_mm_getcsr(), before) << cores;
  }
  // The same products on this thread keep their denormals.
  volatile double x = 1e-160;
  // 1e-320 is well above the smallest denormal, about 4.9e-324, so it is zero only if this thread
  // flushes. The volatile keeps the multiplication at run time, where the mode applies.
  EXPECT_GT(x * x, 0.0);
}

// ------------------------------------------------------------- device path

// A fake CUDA driver: device memory is host memory, tiled_gemm is run as its
// text says. Counters show that everything created is released.
struct FakeDevice {
  bool has_device = true;
  // -1 never equals the count, which starts at 0, so by default nothing fails.
  int fail_at = -1;  // the n-th fallible call (0-based) fails
  // Only calls that go through failing() are counted. The name query and the release functions are
  // not, so adding one of those does not shift the step numbers.
  int calls = 0;
  bool load_fails = false;
  // Live allocations by address. A free erases its entry, so an empty map means that all device
  // memory was given back.
  std::map<uint64_t, std::vector<float>> memory;
  // Addresses are mere keys and are never reused, so a stale one is noticed. The fixed step does
  // not limit buffer size, because each buffer is its own vector.
  uint64_t next_address = 0x1000;
  // Live objects, raised on creation and lowered on release; a double release leaves a negative
  // count and fails the zero check as well.
  int contexts = 0, host_buffers = 0, modules = 0;
  // Totals that never go down, for checking how often something was created at all.
  int contexts_made = 0, buffers_made = 0, launches = 0;
  unsigned grid[3] = {}, block[3] = {}, shared = 0;
  std::string loaded_entry;
  std::string image;
  // C values the "device" answers instead of its own (index, value).
  std::vector<std::pair<std::size_t, float>> overrides;
};

// Global because the driver table holds plain function pointers, with no argument through which a
// fake could receive its state.
FakeDevice g_dev;
// Only the addresses of these tokens matter: they serve as opaque handles, and the fakes compare
// them to see that the right handle comes back.
int g_context_token = 0;
int g_module_token = 0;
int g_function_token = 0;

// The post-increment counts the call whether or not it fails, so one step fails exactly once: with
// fail_at = 3 the fourth counted call fails and later ones succeed. In a combined condition it has
// to stand first, or short-circuiting would leave the call uncounted.
bool failing() { return g_dev.calls++ == g_dev.fail_at; }

int fake_init(unsigned) { return failing() ? 100 : 0; }
int fake_device_get(int* d, int ordinal) {
  if (failing() || !g_dev.has_device || ordinal != 0) return 100;
  *d = 0;
  return 0;
}
int fake_device_get_name(char* name, int length, int) {
  // Nine characters, the length that the probe tests expect in the reply.
  std::snprintf(name, static_cast<std::size_t>(length), "Fake H100");
  return 0;
}
int fake_ctx_create(void** ctx, unsigned, int) {
  if (failing()) return 201;
  *ctx = &g_context_token;
  // Raised only on success, so a failed creation leaves nothing that the caller would have to
  // release.
  ++g_dev.contexts;
  ++g_dev.contexts_made;
  return 0;
}
int fake_ctx_destroy(void* ctx) {
  EXPECT_EQ(ctx, &g_context_token);
  --g_dev.contexts;
  return 0;
}
// fake_launch has already finished the work when it returns, so this is only a further point of
// failure.
int fake_synchronize() { return failing() ? 700 : 0; }
int fake_mem_alloc(uint64_t* address, std::size_t bytes) {
  if (failing()) return 2;
  *address = g_dev.next_address;
  g_dev.next_address += 0x1000;
  // Fresh memory is NaN, so a product cell that the kernel never writes reaches the reply as NaN
  // instead of a plausible zero.
  g_dev.memory[*address].assign(bytes / sizeof(float), std::nanf(""));
  ++g_dev.buffers_made;
  return 0;
}
int fake_mem_free(uint64_t address) {
  // erase returns 1 only for a live address; a second free or an unknown address fails here.
  EXPECT_EQ(g_dev.memory.erase(address), 1u);
  return 0;
}
int fake_mem_alloc_host(void** p, std::size_t bytes) {
  if (failing()) return 2;
  *p = std::malloc(bytes);
  ++g_dev.host_buffers;
  return 0;
}
int fake_mem_free_host(void* p) {
  std::free(p);
  --g_dev.host_buffers;
  return 0;
}
int fake_htod(uint64_t dst, const void* src, std::size_t bytes) {
  if (failing()) return 1;
  // at() throws on an address that was never allocated or is already freed, and the size check
  // demands that a copy fill the whole buffer.
  std::vector<float>& buf = g_dev.memory.at(dst);
  EXPECT_EQ(buf.size() * sizeof(float), bytes);
  std::memcpy(buf.data(), src, bytes);
  return 0;
}
int fake_dtoh(void* dst, uint64_t src, std::size_t bytes) {
  if (failing()) return 1;
  // A copy, so the overrides change what the host reads back and not the device's own memory.
  std::vector<float> buf = g_dev.memory.at(src);
  for (const auto& [i, v] : g_dev.overrides) buf.at(i) = v;
  EXPECT_EQ(buf.size() * sizeof(float), bytes);
  std::memcpy(dst, buf.data(), bytes);
  return 0;
}
int fake_module_load(void** module, const void* image) {
  if (failing() || g_dev.load_fails) return 209;  // no kernel image for this device
  // The image arrives without a length and is read up to its terminating NUL, so the embedded text
  // must be NUL-terminated.
  g_dev.image = static_cast<const char*>(image);
  *module = &g_module_token;
  ++g_dev.modules;
  return 0;
}
int fake_get_function(void** function, void* module, const char* name) {
  EXPECT_EQ(module, &g_module_token);
  g_dev.loaded_entry = name;
  if (failing() || g_dev.loaded_entry != "tiled_gemm") return 500;
  *function = &g_function_token;
  return 0;
}
int fake_module_unload(void* module) {
  EXPECT_EQ(module, &g_module_token);
  --g_dev.modules;
  return 0;
}

// tiled_gemm as its text says, block by block and thread by thread.
void run_tiled_gemm(unsigned gx, unsigned gy, void** params) {
  // Each entry of params points to an argument's value. The order is the kernel's signature:
  // 64-bit addresses of C, A and B, then 32-bit m, n and k; a host that passed other widths would
  // be misread here.
  std::vector<float>& c = g_dev.memory.at(*static_cast<uint64_t*>(params[0]));
  const std::vector<float>& a = g_dev.memory.at(*static_cast<uint64_t*>(params[1]));
  const std::vector<float>& b = g_dev.memory.at(*static_cast<uint64_t*>(params[2]));
  const int m = *static_cast<int32_t*>(params[3]), n = *static_cast<int32_t*>(params[4]),
            k = *static_cast<int32_t*>(params[5]);
  for (unsigned by = 0; by < gy; ++by)
    for (unsigned bx = 0; bx < gx; ++bx) {
      // One block covers a 32 x 32 tile of C: 16 x 16 threads with four sums each. In a sum's
      // index q, q / 2 picks the row and q % 2 the column, so thread ty = 3, tx = 5 with q = 2
      // owns row 7, column 10 of the tile.
      float sums[16][16][4] = {};
      float as[512], bs[512];
      // Inner indices are taken 16 at a time, rounded up: k = 17 needs two rounds, the second with
      // one real index and 15 of padding.
      for (int t = 0; t < (k + 15) / 16; ++t) {
        for (int s = 0; s < 512; ++s) {
          // The same 512 slots are laid out in two ways: 32 rows of 16 for A, 16 rows of 32 for B.
          // Slot 35 is row 2, p = 3 of A's tile but p = 1, column 3 of B's.
          const int ar = 32 * static_cast<int>(by) + s / 16, ap = 16 * t + s % 16;
          // Slots outside the matrix are zero. Past k both factors are zero, so the padded steps
          // add nothing to the sums.
          as[s] = ar < m && ap < k ? a.at(static_cast<std::size_t>(ar) * k + ap) : 0.0f;
          const int bp = 16 * t + s / 32, bc = 32 * static_cast<int>(bx) + s % 32;
          bs[s] = bp < k && bc < n ? b.at(static_cast<std::size_t>(bp) * n + bc) : 0.0f;
        }
        // p ascends here and t ascends outside, so each sum takes its terms in the same order as
        // float_chain and rounds once per step; that is why the tests may ask for exact equality.
        for (int ty = 0; ty < 16; ++ty)
          for (int tx = 0; tx < 16; ++tx)
            for (int p = 0; p < 16; ++p)
              for (int q = 0; q < 4; ++q)
                sums[ty][tx][q] = std::fmaf(as[(2 * ty + q / 2) * 16 + p], bs[p * 32 + 2 * tx + q % 2],
                                            sums[ty][tx][q]);
      }
      for (int ty = 0; ty < 16; ++ty)
        for (int tx = 0; tx < 16; ++tx)
          for (int q = 0; q < 4; ++q) {
            const int r = 32 * static_cast<int>(by) + 2 * ty + q / 2, col = 32 * static_cast<int>(bx) + 2 * tx + q % 2;
            // Cells beyond the matrix are computed but not stored: with m = 33 the second row of
            // blocks stores only its first row, row 32.
            if (r < m && col < n) c.at(static_cast<std::size_t>(r) * n + col) = sums[ty][tx][q];
          }
    }
}

int fake_launch(void* function, unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by, unsigned bz,
                unsigned shared, void* stream, void** params, void** extra) {
  if (failing()) return 719;
  EXPECT_EQ(function, &g_function_token);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(extra, nullptr);
  g_dev.grid[0] = gx, g_dev.grid[1] = gy, g_dev.grid[2] = gz;
  g_dev.block[0] = bx, g_dev.block[1] = by, g_dev.block[2] = bz;
  g_dev.shared = shared;
  ++g_dev.launches;
  // The kernel runs at once on the host, so C is complete before the launch returns.
  run_tiled_gemm(gx, gy, params);
  return 0;
}

lib::accel::CudaDriver fake_driver() {
  lib::accel::CudaDriver d;
  d.init = fake_init;
  d.device_get = fake_device_get;
  d.device_get_name = fake_device_get_name;
  d.ctx_create = fake_ctx_create;
  d.ctx_destroy = fake_ctx_destroy;
  d.ctx_synchronize = fake_synchronize;
  d.mem_alloc = fake_mem_alloc;
  d.mem_free = fake_mem_free;
  d.mem_alloc_host = fake_mem_alloc_host;
  d.mem_free_host = fake_mem_free_host;
  d.memcpy_htod = fake_htod;
  d.memcpy_dtoh = fake_dtoh;
  d.module_load_data = fake_module_load;
  d.module_get_function = fake_get_function;
  d.module_unload = fake_module_unload;
  d.launch_kernel = fake_launch;
  return d;
}

// Runs module calls over the fake driver, with fresh counters for each test and a check at the end
// that everything was released. A test that replaces g_dev midway has to call expect_all_released
// first, because the replacement wipes the counters.
class DeviceGemm : public ::testing::Test {
 protected:
  void SetUp() override {
    g_dev = FakeDevice{};
    driver_ = fake_driver();
    lib::accel::set_cuda_driver_for_testing(&driver_);
  }
  void TearDown() override {
    lib::accel::set_cuda_driver_for_testing(nullptr);
    expect_all_released();
  }
  static void expect_all_released() {
    EXPECT_EQ(g_dev.contexts, 0);
    EXPECT_EQ(g_dev.host_buffers, 0);
    EXPECT_EQ(g_dev.modules, 0);
    EXPECT_TRUE(g_dev.memory.empty());
  }
  static std::string call(std::string_view function, const std::string& args) {
    return lib::dispatch(gm::module(), function, args);
  }
  // A member because the library is given a pointer to it: it has to live until TearDown withdraws
  // that pointer.
  lib::accel::CudaDriver driver_;
};

// The float32 chain over p ascending from +0, inputs narrowed first.
std::vector<float> float_chain(const std::vector<double>& a, const std::vector<double>& b, const Shape& s) {
  // Uses no tiles or padding, so equality with a device reply shows that splitting the work into
  // blocks leaves every bit unchanged.
  std::vector<float> c(static_cast<std::size_t>(s.m * s.n));
  for (int64_t i = 0; i < s.m; ++i)
    for (int64_t j = 0; j < s.n; ++j) {
      float acc = 0.0f;
      for (int64_t p = 0; p < s.k; ++p)
        acc = std::fmaf(static_cast<float>(a[i * s.k + p]), static_cast<float>(b[p * s.n + j]), acc);
      c[i * s.n + j] = acc;
    }
  return c;
}

// The numbers of a record reply's fields in order (lists flattened, a Bool
// as 1 or 0); empty when the reply is no record.
std::vector<double> record_numbers(const std::string& reply) {
  // Parsing begins just after the bracket that opens the field list; {"v":[[6.0],1,1,1,340]} gives
  // 6, 1, 1, 1, 340.
  const std::size_t v = reply.find("\"v\":[");
  std::vector<double> out;
  if (v == std::string::npos) return out;
  const char* p = reply.c_str() + v + 5;
  while (*p) {
    if (*p == '[' || *p == ']' || *p == ',' || *p == '}') {
      ++p;
    } else if (std::strncmp(p, "true", 4) == 0 || std::strncmp(p, "false", 5) == 0) {
      out.push_back(*p == 't' ? 1.0 : 0.0);
      p += *p == 't' ? 4 : 5;
    } else {
      char* end = nullptr;
      out.push_back(std::strtod(p, &end));
      // strtod consumed nothing, so the text is no number. Returning an empty list fails the
      // caller's size check, and going on would loop here forever.
      if (end == p) return {};
      p = end;
    }
  }
  return out;
}

std::string args(const std::vector<double>& a, const std::vector<double>& b, const Shape& s) {
  return "[" + json_list(a) + "," + json_list(b) + "," + std::to_string(s.m) + "," + std::to_string(s.n) + "," +
         std::to_string(s.k) + "]";
}

TEST_F(DeviceGemm, OneByOne) {
  // The record holds the product, m, n, a further number and the status. That fourth field is not
  // k: the 1 x 1 x 2 product further down also answers 1 there. Status 340 marks success.
  EXPECT_EQ(call("gemm_metal_flat", "[[2],[3],1,1,1]"),
            R"({"result":{"__corvane_struct":"MetalGemmResult","v":[[6.0],1,1,1,340]}})");
  EXPECT_EQ(g_dev.grid[0], 1u);
  EXPECT_EQ(g_dev.grid[1], 1u);
  EXPECT_EQ(g_dev.grid[2], 1u);
  EXPECT_EQ(g_dev.block[0], 16u);
  EXPECT_EQ(g_dev.block[1], 16u);
  EXPECT_EQ(g_dev.block[2], 1u);
  EXPECT_EQ(g_dev.shared, 0u);
  EXPECT_EQ(g_dev.loaded_entry, "tiled_gemm");
  EXPECT_EQ(g_dev.image, std::string(gm::tiled_gemm_ptx()));
  // One buffer each for A, B and C.
  EXPECT_EQ(g_dev.buffers_made, 3);
  expect_all_released();
  EXPECT_EQ(call("gemm_metal_agreement", "[[2],[3],1,1,1]"),
            R"({"result":{"__corvane_struct":"MetalGemmAgreement","v":[0.0,1.1920929e-07,true,1,340]}})");
  // Each call creates and releases a context of its own; none is kept between calls.
  EXPECT_EQ(g_dev.contexts_made, 2);
}

TEST_F(DeviceGemm, PartialBlocksAndLongerListsUseTheLeadingValues) {
  // The three shapes give grids of 2 x 2, 3 x 2 and 1 x 3 blocks (columns x rows), with 2, 1 and 3
  // rounds over k. The middle one has k = 16, exactly one full round.
  const Shape shapes[] = {{33, 33, 17}, {33, 70, 16}, {65, 1, 33}};
  uint64_t seed = 9;
  for (const Shape& s : shapes) {
    std::vector<double> a = lcg_values(static_cast<std::size_t>(s.m * s.k), seed++, 3.0);
    std::vector<double> b = lcg_values(static_cast<std::size_t>(s.k * s.n), seed++, 3.0);
    const std::vector<float> want = float_chain(a, b, s);
    a.push_back(1e30);  // beyond m*k: unused
    b.push_back(-1e30);
    const std::string reply = call("gemm_metal_flat", args(a, b, s));
    const std::vector<double> got = record_numbers(reply);
    // Four numbers follow the product: m, n, the further field and the status.
    ASSERT_EQ(got.size(), want.size() + 4) << reply.substr(0, 200);
    for (std::size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(got[i], static_cast<double>(want[i])) << s.m << "x" << s.n << "x" << s.k << " element " << i;
    EXPECT_EQ(got[want.size()], static_cast<double>(s.m));
    EXPECT_EQ(got[want.size() + 1], static_cast<double>(s.n));
    EXPECT_EQ(got[want.size() + 3], 340.0);
    EXPECT_EQ(g_dev.grid[0], static_cast<unsigned>((s.n + 31) / 32));
    EXPECT_EQ(g_dev.grid[1], static_cast<unsigned>((s.m + 31) / 32));
    // The agreement refuses the longer lists after the device run: A first.
    EXPECT_EQ(call("gemm_metal_agreement", args(a, b, s)),
              R"({"result":{"__corvane_struct":"MetalGemmAgreement","v":[0.0,0.0,false,0,322]}})");
    // With A cut to its exact length only B is still too long, and the status moves from 322 to
    // 323.
    a.pop_back();
    EXPECT_EQ(call("gemm_metal_agreement", args(a, b, s)),
              R"({"result":{"__corvane_struct":"MetalGemmAgreement","v":[0.0,0.0,false,0,323]}})");
    b.pop_back();
    const std::vector<double> rec = record_numbers(call("gemm_metal_agreement", args(a, b, s)));
    ASSERT_EQ(rec.size(), 5u);
    // The float32 sums have to differ somewhere from the more precise reference; a maximum of
    // exactly 0 for these values would suggest that nothing was compared.
    EXPECT_GT(rec[0], 0.0);
    EXPECT_LE(rec[0], rec[1]);
    EXPECT_EQ(rec[2], 1.0);  // agree
    EXPECT_EQ(rec[3], static_cast<double>(s.m * s.n));
    EXPECT_EQ(rec[4], 340.0);
  }
}

// The largest difference decides, and its own element's tolerance judges it.
TEST_F(DeviceGemm, AgreementIsJudgedAtTheLargestDifference) {
  const std::string two = "[[1000,0.5],[1],2,1,1]";  // C = [1000, 0.5]
  // An element's tolerance is k * 1.1920929e-07 * (1 + |C|), here with k = 1: about 1.19e-04 for
  // the element 1000 and 1.79e-07 for 0.5.
  const double scale = 1.1920929e-07;
  // 1 ulp above 1000 at element 0 (within its tolerance), 2^-20 above 0.5 at
  // element 1 (outside its own, smaller, tolerance but not the largest).
  g_dev.overrides = {{0, 1000.00006103515625f}, {1, 0.5f + 0x1p-20f}};
  // Element 0 differs by 6.1e-05, which is the largest difference and within 1.19e-04, so the
  // answer is true, although element 1 is off by 9.5e-07 against its own 1.79e-07.
  EXPECT_EQ(call("gemm_metal_agreement", two),
            R"({"result":{"__corvane_struct":"MetalGemmAgreement","v":[6.103515625e-05,)" +
                num::format_float64(scale * 1001.0) + R"(,true,2,340]}})");
  // A tie keeps the earlier element's tolerance.
  g_dev.overrides = {{0, 1000.0f + 0x1p-10f}, {1, 0.5f + 0x1p-10f}};
  // Both differ by 2^-10, about 9.8e-04. The reported tolerance has the factor 1001 and not 1.5,
  // which shows that a later equal difference does not replace the first.
  EXPECT_EQ(call("gemm_metal_agreement", two),
            R"({"result":{"__corvane_struct":"MetalGemmAgreement","v":[0.0009765625,)" +
                num::format_float64(scale * 1001.0) + R"(,false,2,340]}})");
  // A NaN difference never raises the maximum.
  g_dev.overrides = {{0, std::nanf("")}, {1, 0.5f + 0x1p-20f}};
  // Comparisons with NaN are false, so element 0 is passed over and element 1 decides: 9.5e-07
  // exceeds 1.79e-07, hence false.
  EXPECT_EQ(call("gemm_metal_agreement", two),
            R"({"result":{"__corvane_struct":"MetalGemmAgreement","v":[9.5367431640625e-07,)" +
                num::format_float64(scale * 1.5) + R"(,false,2,340]}})");
  // No difference at all: the tolerance is the scale k * 1.1920929e-07.
  g_dev.overrides.clear();
  // The product is 1 * 3 + 2 * 4 = 11, yet the tolerance lacks the factor 1 + 11, because no
  // difference rose above 0 to select an element.
  EXPECT_EQ(call("gemm_metal_agreement", "[[1,2],[3,4],1,1,2]"),
            R"({"result":{"__corvane_struct":"MetalGemmAgreement","v":[0.0,)" + num::format_float64(2 * scale) +
                R"(,true,1,340]}})");
}

TEST_F(DeviceGemm, Float32OverflowIsTheGenericFailure) {
  // 1e39 is a finite double but lies above the largest float32, about 3.4e38, so it becomes
  // infinite when narrowed for the device.
  EXPECT_EQ(call("gemm_metal_flat", "[[1e39],[1],1,1,1]"),
            generic("accel.gemm_metal", "gemm_metal_flat",
                    "non_finite_result: element 0 of a list in the result is an infinity, which JSON cannot carry; "
                    "from the arguments 0 = a list of 1, 1 = a list of 1, 2 = 1, 3 = 1, 4 = 1"));
  EXPECT_EQ(call("gemm_metal_agreement", "[[1e39],[1],1,1,1]"),
            generic("accel.gemm_metal", "gemm_metal_agreement",
                    "non_finite_result: the result holds NaN or an infinity, which JSON cannot carry; "
                    "from the arguments 0 = a list of 1, 1 = a list of 1, 2 = 1, 3 = 1, 4 = 1"));
  expect_all_released();
  // Rounding to float32 keeps the largest finite value finite.
  EXPECT_EQ(call("gemm_metal_flat", "[[3.4028235e38],[1],1,1,1]"),
            R"({"result":{"__corvane_struct":"MetalGemmResult","v":[[3.4028234663852886e+38],1,1,1,340]}})");
}

TEST_F(DeviceGemm, EveryDeviceFailureIs345WithEverythingReleased) {
  // The fallible calls of one flat run, in order: init, device_get,
  // ctx_create, 3 x mem_alloc, (host alloc, copy) x 2, module load, get
  // function, launch, synchronize, host alloc, copy back.
  for (int step = 0; step < 16; ++step) {
    // A fresh state for each step, so neither counters nor memory carry over from the step before.
    g_dev = FakeDevice{};
    g_dev.fail_at = step;
    EXPECT_EQ(call("gemm_metal_flat", "[[1,2],[3,4],1,1,2]"),
              R"({"result":{"__corvane_struct":"MetalGemmResult","v":[[],0,0,0,345]}})")
        << "step " << step;
    expect_all_released();
    // The first call has moved the count past the failing step. Setting it back to 0 makes the
    // same step fail in the agreement call too.
    g_dev.calls = 0;
    EXPECT_EQ(call("gemm_metal_agreement", "[[1,2],[3,4],1,1,2]"),
              R"({"result":{"__corvane_struct":"MetalGemmAgreement","v":[0.0,0.0,false,0,345]}})")
        << "step " << step;
    expect_all_released();
  }
  g_dev = FakeDevice{};
  EXPECT_EQ(call("gemm_metal_flat", "[[1,2],[3,4],1,1,2]"),
            R"({"result":{"__corvane_struct":"MetalGemmResult","v":[[11.0],1,1,1,340]}})");
  // The run without failures proves the loop bound: 16 fallible calls, so steps 0 to 15 cover each
  // of them. If the device path gains or loses a call, this count, the bound and the list above
  // change together.
  EXPECT_EQ(g_dev.calls, 16);
}

TEST_F(DeviceGemm, KernelThatDoesNotLoadAndNoDevice) {
  // Unlike fail_at, which strikes once, this flag stays set, so both calls below meet it.
  g_dev.load_fails = true;  // a GPU of another architecture
  EXPECT_EQ(call("gemm_metal_flat", "[[2],[3],1,1,1]"),
            R"({"result":{"__corvane_struct":"MetalGemmResult","v":[[],0,0,0,345]}})");
  EXPECT_EQ(call("gemm_metal_agreement", "[[2],[3],1,1,1]"),
            R"({"result":{"__corvane_struct":"MetalGemmAgreement","v":[0.0,0.0,false,0,345]}})");
  expect_all_released();
  g_dev = FakeDevice{};
  g_dev.has_device = false;
  EXPECT_EQ(call("gemm_metal_flat", "[[2],[3],1,1,1]"),
            R"({"result":{"__corvane_struct":"MetalGemmResult","v":[[],0,0,0,345]}})");
  EXPECT_EQ(g_dev.contexts_made, 0);
  // A refused shape never reaches the driver.
  g_dev = FakeDevice{};
  EXPECT_EQ(call("gemm_metal_flat", "[[2],[3],16385,1,1]"),
            R"({"result":{"__corvane_struct":"MetalGemmResult","v":[[],0,0,0,344]}})");
  // No counted driver call was made, and the status is 344 rather than the 345 of a device
  // failure.
  EXPECT_EQ(g_dev.calls, 0);
}

// 16,384 x 16,384 values could not fit one reply: refused before any device
// memory is taken, the context released.
TEST_F(DeviceGemm, ProductTooLargeForAReplyIsRefusedBeforeAllocating) {
  // With k = 1 two lists of 16,384 ones are enough to ask for 268,435,456 products, so the
  // arguments stay small while the result would be huge.
  std::string ones = "[1";
  for (int i = 1; i < 16384; ++i) ones += ",1";
  ones += "]";
  // rfind with position 0 can match only at the start, so this is a prefix test; the size named
  // after the prefix is left open.
  EXPECT_EQ(call("gemm_metal_flat", "[" + ones + "," + ones + ",16384,16384,1]").rfind(
                R"({"error":"result_too_large: the result would hold at least )", 0),
            0u);
  EXPECT_EQ(g_dev.contexts_made, 1);
  EXPECT_EQ(g_dev.buffers_made, 0);
}

// ---------------------------------------------------------------- the PTX

std::string ptxas_path() {
  // The toolkit's usual directory is tried first, then the PATH through the shell. An empty string
  // means that neither has ptxas.
  for (const char* p : {"/usr/local/cuda/bin/ptxas"})
    if (::access(p, X_OK) == 0) return p;
  std::FILE* w = ::popen("command -v ptxas 2>/dev/null", "r");
  char buf[512] = {};
  std::string found;
  if (w) {
    // fgets keeps the newline, which would break the command line built from this path; the loop
    // below trims it.
    if (std::fgets(buf, sizeof buf, w)) found = buf;
    ::pclose(w);
  }
  while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) found.pop_back();
  return found;
}

TEST(TiledGemmPtx, HeaderAndEntry) {
  const std::string_view ptx = gm::tiled_gemm_ptx();
  // The newlines on both sides require the directive to be a line of its own, so a mention inside
  // a comment or a longer line does not count.
  EXPECT_NE(ptx.find("\n.version 8.5\n"), std::string_view::npos);
  EXPECT_NE(ptx.find("\n.target sm_90a\n"), std::string_view::npos);
  EXPECT_NE(ptx.find(".visible .entry tiled_gemm("), std::string_view::npos);
  EXPECT_NE(ptx.find("tiled_gemm_param_5"), std::string_view::npos);
  // Parameters 0 to 5 and no more: the six values that run_tiled_gemm reads.
  EXPECT_EQ(ptx.find("tiled_gemm_param_6"), std::string_view::npos);
  // Single-rounding multiply-adds only, no flush to zero.
  EXPECT_NE(ptx.find("fma.rn.f32"), std::string_view::npos);
  // The fake keeps denormals and fuses each multiply-add. Flushing, or a separate multiply and add
  // that rounds twice, could give other bits than float_chain.
  EXPECT_EQ(ptx.find(".ftz"), std::string_view::npos);
  EXPECT_EQ(ptx.find("mul.f32"), std::string_view::npos);
  EXPECT_EQ(ptx.find("add.f32"), std::string_view::npos);
}

TEST(TiledGemmPtx, AssemblesForSm90a) {
  const std::string ptxas = ptxas_path();
  VORN_NEED_REFERENCE(!ptxas.empty(), "CUDA toolkit");
  const char* dir = std::getenv("TMPDIR");
  // The process id keeps test processes running at the same time from overwriting each other's
  // files.
  const std::string base = std::string(dir && *dir ? dir : "/tmp") + "/s000_tiled_gemm_" + std::to_string(::getpid());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before ptxas reads it.
  std::ofstream(base + ".ptx") << gm::tiled_gemm_ptx();
  const int rc = std::system((ptxas + " -arch=sm_90a " + base + ".ptx -o " + base + ".cubin").c_str());
  std::remove((base + ".ptx").c_str());
  std::remove((base + ".cubin").c_str());
  EXPECT_EQ(rc, 0);
}

// -------------------------------------------------------------- the probe

TEST_F(DeviceGemm, ProbeWithADevice) {
  // The 9 is the length of the fake device's name, and 340 is again the success status.
  EXPECT_EQ(lib::dispatch(lib::accel::device::module(), "accel_device_probe", "[]"),
            R"({"result":{"__corvane_struct":"DeviceProbe","v":[true,false,2,9,340]}})");
  EXPECT_EQ(lib::dispatch(lib::accel::device::module(), "accel_device_name_len", "[]"), R"({"result":9})");
  // Changed between two calls in one test, which shows that the probe asks the driver again and
  // does not keep its first answer.
  g_dev.has_device = false;
  EXPECT_EQ(lib::dispatch(lib::accel::device::module(), "accel_device_probe", "[]"),
            R"({"result":{"__corvane_struct":"DeviceProbe","v":[true,false,4,0,345]}})");
  // Still true with has_device off, as is the first field of the probe above; the missing device
  // shows only in the probe's later fields and its status 345.
  EXPECT_EQ(lib::dispatch(lib::accel::device::module(), "accel_has_device", "[]"), R"({"result":true})");
}

}  // namespace
}  // namespace vorn::testing
