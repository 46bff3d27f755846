// The tensor-core shim's logic on scripted platforms: the codes a machine
// without a driver answers, init's retry after a partial failure, the 32-bit
// limit of sizes and grids, the cuBLAS operand mapping, launch geometry,
// the driver-API self-test, probe verdicts and grant tables; and, where the
// toolkit is installed, the self-test module through ptxas.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "gdc_support.h"
#include "host/shim_core.h"
#include "support/reference.h"

namespace gdc::shim {
namespace {

// One recorded kernel launch. The arguments are copied into a vector because the span handed to
// launch() does not own them.
struct Launch {
  KernelRef kernel;
  Dim3 grid, block;
  int64_t shared;
  void* stream;
  std::vector<Arg> args;
};

// A CUDA runtime, cuBLAS and driver whose answers the test sets. By default
// every runtime call answers 35 (no driver), cublasCreate 1 and the driver
// library is absent, as on this machine.
class FakePlatform : public ShimPlatform {
 public:
  int runtime = 35;        // what every runtime call answers
  int create_status = 1;   // cublasCreate
  int stream_status = -1;  // cudaStreamCreateWithFlags (-1: as runtime)
  int set_stream_status = 0, math_status = 0, gemm_status = 0;
  int launch_error = -1;  // what cudaGetLastError gives after a launch (-1: as runtime)
  int attr_error = 0;     // cudaFuncSetAttribute
  // Overrides attr_error for single sizes, which lets a test decline one kernel instance's shared
  // memory and grant the rest.
  std::map<int, int> attr_error_at_bytes;
  int sms = 0, sm_error = 0;
  // Null means the library is absent; any other address serves as its handle.
  void* driver = nullptr;
  std::map<std::string, void*> symbols;
  std::vector<float> probe_values;  // what a probe copies back

  int handles_created = 0, handles_destroyed = 0, streams_created = 0, syncs = 0, mallocs = 0;
  std::vector<void*> streams_destroyed;
  std::vector<Launch> launches;
  std::vector<Gemm> gemms;
  std::vector<GemmBatched> batched;
  std::vector<std::pair<KernelRef, int>> attributes;

  int free_null() override { return runtime; }
  int get_device(int& d) override {
    d = 0;
    return runtime;
  }
  // Hands out made-up addresses, 0x1010 for the first stream and 0x1020 for the second. They are
  // non-null and distinct so that tests can compare them, but they must not be dereferenced. On
  // failure the caller's pointer and the counter stay as they were.
  int stream_create(void*& s) override {
    const int e = stream_status < 0 ? runtime : stream_status;
    if (e == 0) s = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + 16 * ++streams_created));
    return e;
  }
  int stream_destroy(void* s) override {
    streams_destroyed.push_back(s);
    return 0;
  }
  int stream_sync(void*) override {
    ++syncs;
    return runtime;
  }
  int device_sync() override { return runtime; }
  // The error a launch leaves behind. launch() returns nothing, so the shim learns of a failure
  // only through last_error(), which clears the value as it reads it, in the manner of
  // cudaGetLastError.
  int pending = 0;
  int last_error() override {
    const int e = pending;
    pending = 0;
    return e;
  }
  const char* error_string(int code) override { return code == 2 ? "out of memory" : "some error"; }
  void launch(KernelRef k, Dim3 g, Dim3 b, int64_t shared, void* stream, std::span<const Arg> args) override {
    launches.push_back({k, g, b, shared, stream, {args.begin(), args.end()}});
    pending = launch_error < 0 ? runtime : launch_error;
  }
  // An error is both returned and left pending. Requests are recorded before the outcome is
  // chosen, so the attribute counts in the tests include declined ones.
  int set_max_dynamic_shared(KernelRef k, int bytes) override {
    attributes.emplace_back(k, bytes);
    auto it = attr_error_at_bytes.find(bytes);
    const int e = it != attr_error_at_bytes.end() ? it->second : attr_error;
    if (e) pending = e;
    return e;
  }
  int sm_count(int& c) override {
    c = sms;
    return sm_error;
  }
  std::vector<unsigned char> device_memory;
  // Attempts are counted even when they fail, which is how the tests tell a repeated probe from a
  // cached verdict. One vector backs the allocation, so a second call invalidates the earlier
  // pointer. The 0xEE fill keeps fresh memory from looking like zeroed results.
  int malloc_device(void*& p, std::size_t bytes) override {
    ++mallocs;
    if (runtime) return runtime;
    device_memory.assign(bytes, 0xEE);
    p = device_memory.data();
    return 0;
  }
  void free_device(void*) override {}
  int memset_async(void*, std::size_t, void*) override { return runtime; }
  // The source is ignored: whatever the test put into probe_values is what the kernel appears to
  // have written. A short vector leaves the rest of the destination untouched.
  int copy_to_host(void* dst, const void*, std::size_t bytes) override {
    std::memcpy(dst, probe_values.data(), std::min(bytes, probe_values.size() * sizeof(float)));
    return runtime;
  }
  // Answers from its own status and not from runtime, so cuBLAS and the CUDA runtime can fail
  // independently. Handles begin at 0x9010, apart from the stream addresses.
  int blas_create(void*& h) override {
    if (create_status) return create_status;
    h = reinterpret_cast<void*>(static_cast<uintptr_t>(0x9000 + 16 * ++handles_created));
    return 0;
  }
  void blas_destroy(void*) override { ++handles_destroyed; }
  int blas_set_stream(void*, void*) override { return set_stream_status; }
  int blas_tensor_op_math(void*) override { return math_status; }
  // Calls are recorded before the status is looked at, so a failing product can be inspected too.
  // Products with half operands are recorded without being computed, which lets tests pass small
  // or unset buffers for them.
  int gemm(void*, const Gemm& g) override {
    gemms.push_back(g);
    if (gemm_status) return gemm_status;
    // Column-major C = op(A) . B over float32 operands, as cuBLAS defines it.
    if (g.a_type == DataType::f32 && g.c_type == DataType::f32) {
      const auto* a = static_cast<const float*>(g.a);
      const auto* b = static_cast<const float*>(g.b);
      auto* c = static_cast<float*>(g.c);
      // Element (i, j) of C is at j * ldc + i, and with trans_a the roles of the indices of A are
      // exchanged. C is read even when beta is 0, so the output buffer must hold finite numbers
      // beforehand.
      for (int j = 0; j < g.n; ++j)
        for (int i = 0; i < g.m; ++i) {
          float s = 0.0f;
          for (int p = 0; p < g.k; ++p) s += (g.trans_a ? a[i * g.lda + p] : a[p * g.lda + i]) * b[j * g.ldb + p];
          c[j * g.ldc + i] = g.alpha * s + g.beta * c[j * g.ldc + i];
        }
    }
    return 0;
  }
  int gemm_strided_batched(void*, const GemmBatched& g) override {
    batched.push_back(g);
    return gemm_status;
  }
  void* driver_open() override { return driver; }
  void* driver_symbol(void*, const char* name) override {
    // A name missing from the map gives null, as a driver library without that entry point would.
    auto it = symbols.find(name);
    return it == symbols.end() ? nullptr : it->second;
  }
};

// A working device: every runtime and cuBLAS call succeeds.
struct Working : FakePlatform {
  // Two assignments are enough: stream creation and launches follow runtime while their own
  // settings are -1, and the other statuses start at 0. The driver library remains absent until a
  // test installs one.
  Working() {
    runtime = 0;
    create_status = 0;
  }
};

// A request with 64 keys at position 0. The data pointers are null, since the fake records launch
// arguments without following them; the tests are about shapes.
TcShim::Attention attention(int64_t m, int64_t h_q, int64_t h_kv, int64_t d = 128) {
  return {nullptr, nullptr, nullptr, nullptr, nullptr, m, 64, h_q, h_kv, d, 0};
}

TEST(GdcShim, DriverlessAnswers) {
  FakePlatform p;
  TcShim s(p);
  // Switching streams needs a prior init and does not run one by itself, unlike set_stream further
  // below.
  EXPECT_EQ(s.use_default_stream(1), -1);
  EXPECT_EQ(s.last_error(), -1);
  EXPECT_EQ(s.init(), 35);
  EXPECT_EQ(s.last_error(), 35);
  int64_t dev = -1, ok = -1;
  void* ctx = nullptr;
  EXPECT_EQ(s.current_context(dev, ctx, ok), 35);
  struct Case {
    const char* what;
    int64_t got, want;
  };
  float buf[16] = {};
  // The calls run while this table is being built, from top to bottom, so the launch and
  // allocation counts checked after the loop cover the whole table. The order matters for the
  // "before load" rows and the counts. Shape checks come before device work: width 12 is no
  // multiple of 8, 65536 rows exceed the limit of 65535, and a group of 32 / 8 = 4 heads is
  // refused where 28 / 4 = 7 is taken.
  const Case cases[] = {
      {"driver_load", s.driver_load(), -201},
      {"rt_load", s.rt_load(), -201},
      {"pointer_context", s.pointer_context(buf, ctx), -201},
      {"vadd before load", s.rt_vadd_run(buf, buf, buf, 4), -210},
      {"mma before load", s.rt_mma_gemm_run(buf, buf, buf, 16, 16, 16), -220},
      {"f32_to_f16 n 0", s.f32_to_f16(buf, buf, 0), 0},
      {"f16_to_f32 n -3", s.f16_to_f32(buf, buf, -3), 0},
      {"v8 n 0", s.f32_to_f16_v8(buf, buf, 0), 0},
      {"f32_to_f16 n 5", s.f32_to_f16(buf, buf, 5), 35},
      {"v8 n 5", s.f32_to_f16_v8(buf, buf, 5), 35},
      {"swiglu rows 0", s.swiglu_f16(buf, buf, 0, 12), 0},
      {"swiglu width 0", s.swiglu_f16(buf, buf, 4, 0), 0},
      {"swiglu width 12", s.swiglu_f16(buf, buf, 4, 12), -302},
      {"swiglu rows 65536", s.swiglu_f16(buf, buf, 65536, 8), -303},
      {"swiglu launches", s.swiglu_f16(buf, buf, 3, 8), 35},
      {"fa d 64, m 0", s.fa_attention(attention(0, 8, 8, 64), 64), -301},
      {"fa m 0", s.fa_attention(attention(0, 8, 8), 64), 0},
      {"fa2 heads 0", s.fa2_attention(attention(16, 0, 8), 64, 0), 0},
      {"fa h_q % h_kv", s.fa_attention(attention(16, 6, 4), 64), -304},
      {"fa3 group 4", s.fa3_attention(attention(16, 32, 8), 32, 16, 1), -312},
      {"fa3 bmq 32 minb 2", s.fa3_attention(attention(16, 28, 4), 32, 32, 2), -312},
      {"fa3 bn 128", s.fa3_attention(attention(16, 28, 4), 128, 16, 1), -312},
      {"v2 dbuf and kv32", s.fa_g3_window_v2(attention(16, 8, 8), 0, 64, 1, 0, 1), -305},
      {"v3 gqa odd group", s.fa_g3_window_v3(attention(16, 28, 4), 0, 64, 0, 0, 0, 2, 1), -304},
      {"v3 bn 128", s.fa_g3_window_v3(attention(16, 8, 8), 0, 128, 0, 0, 0, 1, 0), -305},
      {"v3 rt 3", s.fa_g3_window_v3(attention(16, 8, 8), 0, 64, 0, 0, 0, 3, 0), -305},
      {"fa probe", s.fa_probe(), 35},
      {"fa launch", s.fa_attention(attention(16, 8, 8), 64), 35},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // No launch for counts of zero or below, none for refused shapes; only the
  // three conversions, the SwiGLU and no probe kernel (its cudaMalloc failed).
  EXPECT_EQ(p.launches.size(), 3u);
  // The lever is still undecided because the failure came from the runtime and not from the
  // probe's result. That is why the second attention call tried the probe again.
  EXPECT_EQ(s.fa_lever(), -1);
  EXPECT_EQ(p.mallocs, 2);  // the two probe attempts; m = 0 and the refused shapes ran none
  EXPECT_EQ(s.last_error(), 35);
}

// A success does not reset the recorded error, so last_error() tells about the latest failure and
// not about the latest call. Callers have to look at the return value first.
TEST(GdcShim, FailuresAreRecordedSuccessesLeaveTheLastError) {
  FakePlatform p;
  TcShim s(p);
  float buf[4] = {};
  EXPECT_EQ(s.swiglu_f16(buf, buf, 2, 12), -302);
  EXPECT_EQ(s.f32_to_f16(buf, buf, 0), 0);
  EXPECT_EQ(s.last_error(), -302);
  EXPECT_EQ(s.fa_attention(attention(1, 1, 1, 64), 32), -301);
  EXPECT_EQ(s.last_error(), -301);
}

TEST(GdcShim, InitIsIdempotentAndRetriesFullyAfterAFailure) {
  Working p;
  TcShim s(p);
  ASSERT_EQ(s.init(), 0);
  // The second call finds the shim ready and creates nothing, so both counters below stay at 1.
  EXPECT_EQ(s.init(), 0);
  EXPECT_EQ(p.handles_created, 1);
  EXPECT_EQ(p.streams_created, 1);
  s.shutdown();
  EXPECT_EQ(p.handles_destroyed, 1);
  EXPECT_EQ(p.streams_destroyed.size(), 1u);

  struct Case {
    const char* what;
    int stream, set_stream, math;
    int64_t want;
    std::size_t streams_destroyed;
  };
  // The handle is created before the stream, so it has to be destroyed in all three rows, and the
  // stream only where its creation succeeded. A runtime error comes back as it is, 2 as 2, while a
  // cuBLAS status is negated, 7 as -7. The recorded value is positive in both cases.
  const Case cases[] = {{"stream creation", 2, 0, 0, 2, 0},
                        {"binding the stream", 0, 7, 0, -7, 1},
                        {"the math mode", 0, 0, 8, -8, 1}};
  for (const Case& c : cases) {
    Working q;
    TcShim t(q);
    q.stream_status = c.stream;
    q.set_stream_status = c.set_stream;
    q.math_status = c.math;
    EXPECT_EQ(t.init(), c.want) << c.what;
    EXPECT_EQ(t.last_error(), c.want < 0 ? -c.want : c.want) << c.what;
    EXPECT_FALSE(t.has_handle()) << c.what;
    EXPECT_EQ(q.handles_destroyed, 1) << c.what;
    EXPECT_EQ(q.streams_destroyed.size(), c.streams_destroyed) << c.what;
    // Once the platform recovers, a later init creates everything anew.
    q.stream_status = -1;
    q.set_stream_status = q.math_status = 0;
    EXPECT_EQ(t.init(), 0) << c.what;
    // The count of 2 is the handle of the failed attempt plus a new one: init does not pick up
    // where it stopped.
    EXPECT_EQ(q.handles_created, 2) << c.what;
    EXPECT_TRUE(t.has_handle());
    EXPECT_NE(t.current_stream(), nullptr);
  }
}

TEST(GdcShim, StreamsAndDefaultStreamMode) {
  Working p;
  TcShim s(p);
  // An invented address that just has to differ from the shim's own stream; nothing dereferences
  // it.
  void* caller = reinterpret_cast<void*>(uintptr_t{0x7700});
  EXPECT_EQ(s.set_stream(caller), 0);  // runs init itself
  EXPECT_EQ(s.current_stream(), caller);
  s.shutdown();
  ASSERT_EQ(p.streams_destroyed.size(), 0u);  // the caller's stream stays alive

  ASSERT_EQ(s.init(), 0);
  void* own = s.current_stream();
  float x[4] = {}, y[4] = {};
  // Earlier calls may have synchronised, so the count starts over here. In default-stream mode the
  // current stream is null, and the half product and the staged linear return without waiting; of
  // the three calls below only gemm_f32 adds a sync.
  p.syncs = 0;
  EXPECT_EQ(s.use_default_stream(1), 0);
  EXPECT_EQ(s.current_stream(), nullptr);
  EXPECT_EQ(s.gemm_f16_f32out(x, x, 1, 2, 2, y, 0), 0);
  EXPECT_EQ(s.linear_f32(x, x, 1, 2, 2, x, y, 0), 0);
  EXPECT_EQ(s.gemm_f32(x, x, 1, 2, 2, y), 0);  // synchronises always
  EXPECT_EQ(p.syncs, 1);
  EXPECT_EQ(s.use_default_stream(0), 0);
  // Leaving the mode brings back the shim's own stream, which was kept in the meantime. From here
  // the plain half product waits again and its async form does not, so the total becomes 2.
  EXPECT_EQ(s.current_stream(), own);
  EXPECT_EQ(s.gemm_f16_f32out(x, x, 1, 2, 2, y, 0), 0);
  EXPECT_EQ(s.gemm_f16_f32out_async(x, x, 1, 2, 2, y, 0), 0);
  EXPECT_EQ(p.syncs, 2);
  void* fresh = s.new_stream();
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(s.current_stream(), fresh);
  s.shutdown();  // the new stream belongs to the caller
  EXPECT_EQ(p.streams_destroyed.size(), 0u);
}

TEST(GdcShim, GemmMappingAndCublasFailures) {
  Working p;
  TcShim s(p);
  ASSERT_EQ(s.init(), 0);
  // Row-major X (2 x 3) times W^T, W (2 x 3): Y (2 x 2).
  const float x[] = {1, 2, 3, 4, 5, 6};
  // By hand: the first row of X gives 1 - 3 = -2 and 2 + 2 = 4, the second 4 - 6 = -2 and 8 + 5 =
  // 13. The output starts with other numbers to show that a last argument of 0 overwrites them;
  // the call with 1 then adds the same product and doubles every entry.
  const float w[] = {1, 0, -1, 2, 1, 0};
  float y[] = {10, 20, 30, 40};
  ASSERT_EQ(s.gemm_f32_acc(x, w, 2, 3, 2, y, 0), 0);
  EXPECT_EQ(std::vector<float>(y, y + 4), (std::vector<float>{-2, 4, -2, 13}));
  ASSERT_EQ(s.gemm_f32_acc(x, w, 2, 3, 2, y, 1), 0);
  EXPECT_EQ(std::vector<float>(y, y + 4), (std::vector<float>{-4, 8, -4, 26}));
  // cuBLAS works on columns, so the row-major product is expressed with exchanged operands: W
  // becomes A, transposed, and X becomes B. Then m is the output width, n the number of rows, and
  // the column-major result with ldc = 2 is the row-major Y. The reference points into a vector
  // and is valid until the next product is recorded.
  const Gemm& g = p.gemms.back();
  EXPECT_TRUE(g.trans_a);
  EXPECT_EQ(g.m, 2);
  EXPECT_EQ(g.n, 2);
  EXPECT_EQ(g.k, 3);
  EXPECT_EQ(g.lda, 3);
  EXPECT_EQ(g.ldb, 3);
  EXPECT_EQ(g.ldc, 2);
  EXPECT_EQ(g.a, static_cast<const void*>(w));
  EXPECT_EQ(g.b, static_cast<const void*>(x));
  EXPECT_EQ(g.compute, Compute::f32_fast_tf32);

  // The staged linear: conversion of rows x k, then the half GEMM into float.
  unsigned short x16[6];
  p.launches.clear();
  // The output would be 2 x 4 = 8 floats, more than y holds. That works here because the fake does
  // not compute products with a half operand.
  ASSERT_EQ(s.linear_f32(x, w, 2, 3, 4, x16, y, 1), 0);
  ASSERT_EQ(p.launches.size(), 1u);
  EXPECT_EQ(p.launches[0].kernel, (KernelRef{Kernel::f32_to_f16}));
  EXPECT_EQ(p.launches[0].args[2].bits, 6u);
  const Gemm& l = p.gemms.back();
  // The product has to read the converted copy and not the float input, which is why the caller
  // supplies the staging buffer.
  EXPECT_EQ(l.b, static_cast<const void*>(x16));
  EXPECT_EQ(l.a_type, DataType::f16);
  EXPECT_EQ(l.c_type, DataType::f32);
  EXPECT_EQ(l.compute, Compute::f32);
  EXPECT_EQ(l.beta, 1.0f);
  EXPECT_EQ(l.m, 4);
  // Zero rows: no conversion, n = 0 reaches cuBLAS.
  p.launches.clear();
  ASSERT_EQ(s.linear_f32(x, w, 0, 3, 4, x16, y, 0), 0);
  EXPECT_TRUE(p.launches.empty());
  EXPECT_EQ(p.gemms.back().n, 0);
  // Half compute: half scalars 1 and 0.
  ASSERT_EQ(s.gemm_f16(x16, x16, 1, 2, 2, x16, 1), 0);
  // The trailing 1 goes with half compute here and does not accumulate, in contrast to
  // gemm_f32_acc. 0x3C00 is 1.0 as a half: sign 0, exponent field 15, which equals the bias, and
  // no mantissa bits. With half compute the scalars have to be halves as well.
  EXPECT_EQ(p.gemms.back().compute, Compute::f16);
  EXPECT_EQ(p.gemms.back().alpha_half, 0x3C00);
  EXPECT_EQ(p.gemms.back().beta_half, 0);
  ASSERT_EQ(s.linear_f16_residual(x, w, 1, 3, 2, x16, x16, y), 0);
  // The residual form adds to its output, so beta is 1.0 where the plain product above has 0.
  EXPECT_EQ(p.gemms.back().beta_half, 0x3C00);

  // A cuBLAS status s comes back as -s and is recorded as s, before any sync.
  p.gemm_status = 13;
  // The counter is cleared to show that a failing product returns at once and does not wait for
  // the stream.
  p.syncs = 0;
  EXPECT_EQ(s.gemm_f16_f32out(x16, x16, 1, 2, 2, y, 0), -13);
  EXPECT_EQ(s.last_error(), 13);
  EXPECT_EQ(p.syncs, 0);

  // The strided batched product: B, A, C and the transpose flag.
  p.gemm_status = 0;
  // Sizes, leading dimensions and strides are all different numbers, so two exchanged arguments
  // would show in the checks below.
  ASSERT_EQ(s.gemm_strided_batched(x16, w, y, 5, 6, 7, 8, 9, 10, 11, 12, 13, 3, 1), 0);
  const GemmBatched& b = p.batched.back();
  EXPECT_TRUE(b.trans_a);
  EXPECT_EQ(b.n, 5);
  EXPECT_EQ(b.m, 6);
  EXPECT_EQ(b.k, 7);
  EXPECT_EQ(b.ldb, 8);
  EXPECT_EQ(b.lda, 9);
  EXPECT_EQ(b.ldc, 10);
  EXPECT_EQ(b.stride_b, 11);
  EXPECT_EQ(b.batch, 3);
  EXPECT_EQ(b.a, static_cast<const void*>(w));
}

TEST(GdcShim, SizesOf32BitsOrMoreAreRefused) {
  Working p;
  TcShim s(p);
  ASSERT_EQ(s.init(), 0);
  // One more than the largest signed 32-bit value. The kernels and cuBLAS calls behind these
  // functions take int, and a plain cast would turn this into a negative size.
  const int64_t big = int64_t{1} << 31;
  float buf[4] = {};
  struct Case {
    const char* what;
    int64_t got;
  };
  // Some rows exceed the limit directly, others by a product. The softmax grid is 65536 x 32768 =
  // 2^31, and 2^40 x 2^40 overflows even int64_t, so the multiplication itself must be checked and
  // not just its result. All of them give the same code, -240.
  const Case cases[] = {
      {"gemm rows", s.gemm_f16_f32out(buf, buf, big, 8, 8, buf, 0)},
      {"gemm k", s.gemm_f32(buf, buf, 8, big, 8, buf)},
      {"gemm m", s.gemm_f16(buf, buf, 8, 8, big, buf, 0)},
      {"linear rows", s.linear_f32(buf, buf, big, 1, 1, buf, buf, 0)},
      {"linear count overflow", s.linear_f32_via_f16(buf, buf, int64_t{1} << 40, int64_t{1} << 40, 1, buf, buf, buf, 0)},
      {"batched count", s.gemm_strided_batched(buf, buf, buf, 1, 1, 1, 1, 1, 1, 0, 0, 0, big, 0)},
      {"batched ld", s.gemm_strided_batched(buf, buf, buf, 1, 1, 1, big + 5, 1, 1, 0, 0, 0, 1, 0)},
      {"swiglu width", s.swiglu_f16(buf, buf, 1, big)},
      {"softmax grid", s.attn_softmax_mask(buf, buf, 4, 65536, 32768, 0, 0)},
      {"packed total", s.packed3_to_f16(nullptr, buf, buf, buf, int64_t{1} << 40, 0, int64_t{1} << 40, 1, 1)},
      {"fa rows", s.fa_attention(attention(big, 8, 8), 64)},
      {"window", s.fa_g3_window(attention(16, 8, 8), big, 64, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, -240) << c.what;
  EXPECT_EQ(s.last_error(), -240);
  // A refused size must not reach the platform in any form; a partly executed call, such as the
  // conversion ahead of a staged linear, would also be recorded here.
  EXPECT_TRUE(p.gemms.empty());
  EXPECT_TRUE(p.batched.empty());
  EXPECT_TRUE(p.launches.empty());
  // 2^31 - 1 still reaches cuBLAS.
  EXPECT_EQ(s.gemm_f16_f32out_async(buf, buf, big - 1, 8, 8, buf, 0), 0);
  EXPECT_EQ(p.gemms.back().n, 2147483647);
}

TEST(GdcShim, LaunchGeometry) {
  Working p;
  TcShim s(p);
  // The alignment is part of the test: the eight-wide conversion chooses its kernel by address,
  // and src + 2 is 8 bytes further on, which breaks the 16-byte rule on purpose.
  alignas(16) float src[32] = {};
  alignas(16) unsigned short dst[40] = {};
  struct Case {
    int64_t n;
    uint32_t grid;
  };
  // The grid is the count divided by 256 and rounded up, held to 65535 blocks. 65535 x 256 =
  // 16776960 fits exactly, and one more value would need a further block but keeps the same grid.
  // The full count is still passed as an argument, so the kernel knows about the values beyond one
  // per thread.
  for (const Case& c : {Case{1, 1}, Case{256, 1}, Case{257, 2}, Case{16776960, 65535}, Case{16776961, 65535},
                        Case{int64_t{1} << 40, 65535}}) {
    p.launches.clear();
    ASSERT_EQ(s.f32_to_f16(src, dst, c.n), 0);
    ASSERT_EQ(p.launches.size(), 1u);
    EXPECT_EQ(p.launches[0].grid.x, c.grid) << c.n;
    EXPECT_EQ(p.launches[0].block.x, 256u);
    EXPECT_EQ(p.launches[0].args[2].bits, static_cast<uint64_t>(c.n));
  }
  // Eight-wide: groups and tail; an address aligned to 8 but not 16 bytes
  // takes the scalar kernel.
  p.launches.clear();
  // The count is split into groups of eight and a tail. Seven values are 0 groups and a tail of 7,
  // yet still need one block. 8 x 256 x 3 + 5 values are 768 groups and a tail of 5, and 768 / 256
  // gives three blocks.
  ASSERT_EQ(s.f32_to_f16_v8(src, dst, 7), 0);
  ASSERT_EQ(s.f32_to_f16_v8(src, dst, 8 * 256 * 3 + 5), 0);
  ASSERT_EQ(s.f32_to_f16_v8(src + 2, dst, 7), 0);
  ASSERT_EQ(p.launches.size(), 3u);
  EXPECT_EQ(p.launches[0].kernel, (KernelRef{Kernel::f32_to_f16_v8}));
  EXPECT_EQ(p.launches[0].grid.x, 1u);
  EXPECT_EQ(p.launches[0].args[2].bits, 0u);
  EXPECT_EQ(p.launches[0].args[3].bits, 7u);
  EXPECT_EQ(p.launches[1].grid.x, 3u);
  EXPECT_EQ(p.launches[1].args[2].bits, 768u);
  EXPECT_EQ(p.launches[1].args[3].bits, 5u);
  EXPECT_EQ(p.launches[2].kernel, (KernelRef{Kernel::f32_to_f16}));

  p.launches.clear();
  // The SwiGLU grid has one row of blocks per matrix row and counts the width in eights. Width 8
  // reaches the kernel as 1; width 2056 is 257 eights, one too many for a single block of 256, so
  // the grid is 2 wide. 65535 rows is the largest accepted number.
  ASSERT_EQ(s.swiglu_f16(dst, dst, 3, 8), 0);
  ASSERT_EQ(s.swiglu_f16(dst, dst, 65535, 8 * 257), 0);
  ASSERT_EQ(s.attn_softmax_mask(src, dst, 9, 5, 4, 3, 0), 0);
  ASSERT_EQ(s.wmma_smoke(dst, dst, src), 0);
  ASSERT_EQ(p.launches.size(), 4u);
  EXPECT_EQ(p.launches[0].grid.x, 1u);
  EXPECT_EQ(p.launches[0].grid.y, 3u);
  EXPECT_EQ(p.launches[0].args[2].kind, Arg::Kind::i32);
  EXPECT_EQ(p.launches[0].args[3].bits, 1u);
  EXPECT_EQ(p.launches[1].grid.x, 2u);
  EXPECT_EQ(p.launches[1].grid.y, 65535u);
  // The softmax grid is 5 x 4 = 20 blocks, laid out along x.
  EXPECT_EQ(p.launches[2].grid.x, 20u);
  EXPECT_EQ(p.launches[2].args.size(), 6u);  // heads only sizes the grid
  EXPECT_EQ(p.launches[3].grid.x, 1u);
  EXPECT_EQ(p.launches[3].block.x, 32u);

  // The packed expansions synchronise; a huge total takes the largest grid.
  p.launches.clear();
  p.syncs = 0;
  // 3 x 100 = 300 values need two blocks of 256. Unlike the conversions, this grid is not held to
  // 65535: 2^32 values give 2^24 blocks, and 2^50 values would give 2^42 and are cut to 2^31 - 1.
  ASSERT_EQ(s.packed3_to_f16(nullptr, src, src, dst, 3, 99, 100, 34, 4), 0);
  ASSERT_EQ(s.packed3_to_f16_dense(nullptr, src, src, dst, int64_t{1} << 20, int64_t{1} << 12, 1, 1), 0);
  ASSERT_EQ(s.packed3_to_f16_dense(nullptr, src, src, dst, int64_t{1} << 30, int64_t{1} << 20, 1, 1), 0);
  EXPECT_EQ(p.launches[0].grid.x, 2u);  // 300 values
  EXPECT_EQ(p.launches[0].args.size(), 9u);
  EXPECT_EQ(p.launches[1].grid.x, 4294967296u / 256u);
  EXPECT_EQ(p.launches[2].grid.x, 2147483647u);
  EXPECT_EQ(p.syncs, 3);
}

// Scripted driver entry points.
struct Driver {
  // The entry points are plain functions without an object, so their answers and records have to
  // be static. They are shared by every shim in the process, which is why install() resets the
  // return codes and the load count.
  static inline int load_rc = 0, vadd_rc = 0, mma_rc = 0, launch_rc = 0, pointer_rc = 0, loads = 0;
  static inline std::string image;
  static inline unsigned grid[3], block[3];
  // Keeps the module text for later comparison, reading it as a zero-terminated string. The handle
  // is simply a non-null address, and it is written even when a failure code is returned.
  static int module_load(void** m, const void* text) {
    ++loads;
    image = static_cast<const char*>(text);
    *m = &loads;
    return load_rc;
  }
  // The two functions have separate return codes, so a test can let the first lookup succeed and
  // the second fail.
  static int get_function(void** f, void*, const char* name) {
    const bool vadd = std::strcmp(name, "tc_rt_vadd") == 0;
    *f = vadd ? reinterpret_cast<void*>(&vadd_rc) : reinterpret_cast<void*>(&mma_rc);
    return vadd ? vadd_rc : mma_rc;
  }
  // The shim calls this through an untyped symbol, so the parameter list has to agree with
  // cuLaunchKernel; the compiler cannot notice a difference.
  static int launch(void*, unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by, unsigned bz, unsigned,
                    void*, void**, void**) {
    grid[0] = gx, grid[1] = gy, grid[2] = gz, block[0] = bx, block[1] = by, block[2] = bz;
    return launch_rc;
  }
  // Attribute 1 asks for the context of a pointer. Any other number gets null, so asking for the
  // wrong attribute would show in the test.
  static int pointer(void* data, int attribute, unsigned long long) {
    *static_cast<void**>(data) = attribute == 1 ? &loads : nullptr;
    return pointer_rc;
  }
  static int current(void** ctx) {
    *ctx = &loads;
    return 0;
  }
  // Must run before a test sets its failure codes, since it clears them. Without the pointer entry
  // the driver still loads, and pointer_context alone reports the gap. The static variable gives a
  // library handle that outlives the platform.
  static void install(FakePlatform& p, bool with_pointer = true) {
    static int library = 0;
    p.driver = &library;
    p.symbols = {{"cuModuleLoadData", reinterpret_cast<void*>(&module_load)},
                 {"cuModuleGetFunction", reinterpret_cast<void*>(&get_function)},
                 {"cuLaunchKernel", reinterpret_cast<void*>(&launch)},
                 {"cuCtxGetCurrent", reinterpret_cast<void*>(&current)}};
    if (with_pointer) p.symbols["cuPointerGetAttribute"] = reinterpret_cast<void*>(&pointer);
    load_rc = vadd_rc = mma_rc = launch_rc = pointer_rc = loads = 0;
  }
};

TEST(GdcShim, DriverSelfTestAndContextQueries) {
  Working p;
  TcShim s(p);
  Driver::install(p, false);
  // A library without a required entry point gives -202. The same shim then loads successfully, so
  // this failure is not remembered.
  p.symbols.erase("cuLaunchKernel");
  EXPECT_EQ(s.driver_load(), -202);
  EXPECT_EQ(s.last_error(), -202);
  Driver::install(p, false);
  EXPECT_EQ(s.driver_load(), 0);
  // Starts out non-null so that the check below proves the refusal clears it.
  void* ctx = &p;
  EXPECT_EQ(s.pointer_context(&p, ctx), -230);
  EXPECT_EQ(ctx, nullptr);

  struct Case {
    int load, vadd, mma;
    int64_t want;
  };
  // Each step adds the driver's code to a base of its own: -(300 + 218) = -518 for the module,
  // -(320 + 500) = -820 for the first function and -(340 + 400) = -740 for the second. These are
  // recorded as returned, with the sign, unlike cuBLAS statuses.
  for (const Case& c : {Case{218, 0, 0, -518}, Case{0, 500, 0, -820}, Case{0, 0, 400, -740}}) {
    TcShim t(p);
    Driver::install(p);
    Driver::load_rc = c.load, Driver::vadd_rc = c.vadd, Driver::mma_rc = c.mma;
    EXPECT_EQ(t.rt_load(), c.want);
    EXPECT_EQ(t.last_error(), c.want);
    Driver::load_rc = Driver::vadd_rc = Driver::mma_rc = 0;
    EXPECT_EQ(t.rt_load(), 0);  // a later call loads again
    // Even when only a function lookup failed, the retry loads the module again, so there are two
    // loads in all three rows.
    EXPECT_EQ(Driver::loads, 2);
  }
  // The module handed to the driver: the embedded ISA 8.5 text for sm_90
  // (empty where no CUDA toolkit lowered it).
  EXPECT_EQ(Driver::image, std::string(selftest_ptx()));
  if (!selftest_ptx().empty()) {
    EXPECT_EQ(Driver::image.rfind(".version 8.5\n.target sm_90\n.address_size 64\n", 0), 0u);
  }

  TcShim t(p);
  Driver::install(p);
  ASSERT_EQ(t.rt_load(), 0);
  EXPECT_EQ(t.rt_load(), 0);
  // After a success the module is kept and the second call does not reach the driver.
  EXPECT_EQ(Driver::loads, 1);
  float buf[4] = {};
  p.syncs = 0;
  // 1000 values in blocks of 256 need four blocks.
  EXPECT_EQ(t.rt_vadd_run(buf, buf, buf, 1000), 0);
  EXPECT_EQ(Driver::grid[0], 4u);
  EXPECT_EQ(Driver::block[0], 256u);
  // 65 and 33 are one more than 64 and 32, so both grid axes need a second block.
  EXPECT_EQ(t.rt_mma_gemm_run(buf, buf, buf, 65, 16, 33), 0);
  EXPECT_EQ(Driver::grid[0], 2u);
  EXPECT_EQ(Driver::grid[1], 2u);
  EXPECT_EQ(Driver::block[0], 128u);
  EXPECT_EQ(p.syncs, 2);
  Driver::launch_rc = 1;
  // Launch failures have bases too: 400 for the addition and 500 for the matrix product, each plus
  // the driver's code 1.
  EXPECT_EQ(t.rt_vadd_run(buf, buf, buf, 4), -401);
  EXPECT_EQ(t.rt_mma_gemm_run(buf, buf, buf, 16, 16, 16), -501);
  // 2^39 + 1 values would need 2^31 + 1 blocks. The launch still answers with a failure at this
  // point, so getting -240 and not -401 shows that the size is checked before the driver is
  // called.
  EXPECT_EQ(t.rt_vadd_run(buf, buf, buf, (int64_t{1} << 39) + 1), -240);
  Driver::pointer_rc = 0;
  EXPECT_EQ(t.pointer_context(buf, ctx), 0);
  EXPECT_EQ(ctx, &Driver::loads);
  Driver::pointer_rc = 1;
  EXPECT_EQ(t.pointer_context(buf, ctx), -601);
  int64_t device = -1, ok = -1;
  EXPECT_EQ(t.current_context(device, ctx, ok), 0);
  EXPECT_EQ(device, 0);
  EXPECT_EQ(ok, 1);
  p.driver = nullptr;
  // The earlier shim has already loaded the library, so a new one is needed to see its absence.
  // The query itself succeeds with the runtime alone; ok = 0 and a null context say that the
  // driver part is unknown.
  TcShim u(p);
  EXPECT_EQ(u.current_context(device, ctx, ok), 0);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(ctx, nullptr);
}

TEST(GdcShim, RealLoaderWithoutADriver) {
  FakePlatform p;
  // The qualified call goes past the fake's override and really tries to load the library. With a
  // driver present the expected codes would not apply.
  if (p.ShimPlatform::driver_open() != nullptr) GTEST_SKIP() << "a driver library is installed here";
  // Only the loader functions are the real ones; the runtime calls remain scripted, so the test
  // needs no CUDA device.
  struct Loader : FakePlatform {
    void* driver_open() override { return ShimPlatform::driver_open(); }
    void* driver_symbol(void* l, const char* n) override { return ShimPlatform::driver_symbol(l, n); }
  } q;
  TcShim s(q);
  void* ctx = nullptr;
  EXPECT_EQ(s.rt_load(), -201);
  EXPECT_EQ(s.pointer_context(&q, ctx), -201);
  EXPECT_EQ(s.last_error(), -201);
}

// What a correct toolkit's probes copy back.
std::vector<float> fa_pattern() {
  // The first 256 values are 32 lanes of 8 accumulator elements, the second 256 the matrix written
  // back by the store.
  std::vector<float> v(512);
  for (int l = 0; l < 32; ++l)
    for (int e = 0; e < 8; ++e) {
      // Each element carries its position in the 16 x 16 tile as 16 * row + col. For lane 5,
      // element 2: row 5 / 4 + 8 = 9, column 2 x 1 = 2, value 146, the number expected in the
      // mismatch message below.
      const int row = l / 4 + ((e == 2 || e == 3 || e == 6 || e == 7) ? 8 : 0);
      const int col = 2 * (l % 4) + e % 2 + (e >= 4 ? 8 : 0);
      v[8 * l + e] = static_cast<float>(16 * row + col) + 0.25f;  // truncated toward zero
    }
  for (int k = 0; k < 256; ++k) v[256 + k] = static_cast<float>(k);
  return v;
}
std::vector<float> mma_pattern(int sections) {
  // A section is 32 lanes of 4 registers, each holding (row + 1) * (col + 1). Lane 9, register 3
  // is row 10, column 3, so 11 x 4 = 44. FA2 reads two sections, first K and then V; FA3 needs
  // one, and the remainder stays zero.
  std::vector<float> v(256, 0.0f);
  for (int s = 0; s < sections; ++s)
    for (int l = 0; l < 32; ++l)
      for (int r = 0; r < 4; ++r)
        v[128 * s + 4 * l + r] = static_cast<float>((l / 4 + 8 * (r / 2) + 1) * (2 * (l % 4) + r % 2 + 1));
  return v;
}

TEST(GdcShim, ProbeVerdictsAreCached) {
  {
    Working p;
    TcShim s(p);
    p.probe_values = fa_pattern();
    EXPECT_EQ(s.fa_probe(), 0);
    // Lever 0 means the probe passed, -1 that it is undecided. The second probe call answers from
    // this, so there is one allocation in total.
    EXPECT_EQ(s.fa_lever(), 0);
    EXPECT_EQ(s.fa_probe(), 0);
    EXPECT_EQ(p.mallocs, 1);
    ASSERT_EQ(p.launches.size(), 1u);
    EXPECT_EQ(p.launches[0].kernel, (KernelRef{Kernel::fa_probe}));
    EXPECT_EQ(p.launches[0].block.x, 32u);
  }
  struct Case {
    int which;
    int index;
    float value;
    int64_t code;
    const char* message;
  };
  // Each row spoils a single value of a correct result, and the index decides which check reports
  // it: 256 and up is the FA store, 128 and up the V section of FA2. FA values are truncated
  // before they are compared, so -3.9 is printed as -3, while the fragment probes print the float
  // itself.
  const Case cases[] = {
      {0, 8 * 5 + 2, 7.0f, -310,
       "[tc_shim] FA accumulator layout MISMATCH: lane 5 elem 2 = 7, expected 146 \xE2\x80\x94 the fused "
       "flash-attention lever is DISABLED for this toolkit (the session keeps the 5-pass TC chain).\n"},
      {0, 256 + 17, -3.9f, -310,
       "[tc_shim] FA f16-accumulator store_matrix_sync MISMATCH: [17] = -3, expected 17 \xE2\x80\x94 the fused "
       "flash-attention lever is DISABLED for this toolkit (the session keeps the 5-pass TC chain).\n"},
      {1, 128 + 4 * 9 + 3, 0.5f, -311,
       "[tc_shim] FA2 V (ldmatrix trans) layout MISMATCH: lane 9 reg 3 = 0.5, expected 44 (row 10 col 3) "
       "\xE2\x80\x94 the FA2 lever is DISABLED for this toolkit (the session keeps FRONT 3's fused flash "
       "attention).\n"},
      {1, 0, -1.0f, -311,
       "[tc_shim] FA2 K (ldmatrix non-trans) layout MISMATCH: lane 0 reg 0 = -1, expected 1 (row 0 col 0) "
       "\xE2\x80\x94 the FA2 lever is DISABLED for this toolkit (the session keeps FRONT 3's fused flash "
       "attention).\n"},
      {2, 4 * 31 + 1, 1e10f, -314,
       "[tc_shim] FA3 hand-built A-fragment layout MISMATCH: lane 31 reg 1 = 1e+10, expected 64 (row 7 col 7) "
       "\xE2\x80\x94 the FA3 lever is DISABLED for this toolkit (the session keeps FRONT 4's FA2).\n"},
  };
  for (const Case& c : cases) {
    Working p;
    TcShim s(p);
    p.probe_values = c.which == 0 ? fa_pattern() : mma_pattern(c.which == 1 ? 2 : 1);
    p.probe_values[static_cast<std::size_t>(c.index)] = c.value;
    auto probe = [&] { return c.which == 0 ? s.fa_probe() : c.which == 1 ? s.fa2_probe() : s.fa3_probe(); };
    // The message goes to standard error and is part of the contract, since it tells the user
    // which kernels are given up. The second capture shows that it is printed once per shim.
    testing::internal::CaptureStderr();
    EXPECT_EQ(probe(), c.code);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(s.last_error(), c.code);
    testing::internal::CaptureStderr();
    EXPECT_EQ(probe(), c.code);  // at once, no device work, nothing printed
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(p.mallocs, 1);
  }
  // A NaN is a mismatch of the fragment probes.
  Working p;
  TcShim s(p);
  p.probe_values = mma_pattern(1);
  p.probe_values[0] = std::numeric_limits<float>::quiet_NaN();
  testing::internal::CaptureStderr();
  EXPECT_EQ(s.fa3_probe(), -314);
  testing::internal::GetCapturedStderr();
  // A runtime failure during a probe leaves the lever undecided.
  Working q;
  TcShim t(q);
  // The launch fails with a runtime code, which says nothing about the layout. The code is
  // returned as it is, and the next call probes again and can still pass.
  q.launch_error = 98;
  EXPECT_EQ(t.fa2_probe(), 98);
  EXPECT_EQ(t.fa2_lever(), -1);
  q.launch_error = 0;
  q.probe_values = mma_pattern(2);
  EXPECT_EQ(t.fa2_probe(), 0);
  EXPECT_EQ(t.fa2_lever(), 0);
}

// A shim whose three probes have passed.
struct Passed {
  // The shim is constructed with a reference to the platform, so the platform has to be declared
  // first.
  Working p;
  TcShim s{p};
  Passed() {
    // The results must be in place before each probe runs. FA3 reads the first section of the two
    // prepared for FA2, so they share one pattern. The launches are cleared so that tests can
    // index their own from 0.
    p.probe_values = fa_pattern();
    s.fa_probe();
    p.probe_values = mma_pattern(2);
    s.fa2_probe();
    s.fa3_probe();
    p.launches.clear();
  }
};

TEST(GdcShim, FusedAttentionLaunches) {
  Passed f;
  ASSERT_EQ(f.s.fa_attention(attention(100, 8, 2), 100), 0);  // any other bn takes BN 64
  ASSERT_EQ(f.p.launches.size(), 1u);
  const Launch& a = f.p.launches[0];
  // Instance 1 is BN 64. 100 rows need two tiles of 64, and each of the 8 query heads has its own
  // row of blocks.
  EXPECT_EQ(a.kernel, (KernelRef{Kernel::fa, 1}));
  EXPECT_EQ(a.shared, 61440);
  EXPECT_EQ(a.grid.x, 2u);
  EXPECT_EQ(a.grid.y, 8u);
  EXPECT_EQ(a.block.x, 128u);
  EXPECT_EQ(a.args.size(), 11u);
  EXPECT_EQ(a.args[9].bits, 128u);
  // The first launch raises the shared memory limit for the whole FA table, not just for the
  // instance it needs.
  EXPECT_EQ(f.p.attributes.size(), 3u);  // the three FA instances, once

  f.p.launches.clear();
  ASSERT_EQ(f.s.fa2_attention(attention(64, 4, 4), 128, 1), 0);
  // 139264 + 16384 + 1024 = 156672 bytes. Variant 1 pays for an extra BN x 128 and 1024 bytes
  // beside the 1088 x BN that variant 0 uses.
  EXPECT_EQ(f.p.launches[0].shared, 1088 * 128 + 128 * 128 + 1024);
  ASSERT_EQ(f.s.fa2_attention(attention(64, 4, 4), 64, 2), 0);
  EXPECT_EQ(f.p.launches[1].kernel, (KernelRef{Kernel::fa2, 6}));
  EXPECT_EQ(f.p.launches[1].shared, 69632);
  // Variant 2 exists at BN 64, but BN 32 has no such instance and is refused as a shape without a
  // kernel.
  EXPECT_EQ(f.s.fa2_attention(attention(64, 4, 4), 32, 2), -305);
  EXPECT_EQ(f.p.attributes.size(), 3u + 7u);

  f.p.launches.clear();
  // With 132 multiprocessors a grid must have at least that many blocks. 16 rows make 1 x 4 = 4
  // blocks and are refused with -313; 16 x 33 rows make 33 x 4 = 132, exactly enough.
  f.p.sms = 132;
  EXPECT_EQ(f.s.fa3_attention(attention(16, 28, 4), 32, 16, 1), -313);  // 4 blocks
  ASSERT_EQ(f.s.fa3_attention(attention(16 * 33, 28, 4), 64, 16, 2), 0);
  const Launch& g = f.p.launches.back();
  EXPECT_EQ(g.kernel, (KernelRef{Kernel::fa3, 3}));
  EXPECT_EQ(g.grid.x, 33u);
  EXPECT_EQ(g.grid.y, 4u);
  // A block serves a whole group of 28 / 4 = 7 query heads with 32 threads each, so 7 x 32 = 224.
  // With 32 query rows per block this doubles to 448.
  EXPECT_EQ(g.block.x, 224u);
  EXPECT_EQ(g.shared, 69632);
  ASSERT_EQ(f.s.fa3_attention(attention(32 * 33, 28, 4), 32, 32, 1), 0);
  EXPECT_EQ(f.p.launches.back().block.x, 448u);
  f.p.sm_error = 35;  // a failed count skips the check
  ASSERT_EQ(f.s.fa3_attention(attention(16, 28, 4), 32, 16, 1), 0);

  // Windowed launchers.
  f.p.launches.clear();
  ASSERT_EQ(f.s.fa_g3_window(attention(64, 8, 8), 16, 96, 1, 1), 0);
  // BN 96 is not a supported size and falls back to 64, as the shared memory of 61440 bytes
  // confirms. There are four instances per BN, chosen by the two flags, so both flags at BN 64
  // give 4 + 3.
  EXPECT_EQ(f.p.launches[0].kernel, (KernelRef{Kernel::window1, 4 + 3}));
  EXPECT_EQ(f.p.launches[0].shared, 61440);
  EXPECT_EQ(f.p.launches[0].args.size(), 12u);
  // The window follows the arguments of the unwindowed kernel as a twelfth one.
  EXPECT_EQ(f.p.launches[0].args[11].bits, 16u);
  ASSERT_EQ(f.s.fa_g3_window_v2(attention(64, 8, 8), 0, 128, 0, 1, 1), 0);
  EXPECT_EQ(f.p.launches[1].shared, 139264);
  ASSERT_EQ(f.s.fa_g3_window_v3(attention(200, 8, 8), 0, 32, 0, 0, 0, 2, 0), 0);
  // Two row tiles per block cover 2 x 64 rows, so 200 rows take two blocks.
  EXPECT_EQ(f.p.launches[2].grid.x, 2u);
  EXPECT_EQ(f.p.launches[2].grid.y, 8u);
  EXPECT_EQ(f.p.launches[2].shared, 26112);
  ASSERT_EQ(f.s.fa_g3_window_v3(attention(200, 8, 4), 0, 64, 1, 0, 0, 2, 1), 0);
  // In the grouped form the grid has a row per key head, 4, and the width is again counted in
  // single tiles of 64: 200 rows take four.
  EXPECT_EQ(f.p.launches[3].grid.x, 4u);
  EXPECT_EQ(f.p.launches[3].grid.y, 4u);
  EXPECT_EQ(f.s.fa_g3_window_v3(attention(200, 8, 4), 0, 64, 0, 0, 0, 1, 1), -305);  // no GQA with one tile
}

TEST(GdcShim, GrantsDeclinedOnceAndLaunchMessages) {
  {
    Passed f;
    // FA treats a declined attribute as an error of the call: it stops at the first one and
    // returns the runtime's code. The retry goes through the table of three again, which makes
    // four requests.
    f.p.attr_error = 1;
    // FA: the first failing attribute is returned, and tried again later.
    EXPECT_EQ(f.s.fa_attention(attention(16, 8, 8), 64), 1);
    EXPECT_EQ(f.p.attributes.size(), 1u);
    f.p.attr_error = 0;
    EXPECT_EQ(f.s.fa_attention(attention(16, 8, 8), 64), 0);
    EXPECT_EQ(f.p.attributes.size(), 4u);
  }
  Passed f;
  // Declines the two FA2 sizes of variant 0 at BN 128 and BN 32. The first FA2 call requests the
  // whole table, so both are reported although the call itself only asks for BN 128.
  f.p.attr_error_at_bytes = {{1088 * 128, 2}, {34816, 2}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(f.s.fa2_attention(attention(16, 8, 8), 128, 0), -305);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[tc_shim] FA2 BN=32 PMMA=1 DECLINED: 34816 B of dynamic shared memory is not grantable here (out of "
            "memory) \xE2\x80\x94 that shape keeps the previous kernel.\n"
            "[tc_shim] FA2 BN=128 PMMA=1 DECLINED: 139264 B of dynamic shared memory is not grantable here (out of "
            "memory) \xE2\x80\x94 that shape keeps the previous kernel.\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(f.s.fa2_attention(attention(16, 8, 8), 32, 0), -305);  // requested once per process
  // A decline affects just the instance concerned, and the other shapes keep working. The
  // successful call leaves the recorded -305 in place.
  EXPECT_EQ(f.s.fa2_attention(attention(16, 8, 8), 64, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(f.s.last_error(), -305);

  f.p.launch_error = 2;
  testing::internal::CaptureStderr();
  // The message repeats the variant as it was passed, 7, together with the shape really launched:
  // 69632 bytes are 1088 x 64, and 100 rows make two tiles.
  EXPECT_EQ(f.s.fa2_attention(attention(100, 8, 8), 64, 7), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[tc_shim] FA2 LAUNCH FAILED: out of memory | variant=7 bn=64 smem=69632 B grid=2x8 block=128 m=100 "
            "n_keys=64 h_q=8 h_kv=8 d=128 pos=0\n");
  testing::internal::CaptureStderr();
  // FA3 has a table of its own, requested at its first use. Its three BN 32 instances need the
  // declined 34816 bytes, so all three are reported at once.
  EXPECT_EQ(f.s.fa3_attention(attention(100, 7, 1), 32, 16, 1), -305);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[tc_shim] FA3 BN=32 BMQ=16 MINB=1 DECLINED: 34816 B of dynamic shared memory is not grantable here "
            "(out of memory) \xE2\x80\x94 that shape keeps FA2.\n"
            "[tc_shim] FA3 BN=32 BMQ=16 MINB=2 DECLINED: 34816 B of dynamic shared memory is not grantable here "
            "(out of memory) \xE2\x80\x94 that shape keeps FA2.\n"
            "[tc_shim] FA3 BN=32 BMQ=32 MINB=1 DECLINED: 34816 B of dynamic shared memory is not grantable here "
            "(out of memory) \xE2\x80\x94 that shape keeps FA2.\n");
  EXPECT_EQ(f.s.last_error(), -305);
  testing::internal::CaptureStderr();
  // BN 64 was granted, so this call gets as far as the launch. 100 rows in steps of 16 are 7
  // blocks, rounded up.
  EXPECT_EQ(f.s.fa3_attention(attention(100, 7, 1), 64, 16, 1), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[tc_shim] FA3 LAUNCH FAILED: out of memory | bn=64 bmq=16 minb=1 smem=69632 B grid=7x1 block=224 m=100 "
            "n_keys=64 h_q=7 h_kv=1 d=128 pos=0\n");
  // The window kernels request their memory at first use, so the declines are lifted beforehand to
  // leave just the launch messages in the captured text.
  f.p.attr_error_at_bytes.clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(f.s.fa_g3_window_v2(attention(100, 8, 8), 9, 32, 1, 1, 0), 2);
  EXPECT_EQ(f.s.fa_g3_window_v3(attention(100, 8, 8), 9, 64, 0, 1, 1, 2, 0), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[tc_shim] FA-G3v2 LAUNCH FAILED: out of memory | bn=32 kv32=1 of16=1 dbuf=0 smem=26112 B grid=2x8 "
            "block=128 m=100 n_keys=64 pos=0 window=9\n"
            "[tc_shim] FA-G3v3 LAUNCH FAILED: out of memory | bn=64 kv32=0 of16=1 dbuf=1 rt=2 gqa=0 smem=69632 B "
            "grid=1x8 block=128 m=100 n_keys=64 pos=0 window=9\n");
}

// The sizes are constants the kernels depend on, and a value too small would let a kernel write
// past its shared memory. FA fits 672 x BN + 18432, for example 39936 at BN 32. FA2 variant 0 and
// FA3 use 1088 x BN, so 34816 at BN 32 and 69632 at BN 64, and the smallest window instance 816 x
// 32 = 26112.
TEST(GdcShim, InstanceSharedMemory) {
  struct Case {
    KernelRef k;
    int bytes;
  };
  const Case cases[] = {{{Kernel::fa, 0}, 39936},      {{Kernel::fa, 2}, 104448},    {{Kernel::fa2, 0}, 34816},
                        {{Kernel::fa2, 2}, 139264},    {{Kernel::fa2, 3}, 39936},    {{Kernel::fa2, 4}, 78848},
                        {{Kernel::fa2, 5}, 156672},    {{Kernel::fa2, 6}, 69632},    {{Kernel::fa3, 1}, 34816},
                        {{Kernel::fa3, 5}, 69632},     {{Kernel::window1, 11}, 104448}, {{Kernel::window2, 4}, 34816},
                        {{Kernel::window2, 12 + 2}, 69632}, {{Kernel::window2, 12 + 5}, 139264},
                        {{Kernel::window3, 18 + 4 * 3 + 2}, 69632}, {{Kernel::window3, 0}, 26112}};
  for (const Case& c : cases) EXPECT_EQ(instance_shared_bytes(c.k), c.bytes) << static_cast<int>(c.k.kernel);
}

// ptxas from the toolkit, when there is one.
std::string ptxas() {
  for (const char* p : {"/usr/local/cuda/bin/ptxas"})
    if (std::filesystem::exists(p)) return p;
  return "";
}

TEST(GdcShimPtx, SelfTestModuleAssemblesForSm90) {
  const std::string tool = ptxas();
  // Needs the assembler; an empty path from ptxas() means that no toolkit was found.
  VORN_NEED_REFERENCE(!tool.empty(), "CUDA toolkit");
  test::TempDir t;
  const std::string ptx = t.file("selftest.ptx");
  std::ofstream(ptx) << selftest_ptx();
  // The -v option makes ptxas list shared memory and spills per entry, which the checks below read
  // from the output.
  const std::string cmd = tool + " -arch=sm_90 -v " + ptx + " -o " + t.file("selftest.cubin") + " 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  ASSERT_EQ(pclose(pipe), 0) << out;
  EXPECT_NE(out.find("Compiling entry function 'tc_rt_vadd' for 'sm_90'"), std::string::npos) << out;
  EXPECT_NE(out.find("Compiling entry function 'tc_rt_mma_gemm' for 'sm_90'"), std::string::npos) << out;
  // (64 x 20 + 32 x 20) halves are 1920 values of 2 bytes, 3840 bytes in all.
  EXPECT_NE(out.find("3840 bytes smem"), std::string::npos) << out;  // the 64 x 20 and 32 x 20 half tiles
  std::size_t clean = 0;
  for (std::size_t at = out.find("frame, 0 bytes spill stores, 0 bytes spill loads"); at != std::string::npos;
       at = out.find("frame, 0 bytes spill stores, 0 bytes spill loads", at + 1))
    ++clean;
  // Both entries of the module have to be listed without register spills.
  EXPECT_EQ(clean, 2u) << out;
  const std::string text(selftest_ptx());
  EXPECT_NE(text.find("mma.sync.aligned.m16n8k16.row.col.f32.f16.f16.f32"), std::string::npos);
  EXPECT_NE(text.find("ld.global.nc.f32"), std::string::npos);  // read-only loads of vadd
}

// Returns standard output and standard error together. Unlike an exit code, rc is the raw status
// from pclose, so it should only be compared with 0; -1 also stands for a pipe that could not be
// opened.
std::string run(const std::string& cmd, int& rc) {
  std::string out;
  FILE* pipe = popen((cmd + " 2>&1").c_str(), "r");
  if (!pipe) {
    rc = -1;
    return out;
  }
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  rc = pclose(pipe);
  return out;
}

// The PTX of one entry: from its ".entry" line to the next entry.
std::string entry_text(const std::string& ptx, const std::string& name) {
  // The search for the next entry starts one character later so as not to find this one again. For
  // the last entry it gives npos, and substr then runs to the end of the text.
  const std::size_t at = ptx.find(".entry " + name);
  if (at == std::string::npos) return "";
  return ptx.substr(at, ptx.find(".entry ", at + 1) - at);
}

TEST(GdcShimPtx, ElementwiseKernelsAndProbes) {
  const std::string tool = ptxas();
  VORN_NEED_REFERENCE(!tool.empty(), "CUDA toolkit");
  const std::string nvcc = std::filesystem::path(tool).parent_path() / "nvcc";
  const std::string src = std::string(VORN_SOURCE_DIR) + "/tools/gpu_decode_check/shim/shim_kernels.cu";
  test::TempDir t;
  // The assertions on the PTX below rest on these flags: no fused multiply-add, correctly rounded
  // division and subnormals kept.
  const std::string flags = " -arch=sm_90 --fmad=false -prec-div=true -ftz=false -std=c++17 ";
  int rc = 0;
  const std::string info = run(nvcc + " -cubin" + flags + "-Xptxas -v " + src + " -o " + t.file("k.cubin"), rc);
  ASSERT_EQ(rc, 0) << info;
  // Static shared memory of the probes: a float and a half 16 x 16 tile; a
  // 16 x 136 and a 32 x 136 half tile; a 16 x 136 and a 32 x 128 half tile.
  for (const auto& [probe, bytes] : {std::pair{"_fa_layout_probe_kernel", "1536 bytes smem"},
                                     std::pair{"_fa2_layout_probe_kernel", "13056 bytes smem"},
                                     std::pair{"_fa3_layout_probe_kernel", "12544 bytes smem"}}) {
    // The C++ symbol is _Z, the length of the name and the name itself, so the length is computed
    // to match: 23 for the first probe.
    const std::size_t at = info.find(std::string("Function properties for _Z") + std::to_string(std::strlen(probe)) + probe);
    ASSERT_NE(at, std::string::npos) << probe << info;
    const std::size_t end = info.find("Compiling entry", at);
    // The check is limited to the text of this kernel, since another one could have the same size.
    // The numbers are 256 x 4 + 256 x 2 = 1536, (16 + 32) x 136 x 2 = 13056 and (16 x 136 + 32 x
    // 128) x 2 = 12544 bytes.
    EXPECT_NE(info.substr(at, end - at).find(bytes), std::string::npos) << probe;
  }
  std::size_t entries = 0, clean = 0;
  for (std::size_t at = info.find("Compiling entry function"); at != std::string::npos;
       at = info.find("Compiling entry function", at + 1))
    ++entries;
  for (std::size_t at = info.find("0 bytes spill stores, 0 bytes spill loads"); at != std::string::npos;
       at = info.find("0 bytes spill stores, 0 bytes spill loads", at + 1))
    ++clean;
  // A kernel added to or removed from the source changes this number. Comparing the spill-free
  // count with it shows that no kernel spills registers.
  EXPECT_EQ(entries, 11u);
  EXPECT_EQ(clean, entries) << info;

  const std::string ptx_file = t.file("k.ptx");
  // The comma makes the comparison use rc after the command has run, since run() delivers the
  // status through that argument.
  ASSERT_EQ((run(nvcc + " -ptx" + flags + src + " -o " + ptx_file, rc), rc), 0);
  std::ifstream in(ptx_file);
  const std::string ptx((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The symbol includes the parameter types, so a changed signature gives an empty text. The
  // assertion that follows matters because a search for unwanted instructions in an empty string
  // would find none and pass.
  const std::string swiglu = entry_text(ptx, "_Z26_swiglu_f16_fastexp_kernelPK6__halfPS_ii");
  ASSERT_FALSE(swiglu.empty());
  EXPECT_NE(swiglu.find("ex2.approx.f32"), std::string::npos);  // subnormals kept
  EXPECT_EQ(swiglu.find(".ftz"), std::string::npos);
  EXPECT_NE(swiglu.find("div.rn.f32"), std::string::npos);
  const std::string softmax = entry_text(ptx, "_Z25_attn_softmax_mask_kernelPKfP6__halfiiii");
  ASSERT_FALSE(softmax.empty());
  EXPECT_NE(softmax.find("ex2.approx.f32"), std::string::npos);
  for (const std::string* e : {&swiglu, &softmax}) EXPECT_EQ(e->find("fma.rn"), std::string::npos);
}

#ifdef GDC_SHIM_CHECK_BIN
// The shim as the program links it, on the CUDA runtime of this machine.
TEST(GdcShimProgram, DriverlessMachineAnswers) {
  FakePlatform p;
  if (p.ShimPlatform::driver_open() != nullptr) GTEST_SKIP() << "a driver library is installed here";
  int rc = 0;
  // The helper program prints a line per call with its result. Its answers agree with those of the
  // scripted platform in DriverlessAnswers, which ties the fake's defaults to the real runtime.
  const std::string got = run(GDC_SHIM_CHECK_BIN, rc);
  EXPECT_EQ(rc, 0) << got;
  EXPECT_EQ(got,
            "tc_shim_use_default_stream before init -1\n"
            "tc_shim_last_error -1\n"
            "tc_rt_vadd_run before load -210\n"
            "tc_rt_mma_gemm_run before load -220\n"
            "tc_swiglu_f16 width 12 -302\n"
            "tc_swiglu_f16 rows 65536 -303\n"
            "tc_f32_to_f16 n 0 0\n"
            "tc_fa_attention d 64 -301\n"
            "tc_fa_attention m 0 0\n"
            "tc_fa3_attention h_q 32 h_kv 8 -312\n"
            "tc_fa_g3_window_v2 dbuf kv32 -305\n"
            "tc_shim_init 35\n"
            "tc_shim_last_error 35\n"
            "tc_shim_current_context 35\n"
            "tc_driver_load -201\n"
            "tc_rt_load -201\n"
            "tc_pointer_context -201\n"
            "tc_f32_to_f16 n 5 35\n"
            "tc_fa_probe 35\n"
            "tc_fa_lever -1\n");
  const std::string needed = run(std::string("readelf -d ") + GDC_SHIM_CHECK_BIN, rc);
  // Without the dot, the search also covers libcudart, so this check is stricter than the one on
  // the main program.
  EXPECT_EQ(needed.find("libcuda"), std::string::npos) << needed;
}
#endif

}  // namespace
}  // namespace gdc::shim
