// The shim on the CUDA runtime and cuBLAS, and its entry points.
#include "shim/tc_shim.h"

#include <cublas_v2.h>
#include <cuda_runtime.h>

#include <vector>

// Implements the shim core's platform interface on CUDA and cuBLAS and exposes the result as flat
// functions. A tc_ call goes to the single TcShim behind tc_shim(), which is constructed with a
// CudaShimPlatform for its device calls. That class converts opaque pointers and enums to library
// types and returns library status codes as plain ints. Kernels are named by a family and an
// instance number, which gdc_shim_kernel resolves to the handle CUDA launches.
const void* gdc_shim_kernel(int family, int instance);

namespace gdc {

namespace {

// Streams cross the platform interface as void*, so only pointers that began as a cudaStream_t may
// be passed here. Null stays null, which CUDA takes as the default stream.
cudaStream_t as_stream(void* s) { return static_cast<cudaStream_t>(s); }
cublasHandle_t as_handle(void* h) { return static_cast<cublasHandle_t>(h); }

// Tests for f16 alone: any other DataType counts as 32-bit, so a new enumerator needs its own case
// or cuBLAS would read elements at the wrong width.
cudaDataType_t data_type(shim::DataType t) { return t == shim::DataType::f16 ? CUDA_R_16F : CUDA_R_32F; }

cublasComputeType_t compute_type(shim::Compute c) {
  switch (c) {
    case shim::Compute::f16: return CUBLAS_COMPUTE_16F;
    case shim::Compute::f32: return CUBLAS_COMPUTE_32F;
    // Reached by any value besides f16 and f32. The mode lets cuBLAS round 32-bit inputs to TF32
    // for the tensor cores, which keeps 10 mantissa bits where f32 has 23.
    default: return CUBLAS_COMPUTE_32F_FAST_TF32;
  }
}

const void* kernel_of(shim::KernelRef k) { return gdc_shim_kernel(static_cast<int>(k.kernel), k.instance); }

// Success is 0 for both libraries, but the non-zero numbers come from separate enums:
// error_string() understands cudaError_t, so a status from the cuBLAS methods must not be passed
// to it.
class CudaShimPlatform final : public shim::ShimPlatform {
 public:
  // Freeing null releases nothing; it is a common way to make the CUDA runtime initialise early
  // and report a failure as an error code.
  int free_null() override { return cudaFree(nullptr); }
  int get_device(int& device) override { return cudaGetDevice(&device); }
  int stream_create(void*& stream) override {
    cudaStream_t s = nullptr;
    // Non-blocking means that work here does not wait for the default stream, nor the default
    // stream for it; ordering between the two takes an explicit synchronisation.
    const cudaError_t e = cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking);
    stream = s;
    return e;
  }
  int stream_destroy(void* stream) override { return cudaStreamDestroy(as_stream(stream)); }
  int stream_sync(void* stream) override { return cudaStreamSynchronize(as_stream(stream)); }
  int device_sync() override { return cudaDeviceSynchronize(); }
  // Reading the error also resets it, so a second call in a row normally reports success.
  int last_error() override { return cudaGetLastError(); }
  const char* error_string(int code) override { return cudaGetErrorString(static_cast<cudaError_t>(code)); }
  // Builds the array of argument pointers that cudaLaunchKernel expects. Nothing here knows the
  // kernel's signature, so the number, order and width of args must match its parameter list
  // exactly.
  void launch(shim::KernelRef k, shim::Dim3 grid, shim::Dim3 block, int64_t shared, void* stream,
              std::span<const shim::Arg> args) override {
    // Sized up front because params holds addresses into slots; growing the vector while filling
    // it could move the storage and leave those pointers dangling.
    std::vector<uint64_t> slots(args.size());
    std::vector<void*> params(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
      // With bits equal to 5 the slot holds the bytes 05 00 00 00 00 00 00 00: a kernel's int
      // parameter reads the first four, an int64_t parameter all eight, and both get 5.
      slots[i] = args[i].bits;  // little-endian: a 32-bit value sits in the low bytes
      params[i] = &slots[i];
    }
    // CUDA copies the arguments during this call, so both vectors may go away while the kernel is
    // still queued. The status is not returned from here; a launch failure is picked up through
    // last_error().
    cudaLaunchKernel(kernel_of(k), dim3(grid.x, grid.y, grid.z), dim3(block.x, block.y, block.z), params.data(),
                     static_cast<size_t>(shared), as_stream(stream));
  }
  int set_max_dynamic_shared(shim::KernelRef k, int bytes) override {
    return cudaFuncSetAttribute(kernel_of(k), cudaFuncAttributeMaxDynamicSharedMemorySize, bytes);
  }
  int sm_count(int& count) override { return cudaDeviceGetAttribute(&count, cudaDevAttrMultiProcessorCount, 0); }
  int malloc_device(void*& ptr, std::size_t bytes) override { return cudaMalloc(&ptr, bytes); }
  void free_device(void* ptr) override { cudaFree(ptr); }
  // Zero-fills, counting in bytes. The fill is queued on the stream: later work there sees zeros,
  // but another stream or the host needs a synchronisation first.
  int memset_async(void* ptr, std::size_t bytes, void* stream) override {
    return cudaMemsetAsync(ptr, 0, bytes, as_stream(stream));
  }
  // Blocks until the bytes have arrived, yet does not wait for kernels queued on a non-blocking
  // stream, so synchronise the stream that produces src before copying.
  int copy_to_host(void* dst, const void* src, std::size_t bytes) override {
    return cudaMemcpy(dst, src, bytes, cudaMemcpyDeviceToHost);
  }

  int blas_create(void*& handle) override {
    cublasHandle_t h = nullptr;
    const cublasStatus_t st = cublasCreate_v2(&h);
    handle = h;
    return st;
  }
  void blas_destroy(void* handle) override { cublasDestroy_v2(as_handle(handle)); }
  // The multiply calls take no stream argument; the handle remembers this one and queues later
  // products on it. Set it again after switching streams, or the products lose their order
  // relative to the surrounding kernels.
  int blas_set_stream(void* handle, void* stream) override {
    return cublasSetStream_v2(as_handle(handle), as_stream(stream));
  }
  int blas_tensor_op_math(void* handle) override { return cublasSetMathMode(as_handle(handle), CUBLAS_TENSOR_OP_MATH); }
  int gemm(void* handle, const shim::Gemm& g) override {
    // cuBLAS reads alpha and beta through untyped pointers, at the width of the compute type.
    // Given the float 1.0, 0x3F800000, a 16-bit computation would read the low half, 0x0000, and
    // scale the product by zero.
    const bool half = g.compute == shim::Compute::f16;
    const void* alpha = half ? static_cast<const void*>(&g.alpha_half) : &g.alpha;
    const void* beta = half ? static_cast<const void*>(&g.beta_half) : &g.beta;
    // Matrices are column-major and B is never transposed. With m = 4 and k = 3, A is 4 by 3 and
    // lda is at least 4; with trans_a it is stored 3 by 4 and lda is at least 3.
    return cublasGemmEx(as_handle(handle), g.trans_a ? CUBLAS_OP_T : CUBLAS_OP_N, CUBLAS_OP_N, g.m, g.n, g.k, alpha,
                        g.a, data_type(g.a_type), g.lda, g.b, data_type(g.b_type), g.ldb, beta, g.c,
                        data_type(g.c_type), g.ldc, compute_type(g.compute), CUBLAS_GEMM_DEFAULT);
  }
  // Multiplies batch pairs of f16 matrices into f32 results. Strides count elements, not bytes:
  // with stride_a = 4096 the second A begins 4096 halves, or 8192 bytes, after the first.
  int gemm_strided_batched(void* handle, const shim::GemmBatched& g) override {
    // Floats, to match the fixed 32-bit compute type. A beta of zero overwrites C, so its old
    // contents are not used and this path cannot accumulate.
    const float alpha = 1.0f, beta = 0.0f;
    return cublasGemmStridedBatchedEx(as_handle(handle), g.trans_a ? CUBLAS_OP_T : CUBLAS_OP_N, CUBLAS_OP_N, g.m, g.n,
                                      g.k, &alpha, g.a, CUDA_R_16F, g.lda, g.stride_a, g.b, CUDA_R_16F, g.ldb,
                                      g.stride_b, &beta, g.c, CUDA_R_32F, g.ldc, g.stride_c, g.batch,
                                      CUBLAS_COMPUTE_32F, CUBLAS_GEMM_DEFAULT);
  }
};

}  // namespace

// Both objects are built on the first call, once even if threads race for it. Statics are
// destroyed in reverse order, so platform, declared first, outlives the shim built on it.
shim::TcShim& tc_shim() {
  static CudaShimPlatform platform;
  static shim::TcShim shim(platform);
  return shim;
}

int64_t tc_shim_init() { return tc_shim().init(); }
int64_t tc_shim_shutdown() { return tc_shim().shutdown(); }
int64_t tc_shim_last_error() { return tc_shim().last_error(); }
int64_t tc_shim_set_stream(void* stream) { return tc_shim().set_stream(stream); }
int64_t tc_shim_use_default_stream(int64_t enable) { return tc_shim().use_default_stream(enable); }
void* tc_shim_new_stream() { return tc_shim().new_stream(); }
int64_t tc_shim_sync() { return tc_shim().sync(); }
int64_t tc_shim_device_sync() { return tc_shim().device_sync(); }

int64_t tc_shim_current_context(int64_t* device, void** context, int64_t* ok) {
  // Locals take the results first, so the shim gets valid references even when the caller passes
  // null for an output it does not want. On a non-zero result the caller's variables keep their
  // old values.
  int64_t d = 0, k = 0;
  void* c = nullptr;
  const int64_t r = tc_shim().current_context(d, c, k);
  if (r == 0) {
    if (device) *device = d;
    if (context) *context = c;
    if (ok) *ok = k;
  }
  return r;
}
int64_t tc_pointer_context(const void* ptr, void** context) {
  void* c = nullptr;
  const int64_t r = tc_shim().pointer_context(ptr, c);
  // Written whatever r is, unlike in tc_shim_current_context: c starts as null, so a failure that
  // sets nothing clears the caller's pointer.
  if (context) *context = c;
  return r;
}
int64_t tc_driver_load() { return tc_shim().driver_load(); }
int64_t tc_rt_load() { return tc_shim().rt_load(); }
int64_t tc_rt_vadd_run(const float* a, const float* b, float* c, int64_t n) { return tc_shim().rt_vadd_run(a, b, c, n); }
int64_t tc_rt_mma_gemm_run(const void* a, const void* w, float* c, int32_t M, int32_t K, int32_t N) {
  return tc_shim().rt_mma_gemm_run(a, w, c, M, K, N);
}

int64_t tc_gemm_f16(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, void* y, int32_t half_compute) {
  return tc_shim().gemm_f16(x, w, rows, k, m, y, half_compute);
}
int64_t tc_gemm_f32(const float* x, const float* w, int64_t rows, int64_t k, int64_t m, float* y) {
  return tc_shim().gemm_f32(x, w, rows, k, m, y);
}
int64_t tc_gemm_f16_f32out(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, float* y,
                           int64_t accumulate) {
  return tc_shim().gemm_f16_f32out(x, w, rows, k, m, y, accumulate);
}
int64_t tc_gemm_f16_f16out(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, void* y,
                           int64_t accumulate) {
  return tc_shim().gemm_f16_f16out(x, w, rows, k, m, y, accumulate);
}
int64_t tc_gemm_f16_f32out_async(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, float* y,
                                 int64_t accumulate) {
  return tc_shim().gemm_f16_f32out_async(x, w, rows, k, m, y, accumulate);
}
int64_t tc_gemm_f16_f16out_async(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, void* y,
                                 int64_t accumulate) {
  return tc_shim().gemm_f16_f16out_async(x, w, rows, k, m, y, accumulate);
}
int64_t tc_gemm_f32_acc(const float* x, const float* w, int64_t rows, int64_t k, int64_t m, float* y,
                        int64_t accumulate) {
  return tc_shim().gemm_f32_acc(x, w, rows, k, m, y, accumulate);
}
int64_t tc_linear_f32(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16, float* y,
                      int64_t accumulate) {
  return tc_shim().linear_f32(x, w, rows, k, m, x16, y, accumulate);
}
int64_t tc_linear_f32_async(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16, float* y,
                            int64_t accumulate) {
  return tc_shim().linear_f32_async(x, w, rows, k, m, x16, y, accumulate);
}
int64_t tc_linear_f32_via_f16(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16,
                              void* y16, float* y, int32_t half_compute) {
  return tc_shim().linear_f32_via_f16(x, w, rows, k, m, x16, y16, y, half_compute);
}
int64_t tc_linear_f16_via_f16(const void* x16, const void* w, int64_t rows, int64_t k, int64_t m, void* y16,
                              float* y, int32_t half_compute) {
  return tc_shim().linear_f16_via_f16(x16, w, rows, k, m, y16, y, half_compute);
}
int64_t tc_linear_f16_residual(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16,
                               void* y16, float* y) {
  return tc_shim().linear_f16_residual(x, w, rows, k, m, x16, y16, y);
}
int64_t tc_gemm_strided_batched(const void* b, const void* a, float* c, int64_t n, int64_t m, int64_t k, int64_t ldb,
                                int64_t lda, int64_t ldc, int64_t stride_b, int64_t stride_a, int64_t stride_c,
                                int64_t batch, int32_t trans_a) {
  return tc_shim().gemm_strided_batched(b, a, c, n, m, k, ldb, lda, ldc, stride_b, stride_a, stride_c, batch, trans_a);
}

int64_t tc_f32_to_f16(const float* src, void* dst, int64_t n) { return tc_shim().f32_to_f16(src, dst, n); }
int64_t tc_f16_to_f32(const void* src, float* dst, int64_t n) { return tc_shim().f16_to_f32(src, dst, n); }
int64_t tc_f32_to_f16_v8(const float* src, void* dst, int64_t n) { return tc_shim().f32_to_f16_v8(src, dst, n); }
int64_t tc_packed3_to_f16(const uint32_t* codes, const float* tab_a, const float* tab_b, void* dst, int64_t p5,
                          int64_t p6, int64_t p7, int64_t p8, int64_t p9) {
  return tc_shim().packed3_to_f16(codes, tab_a, tab_b, dst, p5, p6, p7, p8, p9);
}
int64_t tc_packed3_to_f16_dense(const uint32_t* codes, const float* tab_a, const float* tab_b, void* dst, int64_t p5,
                                int64_t p6, int64_t p7, int64_t p8) {
  return tc_shim().packed3_to_f16_dense(codes, tab_a, tab_b, dst, p5, p6, p7, p8);
}
int64_t tc_swiglu_f16(const void* gu, void* out, int64_t rows, int64_t width) {
  return tc_shim().swiglu_f16(gu, out, rows, width);
}
int64_t tc_attn_softmax_mask(const float* scores, void* probs, int32_t n_keys, int32_t m, int32_t heads, int32_t pos,
                             int32_t window) {
  return tc_shim().attn_softmax_mask(scores, probs, n_keys, m, heads, pos, window);
}
int64_t tc_wmma_smoke(const void* a, const void* b, float* c) { return tc_shim().wmma_smoke(a, b, c); }

int64_t tc_fa_probe() { return tc_shim().fa_probe(); }
int64_t tc_fa2_probe() { return tc_shim().fa2_probe(); }
int64_t tc_fa3_probe() { return tc_shim().fa3_probe(); }
int64_t tc_fa_attention(const float* q, const void* k, const void* v, float* out, const float* aux, int64_t m,
                        int64_t n_keys, int64_t h_q, int64_t h_kv, int64_t d, int64_t pos, int64_t bn) {
  // The braces fill the core's argument bundle by position. The sizes are all int64_t, so two
  // swapped names, such as h_q and h_kv, would compile without complaint.
  return tc_shim().fa_attention({q, k, v, out, aux, m, n_keys, h_q, h_kv, d, pos}, bn);
}
int64_t tc_fa2_attention(const float* q, const void* k, const void* v, float* out, const float* aux, int64_t m,
                         int64_t n_keys, int64_t h_q, int64_t h_kv, int64_t d, int64_t pos, int64_t bn,
                         int64_t variant) {
  return tc_shim().fa2_attention({q, k, v, out, aux, m, n_keys, h_q, h_kv, d, pos}, bn, variant);
}
int64_t tc_fa3_attention(const float* q, const void* k, const void* v, float* out, const float* aux, int64_t m,
                         int64_t n_keys, int64_t h_q, int64_t h_kv, int64_t d, int64_t pos, int64_t bn, int64_t bmq,
                         int64_t minb) {
  return tc_shim().fa3_attention({q, k, v, out, aux, m, n_keys, h_q, h_kv, d, pos}, bn, bmq, minb);
}
int64_t tc_fa_g3_window(const float* q, const void* k, const void* v, void* out, const float* aux, int64_t m,
                        int64_t n_keys, int64_t h_q, int64_t h_kv, int64_t d, int64_t pos, int64_t window, int64_t bn,
                        int64_t kv32, int64_t of16) {
  return tc_shim().fa_g3_window({q, k, v, out, aux, m, n_keys, h_q, h_kv, d, pos}, window, bn, kv32, of16);
}
int64_t tc_fa_g3_window_v2(const float* q, const void* k, const void* v, void* out, const float* aux, int64_t m,
                           int64_t n_keys, int64_t h_q, int64_t h_kv, int64_t d, int64_t pos, int64_t window,
                           int64_t bn, int64_t kv32, int64_t of16, int64_t dbuf) {
  return tc_shim().fa_g3_window_v2({q, k, v, out, aux, m, n_keys, h_q, h_kv, d, pos}, window, bn, kv32, of16, dbuf);
}
int64_t tc_fa_g3_window_v3(const float* q, const void* k, const void* v, void* out, const float* aux, int64_t m,
                           int64_t n_keys, int64_t h_q, int64_t h_kv, int64_t d, int64_t pos, int64_t window,
                           int64_t bn, int64_t kv32, int64_t of16, int64_t dbuf, int64_t rt, int64_t gqa) {
  return tc_shim().fa_g3_window_v3({q, k, v, out, aux, m, n_keys, h_q, h_kv, d, pos}, window, bn, kv32, of16, dbuf, rt,
                                   gqa);
}

}  // namespace gdc
