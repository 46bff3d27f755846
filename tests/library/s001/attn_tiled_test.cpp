// attnk.tiled on generated inputs: the tiled, direct and unstable paths
// against a NumPy float64 reference (matmul, row maximum, exp, row sums),
// bitwise equality of each path over workers 1, 3 and 8, the agreement
// record against the two outputs it compares, and the scratch and score
// budgets on inputs too long for a case table.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S001_BIN;

class AttnTiledPaths : public LibrarySuite<kWorker> {};

struct Shape {
  int64_t B, Hq, Hkv, Sq, Sk, D;
  double scale;
  bool causal;
  int64_t tile_q, tile_k;
};

// The numbers of one list field's text.
std::vector<double> list_field(const std::string& text) { return reply_numbers("{\"result\":" + text + "}"); }

std::string dims_text(const Shape& s) {
  return std::to_string(s.B) + "," + std::to_string(s.Hq) + "," + std::to_string(s.Hkv) + "," +
         std::to_string(s.Sq) + "," + std::to_string(s.Sk) + "," + std::to_string(s.D) + "," + json_number(s.scale) +
         "," + (s.causal ? "true" : "false");
}

// The same dimensions as Python arguments.
std::string py_dims(const Shape& s) {
  std::string t = dims_text(s);
  return t.substr(0, t.rfind(',') + 1) + (s.causal ? "True" : "False");
}

struct Inputs {
  std::vector<double> q, k, v;
  std::string lists() const { return json_list(q) + "," + json_list(k) + "," + json_list(v); }
};

Inputs make_inputs(const Shape& s, uint64_t seed) {
  const auto nq = static_cast<std::size_t>(s.B * s.Hq * s.Sq * s.D);
  const auto nk = static_cast<std::size_t>(s.B * s.Hkv * s.Sk * s.D);
  return {lcg_values(nq, seed, 1.5), lcg_values(nk, seed + 1, 1.5), lcg_values(nk, seed + 2, 2.0)};
}

// The reference output, [B][Hq][Sq][D] flattened.
const char kNumpyAttention[] = R"(
def attention(q, k, v, B, Hq, Hkv, Sq, Sk, D, scale, causal):
    q = q.reshape(B, Hq, Sq, D); k = k.reshape(B, Hkv, Sk, D); v = v.reshape(B, Hkv, Sk, D)
    out = np.zeros((B, Hq, Sq, D))
    G = Hq // Hkv
    for b in range(B):
        for h in range(Hq):
            S = scale * (q[b, h] @ k[b, h // G].T)
            if causal:
                S = np.where(np.tril(np.ones((Sq, Sk), dtype=bool)), S, -np.inf)
            P = np.exp(S - S.max(axis=1, keepdims=True))
            out[b, h] = (P / P.sum(axis=1, keepdims=True)) @ v[b, h // G]
    return out.ravel()
)";

// The runtime's exp is within about 3e-10 relative of e^x; a softmax average
// of values up to vmax moves by at most twice that times vmax, and the
// summation orders by about Sk * 2^-52 * vmax.
double reference_tolerance(const Shape& s, double vmax) {
  return (1e-9 + 8.0 * static_cast<double>(s.Sk + s.D) * 0x1p-52) * vmax;
}

std::string tiled_args(const Inputs& in, const Shape& s, int64_t workers) {
  return "[" + in.lists() + "," + dims_text(s) + "," + std::to_string(s.tile_q) + "," + std::to_string(s.tile_k) +
         "," + std::to_string(workers) + "]";
}

std::string direct_args(const Inputs& in, const Shape& s, int64_t workers) {
  return "[" + in.lists() + "," + dims_text(s) + "," + std::to_string(workers) + "]";
}

const Shape kShapes[] = {
    {1, 1, 1, 5, 5, 3, 0.7, false, 2, 2},        // tiles that do not divide the lengths
    {2, 4, 2, 37, 45, 12, 0.29, false, 8, 16},   // grouped heads, batch 2, Sq != Sk
    {1, 6, 3, 41, 41, 9, 0.35, true, 16, 8},     // causal, D not a multiple of 4
    {1, 2, 1, 70, 70, 16, -0.2, true, 32, 128},  // negative scale, one key block
    {3, 2, 2, 19, 7, 33, 0.0, false, 64, 64},    // scale 0: plain means of the values
    {1, 8, 2, 130, 130, 8, 0.4, true, 7, 5},     // groups of four rows cut by odd tiles
};

TEST_F(AttnTiledPaths, AgreeWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  uint64_t seed = 101;
  for (const Shape& s : kShapes) {
    const Inputs in = make_inputs(s, seed);
    seed += 3;
    const auto ref = numpy_numbers(std::string(kNumpyAttention) + "r = attention(np.array(" + json_list(in.q) +
                                       "), np.array(" + json_list(in.k) + "), np.array(" + json_list(in.v) + "), " +
                                       py_dims(s) + ")\nfor x in r: print(repr(float(x)))\n",
                                   "s001_attn_tiled");
    const auto n = static_cast<std::size_t>(s.B * s.Hq * s.Sq * s.D);
    ASSERT_EQ(ref.size(), n) << "numpy did not run";
    double vmax = 0.0;
    for (double x : in.v) vmax = std::fmax(vmax, std::fabs(x));
    const double tol = reference_tolerance(s, vmax);
    const std::string labels[] = {"attn_forward_tiled", "attn_forward_direct", "attn_forward_unstable"};
    for (const std::string& fn : labels) {
      const std::string reply =
          call("attnk.tiled", fn, fn == "attn_forward_tiled" ? tiled_args(in, s, 3) : direct_args(in, s, 3));
      const auto fields = record_fields(reply);
      ASSERT_EQ(fields.size(), 9u) << fn << " " << dims_text(s) << ": " << reply.substr(0, 200);
      EXPECT_EQ(fields[8], "360") << fn << " " << dims_text(s);
      EXPECT_EQ(fields[1], std::to_string(s.B * s.Hq * s.Sq)) << fn;
      const auto out = list_field(fields[0]);
      ASSERT_EQ(out.size(), n) << fn;
      for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(out[i], ref[i], tol) << fn << " " << dims_text(s) << " at " << i;
    }
  }
}

// out and score_abs_max do not depend on the slots; the workers field does.
std::string without_workers(const std::string& reply) {
  auto fields = record_fields(reply);
  if (fields.size() != 9) return reply;
  fields[6] = "W";
  std::string joined;
  for (const auto& f : fields) joined += f + "|";
  return joined;
}

TEST_F(AttnTiledPaths, BitwiseEqualOverWorkerCounts) {
  uint64_t seed = 301;
  for (const Shape& s : kShapes) {
    const Inputs in = make_inputs(s, seed);
    seed += 3;
    for (const std::string fn : {"attn_forward_tiled", "attn_forward_direct", "attn_forward_unstable"}) {
      auto args = [&](int64_t w) { return fn == "attn_forward_tiled" ? tiled_args(in, s, w) : direct_args(in, s, w); };
      const std::string one = call("attnk.tiled", fn, args(1));
      ASSERT_EQ(record_fields(one).size(), 9u) << fn;
      EXPECT_EQ(record_fields(one)[6], "1");
      for (int64_t w : {3, 8}) {
        const std::string many = call("attnk.tiled", fn, args(w));
        EXPECT_EQ(without_workers(many), without_workers(one)) << fn << " workers " << w << " " << dims_text(s);
      }
    }
  }
}

TEST_F(AttnTiledPaths, DeltaMeasuresTheTwoOutputs) {
  uint64_t seed = 501;
  for (const Shape& base : kShapes) {
    Shape s = base;
    s.tile_q = 32;  // the tiles of the agreement run
    s.tile_k = 128;
    const Inputs in = make_inputs(s, seed);
    seed += 3;
    const auto t = list_field(record_fields(call("attnk.tiled", "attn_forward_tiled", tiled_args(in, s, 8)))[0]);
    const auto d = list_field(record_fields(call("attnk.tiled", "attn_forward_direct", direct_args(in, s, 8)))[0]);
    ASSERT_EQ(t.size(), d.size());
    double max_abs = 0.0, max_rel = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      max_abs = std::fmax(max_abs, std::fabs(t[i] - d[i]));
      if (d[i] != 0.0) max_rel = std::fmax(max_rel, std::fabs((t[i] - d[i]) / d[i]));
    }
    const auto delta = record_numbers(call("attnk.tiled", "attn_reference_delta", "[" + in.lists() + "," +
                                                                                    dims_text(s) + "]"));
    ASSERT_EQ(delta.size(), 6u);
    EXPECT_EQ(delta[0], max_abs) << dims_text(s);
    EXPECT_EQ(delta[1], max_rel) << dims_text(s);
    EXPECT_EQ(delta[3], 1.0) << "within tolerance " << dims_text(s);
    EXPECT_EQ(delta[4], static_cast<double>(t.size()));
    EXPECT_EQ(delta[5], 360);
  }
}

std::string zeros(std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += i ? ",0" : "0";
  return s + "]";
}

TEST_F(AttnTiledPaths, TiledScratchAboveTheLimitIsRefused) {
  // One slot of 12000 x 12000 tiles needs (1.44e8 + 12000 + 24000) * 8 bytes
  // > 2^30; the tiles are refused, never shrunk.
  const std::string z = zeros(12000);
  EXPECT_EQ(call("attnk.tiled", "attn_forward_tiled",
                 "[" + z + "," + z + "," + z + ",1,1,1,12000,12000,1,1.0,false,12000,12000,1]"),
            R"({"result":{"__corvane_struct":"AttnResult","v":[[],0,0,1,0.0,0.0,0,0.0,373]}})");
  EXPECT_EQ(call("attnk.tiled", "attn_forward_tiled",
                 "[" + z + "," + z + "," + z + ",1,1,1,12000,12000,1,1.0,true,12000,12000,1]"),
            R"({"result":{"__corvane_struct":"AttnResult","v":[[],0,0,1,0.0,0.0,0,0.0,373]}})");
}

TEST_F(AttnTiledPaths, DirectScoreBudgetCountsTheSlots) {
  // Nine 4096 x 4096 pairs of head size 1: eight slots would hold 2^30 bytes
  // of score matrices exactly, nine are refused (with the bytes of one)
  // before anything runs.
  const std::string z = zeros(9 * 4096);
  const std::string head = "[" + z + "," + z + "," + z + ",1,9,9,4096,4096,1,1.0,false,";
  EXPECT_EQ(call("attnk.tiled", "attn_forward_direct", head + "9]"),
            R"({"result":{"__corvane_struct":"AttnResult","v":[[],0,0,0,0.0,134217728.0,9,0.0,374]}})");
  EXPECT_EQ(call("attnk.tiled", "attn_forward_unstable", head + "9]"),
            R"({"result":{"__corvane_struct":"AttnResult","v":[[],0,0,2,0.0,134217728.0,9,0.0,374]}})");
}

}  // namespace
}  // namespace vorn::testing
