// gdc_shim_check: runs the tensor-core shim's entry points on this machine
// and prints one line per call, "<call> <result>" (plus a comparison with a
// host reference where a device ran it). Without a driver it shows the
// codes a driverless machine answers; on a GPU it is the checklist's
// self-test. Not part of gpu_decode_check.
#include <cuda_runtime.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/rtmath.h"
#include "shim/tc_shim.h"

namespace {

void out(const char* call, long long result) { std::printf("%s %lld\n", call, result); }

uint16_t half_bits(float v) { return vorn::rt::to_binary16_bits(v); }
float half_value(uint16_t b) { return static_cast<float>(vorn::rt::from_binary16_bits(b)); }

// Returns device memory that the caller owns and frees with cudaFree, or null when the allocation
// fails.
template <class T>
T* device_copy(const std::vector<T>& host) {
  void* p = nullptr;
  if (cudaMalloc(&p, host.size() * sizeof(T)) != cudaSuccess) return nullptr;
  cudaMemcpy(p, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice);
  return static_cast<T*>(p);
}

template <class T>
std::vector<T> host_copy(const T* p, std::size_t n) {
  std::vector<T> h(n);
  cudaMemcpy(h.data(), p, n * sizeof(T), cudaMemcpyDeviceToHost);
  return h;
}

// Host reference of the fused attention: query * scale rounded to half,
// scores and softmax in float64, values as given.
std::vector<double> ref_attention(const std::vector<float>& q, const std::vector<float>& k, const std::vector<float>& v,
                                  int m, int n_keys, int h_q, int h_kv, int pos, int window, float scale) {
  std::vector<double> out(static_cast<std::size_t>(m) * h_q * 128, 0.0);
  std::vector<double> w(n_keys);
  for (int i = 0; i < m; ++i)
    for (int h = 0; h < h_q; ++h) {
      // Query heads are grouped over key/value heads, so h_q must be a multiple of h_kv. With 8
      // and 2, head 5 reads key/value head 1.
      const int kvh = h / (h_q / h_kv), p = pos + i;
      // A window of n keeps the last n positions including the row's own. At p = 20 with a window
      // of 17, lo is 4 and keys 4 to 20 take part; a window of 0 means no limit.
      const int lo = window > 0 ? std::max(0, p + 1 - window) : 0;
      double mx = -1e300, sum = 0;
      for (int j = lo; j <= p && j < n_keys; ++j) {
        double s = 0;
        for (int e = 0; e < 128; ++e)
          s += double(half_value(half_bits(q[(i * h_q + h) * 128 + e] * scale))) * k[(j * h_kv + kvh) * 128 + e];
        w[j] = s;
        mx = std::max(mx, s);
      }
      // The maximum has to be known before this pass. Subtracting it makes the largest weight
      // exactly 1, so the exponential cannot overflow and the sum cannot be zero while there is a
      // key. w[j] changes from score to weight here.
      for (int j = lo; j <= p && j < n_keys; ++j) sum += (w[j] = std::exp(w[j] - mx));
      for (int j = lo; j <= p && j < n_keys; ++j)
        for (int e = 0; e < 128; ++e) out[(i * h_q + h) * 128 + e] += w[j] / sum * v[(j * h_kv + kvh) * 128 + e];
    }
  return out;
}

// Runs one launcher on a fresh problem and prints its result and its worst
// error against the reference, relative to the largest output.
template <class Launch>
void attention_case(const char* name, int m, int n_keys, int h_q, int h_kv, int pos, int window, bool kv32, bool of16,
                    Launch launch) {
  // Buffers and reference are sized from these parameters, but the launch callable passes its own
  // copy of the shape to the shim. The two sets of numbers must be kept equal at each call, or the
  // comparison is made against a different problem.
  const std::size_t nq = static_cast<std::size_t>(m) * h_q * 128, nk = static_cast<std::size_t>(n_keys) * h_kv * 128;
  std::vector<float> q(nq), kf(nk), vf(nk);
  std::vector<uint16_t> kh(nk), vh(nk);
  for (std::size_t i = 0; i < nq; ++i) q[i] = std::sin(0.013f * static_cast<float>(i) + 0.5f);
  for (std::size_t i = 0; i < nk; ++i) {
    // Keys and values are rounded to half first and widened back for the float buffers. The half
    // input, the float input and the host reference therefore hold identical numbers, and the
    // error does not include this conversion.
    kh[i] = half_bits(std::cos(0.021f * static_cast<float>(i)));
    vh[i] = half_bits(std::sin(0.017f * static_cast<float>(i) + 1.0f));
    kf[i] = half_value(kh[i]);
    vf[i] = half_value(vh[i]);
  }
  const float scale = 0.08838834764831845f;
  float* dq = device_copy(q);
  void* dk = kv32 ? static_cast<void*>(device_copy(kf)) : static_cast<void*>(device_copy(kh));
  void* dv = kv32 ? static_cast<void*>(device_copy(vf)) : static_cast<void*>(device_copy(vh));
  // The scale is handed over in device memory, as a buffer of one float.
  float* daux = device_copy(std::vector<float>{scale});
  // Float outputs start as NaN, so an element the kernel does not write turns up in the error
  // below instead of passing as a plausible number.
  void* dout = of16 ? static_cast<void*>(device_copy(std::vector<uint16_t>(nq, 0x7E00)))
                    : static_cast<void*>(device_copy(std::vector<float>(nq, NAN)));
  const int64_t r = launch(dq, dk, dv, dout, daux);
  out(name, r);
  // The output is read back once the launch and the sync have both returned 0. On any other result
  // the comparison is skipped, but control still reaches the frees at the end.
  if (r == 0 && gdc::tc_shim_sync() == 0) {
    const std::vector<double> want = ref_attention(q, kf, vf, m, n_keys, h_q, h_kv, pos, window, scale);
    std::vector<float> got(nq);
    if (of16) {
      const std::vector<uint16_t> h = host_copy(static_cast<const uint16_t*>(dout), nq);
      for (std::size_t i = 0; i < nq; ++i) got[i] = half_value(h[i]);
    } else {
      got = host_copy(static_cast<const float*>(dout), nq);
    }
    // The small floor on top keeps the division defined if the reference is zero everywhere.
    double worst = 0, top = 1e-30;
    for (std::size_t i = 0; i < nq; ++i) {
      top = std::max(top, std::fabs(want[i]));
      const double d = std::fabs(got[i] - want[i]);
      // std::max(worst, NaN) would return worst and hide the element, so NaN is turned into
      // infinity, which then stays the maximum for the rest of the loop.
      worst = std::isnan(d) ? INFINITY : std::max(worst, d);
    }
    std::printf("  relative_error %g (within 2e-2: %d)\n", worst / top, worst / top <= 2e-2);
  }
  cudaFree(dq);
  cudaFree(dk);
  cudaFree(dv);
  cudaFree(daux);
  cudaFree(dout);
}

// The rest runs only where a device answered.
int device_checks() {
  using namespace gdc;
  // Starting at -1 makes a value that the call leaves unset recognisable in the printout.
  int64_t dev = -1, ok = -1;
  void* ctx = nullptr;
  out("tc_shim_current_context", tc_shim_current_context(&dev, &ctx, &ok));
  out("  device", dev);
  out("  context_valid", ok);
  std::vector<float> a(1000), b(1000);
  for (int i = 0; i < 1000; ++i) a[i] = 0.5f * i, b[i] = 1.0f / (i + 1);
  float* da = device_copy(a);
  float* db = device_copy(b);
  // NaN compares unequal to everything, so an element the kernel skips is counted as wrong below.
  float* dc = device_copy(std::vector<float>(1000, NAN));
  void* pctx = nullptr;
  out("tc_pointer_context", tc_pointer_context(da, &pctx));
  // Prints 1 when the context found through the pointer is the current one reported above.
  out("  same_context", pctx == ctx);
  out("tc_rt_load", tc_rt_load());
  out("tc_rt_vadd_run", tc_rt_vadd_run(da, db, dc, 1000));
  {
    const std::vector<float> c = host_copy(dc, 1000);
    long long wrong = 0;
    // Exact comparison is fair here because a single float addition is correctly rounded on both
    // sides.
    for (int i = 0; i < 1000; ++i) wrong += c[i] != a[i] + b[i];
    out("  vadd_wrong", wrong);
  }
  // 65 x 32 by 33 x 32: exactly the 65 x 33 outputs.
  const int M = 65, K = 32, N = 33;
  std::vector<uint16_t> ah(M * K), wh(N * K);
  // The inputs are small multiples of 1/8, and the weights below multiples of 1/4, so they convert
  // to half without rounding. Their products are multiples of 1/32 and a sum of 32 of them is
  // exact in float32, which leaves the tolerance to cover the kernel alone.
  for (int i = 0; i < M * K; ++i) ah[i] = half_bits(static_cast<float>((i * 7) % 13) / 8.0f - 0.75f);
  for (int i = 0; i < N * K; ++i) wh[i] = half_bits(static_cast<float>((i * 5) % 11) / 4.0f - 1.25f);
  uint16_t* dah = device_copy(ah);
  uint16_t* dwh = device_copy(wh);
  // The product has 65 * 33 = 2145 outputs. The 64 floats after them are a guard zone that must
  // still be NaN afterwards, which shows whether a partly filled edge tile wrote past the end.
  float* dmc = device_copy(std::vector<float>(M * N + 64, NAN));
  out("tc_rt_mma_gemm_run", tc_rt_mma_gemm_run(dah, dwh, dmc, M, K, N));
  {
    const std::vector<float> c = host_copy(dmc, M * N + 64);
    long long wrong = 0;
    for (int i = 0; i < M; ++i)
      for (int j = 0; j < N; ++j) {
        double s = 0;
        for (int p = 0; p < K; ++p) s += double(half_value(ah[i * K + p])) * half_value(wh[j * K + p]);
        wrong += std::fabs(c[i * N + j] - s) > 1e-5 * (1 + std::fabs(s));
      }
    for (int i = M * N; i < M * N + 64; ++i) wrong += !std::isnan(c[i]);
    out("  mma_wrong", wrong);
  }
  out("tc_shim_init", tc_shim_init());
  // A second call shows what initialising an already initialised shim answers.
  out("tc_shim_init again", tc_shim_init());
  // Conversions of a count above the capped grid.
  const int64_t big = 16776961;
  std::vector<float> src(big);
  // The values run from -700 to about 816, inside half's finite range, so the check exercises
  // rounding and not overflow. The period of 4099 shares no factor with a power of two, so a
  // result displaced by a power-of-two count would not match.
  for (int64_t i = 0; i < big; ++i) src[i] = static_cast<float>(i % 4099) * 0.37f - 700.0f;
  float* dsrc = device_copy(src);
  uint16_t* dh = device_copy(std::vector<uint16_t>(big, 0));
  out("tc_f32_to_f16", tc_f32_to_f16(dsrc, dh, big));
  // The conversion may still be running when its call returns, so the sync comes before the
  // results are copied back.
  out("tc_shim_sync", tc_shim_sync());
  {
    const std::vector<uint16_t> h = host_copy(dh, big);
    long long wrong = 0;
    // Results are compared bit for bit, so the device has to round exactly as the host conversion
    // does.
    for (int64_t i = 0; i < big; ++i) wrong += h[i] != half_bits(src[i]);
    out("  f32_to_f16_wrong", wrong);
  }
  out("tc_f32_to_f16_v8 n 7", tc_f32_to_f16_v8(dsrc, dh, 7));
  // The source is shifted by two floats and the target by eight halves, so h[8 + i] must match
  // src[2 + i]. The earlier bulk run left the conversion of src[8 + i] there, so stale contents do
  // not pass for new ones.
  out("tc_f32_to_f16_v8 offset 8 bytes", tc_f32_to_f16_v8(dsrc + 2, dh + 8, 1001));
  out("tc_shim_sync", tc_shim_sync());
  {
    const std::vector<uint16_t> h = host_copy(dh, 1009);
    long long wrong = 0;
    for (int i = 0; i < 7; ++i) wrong += h[i] != half_bits(src[i]);
    for (int i = 0; i < 1001; ++i) wrong += h[8 + i] != half_bits(src[2 + i]);
    out("  v8_wrong", wrong);
  }
  // The staged linear: y = half(x) . w^T, then accumulated once more.
  const int rows = 3, k = 16, m = 8;
  std::vector<float> x(rows * k), y(rows * m, 0.0f);
  std::vector<uint16_t> w(m * k);
  for (int i = 0; i < rows * k; ++i) x[i] = std::sin(0.3f * i);
  for (int i = 0; i < m * k; ++i) w[i] = half_bits(std::cos(0.7f * i));
  float* dx = device_copy(x);
  uint16_t* dw = device_copy(w);
  // The half-precision copy of x needs a buffer of its own, rows * k long.
  uint16_t* dx16 = device_copy(std::vector<uint16_t>(rows * k));
  float* dy = device_copy(y);
  out("tc_linear_f32", tc_linear_f32(dx, dw, rows, k, m, dx16, dy, 0));
  // The first call overwrites y and this one adds to it, so each element should end at twice the
  // dot product; a call that ignored the flag would leave it at half the expected value.
  out("tc_linear_f32 accumulate", tc_linear_f32(dx, dw, rows, k, m, dx16, dy, 1));
  {
    const std::vector<float> got = host_copy(dy, rows * m);
    long long wrong = 0;
    for (int r = 0; r < rows; ++r)
      for (int j = 0; j < m; ++j) {
        double s = 0;
        // x is rounded to half before multiplying, as in the staged product, so that loss does not
        // count as an error.
        for (int p = 0; p < k; ++p) s += double(half_value(half_bits(x[r * k + p]))) * half_value(w[j * k + p]);
        wrong += std::fabs(got[r * m + j] - 2 * s) > 1e-4 * (1 + std::fabs(s));
      }
    out("  linear_wrong", wrong);
  }
  out("tc_fa_probe", tc_fa_probe());
  out("tc_fa2_probe", tc_fa2_probe());
  out("tc_fa3_probe", tc_fa3_probe());
  using V = const void*;
  // 100 rows from position 60 end at position 159, so the last row uses all 160 keys.
  attention_case("tc_fa_attention bn 64", 100, 160, 8, 2, 60, 0, false, false, [](float* q, V k, V v, void* o, float* a) {
    return tc_fa_attention(q, k, v, static_cast<float*>(o), a, 100, 160, 8, 2, 128, 60, 64);
  });
  // The three variants solve the same problem and print the same name, so their order in the
  // output tells them apart. With four query and four key/value heads each query head has its own.
  for (int64_t variant : {0, 1, 2})
    attention_case("tc_fa2_attention", 130, 130, 4, 4, 0, 0, false, false, [variant](float* q, V k, V v, void* o, float* a) {
      return tc_fa2_attention(q, k, v, static_cast<float*>(o), a, 130, 130, 4, 4, 128, 0, 64, variant);
    });
  // 28 query heads over 4 key/value heads gives groups of seven.
  attention_case("tc_fa3_attention", 528, 528, 28, 4, 0, 0, false, false, [](float* q, V k, V v, void* o, float* a) {
    return tc_fa3_attention(q, k, v, static_cast<float*>(o), a, 528, 528, 28, 4, 128, 0, 64, 16, 1);
  });
  // Float keys and values go in and half comes out, so the two flags here and the trailing ones in
  // the call must agree. The output pointer is passed on untyped because its element type varies.
  attention_case("tc_fa_g3_window kv32 of16", 70, 90, 4, 2, 20, 17, true, true, [](float* q, V k, V v, void* o, float* a) {
    return tc_fa_g3_window(q, k, v, o, a, 70, 90, 4, 2, 128, 20, 17, 32, 1, 1);
  });
  // The window is wider than the first positions allow: rows up to position 32 still start at key
  // 0, and position 33 is the first to drop one.
  attention_case("tc_fa_g3_window_v2 dbuf", 70, 90, 4, 2, 20, 33, false, false, [](float* q, V k, V v, void* o, float* a) {
    return tc_fa_g3_window_v2(q, k, v, o, a, 70, 90, 4, 2, 128, 20, 33, 64, 0, 0, 1);
  });
  attention_case("tc_fa_g3_window_v3 rt 2 gqa", 200, 200, 8, 4, 0, 50, false, true, [](float* q, V k, V v, void* o, float* a) {
    return tc_fa_g3_window_v3(q, k, v, o, a, 200, 200, 8, 4, 128, 0, 50, 64, 0, 1, 0, 2, 1);
  });
  // Shutdown comes last, after the cases that use the shim. The return value does not reflect the
  // comparisons; their outcome is in the printed lines.
  out("tc_shim_shutdown", tc_shim_shutdown());
  return 0;
}

}  // namespace

// The order of calls is part of the test. The calls labelled as before init or before load must
// precede any that initialise the shim or load the runtime kernels, or they would print a
// different state's answer.
int main() {
  using namespace gdc;
  out("tc_shim_use_default_stream before init", tc_shim_use_default_stream(1));
  out("tc_shim_last_error", tc_shim_last_error());
  out("tc_rt_vadd_run before load", tc_rt_vadd_run(nullptr, nullptr, nullptr, 4));
  out("tc_rt_mma_gemm_run before load", tc_rt_mma_gemm_run(nullptr, nullptr, nullptr, 16, 16, 16));
  out("tc_swiglu_f16 width 12", tc_swiglu_f16(nullptr, nullptr, 3, 12));
  out("tc_swiglu_f16 rows 65536", tc_swiglu_f16(nullptr, nullptr, 65536, 8));
  out("tc_f32_to_f16 n 0", tc_f32_to_f16(nullptr, nullptr, 0));
  // This call and the next differ in the head width alone, 64 against 128, and both ask for zero
  // rows, so a difference in their results comes from the width.
  out("tc_fa_attention d 64", tc_fa_attention(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1, 8, 8, 64, 0, 64));
  out("tc_fa_attention m 0", tc_fa_attention(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1, 8, 8, 128, 0, 64));
  out("tc_fa3_attention h_q 32 h_kv 8",
      tc_fa3_attention(nullptr, nullptr, nullptr, nullptr, nullptr, 16, 16, 32, 8, 128, 0, 32, 16, 1));
  out("tc_fa_g3_window_v2 dbuf kv32",
      tc_fa_g3_window_v2(nullptr, nullptr, nullptr, nullptr, nullptr, 16, 16, 8, 8, 128, 0, 0, 64, 1, 0, 1));
  // The result is kept because it decides which of the three endings below is taken.
  const int64_t init = tc_shim_init();
  out("tc_shim_init", init);
  out("tc_shim_last_error", tc_shim_last_error());
  int64_t dev = -1, ok = -1;
  void* ctx = nullptr;
  // A missing or too old driver and a machine without a GPU are expected outcomes: the remaining
  // calls print their codes and the program exits with 0.
  if (init == cudaErrorInsufficientDriver || init == cudaErrorNoDevice) {
    out("tc_shim_current_context", tc_shim_current_context(&dev, &ctx, &ok));
    out("tc_driver_load", tc_driver_load());
    out("tc_rt_load", tc_rt_load());
    // The pointer passed is the address of a host variable, since there is no device memory to ask
    // about on this path.
    out("tc_pointer_context", tc_pointer_context(&dev, &ctx));
    out("tc_f32_to_f16 n 5", tc_f32_to_f16(nullptr, nullptr, 5));
    out("tc_fa_probe", tc_fa_probe());
    out("tc_fa_lever", tc_shim().fa_lever());
    return 0;
  }
  // Any other initialisation error ends with exit code 1, before a device is used for the checks.
  if (init != 0) return 1;
  return device_checks();
}
