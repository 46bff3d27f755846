// The tensor-core shim's entry points: one process-wide shim on the CUDA
// runtime's primary context, cuBLAS and the dlopen'd driver library.
// Results as host/shim_core.h describes them.
#pragma once
#include <cstdint>

#include "host/shim_core.h"

namespace gdc {

// Gives the program a flat interface of pointers and integers to one shared TcShim, so whatever
// that object keeps between calls is common to every caller. Apart from tc_shim() and
// tc_shim_new_stream(), the functions return an int64_t. Buffers passed as void* carry no element
// type, so the compiler cannot catch a float array handed to a parameter that expects halves.
shim::TcShim& tc_shim();

int64_t tc_shim_init();
int64_t tc_shim_shutdown();
int64_t tc_shim_last_error();
// Takes a cudaStream_t as void*, so this declaration needs no CUDA header.
int64_t tc_shim_set_stream(void* stream);
int64_t tc_shim_use_default_stream(int64_t enable);
void* tc_shim_new_stream();
int64_t tc_shim_sync();
int64_t tc_shim_device_sync();

// Any output may be null if it is not wanted. The others are written only on a result of 0, so
// test that before reading them.
int64_t tc_shim_current_context(int64_t* device, void** context, int64_t* ok);
// context may be null; otherwise it is written on failure as well.
int64_t tc_pointer_context(const void* ptr, void** context);
int64_t tc_driver_load();
int64_t tc_rt_load();
int64_t tc_rt_vadd_run(const float* a, const float* b, float* c, int64_t n);
int64_t tc_rt_mma_gemm_run(const void* a, const void* w, float* c, int32_t M, int32_t K, int32_t N);

// half_compute is an int32_t, while accumulate in the functions below is an int64_t; a caller
// going through a function pointer must match those widths.
int64_t tc_gemm_f16(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, void* y, int32_t half_compute);
int64_t tc_gemm_f32(const float* x, const float* w, int64_t rows, int64_t k, int64_t m, float* y);
int64_t tc_gemm_f16_f32out(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, float* y,
                           int64_t accumulate);
int64_t tc_gemm_f16_f16out(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, void* y,
                           int64_t accumulate);
int64_t tc_gemm_f16_f32out_async(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, float* y,
                                 int64_t accumulate);
int64_t tc_gemm_f16_f16out_async(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, void* y,
                                 int64_t accumulate);
int64_t tc_gemm_f32_acc(const float* x, const float* w, int64_t rows, int64_t k, int64_t m, float* y,
                        int64_t accumulate);
// ShimOps in the bridge forwards here by position, its n arriving as m. rows, k and m share a
// type, so reordering them would break that call without a compile error.
int64_t tc_linear_f32(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16, float* y,
                      int64_t accumulate);
int64_t tc_linear_f32_async(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16, float* y,
                            int64_t accumulate);
int64_t tc_linear_f32_via_f16(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16,
                              void* y16, float* y, int32_t half_compute);
int64_t tc_linear_f16_via_f16(const void* x16, const void* w, int64_t rows, int64_t k, int64_t m, void* y16,
                              float* y, int32_t half_compute);
int64_t tc_linear_f16_residual(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16,
                               void* y16, float* y);
// b comes before a, n before m, ldb before lda and stride_b before stride_a, the reverse of the
// cuBLAS order; a swap still compiles.
int64_t tc_gemm_strided_batched(const void* b, const void* a, float* c, int64_t n, int64_t m, int64_t k, int64_t ldb,
                                int64_t lda, int64_t ldc, int64_t stride_b, int64_t stride_a, int64_t stride_c,
                                int64_t batch, int32_t trans_a);

int64_t tc_f32_to_f16(const float* src, void* dst, int64_t n);
int64_t tc_f16_to_f32(const void* src, float* dst, int64_t n);
// Has the same signature as tc_f32_to_f16, so the compiler accepts either at a call site.
int64_t tc_f32_to_f16_v8(const float* src, void* dst, int64_t n);
int64_t tc_packed3_to_f16(const uint32_t* codes, const float* tab_a, const float* tab_b, void* dst, int64_t p5,
                          int64_t p6, int64_t p7, int64_t p8, int64_t p9);
int64_t tc_packed3_to_f16_dense(const uint32_t* codes, const float* tab_a, const float* tab_b, void* dst, int64_t p5,
                                int64_t p6, int64_t p7, int64_t p8);
int64_t tc_swiglu_f16(const void* gu, void* out, int64_t rows, int64_t width);
// Counts are int32_t here, unlike the int64_t of the conversions above, so a value over 2147483647
// does not fit.
int64_t tc_attn_softmax_mask(const float* scores, void* probs, int32_t n_keys, int32_t m, int32_t heads, int32_t pos,
                             int32_t window);
int64_t tc_wmma_smoke(const void* a, const void* b, float* c);

int64_t tc_fa_probe();
int64_t tc_fa2_probe();
int64_t tc_fa3_probe();
// The six attention functions open with the same eleven parameters, q through pos, which the
// implementation packs into one bundle; what follows pos differs.
int64_t tc_fa_attention(const float* q, const void* k, const void* v, float* out, const float* aux, int64_t m,
                        int64_t n_keys, int64_t h_q, int64_t h_kv, int64_t d, int64_t pos, int64_t bn);
int64_t tc_fa2_attention(const float* q, const void* k, const void* v, float* out, const float* aux, int64_t m,
                         int64_t n_keys, int64_t h_q, int64_t h_kv, int64_t d, int64_t pos, int64_t bn,
                         int64_t variant);
int64_t tc_fa3_attention(const float* q, const void* k, const void* v, float* out, const float* aux, int64_t m,
                         int64_t n_keys, int64_t h_q, int64_t h_kv, int64_t d, int64_t pos, int64_t bn, int64_t bmq,
                         int64_t minb);
// window stands in twelfth place, where tc_fa_attention has bn, so a call cannot be converted by
// appending arguments alone.
int64_t tc_fa_g3_window(const float* q, const void* k, const void* v, void* out, const float* aux, int64_t m,
                        int64_t n_keys, int64_t h_q, int64_t h_kv, int64_t d, int64_t pos, int64_t window, int64_t bn,
                        int64_t kv32, int64_t of16);
int64_t tc_fa_g3_window_v2(const float* q, const void* k, const void* v, void* out, const float* aux, int64_t m,
                           int64_t n_keys, int64_t h_q, int64_t h_kv, int64_t d, int64_t pos, int64_t window,
                           int64_t bn, int64_t kv32, int64_t of16, int64_t dbuf);
// Extends the v2 list at its end with rt and gqa, as v2 extends the first version with dbuf.
int64_t tc_fa_g3_window_v3(const float* q, const void* k, const void* v, void* out, const float* aux, int64_t m,
                           int64_t n_keys, int64_t h_q, int64_t h_kv, int64_t d, int64_t pos, int64_t window,
                           int64_t bn, int64_t kv32, int64_t of16, int64_t dbuf, int64_t rt, int64_t gqa);

}  // namespace gdc
