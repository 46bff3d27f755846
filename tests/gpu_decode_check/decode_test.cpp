// The prefill pass and the decode step on the CPU device layer: refusals,
// launch counts, the kernels' tie and edge rules, and whole runs against a
// NumPy float32 reference decoder reading the same fixture.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "gdc_support.h"
#include "host/kernels.h"
#include "host/run.h"
#include "ref/cpu_device.h"
#include "ref/kernel_math.h"
#include "support/reference.h"

namespace gdc {
namespace {

SessionGeometry small(int64_t qkv_bias) { return {64, 2, 1, 32, 64, 2, 10, 512, 1, 0, 0, qkv_bias, 1e-6, 0.17677669529663687}; }

TEST(GdcDecode, RefusalsTouchNothing) {
  auto s = open_cuda_session(small(0), &open_cpu_device);
  CpuDevice& dev = *last_cpu_device();
  struct Case {
    std::vector<int64_t> ids;
    int64_t status;
  };
  const Case cases[] = {{{}, 607}, {std::vector<int64_t>(513, 1), 606}, {{1, 10}, 607}, {{-1}, 607}};
  for (const Case& c : cases) {
    const StepResult r = prefill(*s, c.ids);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.token_id, -1);
    EXPECT_EQ(r.dispatches, 0);
  }
  EXPECT_EQ(step(*s, 1, 512).status, 606);
  EXPECT_EQ(step(*s, 1, -1).status, 606);
  EXPECT_EQ(step(*s, 10, 5).status, 607);
  EXPECT_EQ(step(*s, -1, 5).status, 607);
  EXPECT_TRUE(dev.launches.empty());
  EXPECT_EQ(step(*s, 9, 511).status, 600);  // the last position and the last token are accepted
}

TEST(GdcDecode, LaunchCounts) {
  struct Case {
    int64_t bias, n, prefill_dispatches, step_dispatches;
  };
  for (const Case& c : {Case{0, 1, 19, 15}, Case{1, 129, 40, 17}, Case{0, 128, 19, 15}, Case{0, 512, 4 * 17 + 2, 15}}) {
    auto s = open_cuda_session(small(c.bias), &open_cpu_device);
    const StepResult p = prefill(*s, std::vector<int64_t>(static_cast<std::size_t>(c.n), 3));
    EXPECT_EQ(p.status, 600);
    EXPECT_EQ(p.dispatches, c.prefill_dispatches) << c.n;
    EXPECT_EQ(step(*s, p.token_id, c.n == 512 ? 511 : c.n).dispatches, c.step_dispatches);
  }
}

TEST(GdcDecode, LaunchShapes) {
  auto s = open_cuda_session(small(1), &open_cpu_device);
  CpuDevice& dev = *last_cpu_device();
  ASSERT_EQ(prefill(*s, std::vector<int64_t>(129, 2)).status, 600);
  // Second tile of one row: GEMM grids of ceil(n / 64) blocks, attention one block per head and row.
  std::vector<std::string> seen;
  for (const CpuLaunch& l : dev.launches) {
    if (l.entry == "pf_gemm_kernel") {
      EXPECT_TRUE(l.grid == (4 * 32 + 63) / 64 * 2 || l.grid == 2) << l.grid;
    }
    if (l.entry == "pf_attn_tiled_kernel") {
      EXPECT_TRUE(l.block == 32 && (l.grid == 2 * 128 || l.grid == 2));
    }
    if (l.entry == "lmhead_argmax_kernel") {
      EXPECT_EQ(l.grid, 2048);
    }
  }
  EXPECT_EQ(dev.launches.back().entry, "argmax_reduce_kernel");
}

// ---- kernel rules on hand-made buffers ---------------------------------------

struct Bench {
  CpuDevice dev;
  BufferId f(std::vector<float> v) {
    const BufferId b = dev.create_buffer(static_cast<int64_t>(v.size()), 4);
    std::copy(v.begin(), v.end(), dev.data<float>(b));
    return b;
  }
  BufferId i(std::vector<int32_t> v) {
    const BufferId b = dev.create_buffer(static_cast<int64_t>(v.size()), 4);
    std::copy(v.begin(), v.end(), dev.data<int32_t>(b));
    return b;
  }
  void run(const char* entry, int64_t grid, int64_t block, std::initializer_list<KernelArg> args) {
    dev.launch(dev.kernel(PtxModule{}, entry), grid, block, 0, std::span<const KernelArg>(args.begin(), args.size()));
  }
};

using A = KernelArg;

TEST(GdcKernels, ArgmaxTieRules) {
  Bench b;
  // Equal maxima in blocks 3 and 1: the lower index wins; a valid index beats -1.
  std::vector<float> vals(2048, kNegBig);
  std::vector<int32_t> idx(2048, -1);
  vals[3] = 5.0f;
  idx[3] = 30;
  vals[1] = 5.0f;
  idx[1] = 70;
  vals[7] = std::nanf("");
  idx[7] = 1;
  const BufferId v = b.f(vals), ix = b.i(idx), ov = b.f({0}), oi = b.i({0});
  b.run("argmax_reduce_kernel", 1, 256, {A::of(ov), A::of(oi), A::of(v), A::of(ix), A::of_i64(2048)});
  EXPECT_EQ(b.dev.data<int32_t>(oi)[0], 30);
  EXPECT_EQ(b.dev.data<float>(ov)[0], 5.0f);
  // Nothing above NEG_BIG: (NEG_BIG, -1).
  const BufferId nv = b.f(std::vector<float>(2048, std::nanf(""))), ni = b.i(std::vector<int32_t>(2048, 4));
  b.run("argmax_reduce_kernel", 1, 256, {A::of(ov), A::of(oi), A::of(nv), A::of(ni), A::of_i64(2048)});
  EXPECT_EQ(b.dev.data<int32_t>(oi)[0], -1);
  EXPECT_EQ(b.dev.data<float>(ov)[0], kNegBig);
}

TEST(GdcKernels, LmHeadBlockTieAndIterations) {
  Bench b;
  // k = 4, gamma 1, x = (1, 0, 0, 0) normalises to (2, 0, 0, 0) (up to the eps).
  const int64_t n = 16385, k = 4;
  std::vector<float> w(static_cast<std::size_t>(n * k), 0.0f);
  // Block 0 holds rows (it 0: 0..7, it 1: 16384..16391); row 3 (it 0, warp 3)
  // and row 16384 (it 1, warp 0) tie: warp 0 wins though its row is higher.
  w[3 * k] = 1.0f;
  w[16384 * k] = 1.0f;
  const BufferId bv = b.f(std::vector<float>(2048)), bi = b.i(std::vector<int32_t>(2048));
  const BufferId x = b.f({1, 0, 0, 0}), g = b.f({1, 1, 1, 1}), wb = b.f(w);
  b.run("lmhead_argmax_kernel", 2048, 256,
        {A::of(bv), A::of(bi), A::of(x), A::of(g), A::of(wb), A::of_i64(k), A::of_i64(n), A::of_f32(0.0f), A::of_i64(2)});
  EXPECT_EQ(b.dev.data<int32_t>(bi)[0], 16384);
  EXPECT_EQ(b.dev.data<int32_t>(bi)[1], 8);  // all zero rows: the first row of warp 0 wins
  // n_iters below 1: every block reports (NEG_BIG, -1).
  b.run("lmhead_argmax_kernel", 2048, 256,
        {A::of(bv), A::of(bi), A::of(x), A::of(g), A::of(wb), A::of_i64(k), A::of_i64(n), A::of_f32(0.0f), A::of_i64(0)});
  EXPECT_EQ(b.dev.data<int32_t>(bi)[0], -1);
  EXPECT_EQ(b.dev.data<float>(bv)[5], kNegBig);
}

TEST(GdcKernels, SdpaEdges) {
  Bench b;
  // h_q 2, h_kv 1, d 32; with no keys every output is NaN; one key returns its value row.
  std::vector<float> q(64, 0.5f), kc(32, 1.0f), vc(32);
  for (int t = 0; t < 32; ++t) vc[static_cast<std::size_t>(t)] = static_cast<float>(t) - 3.5f;
  const BufferId out = b.f(std::vector<float>(64)), qb = b.f(q), kb = b.f(kc), vb = b.f(vc);
  b.run("sdpa_kernel", 2, 32,
        {A::of(out), A::of(qb), A::of(kb), A::of(vb), A::of_i64(0), A::of_i64(2), A::of_i64(1), A::of_i64(32), A::of_f32(0.2f)});
  EXPECT_EQ(std::bit_cast<uint32_t>(b.dev.data<float>(out)[33]), 0x7FC00000u);
  b.run("sdpa_kernel", 2, 32,
        {A::of(out), A::of(qb), A::of(kb), A::of(vb), A::of_i64(1), A::of_i64(2), A::of_i64(1), A::of_i64(32), A::of_f32(0.2f)});
  for (int t = 0; t < 32; ++t) EXPECT_EQ(b.dev.data<float>(out)[32 + t], vc[static_cast<std::size_t>(t)]);
}

TEST(GdcKernels, NormGemvTailColumns) {
  Bench b;
  // k = 130: columns 128 and 129 go through the tail loop; n = 9 needs a second block.
  const int64_t k = 130, n = 9;
  std::vector<float> x(k, 0.0f), w(static_cast<std::size_t>(n * k), 0.0f);
  x[0] = 1.0f;
  x[129] = 1.0f;
  w[8 * k + 129] = 3.0f;
  w[8 * k + 0] = 1.0f;
  const BufferId y = b.f(std::vector<float>(n, -1.0f)), xb = b.f(x), g = b.f(std::vector<float>(k, 1.0f)), wb = b.f(w);
  b.run("norm_gemv_kernel", 2, 256, {A::of(y), A::of(xb), A::of(g), A::of(wb), A::of_i64(k), A::of_i64(n), A::of_f32(0.0f)});
  const float inv = 1.0f / std::sqrt(2.0f / 130.0f);
  EXPECT_NEAR(b.dev.data<float>(y)[8], 4.0f * inv, 1e-5f * inv);
  EXPECT_EQ(b.dev.data<float>(y)[0], 0.0f);
}

// ---- whole runs against the NumPy decoder ---------------------------------------

std::vector<int64_t> program_tokens(const std::string& dir, int64_t max_new, int64_t prompt_len, std::string& last) {
  const std::string mn = std::to_string(max_new), pl = std::to_string(prompt_len);
  const char* argv[] = {"gpu_decode_check", dir.c_str(), "--max-new", mn.c_str(), "--prompt-len", pl.c_str()};
  test::StringLines out;
  const int rc = run_program(6, argv, out, &open_cpu_device);
  last = out.lines.empty() ? "" : out.lines.back();
  std::vector<int64_t> ids;
  if (rc != 0) return ids;
  std::istringstream in(out.lines[1].substr(std::string("CONFORM_TOKENS:").size()));
  for (int64_t id; in >> id;) ids.push_back(id);
  return ids;
}

TEST(GdcDecode, TokensMatchTheNumpyDecoder) {
  VORN_NEED_REFERENCE(vorn::testing::python_imports("numpy"), "python3-numpy");
  struct Case {
    const char* spec;
    int64_t max_new, prompt_len;
  };
  const Case cases[] = {
      {R"({"seed": 3})", 6, 0},
      {R"({"seed": 4, "config": {"has_qk_norm": 0, "tie_word_embeddings": 0}})", 5, 0},
      {R"({"seed": 5, "config": {"attention_bias": 1, "num_attention_heads": 4, "num_key_value_heads": 1}})", 4, 0},
      {R"({"seed": 6, "config": {"n_tokens": 3}})", 4, 130},  // a full tile and a partial one
      {R"({"seed": 7, "config": {"head_dim": 64, "num_attention_heads": 2, "rope_theta": 500000.0}})", 5, 0},
  };
  for (const Case& c : cases) {
    test::TempDir t;
    ASSERT_TRUE(test::write_fixture(t.path(), c.spec));
    std::string last;
    const std::vector<int64_t> got = program_tokens(t.path(), c.max_new, c.prompt_len, last);
    const auto want = test::numpy_tokens(t.path(), c.max_new, c.prompt_len);
    ASSERT_FALSE(want.empty()) << c.spec;
    ASSERT_FALSE(got.empty()) << c.spec << ": " << last;
    for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
      if (got[i] == want[i].first) continue;
      // The approximate device operations may flip a near tie, after which the runs part ways.
      EXPECT_LT(want[i].second, 1e-3) << c.spec << " token " << i;
      break;
    }
    EXPECT_EQ(got.size(), want.size()) << c.spec;
  }
}

}  // namespace
}  // namespace gdc
