// attnk.mask and attnk.rope on generated sizes: every builder's mask exactly
// against one made with numpy.triu / tril (and a segment comparison for the
// packed batches); rotary frequencies, tables and rotations against NumPy's
// power, cos and sin within a few units in the last place.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Checks the mask builders and the rotary position functions against NumPy scripts whose text is
// assembled from the same parameters as the worker's arguments. A reply is split into its fields,
// the list fields are parsed into numbers, and these are compared in the order the script printed
// them. Masks have to match exactly, while frequencies, tables and rotations get a tolerance. The
// rotation test chains calls: a table reply feeds the rotation, whose output feeds the inverse.
constexpr char kWorker[] = WORKER_S001_BIN;

class AttnMaskRope : public LibrarySuite<kWorker> {};

// The numbers of one list field's text.
std::vector<double> list_field(const std::string& text) { return reply_numbers("{\"result\":" + text + "}"); }

// Joins numbers with commas and adds no brackets, so {7, 7, 0} becomes "7,7,0" and can be placed
// inside a longer argument list. Testing s for emptiness finds the first number, as a printed
// number has at least one character.
std::string ints(std::initializer_list<int64_t> v) {
  std::string s;
  for (int64_t x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
  return s;
}

// The mask of a MaskSpec reply equals the NumPy one cell for cell, and
// masked_count counts its non-zero cells.
void expect_mask(const std::string& reply, const std::vector<double>& want, const std::string& what) {
  const auto fields = record_fields(reply);
  // A fatal failure here leaves this helper but not the test that called it, so the remaining
  // cases still run.
  ASSERT_EQ(fields.size(), 5u) << what << ": " << reply.substr(0, 200);
  EXPECT_EQ(fields[4], "360") << what;
  const auto got = list_field(fields[0]);
  ASSERT_EQ(got.size(), want.size()) << what;
  int64_t nonzero = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Multiplying by -1e9 turns the script's zeros into -0.0, which compares equal to 0.0. Open
    // cells therefore match whatever the sign of their zero, and the count below skips them too.
    EXPECT_EQ(got[i], want[i]) << what << " at " << i;
    if (want[i] != 0.0) ++nonzero;
  }
  EXPECT_EQ(fields[3], std::to_string(nonzero)) << what;
}

const char kPrintMask[] = "for x in m.ravel(): print(repr(float(x)))\n";

TEST_F(AttnMaskRope, CausalAndWindowMasksMatchTriu) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  struct Case {
    int64_t rows, cols, window, offset;
  };
  // The cases include wide and tall shapes, a window of 0, and a window of 5 that is larger than
  // its 3 by 3 mask.
  for (const Case c : {Case{7, 7, 0, 0}, Case{5, 9, 2, 3}, Case{9, 4, 1, 0}, Case{6, 13, 4, 2}, Case{3, 3, 5, 0},
                       Case{12, 12, 3, 0}}) {
    const std::string shape = "(" + ints({c.rows, c.cols}) + ")";
    const std::string o = std::to_string(c.offset), w = std::to_string(c.window);
    // triu with k = offset + 1 masks column j of row i when j > i + offset. For 5 by 9 with offset
    // 3, row 0 keeps columns 0 to 3 and masks 4 to 8.
    const auto causal = numpy_numbers("m = -1e9 * np.triu(np.ones(" + shape + "), k=" + o + " + 1)\n" + kPrintMask,
                                      "s001_mask_causal");
    ASSERT_EQ(causal.size(), static_cast<std::size_t>(c.rows * c.cols)) << "numpy did not run";
    expect_mask(call("attnk.mask", "mask_causal_flat", "[" + ints({c.rows, c.cols, c.offset}) + "]"), causal,
                "causal " + shape + " offset " + o);
    // Future keys carry both penalties; keys more than window before the query one.
    const auto window = numpy_numbers("u = np.triu(np.ones(" + shape + "), k=" + o + " + 1)\nl = np.tril(np.ones(" +
                                          shape + "), k=" + o + " - " + w + " - 1)\nm = -1e9 * u + -1e9 * (u + l)\n" +
                                          kPrintMask,
                                      "s001_mask_window");
    // A window below 1 means no window, so the causal mask is expected. For 5 by 9 with window 2
    // and offset 3, row 0 has -1e9 in column 0, zeros in columns 1 to 3 and -2e9 from column 4 on.
    expect_mask(call("attnk.mask", "mask_sliding_window_flat", "[" + ints({c.rows, c.cols, c.window, c.offset}) + "]"),
                c.window < 1 ? causal : window, "window " + w + " " + shape + " offset " + o);
  }
}

TEST_F(AttnMaskRope, PaddingAndBlockDiagonalMasksMatchNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  // No valid key, some, and the full eight.
  for (int64_t valid : {0, 3, 8}) {
    const auto want = numpy_numbers("m = np.tile(np.where(np.arange(8) < " + std::to_string(valid) +
                                        ", 0.0, -1e9), (5, 1))\n" + kPrintMask,
                                    "s001_mask_padding");
    ASSERT_EQ(want.size(), 40u) << "numpy did not run";
    expect_mask(call("attnk.mask", "mask_padding_flat", "[" + ints({valid, 5, 8}) + "]"), want,
                "padding " + std::to_string(valid));
  }
  // Boundaries of five segments over 12 positions. The repeated 3 makes the second segment empty,
  // so the sizes are 3, 0, 4, 1 and 4. Without the causal condition 9 + 16 + 1 + 16 = 42 of the
  // 144 cells stay open; with it 6 + 10 + 1 + 10 = 27 do.
  const std::string cu = "[0,3,3,7,8,12]";
  for (const bool causal : {false, true}) {
    const auto want = numpy_numbers(
        "cu = " + cu + "\nseg = np.concatenate([np.full(cu[i + 1] - cu[i], i) for i in range(5)])\n"
        "ok = seg[:, None] == seg[None, :]\n" +
            (causal ? std::string("ok &= np.tril(np.ones((12, 12), dtype=bool))\n") : "") +
            "m = np.where(ok, 0.0, -1e9)\n" + kPrintMask,
        "s001_mask_blocks");
    ASSERT_EQ(want.size(), 144u) << "numpy did not run";
    expect_mask(call("attnk.mask", "mask_block_diagonal_flat", "[" + cu + ",5,12," + (causal ? "true" : "false") + "]"),
                want, std::string("block diagonal causal ") + (causal ? "true" : "false"));
  }
}

// inv_freq(8, 10000) is 1, 0.1, 0.01, 0.001. llama3 sorts frequencies by wavelength: with old 64,
// low 1 and high 4, those below 16 stay, those above 64 are divided by the factor, and those
// between are blended. At factor 8, frequency 1 (wavelength 6.28) stays, 0.1 (62.8) becomes about
// 0.01304 and 0.01 (628) becomes 0.00125. table lists the cosines of all positions first, then the
// sines.
const char kNumpyRope[] = R"(
def inv_freq(hd, theta):
    return theta ** ((np.arange(hd // 2) * -2.0) / hd)
def llama3(hd, theta, factor, low, high, old):
    f = inv_freq(hd, theta); wl = 2 * np.pi / f
    s = (old / wl - low) / (high - low)
    mid = f * s + f * (1 - s) / factor
    return np.where(old / high > wl, f, np.where(wl > old / low, f / factor, mid))
def table(f, positions):
    a = np.outer(np.arange(positions, dtype=float), f)
    return np.concatenate([np.cos(a).ravel(), np.sin(a).ravel()])
def show(v):
    for x in v: print(repr(float(x)))
)";

// cos then sin of a RopeTable reply, after checking its status and sizes.
std::vector<double> table_lists(const std::string& reply, int64_t positions, int64_t half, const std::string& what) {
  const auto f = record_fields(reply);
  EXPECT_EQ(f.size(), 6u) << what;
  // The size check above is non-fatal because ASSERT macros can't be used in a function that
  // returns a value, so this return is what prevents reading missing fields.
  if (f.size() != 6) return {};
  EXPECT_EQ(f[2], std::to_string(positions)) << what;
  EXPECT_EQ(f[3], std::to_string(half)) << what;
  EXPECT_EQ(f[5], "360") << what;
  auto out = list_field(f[0]);
  const auto s = list_field(f[1]);
  // Appending the sines after the cosines gives the layout that table prints in the script.
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

TEST_F(AttnMaskRope, RopeTablesMatchNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  struct Case {
    int64_t hd, positions;
    double theta;
  };
  for (const Case c : {Case{8, 17, 10000.0}, Case{64, 300, 500000.0}, Case{6, 40, 1.5}, Case{128, 33, 10000.0}}) {
    const std::string a = ints({c.hd}) + "," + json_number(c.theta);
    const std::string what = "head_dim " + std::to_string(c.hd);
    const auto half = static_cast<std::size_t>(c.hd / 2), cells = half * static_cast<std::size_t>(c.positions);
    // Divisors 0.5, 0.75, 1.0, ... (exact in binary).
    std::vector<double> factors(half);
    for (std::size_t i = 0; i < half; ++i) factors[i] = 0.5 + 0.25 * static_cast<double>(i);
    // Prints the frequencies, then the plain, the llama3 and the divided table. The comparisons
    // below consume them in this order.
    const auto want = numpy_numbers(std::string(kNumpyRope) + "f = inv_freq(" + a + ")\nshow(f)\nshow(table(f, " +
                                        std::to_string(c.positions) + "))\nshow(table(llama3(" + a +
                                        ", 8.0, 1.0, 4.0, 64.0), " + std::to_string(c.positions) +
                                        "))\nshow(table(f / np.array(" + json_list(factors) + "), " +
                                        std::to_string(c.positions) + "))\n",
                                    "s001_rope_tables");
    // Three tables of cosines and sines follow the frequencies. For head_dim 8 and 17 positions,
    // half is 4 and cells is 68, so 4 + 6 * 68 = 412 numbers.
    ASSERT_EQ(want.size(), half + 6 * cells) << "numpy did not run";
    std::vector<double> part(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(half));
    expect_close_mixed(reply_numbers(call("attnk.rope", "rope_inv_freq", "[" + a + "]")), part, 4e-16,
                       what + " inv_freq");
    auto at = want.begin() + static_cast<std::ptrdiff_t>(half);
    // Hands out the next table and moves the iterator past it. It has no bounds check: three calls
    // use up the list, and a new table needs both a show in the script and a call at the matching
    // place.
    auto next = [&] {
      std::vector<double> v(at, at + static_cast<std::ptrdiff_t>(2 * cells));
      at += static_cast<std::ptrdiff_t>(2 * cells);
      return v;
    };
    const std::string dims = ints({c.hd, c.positions}) + "," + json_number(c.theta);
    // A frequency a few units in the last place off (pow, the unfused
    // reference smoothing) moves an angle of up to `positions` radians by as
    // many units of its own size.
    const double tol = 8.0 * 0x1p-52 * static_cast<double>(c.positions);
    expect_close_mixed(table_lists(call("attnk.rope", "rope_table", "[" + dims + "]"), c.positions, c.hd / 2, what),
                       next(), tol, what + " table");
    expect_close_mixed(table_lists(call("attnk.rope", "rope_table_llama3", "[" + dims + ",8.0,1.0,4.0,64.0]"),
                                   c.positions, c.hd / 2, what),
                       next(), tol, what + " llama3 table");
    expect_close_mixed(
        table_lists(call("attnk.rope", "rope_table_freq_factors", "[" + dims + "," + json_list(factors) + "]"),
                    c.positions, c.hd / 2, what),
        next(), tol, what + " freq_factors table");
  }
}

TEST_F(AttnMaskRope, RotationsMatchNumpyAndInvert) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  // Several of these sizes also appear as literals in the table request and in the script (8, 11,
  // reshape(5, 3, 8), :4), so a change here has to be made there as well.
  const int64_t tokens = 5, heads = 3, hd = 8, positions = 11;
  const auto x = lcg_values(static_cast<std::size_t>(tokens * heads * hd), 77, 3.0);
  // Row numbers into the table, one per token: out of order, with 4 repeated and 10 as the last
  // row of an 11-position table.
  const std::string ids = "[4,0,10,7,4]";
  const auto table = record_fields(call("attnk.rope", "rope_table", "[8,11,10000.0]"));
  ASSERT_EQ(table.size(), 6u);
  for (const bool interleaved : {false, true}) {
    const std::string flag = interleaved ? "true" : "false";
    // Interleaved pairs are neighbours, (0, 1), (2, 3) and so on; otherwise value i pairs with i +
    // 4, so value 1 goes with 5 instead of 0. The added middle axis applies a token's angles to
    // its three heads alike.
    const auto want = numpy_numbers(
        std::string(kNumpyRope) + "a = np.outer(np.arange(" + std::to_string(positions) +
            ", dtype=float), inv_freq(8, 10000.0))[" + ids + "][:, None, :]\nx = np.array(" + json_list(x) +
            ").reshape(5, 3, 8)\n" +
            (interleaved ? "p, q = x[..., 0::2], x[..., 1::2]\n" : "p, q = x[..., :4], x[..., 4:]\n") +
            "c, s = np.cos(a), np.sin(a)\nr1, r2 = c * p - s * q, s * p + c * q\ny = np.empty_like(x)\n" +
            (interleaved ? "y[..., 0::2], y[..., 1::2] = r1, r2\n" : "y[..., :4], y[..., 4:] = r1, r2\n") +
            "show(y.ravel())\n",
        "s001_rope_apply");
    ASSERT_EQ(want.size(), x.size()) << "numpy did not run";
    const std::string tail = "," + ints({tokens, heads, hd}) + "," + ids + "," + flag + "]";
    // The cosine and sine lists go back as the text the worker sent, so no parsing or reprinting
    // here can alter them.
    const auto rotated = record_fields(
        call("attnk.rope", "rope_apply_flat", "[" + json_list(x) + "," + table[0] + "," + table[1] + tail));
    ASSERT_EQ(rotated.size(), 5u);
    EXPECT_EQ(rotated[4], "360");
    const auto y = list_field(rotated[0]);
    expect_close_mixed(y, want, 2e-15, "rotation interleaved " + flag);
    // The inverse gets the worker's own rotated values, not NumPy's, with the same table and ids,
    // and has to return x. This catches a rotation and an inverse that disagree on pairing or
    // sign.
    const auto back = record_fields(
        call("attnk.rope", "rope_apply_inverse_flat", "[" + rotated[0] + "," + table[0] + "," + table[1] + tail));
    ASSERT_EQ(back.size(), 5u);
    expect_close_mixed(list_field(back[0]), x, 2e-15, "inverse interleaved " + flag);
  }
}

}  // namespace
}  // namespace vorn::testing
