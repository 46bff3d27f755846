// The tensor-core prefill path on the CPU device layer with CPU stand-ins
// for the shim's operations: the staging lines and decisions, the
// dispatch counts of tensor-core tiles, the 608 ending, and whole runs
// against the NumPy float32 reference decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "core/rtmath.h"
#include "gdc_support.h"
#include "host/run.h"
#include "host/tc_path.h"
#include "ref/cpu_device.h"
#include "support/reference.h"

namespace gdc {
namespace {

template <class T>
T* at(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

float half_value(uint16_t bits) { return static_cast<float>(vorn::rt::from_binary16_bits(bits)); }

// The shim's four operations on host memory: conversions rounded to
// nearest even, products of halves accumulated in float32.
class CpuTcOps final : public TcOps {
 public:
  // A later success does not clear `last`, so last_error() still gives the code of the most recent
  // failure after the failing call has returned.
  int64_t init_result = 0, last = 0;
  int fail_convert_at = 0, fail_linear_at = 0;  // 1-based call numbers; 0 never
  int converts = 0, linears = 0;

  int64_t init() override { return init_result == 0 ? 0 : (last = init_result); }
  int64_t last_error() override { return last; }
  // The counter rises before the comparison, so the failing call is counted too. With
  // fail_convert_at at 6, five tables are converted, the sixth call writes nothing and returns 35,
  // and converts reads 6.
  int64_t f32_to_f16(uint64_t src, uint64_t dst, int64_t n) override {
    if (++converts == fail_convert_at) return last = 35;
    for (int64_t i = 0; i < n; ++i) at<uint16_t>(dst)[i] = vorn::rt::to_binary16_bits(at<const float>(src)[i]);
    return 0;
  }
  // x holds rows of k floats and w holds n rows of k halves, so output j of a row is its dot
  // product with weight row j. x16 receives the rounded input, while y stays float32. An injected
  // failure returns -13 but leaves 13 in last, which keeps the returned status and the recorded
  // error distinct.
  int64_t linear_f32(uint64_t x, uint64_t w, int64_t rows, int64_t k, int64_t n, uint64_t x16, uint64_t y,
                     int64_t accumulate) override {
    if (++linears == fail_linear_at) {
      last = 13;
      return -13;
    }
    for (int64_t i = 0; i < rows * k; ++i) at<uint16_t>(x16)[i] = vorn::rt::to_binary16_bits(at<const float>(x)[i]);
    const auto* xh = at<const uint16_t>(x16);
    const auto* wh = at<const uint16_t>(w);
    float* out = at<float>(y);
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t j = 0; j < n; ++j) {
        float s = 0.0f;
        for (int64_t p = 0; p < k; ++p) s += half_value(xh[r * k + p]) * half_value(wh[j * k + p]);
        // Without accumulate the old content of y is not read, so the buffer may start with any
        // bytes.
        out[r * n + j] = accumulate ? out[r * n + j] + s : s;
      }
    return 0;
  }
};

// Installs a backend for one test.
class Backend {
 public:
  // The backend is held by pointer, so ops and lines must outlive this object. Tests declare them
  // before the Backend; reverse destruction order then clears the pointers before either object
  // goes away.
  Backend(TcOps& ops, Lines& lines) { set_tc_backend(&ops, &lines); }
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  ~Backend() { set_tc_backend(nullptr, nullptr); }
};

SessionGeometry small(int64_t qkv_bias) { return {64, 2, 1, 32, 64, 2, 10, 512, 1, 0, 0, qkv_bias, 1e-6, 0.17677669529663687}; }

int64_t count(const CpuDevice& dev, const std::string& entry) {
  int64_t n = 0;
  for (const CpuLaunch& l : dev.launches) n += l.entry == entry;
  return n;
}

TEST(GdcTcPath, StagingLines) {
  {
    auto s = open_cuda_session(small(0), &open_cpu_device);
    CpuDevice& dev = *last_cpu_device();
    float* qkv = dev.data<float>(s->layers[1].qkv_w);
    // 1/3 has no exact half and rounds to 0x3555. 65520 lies midway between 65504, the largest
    // finite half, and 65536, so nearest-even rounding carries it to infinity, 0x7C00.
    qkv[5] = 1.0f / 3.0f;
    qkv[6] = 65520.0f;  // rounds to infinity in half
    CpuTcOps ops;
    test::StringLines out;
    tc_stage(*s, ops, out);
    EXPECT_EQ(s->tc_state, 1);
    ASSERT_EQ(out.lines.size(), 1u);
    // The time varies, so a pattern is matched, but the table size is fixed. One layer takes 16384
    // + 8192 + 16384 + 8192 = 49152 bytes, and two layers take 98304 bytes, or 9.8304e-05 GB.
    EXPECT_TRUE(std::regex_match(out.lines[0], std::regex(R"(TC: prefill f16 residency STAGED \| [0-9.e+-]+ ms )"
                                                          R"(one-time \| tables: 9\.8304e-05 GB \| compute mode: 0)")))
        << out.lines[0];
    EXPECT_EQ(ops.converts, 8);
    ASSERT_EQ(s->half_qkv.size(), 2u);
    EXPECT_EQ(dev.byte_size(s->half_qkv[1]), 64 * 128 * 2);
    EXPECT_EQ(dev.byte_size(s->half_o[0]), 64 * 64 * 2);
    EXPECT_EQ(dev.byte_size(s->half_gate_up[0]), 2 * 64 * 64 * 2);
    EXPECT_EQ(dev.byte_size(s->half_down[1]), 64 * 64 * 2);
    // These two buffers are sized for 128 rows and exist once per session, not per layer. The
    // reported table size leaves them out.
    EXPECT_EQ(dev.byte_size(s->half_act), 128 * 64 * 2);
    EXPECT_EQ(dev.byte_size(s->gate_up_product), 128 * 2 * 64 * 4);
    EXPECT_EQ(dev.data<uint16_t>(s->half_qkv[1])[5], 0x3555);
    EXPECT_EQ(dev.data<uint16_t>(s->half_qkv[1])[6], 0x7C00);
  }
  struct Case {
    const char* what;
    int64_t init;
    int fail_convert_at;
    std::string line;
    int converts;
  };
  // Each layer converts four tables, so calls 1 to 4 belong to layer 0 and calls 5 to 8 to layer
  // 1. Failing call 6 must therefore name layer 1, and staging must stop there with six calls
  // made.
  const Case cases[] = {
      {"init", 35, 0, "TC: tc_shim_init failed: 35 last_error: 35 | prefill stays on the native chain", 0},
      {"layer 1", 0, 6,
       "TC: f32->f16 staging FAILED at layer 1 status 35 last_error: 35 | prefill stays on the native chain", 6},
      {"layer 0", 0, 1,
       "TC: f32->f16 staging FAILED at layer 0 status 35 last_error: 35 | prefill stays on the native chain", 1},
  };
  for (const Case& c : cases) {
    auto s = open_cuda_session(small(0), &open_cpu_device);
    CpuTcOps ops;
    ops.init_result = c.init;
    ops.fail_convert_at = c.fail_convert_at;
    test::StringLines out;
    tc_stage(*s, ops, out);
    EXPECT_EQ(s->tc_state, -1) << c.what;
    EXPECT_EQ(out.lines, std::vector<std::string>{c.line}) << c.what;
    EXPECT_EQ(ops.converts, c.converts) << c.what;
  }
}

TEST(GdcTcPath, HeadroomFailureKeepsWhatWasCreated) {
  auto s = open_cuda_session(small(0), &open_cpu_device);
  CpuDevice& dev = *last_cpu_device();
  const int64_t live = dev.live_buffers();
  // Creations are counted from the session's opening, so live + 3 is the third buffer that staging
  // asks for.
  dev.fail_creation_at = live + 3;  // the first layer's half gate-up copy
  CpuTcOps ops;
  test::StringLines out;
  tc_stage(*s, ops, out);
  EXPECT_EQ(s->tc_state, -1);
  EXPECT_EQ(out.lines, std::vector<std::string>{
                           "TC: VRAM headroom check FAILED \xE2\x80\x94 the f16 dual residency could not be allocated; "
                           "prefill stays on the native chain. Recorded: out of memory"});
  // One qkv and one o copy show that buffers are created layer by layer, not kind by kind. They
  // stay with the session until release(). No conversion has run, because allocation comes before
  // the first conversion.
  EXPECT_EQ(s->half_qkv.size(), 1u);
  EXPECT_EQ(s->half_o.size(), 1u);
  EXPECT_TRUE(s->half_gate_up.empty());
  EXPECT_EQ(dev.live_buffers(), live + 2);
  EXPECT_EQ(ops.converts, 0);
  s->release();
}

TEST(GdcTcPath, TableGigabytes) {
  CudaDecodeSession s;
  s.n_layers = 2, s.d_model = 1024, s.h_q = 16, s.h_kv = 8, s.d_head = 64, s.d_ff = 3072;
  // One layer holds 1024 * 2048 + 1024 * 1024 + 2 * 1024 * 3072 + 3072 * 1024 = 12,582,912 halves.
  // Two bytes each over two layers give 50,331,648 bytes, with a gigabyte taken as 10^9.
  EXPECT_EQ(float_text(tc_table_gb(s)), "0.050331648");
}

TEST(GdcTcPath, FullTilesProjectOnTensorCores) {
  // A tile covers up to 128 tokens, and a full one makes four projections in each of two layers,
  // hence 8. Without the bias a tile costs 2 * 8 + 1 = 17 dispatches and the pass adds 2: 19 for
  // one tile, 36 for two. For 129 tokens with the bias it is 2 * (2 * 9 + 1) + 2 = 40, where the
  // one-token tail makes the 2 native products.
  struct Case {
    int64_t bias, n, dispatches, linears, native_gemms;
  };
  // Tensor-core tiles count as native ones (8 per layer, 9 with the bias).
  for (const Case& c : {Case{0, 1, 19, 0, 2}, Case{0, 127, 19, 0, 2}, Case{0, 128, 19, 8, 0}, Case{1, 129, 40, 8, 2},
                        Case{0, 256, 36, 16, 0}}) {
    CpuTcOps ops;
    test::StringLines out;
    Backend backend(ops, out);
    auto s = open_cuda_session(small(c.bias), &open_cpu_device);
    CpuDevice& dev = *last_cpu_device();
    const StepResult r = prefill(*s, std::vector<int64_t>(static_cast<std::size_t>(c.n), 3));
    EXPECT_EQ(r.status, 600) << c.n;
    EXPECT_EQ(r.dispatches, c.dispatches) << c.n;
    EXPECT_EQ(ops.linears, c.linears) << c.n;
    EXPECT_EQ(count(dev, "pf_gemm_kernel"), c.native_gemms) << c.n;
    EXPECT_EQ(count(dev, "pf_swiglu_kernel"), c.linears / 4) << c.n;  // one per layer of a tensor-core tile
    EXPECT_EQ(count(dev, "pf_gate_up_silu_kernel"), c.native_gemms) << c.n;
    EXPECT_EQ(s->tc_state, 1);
    ASSERT_EQ(out.lines.size(), 1u);  // staging runs even when no tile can use it
    // Staging happens once per session.
    EXPECT_EQ(prefill(*s, std::vector<int64_t>(1, 2)).status, 600);
    EXPECT_EQ(out.lines.size(), 1u);
  }
}

TEST(GdcTcPath, AFailingProjectionEndsThePass) {
  struct Case {
    int fail_at;
    // The count covers the work done before the failing call. The gate-up product and its swiglu
    // add one between them, so the third failure stops at 7 and the fourth at 8. The fifth is the
    // first projection of layer 1, after the down projection and another rmsnorm.
    int64_t dispatches;
  };
  // embed, rmsnorm | b; ... rope, attention | f; rmsnorm | h; ... swiglu | i.
  for (const Case& c : {Case{1, 2}, Case{2, 5}, Case{3, 7}, Case{4, 8}, Case{5, 10}}) {
    CpuTcOps ops;
    ops.fail_linear_at = c.fail_at;
    test::StringLines out;
    Backend backend(ops, out);
    auto s = open_cuda_session(small(0), &open_cpu_device);
    const StepResult r = prefill(*s, std::vector<int64_t>(128, 3));
    EXPECT_EQ(r.status, 608) << c.fail_at;
    EXPECT_EQ(r.token_id, -1);
    EXPECT_EQ(r.logit, 0.0);
    EXPECT_EQ(r.dispatches, c.dispatches) << c.fail_at;
    EXPECT_EQ(s->tc_state, 1);
    EXPECT_EQ(out.lines.size(), 1u);  // only the staged line
  }
}

TEST(GdcTcPath, NoBackendStagesNothing) {
  auto s = open_cuda_session(small(0), &open_cpu_device);
  // 128 tokens would fill a tensor-core tile, so status 600 here shows that the native chain takes
  // over when no backend is installed.
  EXPECT_EQ(prefill(*s, std::vector<int64_t>(128, 3)).status, 600);
  EXPECT_EQ(s->tc_state, -1);
  EXPECT_TRUE(s->half_qkv.empty());
}

TEST(GdcTcPath, TokensOfTensorCoreRunsMatchTheNumpyDecoder) {
  VORN_NEED_REFERENCE(vorn::testing::python_imports("numpy"), "python3-numpy");
  struct Case {
    const char* spec;
    int64_t max_new, prompt_len;
  };
  // 130 tokens give one full tile and a tail of two, while 256 give two full tiles, so both mixed
  // and purely tensor-core prefills are compared.
  const Case cases[] = {
      {R"({"seed": 11, "config": {"n_tokens": 3}})", 4, 130},
      {R"({"seed": 12, "config": {"attention_bias": 1, "tie_word_embeddings": 0}})", 3, 256},
  };
  for (const Case& c : cases) {
    test::TempDir t;
    ASSERT_TRUE(test::write_fixture(t.path(), c.spec));
    CpuTcOps ops;
    test::StringLines out;
    Backend backend(ops, out);
    // argv keeps pointers into these strings, so they need names that live until run_program
    // returns.
    const std::string mn = std::to_string(c.max_new), pl = std::to_string(c.prompt_len);
    const char* argv[] = {"gpu_decode_check", t.path().c_str(), "--max-new", mn.c_str(), "--prompt-len", pl.c_str()};
    ASSERT_EQ(run_program(6, argv, out, &open_cpu_device), 0) << (out.lines.empty() ? "" : out.lines.back());
    // The configuration line, the staged line, then the result lines.
    ASSERT_GE(out.lines.size(), 3u);
    EXPECT_EQ(out.lines[1].rfind("TC: prefill f16 residency STAGED | ", 0), 0u) << out.lines[1];
    EXPECT_GT(ops.linears, 0);
    std::istringstream in(out.lines[2].substr(std::string("CONFORM_TOKENS:").size()));
    std::vector<int64_t> got;
    for (int64_t id; in >> id;) got.push_back(id);
    const auto want = test::numpy_tokens(t.path(), c.max_new, c.prompt_len);
    ASSERT_FALSE(want.empty()) << c.spec;
    for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
      if (got[i] == want[i].first) continue;
      // Half-precision projections may flip a near tie.
      EXPECT_LT(want[i].second, 5e-2) << c.spec << " token " << i;
      // After a mismatch the two decoders continue from different tokens, so later ids can't be
      // compared. The length check below still applies.
      break;
    }
    EXPECT_EQ(got.size(), want.size()) << c.spec;
  }
}

}  // namespace
}  // namespace gdc
