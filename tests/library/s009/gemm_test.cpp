// gemm.blocked and gemm.quantized on worker_s009 with inputs too long for a
// case file: products against NumPy within the rounding bound, bit for bit
// against the element chains worked out exactly with fractions.Fraction,
// the same bits from a worker confined to one core and from one on every
// core, and the size limits.
#include <sched.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

// Runs matrix products in the worker and holds them to three standards: exact equality with
// element chains computed in Python, a rounding bound against NumPy, and equal reply text from a
// one-core worker and the fixture's own. Operands come from seeded generators, travel as JSON
// lists or as base64 runs of zeros, and replies pass through product, which checks the status and
// strips the scalars. The bitwise tests fix the order of operations, so a kernel that sums in
// another order can meet the NumPy bound and still fail them. The last test pins the sizes at
// which a call is refused and the status it then reports.
constexpr char kWorker[] = WORKER_S009_BIN;
class Gemm : public LibrarySuite<kWorker> {};

// Values with few significant bits apart from a random mantissa tail, in
// [-2, 2), from a fixed xorshift stream.
std::vector<double> values(std::size_t n, uint64_t seed) {
  // An xorshift state of zero stays zero for good; adding 1 lets even seed 0 start from a usable
  // state.
  uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
  std::vector<double> v(n);
  for (auto& e : v) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The top 53 bits less 2^52 lie in -2^52 to 2^52 - 1 and convert exactly; dividing by 2^51
    // maps them to [-2, 2). Shifted bits of 0 give -2, and 2^52 gives 0.
    e = static_cast<double>(static_cast<int64_t>(x >> 11) - (int64_t{1} << 52)) / static_cast<double>(int64_t{1} << 51);
  }
  return v;
}

// Both ends are included, and hi must not be below lo, or the modulus could reach zero. With lo =
// -8 and hi = 7 the remainder modulo 16 runs from 0 to 15, giving -8 to 7. The added 7 keeps this
// stream apart from the one values draws for the same seed.
std::vector<int64_t> ints(std::size_t n, uint64_t seed, int64_t lo, int64_t hi) {
  uint64_t x = seed * 0x9e3779b97f4a7c15ull + 7;
  std::vector<int64_t> v(n);
  for (auto& e : v) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    e = lo + static_cast<int64_t>((x >> 11) % static_cast<uint64_t>(hi - lo + 1));
  }
  return v;
}

std::string int_list(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// The numbers of a record reply's "v" array, in order (list elements first).
std::vector<double> record_numbers(const std::string& reply) {
  const auto at = reply.find("\"v\":");
  if (at == std::string::npos) return {};
  // Skips four characters, which keeps the array's opening bracket, and puts the array behind a
  // result key so that reply_numbers can read it like a plain reply.
  return reply_numbers("{\"result\":" + reply.substr(at + 4));
}

// The product's elements of a GemmResult or QGemmResult reply (the record's
// five scalars dropped), after checking its status.
std::vector<double> product(const std::string& reply) {
  std::vector<double> v = record_numbers(reply);
  // The last scalar is the status, and 320 means success. The size test comes first because back()
  // on an empty vector is undefined. A failure yields an empty list, so the caller's comparison
  // with the expected elements fails as well.
  if (v.size() < 5 || v.back() != 320) {
    ADD_FAILURE() << reply.substr(0, 300);
    return {};
  }
  v.resize(v.size() - 5);
  return v;
}

// A JSON string of base64 in which each byte is one zero element, much shorter to build than a
// list for large operands. For 4097 bytes the loop writes 1365 groups of AAAA, and the 2 bytes
// left over become AAA=.
std::string base64_zeros(std::size_t bytes) {
  std::string s = "\"@u8:";
  // Written as i + 3 <= bytes because bytes - 3 would wrap round for sizes below 3.
  for (std::size_t i = 0; i + 3 <= bytes; i += 3) s += "AAAA";
  if (bytes % 3 == 1) s += "AA==";
  if (bytes % 3 == 2) s += "AAA=";
  return s + "\"";
}

// C is m by n and k is the length both operands share, so a and b need m * k and k * n elements. A
// fixed 0 follows alpha, and the two transpose flags come last.
std::string sgemm_args(const std::vector<double>& a, const std::vector<double>& b, int m, int n, int k, double alpha,
                       bool ta = false, bool tb = false) {
  return "[" + json_list(a) + "," + json_list(b) + "," + std::to_string(m) + "," + std::to_string(n) + "," +
         std::to_string(k) + "," + json_number(alpha) + ",0," + (ta ? "true" : "false") + "," + (tb ? "true" : "false") +
         "]";
}

// Python lines that define fma exactly and the chains of each path.
const char* kChains = R"(
from fractions import Fraction as F
def fma(a, b, c): return float(F(a) * F(b) + F(c))
def blocked(a, b, m, n, k, alpha):
    out = []
    for i in range(m):
        for j in range(n):
            acc = 0.0
            for p in range(k): acc = fma(alpha * a[i*k+p], b[p*n+j], acc)
            out.append(acc)
    return out
def scalar(a, b, m, n, k, alpha, ta, tb):
    out = []
    for i in range(m):
        for j in range(n):
            acc = 0.0
            for p in range(k):
                av = a[p*m+i] if ta else a[i*k+p]
                bv = b[j*k+p] if tb else b[p*n+j]
                acc = fma(av, bv, acc)
            out.append(alpha * acc)
    return out
def rowdot(a, x, n):
    acc = [[0.0]*4 for _ in range(4)]; c = 0
    while c + 16 <= n:
        for v in range(4):
            for l in range(4): acc[v][l] = fma(a[c+4*v+l], x[c+4*v+l], acc[v][l])
        c += 16
    while c + 4 <= n:
        for l in range(4): acc[0][l] = fma(a[c+l], x[c+l], acc[0][l])
        c += 4
    t = [((acc[0][l] + acc[1][l]) + acc[2][l]) + acc[3][l] for l in range(4)]
    s = (t[0] + t[2]) + (t[1] + t[3])
    while c < n: s = fma(a[c], x[c], s); c += 1
    return s
def show(v):
    for e in v: print(repr(e))
)";

// On this path alpha multiplies each element of A before it enters the chain, so each step is one
// fused multiply-add of alpha * a and b. Python forms product and sum exactly as fractions, and
// float() rounds once, as a hardware fused multiply-add does.
TEST_F(Gemm, BlockedProductIsTheElementChainBitForBit) {
  struct Shape {
    int m, n, k;
    double alpha;
  };
  // Shapes that cut the register blocks (4 rows by 12, 8 and 4 columns) and
  // the 128-deep tiles at every remainder.
  for (const Shape s : {Shape{7, 13, 19, 0.3}, Shape{5, 27, 3, 1.0}, Shape{3, 9, 131, -1.7}, Shape{1, 1, 5, 0.1}}) {
    // Shape 7 x 13 x 19 leaves 3 rows after a block of 4 and 1 column after a block of 12; a depth
    // of 131 leaves 3 after one tile of 128.
    const auto a = values(static_cast<std::size_t>(s.m * s.k), 1 + s.m);
    const auto b = values(static_cast<std::size_t>(s.k * s.n), 2 + s.n);
    const std::string dims = std::to_string(s.m) + "," + std::to_string(s.n) + "," + std::to_string(s.k);
    // Python's repr prints enough digits to read the same double back, so comparing the vectors
    // with == catches a difference in the last bit; only the sign of a zero would go unnoticed.
    const auto want = python_numbers(std::string(kChains) + "show(blocked(" + json_list(a) + "," + json_list(b) + "," +
                                         dims + "," + json_number(s.alpha) + "))\n",
                                     "gemm_chain");
    ASSERT_EQ(want.size(), static_cast<std::size_t>(s.m * s.n)) << "python3 with fractions is needed";
    EXPECT_EQ(product(call("gemm.blocked", "sgemm_flat", sgemm_args(a, b, s.m, s.n, s.k, s.alpha))), want) << dims;
  }
}

// With either operand transposed the chain sums the plain products and alpha multiplies the
// finished sum, so the last bits can differ from those of the untransposed path.
TEST_F(Gemm, TransposedProductIsTheScaledSumBitForBit) {
  const int m = 4, n = 6, k = 9;
  const double alpha = 0.3;
  const auto a = values(m * k, 11), b = values(k * n, 12);
  // at and bt hold the same matrices with rows and columns swapped: element (i, p) of A sits at
  // a[i * k + p] and at[p * m + i].
  std::vector<double> at(a.size()), bt(b.size());
  for (int i = 0; i < m; ++i)
    for (int p = 0; p < k; ++p) at[static_cast<std::size_t>(p * m + i)] = a[static_cast<std::size_t>(i * k + p)];
  for (int p = 0; p < k; ++p)
    for (int j = 0; j < n; ++j) bt[static_cast<std::size_t>(j * k + p)] = b[static_cast<std::size_t>(p * n + j)];
  // The script repeats m, n, k and alpha as literal numbers, which have to follow the constants
  // above if those change.
  const auto want = python_numbers(std::string(kChains) + "show(scalar(" + json_list(at) + "," + json_list(bt) +
                                       ",4,6,9,0.3,True,True))\n",
                                   "gemm_scalar_chain");
  ASSERT_EQ(want.size(), static_cast<std::size_t>(m * n));
  // All three flag combinations read the same logical matrices in the same order of p, so one
  // expected list serves them all.
  EXPECT_EQ(product(call("gemm.blocked", "sgemm_flat", sgemm_args(at, bt, m, n, k, alpha, true, true))), want);
  EXPECT_EQ(product(call("gemm.blocked", "sgemm_flat", sgemm_args(a, bt, m, n, k, alpha, false, true))), want);
  EXPECT_EQ(product(call("gemm.blocked", "sgemm_flat", sgemm_args(at, b, m, n, k, alpha, true, false))), want);
}

// Floating-point addition is not associative, so the order is part of the result: 16 elements at a
// time into four vectors of four lanes, groups of four into the first vector, the lanes added up,
// and the last elements one by one.
TEST_F(Gemm, RowDotProductKeepsItsLaneOrder) {
  const int m = 3;
  // The lengths reach each stage alone and combined: 1 uses only the tail, 4 a single vector, 16
  // one full block, and 21 is 16 + 4 + 1.
  for (const int n : {1, 4, 15, 16, 21, 37, 64}) {
    const auto a = values(static_cast<std::size_t>(m * n), 30 + n), x = values(static_cast<std::size_t>(n), 40 + n);
    // Each slice runs on to the end of the matrix, but rowdot reads only its first n elements,
    // which are row r.
    const auto want = python_numbers(std::string(kChains) + "a = " + json_list(a) + "\nx = " + json_list(x) +
                                         "\nshow([rowdot(a[r*" + std::to_string(n) + ":], x, " + std::to_string(n) +
                                         ") for r in range(3)])\n",
                                     "gemv_chain");
    ASSERT_EQ(want.size(), 3u);
    const std::string args = "[" + json_list(a) + "," + json_list(x) + ",3," + std::to_string(n) + ",false]";
    EXPECT_EQ(product(call("gemm.blocked", "gemv_flat", args)), want) << n;
  }
}

TEST_F(Gemm, ProductsAgreeWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  struct Shape {
    int m, n, k;
    double alpha;
  };
  // The sizes sit on and beside block edges: a depth of 130 leaves 2 past a tile of 128, 129 rows
  // leave one past the blocks of 4, and 256 divides evenly.
  for (const Shape s : {Shape{70, 300, 130, 1.0}, Shape{129, 257, 65, 0.75}, Shape{256, 256, 64, -2.5}}) {
    const auto a = values(static_cast<std::size_t>(s.m * s.k), 50 + s.m);
    const auto b = values(static_cast<std::size_t>(s.k * s.n), 60 + s.n);
    // C and the bound k * 2^-52 * alpha * sum |a b| (plus the scaling's own rounding).
    const auto ref = numpy_numbers("A = np.array(" + json_list(a) + ").reshape(" + std::to_string(s.m) + "," +
                                       std::to_string(s.k) + ")\nB = np.array(" + json_list(b) + ").reshape(" +
                                       std::to_string(s.k) + "," + std::to_string(s.n) + ")\nal = " +
                                       json_number(s.alpha) +
                                       "\nC = np.matmul(A, B) * al\n"
                                       "T = (A.shape[1] + 2) * 2.0**-52 * abs(al) * np.matmul(abs(A), abs(B))\n"
                                       "for v in np.concatenate([C.ravel(), T.ravel()]): print(repr(float(v)))\n",
                                   "gemm_numpy");
    const std::size_t cells = static_cast<std::size_t>(s.m * s.n);
    // The first half of ref is C and the second half the allowed error for each element, so
    // element e has its bound at cells + e.
    ASSERT_EQ(ref.size(), 2 * cells);
    const auto got = product(call("gemm.blocked", "sgemm_flat", sgemm_args(a, b, s.m, s.n, s.k, s.alpha)));
    ASSERT_EQ(got.size(), cells);
    // Both sides round, each by up to about k * 2^-53 of the sum of |a b|, so their difference can
    // reach k * 2^-52 of it; the script's k + 2 also covers the scaling by alpha. An element whose
    // terms cancel still gets a bound from their magnitudes.
    for (std::size_t e = 0; e < cells; ++e) {
      ASSERT_LE(std::fabs(got[e] - ref[e]), ref[cells + e]) << s.m << "x" << s.n << "x" << s.k << " element " << e;
    }
  }
  // The matrix-vector product both ways.
  const int m = 90, n = 333;
  // x has one entry for each column, for A x; xt has one for each row, for the transposed product.
  const auto a = values(m * n, 70), x = values(n, 71), xt = values(m, 72);
  // The factors 335 and 92 are the summed lengths 333 and 90 plus 2, the same bound as for the
  // matrix products.
  const auto ref = numpy_numbers("A = np.array(" + json_list(a) + ").reshape(90, 333)\nx = np.array(" +
                                     json_list(x) + ")\nxt = np.array(" + json_list(xt) +
                                     ")\nfor v in np.concatenate([A @ x, A.T @ xt, 335 * 2.0**-52 * (abs(A) @ abs(x)),"
                                     " 92 * 2.0**-52 * (abs(A.T) @ abs(xt))]): print(repr(float(v)))\n",
                                 "gemv_numpy");
  // In order: m values of A x, n of the transposed product, then their m and n bounds. The bound
  // for yt[j] is therefore at 2 * m + n + j.
  ASSERT_EQ(ref.size(), 2u * (m + n));
  const auto y = product(call("gemm.blocked", "gemv_flat", "[" + json_list(a) + "," + json_list(x) + ",90,333,false]"));
  const auto yt = product(call("gemm.blocked", "gemv_flat", "[" + json_list(a) + "," + json_list(xt) + ",90,333,true]"));
  ASSERT_EQ(y.size(), static_cast<std::size_t>(m));
  ASSERT_EQ(yt.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < m; ++i) {
    EXPECT_LE(std::fabs(y[i] - ref[i]), ref[m + n + i]) << i;
  }
  for (int j = 0; j < n; ++j) {
    EXPECT_LE(std::fabs(yt[j] - ref[m + j]), ref[2 * m + n + j]) << j;
  }
}

TEST_F(Gemm, QuantisedProductsAgreeWithNumpyOnDequantisedWeights) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  const int rows = 40, cols = 100, block = 32;
  // Rounds up, so a partly filled last block still gets a scale; here 4000 / 32 is exactly 125.
  // Blocks run over the matrix in row-major order and cross row ends: row 0 stops at element 99,
  // inside block 3, which covers 96 to 127.
  const int blocks = (rows * cols + block - 1) / block;
  const auto scales = values(blocks, 80), x = values(cols, 81);
  const auto x2 = values(cols * 3, 82);
  // The NF4 table as published, at single precision.
  const std::string levels =
      "np.array([-1.0, -0.6961928009986877, -0.5250730514526367, -0.39491748809814453, -0.28444138169288635,"
      " -0.18477343022823334, -0.09105003625154495, 0.0, 0.07958029955625534, 0.16093020141124725,"
      " 0.24611230194568634, 0.33791524171829224, 0.44070982933044434, 0.5626170039176941, 0.7229568362236023,"
      " 1.0], dtype=np.float32).astype(np.float64)";
  for (const int bits : {4, 8}) {
    // Signed codes over the full range of their width, -8 to 7 for 4 bits and -128 to 127 for 8.
    const auto codes = ints(rows * cols, 83 + bits, bits == 4 ? -8 : -128, bits == 4 ? 7 : 127);
    const std::string dense = "q = np.array(" + int_list(codes) + ", dtype=np.float64)\ns = np.array(" +
                              json_list(scales) + ")\nW = (s[np.arange(q.size) // " + std::to_string(block) +
                              "] * q).reshape(40, 100)\nx = np.array(" + json_list(x) + ")\n";
    // The factor 202 is twice the 100 columns plus 2, wider than for plain products, which leaves
    // room for the rounding in scale times code.
    const auto ref = numpy_numbers(dense + "for v in np.concatenate([W @ x, 202 * 2.0**-52 * (abs(W) @ abs(x))]):"
                                           " print(repr(float(v)))\n",
                                   "gemv_int_numpy");
    ASSERT_EQ(ref.size(), 2u * rows);
    const auto got = product(call("gemm.quantized", "gemv_int_flat",
                                  "[" + int_list(codes) + "," + json_list(scales) + "," + json_list(x) + ",40,100," +
                                      std::to_string(block) + "," + std::to_string(bits) + "]"));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      EXPECT_LE(std::fabs(got[r] - ref[r]), ref[rows + r]) << bits << " bits, row " << r;
    }
  }
  // NF4 codes are indices into the table of sixteen levels, so they run from 0 to 15 and carry no
  // sign.
  const auto codes = ints(rows * cols, 90, 0, 15);
  const std::string dense = "L = " + levels + "\nq = np.array(" + int_list(codes) + ")\ns = np.array(" +
                            json_list(scales) + ")\nW = (L[q] * s[np.arange(q.size) // " + std::to_string(block) +
                            "]).reshape(40, 100)\nx = np.array(" + json_list(x) + ")\nX = np.array(" + json_list(x2) +
                            ").reshape(100, 3)\n";
  const auto ref = numpy_numbers(dense + "for v in np.concatenate([W @ x, 202 * 2.0**-52 * (abs(W) @ abs(x)),"
                                         " (W @ X).ravel(), (202 * 2.0**-52 * (abs(W) @ abs(X))).ravel()]):"
                                         " print(repr(float(v)))\n",
                                 "nf4_numpy");
  // Four parts: 40 values of W x, their 40 bounds, 120 values of W X and their 120 bounds,
  // starting at 0, 40, 80 and 200. That is where the offsets 2 * rows and 5 * rows come from.
  ASSERT_EQ(ref.size(), 2u * rows + 6u * rows);
  const std::string weights = int_list(codes) + "," + json_list(scales);
  const auto y = product(call("gemm.quantized", "gemv_nf4_flat",
                              "[" + weights + "," + json_list(x) + ",40,100," + std::to_string(block) + "]"));
  ASSERT_EQ(y.size(), static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    EXPECT_LE(std::fabs(y[r] - ref[r]), ref[rows + r]) << "nf4 gemv row " << r;
  }
  // The dimensions are passed as rows, columns of the result, then the summed length: 40, 3, 100.
  const auto ym = product(call("gemm.quantized", "gemm_nf4_flat",
                               "[" + weights + "," + json_list(x2) + ",40,3,100," + std::to_string(block) + "]"));
  ASSERT_EQ(ym.size(), 3u * rows);
  for (int e = 0; e < 3 * rows; ++e) {
    EXPECT_LE(std::fabs(ym[e] - ref[2 * rows + e]), ref[5 * rows + e]) << "nf4 gemm element " << e;
  }
}

// A worker started while this thread may run only on CPU 0 sees one
// physical core; its items then all run on the calling thread.
std::string ask_one_core_worker(const std::vector<std::string>& requests, std::vector<std::string>& replies) {
  cpu_set_t saved, one;
  if (sched_getaffinity(0, sizeof saved, &saved) != 0) return "cannot read the affinity mask";
  CPU_ZERO(&one);
  int first = -1;
  // Takes the lowest CPU the current mask allows, which need not be CPU 0; in a restricted
  // environment, asking for a CPU outside the allowed set would fail.
  for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
    if (CPU_ISSET(c, &saved)) first = c;
  CPU_SET(first, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) return "cannot confine the worker";
  {
    // A new process inherits the affinity of the thread that starts it, so the mask has to be
    // narrowed before this line.
    WorkerProcess w(WORKER_S009_BIN);
    // Restores the test's own mask at once; a process already started keeps the one it inherited.
    sched_setaffinity(0, sizeof saved, &saved);
    Client c = w.connect();
    // A closed connection is stored as a marker, so replies stay in step with requests and the
    // comparison names the one that failed.
    for (const auto& r : requests) replies.push_back(c.request(r).value_or("<closed>"));
  }
  return "";
}

TEST_F(Gemm, OneCoreAndAllCoresGiveTheSameBits) {
  // Builds the complete request text, so that the very same bytes can go to both workers. args is
  // already JSON and goes in without quotes.
  auto req = [](const std::string& module, const std::string& function, const std::string& args) {
    return R"({"type":"library_execute","module":")" + module + R"(","function":")" + function + R"(","args":)" +
           args + "}";
  };
  // Parallel on a machine with at least two cores: C of 65,536 elements and
  // more rows than cores, bands with and without a remainder.
  std::vector<std::string> requests = {
      req("gemm.blocked", "sgemm_flat", sgemm_args(values(256 * 40, 1), values(40 * 256, 2), 256, 256, 40, 0.7)),
      req("gemm.blocked", "sgemm_flat", sgemm_args(values(301 * 20, 3), values(20 * 300, 4), 301, 300, 20, 1.0)),
      req("gemm.blocked", "gemv_flat", "[" + json_list(values(700 * 100, 5)) + "," + json_list(values(100, 6)) +
                                           ",700,100,false]"),
      req("gemm.quantized", "gemv_nf4_flat",
          "[" + int_list(ints(603 * 128, 7, 0, 15)) + "," + json_list(values(603 * 128 / 64 + 1, 8)) + "," +
              json_list(values(128, 9)) + ",603,128,64]"),
      // a denormal input reads as zero in the items in both workers
      req("gemm.blocked", "sgemm_flat",
          "[" + json_list(std::vector<double>(256 * 2, 1e-310)) + "," + json_list(values(2 * 256, 10)) +
              ",256,256,2,1,0,false,false]"),
  };
  std::vector<std::string> one;
  ASSERT_EQ(ask_one_core_worker(requests, one), "");
  ASSERT_EQ(one.size(), requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const std::string all = ask(requests[i]);
    // Request 3 is the quantised one; this index follows the order of the list above. Checking the
    // head matters because two identical error replies would pass the comparison after it.
    const std::string head = R"({"result":{"__corvane_struct":")" + std::string(i == 3 ? "QGemmResult" : "GemmResult");
    EXPECT_EQ(all.rfind(head, 0), 0u) << all.substr(0, 200);
    EXPECT_EQ(all, one[i]) << "request " << i;
  }
  // Request 4 has every element of A at 1e-310, below the smallest normal double, about 2.2e-308.
  // Read as zero they give exact zeros; otherwise the sums could be tiny nonzero numbers.
  EXPECT_EQ(product(one[4]), std::vector<double>(256 * 256, 0.0));
}

TEST_F(Gemm, SizeLimits) {
  // A refusal is a normal result with an empty C, zeroed scalars and status 324, not an error
  // reply. 4097 x 4097 is 16,785,409 elements.
  const std::string refused = R"({"result":{"__corvane_struct":"GemmResult","v":[[],0,0,0,0.0,324]}})";
  // A C that could not fit a reply: 4097 x 4097, and the 25,000,000-element case.
  EXPECT_EQ(call("gemm.blocked", "sgemm_flat",
                 "[" + base64_zeros(4097) + "," + base64_zeros(4097) + ",4097,4097,1,1,0,false,false]"),
            refused);
  // With k = 1 a transposed A still has 5000 elements, so the flag changes how it is read but not
  // the length to send.
  EXPECT_EQ(call("gemm.blocked", "sgemm_flat",
                 "[" + base64_zeros(5000) + "," + base64_zeros(5000) + ",5000,5000,1,1,0,true,false]"),
            refused);
  // The contract itself still admits that shape.
  EXPECT_EQ(call("gemm.contract", "gemm_dims_check", "[5000,5000,1,5000,5000]"), R"({"result":320})");
  // A large C within the reply limit is computed.
  const auto big = record_numbers(call("gemm.blocked", "sgemm_flat",
                                       "[" + base64_zeros(2048) + "," + base64_zeros(2048) +
                                           ",2048,2048,1,1,0,false,false]"));
  // Counts the five scalars too, because record_numbers keeps them, unlike product: 4,194,304
  // elements plus 5.
  ASSERT_EQ(big.size(), 2048u * 2048u + 5u);
  EXPECT_EQ(big.back(), 320);
  // The reference check: 4,194,304 multiply-adds and no more, 4,194,304 rows and no more.
  EXPECT_EQ(call("gemm.blocked", "gemm_reference_delta_flat",
                 "[" + base64_zeros(2048) + "," + base64_zeros(2048) + ",2048,2048,1]"),
            R"({"result":{"__corvane_struct":"RefDelta","v":[0.0,0.0,true,4194304,320]}})");
  // 2048 * 2048 * 2 is 8,388,608 multiply-adds, twice the limit, so nothing is compared: the flag
  // is false, the count 0 and the status 321.
  EXPECT_EQ(call("gemm.blocked", "gemm_reference_delta_flat",
                 "[" + base64_zeros(4096) + "," + base64_zeros(4096) + ",2048,2048,2]"),
            R"({"result":{"__corvane_struct":"RefDelta","v":[0.0,0.0,false,0,321]}})");
  // One row past 4,194,304; since n and k are 1, the multiply-adds pass their own limit by one as
  // well.
  EXPECT_EQ(call("gemm.blocked", "gemm_reference_delta_flat",
                 "[" + base64_zeros(4194305) + "," + base64_zeros(1) + ",4194305,1,1]"),
            R"({"result":{"__corvane_struct":"RefDelta","v":[0.0,0.0,false,0,321]}})");
  // Y of the NF4 product: refused as 321 beyond 16,777,216 elements.
  EXPECT_EQ(call("gemm.quantized", "gemm_nf4_flat",
                 "[[7],[1]," + base64_zeros(5000 * 5000 / 5000) + ",5000,5000,1,1]"),
            R"({"result":{"__corvane_struct":"QGemmResult","v":[[],0,0,0,0.0,321]}})");
}

}  // namespace
}  // namespace vorn::testing
