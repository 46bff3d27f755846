// The tensor-core shim's logic: its process state, result codes, argument
// checks, launch geometry, probe verdicts and grant tables. Every CUDA
// runtime, cuBLAS and driver call goes through a ShimPlatform, so the logic
// builds and is tested without the toolkit; shim/ supplies the CUDA one.
//
// Results: 0 success, a CUDA runtime error (positive), minus a cuBLAS
// status, or a negative shim code; every failure is also the last error.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace gdc::shim {

// Shim codes.
inline constexpr int64_t kNoInit = -1;
inline constexpr int64_t kNoDriver = -201;
inline constexpr int64_t kDriverIncomplete = -202;
inline constexpr int64_t kVaddUnresolved = -210;
inline constexpr int64_t kMmaUnresolved = -220;
inline constexpr int64_t kNoPointerQuery = -230;
// A size handed to cuBLAS or a grid that does not fit 32 bits.
inline constexpr int64_t kTooLarge = -240;
inline constexpr int64_t kHeadDim = -301;
inline constexpr int64_t kSwigluWidth = -302;
inline constexpr int64_t kSwigluRows = -303;
inline constexpr int64_t kHeadGroups = -304;
inline constexpr int64_t kNotGranted = -305;
inline constexpr int64_t kFaLever = -310;
inline constexpr int64_t kFa2Lever = -311;
inline constexpr int64_t kFa3Shape = -312;
inline constexpr int64_t kFa3Occupancy = -313;
inline constexpr int64_t kFa3Lever = -314;

// The shim's kernels: a family and the instance within it.
enum class Kernel : int {
  f32_to_f16,
  f16_to_f32,
  f32_to_f16_v8,
  packed3,
  packed3_dense,
  swiglu_fastexp,
  softmax_mask,
  wmma_smoke,
  fa_probe,
  fa2_probe,
  fa3_probe,
  fa,       // instance: BN 32, 64, 128
  fa2,      // instance: the seven of fa2_instance()
  fa3,      // instance: the grant slot 0 .. 5
  window1,  // instance: bn_index * 4 + kv32 * 2 + of16
  window2,  // instance: bn_index * 6 + window_combo
  window3,  // instance: bn_index * 18 + window_combo * 3 + rt_gqa
};
struct KernelRef {
  Kernel kernel;
  int instance = 0;
  bool operator==(const KernelRef&) const = default;
};

struct Dim3 {
  uint32_t x = 1, y = 1, z = 1;
};

// A kernel parameter: a device address, a 64-bit or a 32-bit integer.
struct Arg {
  enum class Kind { ptr, i64, i32 } kind;
  uint64_t bits;
  static Arg p(const void* v) { return {Kind::ptr, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v))}; }
  static Arg l(int64_t v) { return {Kind::i64, static_cast<uint64_t>(v)}; }
  static Arg i(int32_t v) { return {Kind::i32, static_cast<uint64_t>(static_cast<uint32_t>(v))}; }
};

enum class DataType { f16, f32 };
enum class Compute { f16, f32, f32_fast_tf32 };

// One cublasGemmEx call in column-major terms (transb is always N). The
// scalars come in the precision of the compute type: float alpha/beta, or
// the half bit patterns for Compute::f16.
struct Gemm {
  bool trans_a = true;
  int32_t m = 0, n = 0, k = 0;
  const void* a = nullptr;
  DataType a_type = DataType::f16;
  int32_t lda = 0;
  const void* b = nullptr;
  DataType b_type = DataType::f16;
  int32_t ldb = 0;
  void* c = nullptr;
  DataType c_type = DataType::f32;
  int32_t ldc = 0;
  Compute compute = Compute::f32;
  float alpha = 1.0f, beta = 0.0f;
  uint16_t alpha_half = 0x3C00, beta_half = 0;
};

// One cublasGemmStridedBatchedEx call: A and B half, C float, compute 32F,
// alpha 1, beta 0.
struct GemmBatched {
  bool trans_a = false;
  int32_t m = 0, n = 0, k = 0;
  const void* a = nullptr;
  int32_t lda = 0;
  int64_t stride_a = 0;
  const void* b = nullptr;
  int32_t ldb = 0;
  int64_t stride_b = 0;
  void* c = nullptr;
  int32_t ldc = 0;
  int64_t stride_c = 0;
  int32_t batch = 0;
};

// The CUDA runtime (answers are cudaError_t values), cuBLAS (cublasStatus_t
// values) and the driver library as the shim reaches them.
class ShimPlatform {
 public:
  virtual ~ShimPlatform() = default;
  virtual int free_null() = 0;  // cudaFree(nullptr)
  virtual int get_device(int& device) = 0;
  virtual int stream_create(void*& stream) = 0;  // non-blocking
  virtual int stream_destroy(void* stream) = 0;
  virtual int stream_sync(void* stream) = 0;
  virtual int device_sync() = 0;
  virtual int last_error() = 0;  // cudaGetLastError (consumes it)
  virtual const char* error_string(int code) = 0;
  virtual void launch(KernelRef k, Dim3 grid, Dim3 block, int64_t shared_bytes, void* stream,
                      std::span<const Arg> args) = 0;
  virtual int set_max_dynamic_shared(KernelRef k, int bytes) = 0;
  virtual int sm_count(int& count) = 0;
  virtual int malloc_device(void*& ptr, std::size_t bytes) = 0;
  virtual void free_device(void* ptr) = 0;
  virtual int memset_async(void* ptr, std::size_t bytes, void* stream) = 0;
  virtual int copy_to_host(void* dst, const void* src, std::size_t bytes) = 0;

  virtual int blas_create(void*& handle) = 0;
  virtual void blas_destroy(void* handle) = 0;
  virtual int blas_set_stream(void* handle, void* stream) = 0;
  virtual int blas_tensor_op_math(void* handle) = 0;
  virtual int gemm(void* handle, const Gemm& g) = 0;
  virtual int gemm_strided_batched(void* handle, const GemmBatched& g) = 0;

  // The driver library by soname: an already loaded one first
  // (RTLD_NOLOAD | RTLD_NOW), else RTLD_NOW; null when it cannot be opened.
  virtual void* driver_open();
  virtual void* driver_symbol(void* library, const char* name);
};

// The embedded self-test module (PTX ISA 8.5, sm_90, lowered at build time;
// empty without a CUDA toolkit): tc_rt_vadd and tc_rt_mma_gemm.
std::string_view selftest_ptx();

// Dynamic shared memory of an instance, in bytes.
int instance_shared_bytes(KernelRef k);

class TcShim {
 public:
  explicit TcShim(ShimPlatform& platform) : p_(platform) {}

  // Lifecycle and streams.
  int64_t init();
  int64_t shutdown();
  int64_t last_error() const { return last_error_; }
  int64_t set_stream(void* stream);
  int64_t use_default_stream(int64_t enable);
  void* new_stream();
  int64_t sync();
  int64_t device_sync();
  void* current_stream() const { return stream_; }
  bool has_handle() const { return handle_ != nullptr; }

  // Diagnostics and self-test.
  int64_t current_context(int64_t& device, void*& context, int64_t& ok);
  int64_t pointer_context(const void* ptr, void*& context);
  int64_t driver_load();
  int64_t rt_load();
  int64_t rt_vadd_run(const float* a, const float* b, float* c, int64_t n);
  int64_t rt_mma_gemm_run(const void* a, const void* w, float* c, int32_t M, int32_t K, int32_t N);

  // GEMM wrappers: Y[rows][m] = X[rows][k] . W[m][k]^T (+ Y when accumulating).
  int64_t gemm_f16(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, void* y, int32_t half_compute);
  int64_t gemm_f32(const float* x, const float* w, int64_t rows, int64_t k, int64_t m, float* y);
  int64_t gemm_f16_f32out(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, float* y,
                          int64_t accumulate);
  int64_t gemm_f16_f16out(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, void* y,
                          int64_t accumulate);
  int64_t gemm_f16_f32out_async(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, float* y,
                                int64_t accumulate);
  int64_t gemm_f16_f16out_async(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, void* y,
                                int64_t accumulate);
  int64_t gemm_f32_acc(const float* x, const float* w, int64_t rows, int64_t k, int64_t m, float* y,
                       int64_t accumulate);
  int64_t linear_f32(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16, float* y,
                     int64_t accumulate);
  int64_t linear_f32_async(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16, float* y,
                           int64_t accumulate);
  int64_t linear_f32_via_f16(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16, void* y16,
                             float* y, int32_t half_compute);
  int64_t linear_f16_via_f16(const void* x16, const void* w, int64_t rows, int64_t k, int64_t m, void* y16, float* y,
                             int32_t half_compute);
  int64_t linear_f16_residual(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16, void* y16,
                              float* y);
  int64_t gemm_strided_batched(const void* b, const void* a, float* c, int64_t n, int64_t m, int64_t k, int64_t ldb,
                               int64_t lda, int64_t ldc, int64_t stride_b, int64_t stride_a, int64_t stride_c,
                               int64_t batch, int32_t trans_a);

  // Conversion, SwiGLU, softmax and smoke launchers.
  int64_t f32_to_f16(const float* src, void* dst, int64_t n);
  int64_t f16_to_f32(const void* src, float* dst, int64_t n);
  int64_t f32_to_f16_v8(const float* src, void* dst, int64_t n);
  int64_t packed3_to_f16(const uint32_t* codes, const float* tab_a, const float* tab_b, void* dst, int64_t p5,
                         int64_t p6, int64_t p7, int64_t p8, int64_t p9);
  int64_t packed3_to_f16_dense(const uint32_t* codes, const float* tab_a, const float* tab_b, void* dst, int64_t p5,
                               int64_t p6, int64_t p7, int64_t p8);
  int64_t swiglu_f16(const void* gu, void* out, int64_t rows, int64_t width);
  int64_t attn_softmax_mask(const float* scores, void* probs, int32_t n_keys, int32_t m, int32_t heads, int32_t pos,
                            int32_t window);
  int64_t wmma_smoke(const void* a, const void* b, float* c);

  // Fused attention: probes and launchers.
  struct Attention {
    const float* q;
    const void* k;
    const void* v;
    void* out;
    const float* aux;
    int64_t m, n_keys, h_q, h_kv, d, pos;
  };
  int64_t fa_probe();
  int64_t fa2_probe();
  int64_t fa3_probe();
  int64_t fa_attention(const Attention& a, int64_t bn);
  int64_t fa2_attention(const Attention& a, int64_t bn, int64_t variant);
  int64_t fa3_attention(const Attention& a, int64_t bn, int64_t bmq, int64_t minb);
  int64_t fa_g3_window(const Attention& a, int64_t window, int64_t bn, int64_t kv32, int64_t of16);
  int64_t fa_g3_window_v2(const Attention& a, int64_t window, int64_t bn, int64_t kv32, int64_t of16, int64_t dbuf);
  int64_t fa_g3_window_v3(const Attention& a, int64_t window, int64_t bn, int64_t kv32, int64_t of16, int64_t dbuf,
                          int64_t rt, int64_t gqa);

  // Probe levers: -1 unknown, 0 passed, 1 mismatch.
  int32_t fa_lever() const { return lever_[0]; }
  int32_t fa2_lever() const { return lever_[1]; }
  int32_t fa3_lever() const { return lever_[2]; }

 private:
  int64_t fail(int64_t code) {
    last_error_ = code;
    return code;
  }
  int64_t runtime(int code) { return code == 0 ? 0 : fail(code); }
  int64_t blas(int status) {
    if (status == 0) return 0;
    last_error_ = status;
    return -static_cast<int64_t>(status);
  }
  int64_t launched() { return runtime(p_.last_error()); }
  int64_t sync_unless_default();
  int64_t gemm_call(const Gemm& g);
  int64_t gemm_rows(const void* x, DataType xt, const void* w, int64_t rows, int64_t k, int64_t m, void* y,
                    DataType yt, Compute compute, bool accumulate, Gemm& out);
  int64_t convert(Kernel kernel, const void* src, void* dst, int64_t n);
  bool driver_ready() const { return load_ != nullptr && get_function_ != nullptr && launch_kernel_ != nullptr; }
  int64_t run_probe(int which);
  int64_t attention_prologue(const Attention& a);
  int64_t launch_attention(KernelRef k, const Attention& a, Dim3 grid, Dim3 block, int bytes, int64_t window,
                           bool with_window);

  ShimPlatform& p_;
  void* handle_ = nullptr;
  void* own_stream_ = nullptr;
  void* stream_ = nullptr;
  int32_t stream_owned_ = 0;
  int32_t default_mode_ = 0;
  int64_t last_error_ = 0;

  void* driver_ = nullptr;
  void* load_ = nullptr;
  void* get_function_ = nullptr;
  void* launch_kernel_ = nullptr;
  void* pointer_attribute_ = nullptr;
  void* module_ = nullptr;
  void* vadd_ = nullptr;
  void* mma_ = nullptr;

  int32_t lever_[3] = {-1, -1, -1};
  bool fa_attrs_set_ = false;
  bool fa2_tried_ = false, fa3_tried_ = false;
  bool fa2_grant_[6] = {};
  bool fa3_grant_[6] = {};
  bool win1_attrs_set_ = false;
  bool win2_tried_ = false, win3_tried_ = false;
  bool win2_grant_[18] = {};
  bool win3_grant_[36] = {};
};

}  // namespace gdc::shim
