// attnk.sdpa and attnk.flash on generated inputs against a NumPy float64
// reference: matmul scores, a max-shifted softmax and scipy's logsumexp for
// lse. The reference models the kernels' documented exponential, which
// reduces by the shortened ln 2 0.693147180559663 (so e^x is taken at
// x - n (0.693147180559663 - ln 2), n = floor(x log2 e + 1/2)) and is exactly
// 0 once n <= -1023. Each output element and lse r must lie within
// 8 * seq_k * 2^-52 * |r| + 1e-12 of the reference. The flash pass must give
// the same out and lse bits for every block size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Compares the replies of a worker process, read as text fields, with numbers printed by a Python
// script built from the same inputs. A shape and a seed give the flat q, k, v and mask lists;
// these are spliced both into the JSON arguments of the worker call and into the Python source.
// The reference comes back as one flat list holding two results end to end, so the checks address
// it by offset. Tests that call NumPy first pass a check that it can be imported.
constexpr char kWorker[] = WORKER_S001_BIN;

class AttentionForward : public LibrarySuite<kWorker> {};

struct Shape {
  int sq, sk, h, kv, d;
  double scale;
  bool use_mask;
};

// In each row h is a multiple of kv, because h / kv query heads share one key/value head. Scales
// of 0.0 and -1.0 take the reference's fallback, division by sqrt(d). The last row has sk = 70,
// the one length that a block of 64 has to split.
const Shape kShapes[] = {
    {1, 1, 1, 1, 1, 0.5, false}, {3, 5, 2, 1, 4, 0.5, false}, {4, 7, 4, 2, 3, 0.0, true},
    {6, 6, 3, 3, 2, -1.0, true}, {5, 9, 6, 2, 8, 0.35, false}, {20, 33, 4, 2, 16, 0.0, true},
    {2, 70, 2, 1, 5, 1.25, true},
};

// The clamp in shifted() keeps a masked score near -1e9 from giving a huge n: -709.436139303 *
// LOG2E + 0.5 floors to -1023, so keep is False and the weight is 0. A row's largest score shifts
// to 0, with n = 0, so at least one term is kept and the row sum cannot be zero. ln 2 is split
// into LN2_HI and LN2_LO so that its tiny difference from LN2_SHORT is not lost to rounding.
const char kNumpyAttention[] = R"(
import numpy as np
from scipy.special import logsumexp
LN2_SHORT = 0.693147180559663
LN2_HI = 0.6931471805599453
LN2_LO = 2.3190468138462996e-17
LOG2E = 1.4426950408889634
def shifted(x):
    x = np.maximum(x, -709.436139303)
    n = np.floor(x * LOG2E + 0.5)
    return x - n * (LN2_SHORT - LN2_HI) + n * LN2_LO, n > -1023
def softmax_rows(S):
    m = S.max(axis=1, keepdims=True)
    y, keep = shifted(S - m)
    W = np.where(keep, np.exp(y), 0.0)
    return W / W.sum(axis=1, keepdims=True), m[:, 0] + logsumexp(y, axis=1, b=keep)
def scores(q, k, Sq, Sk, H, KV, D, scale):
    q = q[:Sq*H*D].reshape(Sq, H, D); k = k[:Sk*KV*D].reshape(Sk, KV, D)
    g = H // KV
    out = []
    for h in range(H):
        S = q[:, h, :] @ k[:, h // g, :].T
        out.append(scale * S if scale > 0 else S / np.sqrt(D))
    return out
def forward(q, k, v, mask, Sq, Sk, H, KV, D, scale, use_mask):
    P = scores(q, k, Sq, Sk, H, KV, D, scale)
    v = v[:Sk*KV*D].reshape(Sk, KV, D)
    out = np.zeros((Sq, H, D)); lse = np.zeros((H, Sq))
    g = H // KV
    for h in range(H):
        S = P[h] + (mask[:Sq*Sk].reshape(Sq, Sk) if use_mask else 0.0)
        W, lse[h] = softmax_rows(S)
        out[:, h, :] = W @ v[:, h // g, :]
    return np.concatenate([out.ravel(), lse.ravel()])
def show(a):
    for x in a: print(repr(float(x)))
)";

// The explicit dtype gives float64 even for a list that is empty or written with whole numbers.
std::string py_list(const std::vector<double>& v) { return "np.array(" + json_list(v) + ", dtype=float)"; }

// Masked keys, small additive values and (row 1) a row masked alike.
std::vector<double> mask_of(int sq, int sk) {
  std::vector<double> m(static_cast<std::size_t>(sq * sk));
  // As 3 and 5 share no factor, one key in any five neighbours of a row is masked: row 0 masks
  // keys 0, 5, 10 and so on. The other entries are 0, -0.25 or -0.5. In row 1 the -1e9 is common
  // to all keys, so subtracting the row maximum has to bring the weights back.
  for (int i = 0; i < sq; ++i)
    for (int j = 0; j < sk; ++j)
      m[static_cast<std::size_t>(i * sk + j)] =
          (i == 1 || (i * 7 + j * 3) % 5 == 0) ? -1e9 : -0.25 * ((i + j) % 3);
  return m;
}

struct Inputs {
  std::vector<double> q, k, v, mask;
  std::string dims;  // seq_q .. head_dim, scale, use_mask
  // The bracket is left open on purpose: callers append "]" or a block size and "]".
  std::string args() const {
    return "[" + json_list(q) + "," + json_list(k) + "," + json_list(v) + "," + json_list(mask) + "," + dims;
  }
};

// Uses seed, seed + 1 and seed + 2, which is why the tests step the seed by 3 between shapes. An
// empty mask list stands for no mask.
Inputs inputs_of(const Shape& s, uint64_t seed) {
  const auto nq = static_cast<std::size_t>(s.sq * s.h * s.d), nk = static_cast<std::size_t>(s.sk * s.kv * s.d);
  Inputs in{lcg_values(nq, seed, 1.5), lcg_values(nk, seed + 1, 1.5), lcg_values(nk, seed + 2, 2.0),
            s.use_mask ? mask_of(s.sq, s.sk) : std::vector<double>{}, ""};
  // use_mask must stay last, since other code cuts it off at the last comma, either to write it as
  // Python's True or False or to drop it.
  in.dims = std::to_string(s.sq) + "," + std::to_string(s.sk) + "," + std::to_string(s.h) + "," +
            std::to_string(s.kv) + "," + std::to_string(s.d) + "," + json_number(s.scale) + "," +
            (s.use_mask ? "true" : "false");
  return in;
}

// Returns sq * h * d output values followed by h * sq lse values; callers rely on that order for
// their offsets.
std::vector<double> numpy_forward(const Inputs& in) {
  const std::string mask = in.mask.empty() ? "np.zeros(0)" : py_list(in.mask);
  return python_numbers(std::string(kNumpyAttention) + "show(forward(" + py_list(in.q) + "," + py_list(in.k) + "," +
                            py_list(in.v) + "," + mask + "," + in.dims.substr(0, in.dims.rfind(',')) + "," +
                            (in.mask.empty() ? "False" : "True") + "))\n",
                        "s001_attention");
}

// For sk = 70 the relative part is about 1.2e-13 * |r|, so the absolute 1e-12 dominates until |r|
// passes about 8.
double tolerance(double r, int sk) { return 8.0 * sk * 0x1p-52 * std::fabs(r) + 1e-12; }

// got[0, n) against ref[from, from + n).
void expect_within(const std::vector<double>& got, const std::vector<double>& ref, std::size_t from, std::size_t n,
                   int sk, const std::string& what) {
  // A failed ASSERT leaves just this helper, and the calling test goes on. Extra elements in got
  // are not reported here. A NaN fails the comparison below, because NaN <= x is false.
  ASSERT_GE(got.size(), n) << what;
  ASSERT_GE(ref.size(), from + n) << what;
  for (std::size_t e = 0; e < n; ++e)
    EXPECT_LE(std::fabs(got[e] - ref[from + e]), tolerance(ref[from + e], sk))
        << what << " element " << e << ": " << got[e] << " vs " << ref[from + e];
}

// Wraps one field's text as a whole reply so that the reply parser can read it.
std::vector<double> numbers_of(const std::string& list_text) {
  return reply_numbers("{\"result\":" + list_text + "}");
}

// The reference pass, and the flash pass at every block size, against NumPy.
TEST_F(AttentionForward, ForwardPassesAgreeWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  uint64_t seed = 101;
  for (const Shape& s : kShapes) {
    const Inputs in = inputs_of(s, seed += 3);
    const auto n_out = static_cast<std::size_t>(s.sq * s.h * s.d), n_lse = static_cast<std::size_t>(s.h * s.sq);
    const auto ref = numpy_forward(in);
    ASSERT_EQ(ref.size(), n_out + n_lse) << "numpy did not run";
    const auto f = record_fields(call("attnk.sdpa", "sdpa_forward_flat", in.args() + "]"));
    ASSERT_EQ(f.size(), 6u) << in.dims;
    expect_within(numbers_of(f[0]), ref, 0, n_out, s.sk, "sdpa out " + in.dims);
    expect_within(numbers_of(f[1]), ref, n_out, n_lse, s.sk, "sdpa lse " + in.dims);
    const std::string sizes = std::to_string(s.sq) + "," + std::to_string(s.h) + "," + std::to_string(s.d);
    EXPECT_EQ(f[2] + "," + f[3] + "," + f[4] + "," + f[5], sizes + ",360");

    std::string first_out, first_lse;
    // 0 and -2 are expected to act as 64, and 1000 exceeds every sk, so it is expected to act as a
    // single block.
    for (int block : {1, 3, 16, 64, 0, -2, 1000}) {
      const auto g = record_fields(call("attnk.flash", "flash_forward_flat", in.args() + "," + std::to_string(block) + "]"));
      ASSERT_EQ(g.size(), 7u) << in.dims << " block " << block;
      // The first block size is measured against NumPy; later ones must then match its reply text
      // exactly, with no tolerance.
      if (first_out.empty()) {
        first_out = g[0];
        first_lse = g[1];
        expect_within(numbers_of(g[0]), ref, 0, n_out, s.sk, "flash out " + in.dims);
        expect_within(numbers_of(g[1]), ref, n_out, n_lse, s.sk, "flash lse " + in.dims);
      }
      EXPECT_EQ(g[0], first_out) << in.dims << " block " << block;
      EXPECT_EQ(g[1], first_lse) << in.dims << " block " << block;
      // The expected count is one per head, query and key block, the last block possibly short.
      // With sk = 70, sq = 2 and h = 2, block 64 gives 2 * 2 * 2 = 8 and block 16 gives 2 * 2 * 5
      // = 20.
      const int b = std::min(block >= 1 ? block : 64, s.sk);
      EXPECT_EQ(g[2] + "," + g[3] + "," + g[4] + "," + g[5] + "," + g[6],
                sizes + "," + std::to_string(s.h * s.sq * ((s.sk + b - 1) / b)) + ",360")
          << in.dims << " block " << block;
    }
  }
}

// Starts from the same seed as the NumPy comparison, so both tests see the same inputs. It needs
// no Python, as the worker itself compares the two passes.
TEST_F(AttentionForward, FlashAgreesWithTheReferencePass) {
  uint64_t seed = 101;
  for (const Shape& s : kShapes) {
    const Inputs in = inputs_of(s, seed += 3);
    for (int block : {2, 64}) {
      const auto v =
          record_numbers(call("attnk.flash", "flash_agrees_with_sdpa", in.args() + "," + std::to_string(block) + "]"));
      ASSERT_EQ(v.size(), 6u) << in.dims;
      EXPECT_LE(v[0], v[2]) << in.dims;
      EXPECT_EQ(v[3], 1) << in.dims;
      EXPECT_EQ(v[4], s.sq * s.h * s.d);
      EXPECT_EQ(v[5], 360);
    }
  }
}

TEST_F(AttentionForward, ScoresAndRowSoftmaxAgreeWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  uint64_t seed = 501;
  for (const Shape& s : kShapes) {
    const Inputs in = inputs_of(s, seed += 3);
    // The score and softmax calls take no mask, so the flag is dropped from the dimensions.
    const std::string dims = in.dims.substr(0, in.dims.rfind(','));
    // Prints the scores of all heads first, then their softmax, hence 2 * cells numbers.
    // np.concatenate(P) stacks the heads into h * sq rows of sk.
    const auto ref = python_numbers(std::string(kNumpyAttention) + "P = scores(" + py_list(in.q) + "," +
                                        py_list(in.k) + "," + dims + ")\nshow(np.concatenate([p.ravel() for p in P]))\n"
                                        "show(softmax_rows(np.concatenate(P))[0].ravel())\n",
                                    "s001_scores");
    const auto cells = static_cast<std::size_t>(s.h * s.sq * s.sk);
    ASSERT_EQ(ref.size(), 2 * cells) << "numpy did not run";
    const auto f = record_fields(call("attnk.sdpa", "sdpa_scores_flat",
                                      "[" + json_list(in.q) + "," + json_list(in.k) + "," + dims + "]"));
    ASSERT_EQ(f.size(), 5u) << dims;
    const auto scores = numbers_of(f[0]);
    // The tolerance grows with d here, not sk, because a score is a sum of d products.
    expect_within(scores, ref, 0, cells, s.d, "scores " + dims);
    EXPECT_EQ(f[1] + "," + f[2] + "," + f[3] + "," + f[4],
              std::to_string(s.h) + "," + std::to_string(s.sq) + "," + std::to_string(s.sk) + ",360");
    // The softmax of the reference's own scores, one row per (head, query).
    const std::vector<double> rows(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(cells));
    // Feeding in the reference's scores keeps errors of the worker's own scores out of the softmax
    // check.
    const auto g = record_fields(call("attnk.sdpa", "sdpa_softmax_rows_flat",
                                      "[" + json_list(rows) + "," + std::to_string(s.h * s.sq) + "," +
                                          std::to_string(s.sk) + "]"));
    ASSERT_EQ(g.size(), 5u) << dims;
    expect_within(numbers_of(g[0]), ref, cells, cells, s.sk, "softmax " + dims);
  }
}

}  // namespace
}  // namespace vorn::testing
