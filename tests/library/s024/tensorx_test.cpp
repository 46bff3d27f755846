// The tensor modules on worker_s024 over generated tensors: broadcast
// arithmetic rounded to float32 and float16 against NumPy (broadcasting,
// float64 ufuncs, astype), reductions against NumPy's statistics, the
// float16 cast against astype, and the shared masked reductions' mask rule.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "numeric/masked_reduce.h"
#include "support/expected_replies.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Sends tensors to the worker as flat lists of byte values with a shape or element count and a
// dtype code, and checks the replies as flat lists of numbers. In the NumPy tests one script
// rounds the generated doubles to the narrow type and prints those bytes along with the expected
// results. The test forwards the same bytes to the worker, so both sides start from identical
// inputs. Script output is read by position, so the print order and the reading order must change
// together. The masked reductions are called directly in this process, without the worker.
constexpr char kWorker[] = WORKER_S024_BIN;
class Tensorx : public LibrarySuite<kWorker> {};

// The numbers inside a record reply's "v" array, nested lists flattened.
std::vector<double> record_numbers(const std::string& reply) {
  // An error reply or one without "v" yields an empty list, which then fails the caller's size or
  // equality check.
  std::vector<double> out;
  std::size_t at = reply.find("\"v\":[");
  if (reply.rfind("{\"result\":", 0) != 0 || at == std::string::npos) return out;
  // The offset 5 steps over the quoted key, the colon and the opening bracket. For
  // [4096.0,true,4096,300] the result is 4096, 1, 4096, 300; closing braces are skipped like
  // separators, so the loop runs to the terminator.
  const char* p = reply.c_str() + at + 5;
  while (*p) {
    if (*p == '[' || *p == ']' || *p == ',' || *p == '}') {
      ++p;
      continue;
    }
    if (std::strncmp(p, "true", 4) == 0 || std::strncmp(p, "false", 5) == 0) {
      out.push_back(*p == 't' ? 1.0 : 0.0);
      p += *p == 't' ? 4 : 5;
      continue;
    }
    char* end = nullptr;
    out.push_back(std::strtod(p, &end));
    // When strtod consumes nothing, p would never advance; giving up with an empty list ends the
    // loop.
    if (end == p) return {};
    p = end;
  }
  return out;
}

// An empty vector gives "[]", which is how a rank 0 shape is sent.
std::string int_list(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// The comma after every dimension matters to Python: "(3,)" is a tuple while "(3)" is a plain
// integer. Rank 0 gives "()".
std::string shape_tuple(const std::vector<int64_t>& s) {
  std::string t = "(";
  for (int64_t d : s) t += std::to_string(d) + ",";
  return t + ")";
}

TEST_F(Tensorx, BroadcastArithmeticMatchesNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(24);
  std::uniform_int_distribution<int> dim(1, 4), rank(0, 4), coin(0, 2);
  std::normal_distribution<double> value(0, 3);
  const char* ops[] = {"tx_ew_add", "tx_ew_sub", "tx_ew_mul", "tx_ew_div"};
  const char* ufuncs[] = {"np.add", "np.subtract", "np.multiply", "np.divide"};
  // The operator cycles with period 4 and the dtype with period 3, so 24 rounds run each operator
  // twice in float16 and four times in float32.
  for (int round = 0; round < 24; ++round) {
    // A result shape; each operand drops leading dimensions and sets some
    // of the others to 1.
    std::vector<int64_t> out_shape(static_cast<std::size_t>(rank(rng)));
    for (auto& d : out_shape) d = dim(rng);
    auto operand = [&]() {
      // The upper bound is inclusive, so an operand can lose every dimension and become a scalar.
      // From [3,2,4], dropping one and setting the next to 1 gives [1,4].
      const auto drop = std::uniform_int_distribution<std::size_t>(0, out_shape.size())(rng);
      std::vector<int64_t> s(out_shape.begin() + static_cast<std::ptrdiff_t>(drop), out_shape.end());
      for (auto& d : s)
        if (coin(rng) == 0) d = 1;
      return s;
    };
    // Each kept dimension is either the one in out_shape or 1, so the two shapes always broadcast.
    // Both may shrink the same axis, so the true result can be smaller than out_shape, and the
    // expected shape comes from NumPy instead.
    const std::vector<int64_t> as = operand(), bs = operand();
    auto values = [&](const std::vector<int64_t>& s, bool zeros) {
      // Starting at 1 gives a rank 0 operand its single value.
      int64_t n = 1;
      for (int64_t d : s) n *= d;
      std::vector<double> v(static_cast<std::size_t>(n));
      for (double& x : v) x = zeros && coin(rng) == 0 ? 0.0 : value(rng);
      return v;
    };
    // Only b gets planted zeros, about one in three, so that division produces non-finite results
    // to count.
    const std::vector<double> a = values(as, false), b = values(bs, true);
    const int op = round % 4;
    const int dtype = round % 3 == 0 ? 4 : 2;
    const std::string np_type = dtype == 2 ? "np.float32" : "np.float16";
    std::string script = "import numpy as np\nnp.seterr(all='ignore')\n";
    script += "a=np.array(" + json_list(a) + ",dtype=np.float64).astype(" + np_type + ").reshape(" + shape_tuple(as) + ")\n";
    script += "b=np.array(" + json_list(b) + ",dtype=np.float64).astype(" + np_type + ").reshape(" + shape_tuple(bs) + ")\n";
    // The operation runs in float64 and is narrowed only when printed. The reshape makes a scalar
    // result one-dimensional, so the masked assignment below works on it too.
    script += "z=np.array(" + std::string(ufuncs[op]) + "(a.astype(np.float64), b.astype(np.float64))).reshape(-1)\n";
    // Non-finite results are expected as zeros in the data, with their number reported separately.
    script += "bad=~np.isfinite(z); z[bad]=0.0\n";
    script += "for part in (a.tobytes(), b.tobytes(), z.astype(" + np_type + ").tobytes(), np.broadcast_shapes(a.shape, b.shape)):\n";
    script += "  print(len(part)); print(' '.join(str(int(x)) for x in part))\n";
    script += "print(int(bad.sum()))\n";
    const std::vector<double> ref = python_numbers(script, "s024_broadcast");
    ASSERT_FALSE(ref.empty()) << "NumPy unavailable";
    std::vector<std::vector<int64_t>> parts;
    // Four length-prefixed parts follow in script order: bytes of a, bytes of b, result bytes,
    // result shape. A rank 0 shape has length 0. Afterwards the cursor rests on the non-finite
    // count.
    std::size_t at = 0;
    for (int k = 0; k < 4; ++k) {
      const auto len = static_cast<std::size_t>(ref.at(at++));
      parts.emplace_back(ref.begin() + static_cast<std::ptrdiff_t>(at), ref.begin() + static_cast<std::ptrdiff_t>(at + len));
      at += len;
    }
    const auto non_finite = static_cast<int64_t>(ref.at(at));
    const std::string reply = call("tensorx.elementwise", ops[op],
                                   "[" + int_list(parts[0]) + "," + int_list(as) + "," + std::to_string(as.size()) + "," +
                                       std::to_string(dtype) + "," + int_list(parts[1]) + "," + int_list(bs) + "," +
                                       std::to_string(bs.size()) + "," + std::to_string(dtype) + "]");
    // The order follows the flattened record: result bytes, shape, rank, dtype, non-finite count,
    // then 300. All are whole numbers, so exact equality is suitable.
    std::vector<double> want(parts[2].begin(), parts[2].end());
    want.insert(want.end(), parts[3].begin(), parts[3].end());
    for (double x : {static_cast<double>(parts[3].size()), static_cast<double>(dtype), static_cast<double>(non_finite), 300.0})
      want.push_back(x);
    EXPECT_EQ(record_numbers(reply), want) << ops[op] << " " << shape_tuple(as) << " " << shape_tuple(bs) << " " << reply;
  }
}

TEST_F(Tensorx, ReductionsAndCastMatchNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(11);
  std::normal_distribution<double> value(5, 2);
  // Two is the smallest length for which ddof=1 leaves a non-zero divisor.
  for (int n : {2, 7, 100, 1000}) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = value(rng);
    std::string script = "import numpy as np\nx=np.array(" + json_list(v) + ",dtype=np.float64).astype(np.float32)\n";
    script += "print(len(x.tobytes())); print(' '.join(str(int(b)) for b in x.tobytes()))\n";
    // Statistics use the float32 values widened again, not the original doubles, because the
    // worker sees only the rounded bytes.
    script += "y=x.astype(np.float64)\n";
    script += "print(repr(float(np.mean(y)))); print(repr(float(np.var(y, ddof=1)))); print(repr(float(np.std(y, ddof=1))))\n";
    script += "print(repr(float(np.min(y)))); print(repr(float(np.max(y))))\n";
    script += "print(' '.join(str(int(b)) for b in y.astype(np.float16).tobytes()))\n";
    const std::vector<double> ref = python_numbers(script, "s024_reduce");
    ASSERT_FALSE(ref.empty()) << "NumPy unavailable";
    // With n=2 the length is 8: input bytes sit at 1 to 8, the five statistics at 9 to 13 and the
    // cast bytes from 14.
    const auto len = static_cast<std::size_t>(ref[0]);
    const std::vector<int64_t> bytes(ref.begin() + 1, ref.begin() + 1 + static_cast<std::ptrdiff_t>(len));
    const std::string args = "[" + int_list(bytes) + "," + std::to_string(n) + ",2]";
    // This order must match the order in which the script prints the statistics, since k indexes
    // both.
    const char* fns[] = {"tx_reduce_mean", "tx_reduce_variance", "tx_reduce_stddev", "tx_reduce_min", "tx_reduce_max"};
    for (int k = 0; k < 5; ++k) {
      const std::vector<double> got = record_numbers(call("tensorx.reduce", fns[k], args));
      ASSERT_EQ(got.size(), 4u) << fns[k];
      const double want = ref[1 + len + static_cast<std::size_t>(k)];
      // Welford's one pass and NumPy's two passes agree to rounding.
      EXPECT_NEAR(got[0], want, 1e-12 * std::fabs(want)) << fns[k] << " n=" << n;
      EXPECT_EQ(got[1], 1.0);
      EXPECT_EQ(got[2], n);
    }
    const std::vector<double> cast = reply_numbers(call("tensorx.elementwise", "tx_ew_cast",
                                                        "[" + int_list(bytes) + "," + std::to_string(n) + ",2,4]"));
    EXPECT_EQ(cast, std::vector<double>(ref.begin() + 1 + static_cast<std::ptrdiff_t>(len) + 5, ref.end())) << n;
  }
}

TEST_F(Tensorx, BroadcastTooLargeForOneReplyIsRefused) {
  // [8192,1] with [1,8192] uint8: 2^26 result bytes cannot fit a 64 MB reply.
  std::vector<int64_t> bytes(8192, 7);
  const std::string a = int_list(bytes);
  // Only the start of the message is compared, leaving the reported size open.
  EXPECT_EQ(call("tensorx.elementwise", "tx_ew_add", "[" + a + ",[8192,1],2,8," + a + ",[1,8192],2,8]")
                .rfind(R"({"error":"result_too_large: the result would hold at least )", 0),
            0u);
  // [2048,1] with [1,2048]: 2^22 bytes fit.
  std::vector<int64_t> small(2048, 7);
  const std::string b = int_list(small);
  const std::string reply = call("tensorx.elementwise", "tx_ew_add", "[" + b + ",[2048,1],2,8," + b + ",[1,2048],2,8]");
  // The tail fixes shape, rank, dtype and a non-finite count of 0 without building four million
  // expected values. The failure message is cut to 200 characters because the reply is so long.
  EXPECT_NE(reply.find("],[2048,2048],2,8,0,300]}}"), std::string::npos) << reply.substr(0, 200);
}

TEST_F(Tensorx, NarrowSumStopsWhereTheDtypeStopsGrowing) {
  // 4096 float16 ones: the running float16 sum stays at 2048.
  std::vector<int64_t> ones;
  for (int i = 0; i < 4096; ++i) {
    // The pair 0, 60 is 0x3C00 in little-endian order, which is 1.0 in float16. From 2048 on,
    // float16 values are 2 apart, so 2048 + 1 is a tie that rounds to even, back to 2048.
    ones.push_back(0);
    ones.push_back(60);
  }
  const std::string args = "[" + int_list(ones) + ",4096,4]";
  EXPECT_EQ(call("tensorx.reduce", "tx_reduce_sum_narrow_accum", args), R"({"result":2048.0})");
  EXPECT_EQ(call("tensorx.reduce", "tx_reduce_sum", args),
            R"({"result":{"__corvane_struct":"TxReduction","v":[4096.0,true,4096,300]}})");
  // uint8 is not rounded: 300 elements of 255 sum exactly.
  EXPECT_EQ(call("tensorx.reduce", "tx_reduce_sum_narrow_accum",
                 "[" + int_list(std::vector<int64_t>(300, 255)) + ",300,8]"),
            R"({"result":76500.0})");
}

TEST(MaskedReductions, OnlyMarkedPositionsBelowTheMaskLengthTakePart) {
  using namespace vorn::numeric;
  const std::vector<double> values{1, 2, 3};
  // The mask covers two of the three values, so the third is left out just like the one marked 0.
  const MaskedResult s = masked_sum(values, {1, 0});
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.n, 1);
  EXPECT_EQ(s.value, 1.0);
  // With nothing selected a sum still succeeds as 0, whereas the mean at the end of this test
  // reports failure.
  const MaskedResult none = masked_sum(values, {});
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.n, 0);
  EXPECT_EQ(none.value, 0.0);
  // mask bytes beyond the values are never read
  const MaskedResult v = masked_variance(values, {1, 0, 1, 1, 1});
  EXPECT_TRUE(v.ok);
  EXPECT_EQ(v.n, 2);
  EXPECT_EQ(v.value, 2.0);
  const MaskedResult m = masked_min({-0.0, 0.0, -1.0}, {1, 1, 0});
  EXPECT_TRUE(m.ok);
  // -0.0 and 0.0 compare equal, so only the sign bit shows which zero was returned; the smaller
  // -1.0 is masked out.
  EXPECT_TRUE(std::signbit(m.value));
  EXPECT_FALSE(masked_mean(values, {0, 0, 0}).ok);
}

}  // namespace
}  // namespace vorn::testing
