/*
 * Wraps BLAS products, conversion kernels and fused attention launches around one BLAS handle and
 * one current stream. Runtime and BLAS calls go through p_, while the self-test calls driver entry
 * points looked up by name. The GEMM wrappers use the handle as it stands, so init(), set_stream()
 * or new_stream() has to come first. An attention launcher checks the sizes, has a probe confirm
 * the register layout, requests shared memory for its instances, then picks one and launches it.
 * Work is queued on stream_; some wrappers wait for it, others leave that to the caller.
 */
#include "host/shim_core.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace gdc::shim {

namespace {

// The driver entry points, declared with opaque handle types.
using ModuleLoadData = int (*)(void** module, const void* image);
using ModuleGetFunction = int (*)(void** function, void* module, const char* name);
using LaunchKernel = int (*)(void* function, unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by,
                             unsigned bz, unsigned shared, void* stream, void** params, void** extra);
using PointerGetAttribute = int (*)(void* data, int attribute, unsigned long long ptr);
using CtxGetCurrent = int (*)(void** context);
constexpr int kPointerAttributeContext = 1;

template <class F>
F entry(void* p) {
  return reinterpret_cast<F>(p);
}

constexpr int64_t k2p31 = int64_t{1} << 31;

// Guards the narrowing casts to int32_t for BLAS sizes and kernel arguments; without it a large
// size would wrap silently into a different one.
bool fits32(int64_t v) { return v >= -k2p31 && v < k2p31; }

// Ceiling division for a positive divisor; non-positive counts give 0.
int64_t blocks_of(int64_t n, int64_t per) { return n <= 0 ? 0 : n / per + (n % per != 0); }

// The cast keeps only the low 32 bits, so a caller has to bound v first, as rt_vadd_run() does
// with k2p31. Zero and negative sizes become 0.
uint32_t dim(int64_t v) { return v <= 0 ? 0u : static_cast<uint32_t>(v); }

// Any bn other than 32 or 128 lands on index 1, which is 64. A launcher that must refuse other
// values has to test bn itself, as fa_g3_window_v3() does.
int bn_index(int64_t bn) { return bn == 32 ? 0 : bn == 128 ? 2 : 1; }
constexpr int kBn[3] = {32, 64, 128};

// (KV32, OF16, DBUF) of the windowed instances, in the order their
// attributes are requested.
struct Combo {
  int kv32, of16, dbuf;
};
// A row's position is part of the instance number, so reordering the table would change which
// kernel a number selects. KV32 together with DBUF has no row, and combo_index() answers -1 for
// it.
constexpr Combo kCombos[6] = {{1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}};
int combo_index(int kv32, int of16, int dbuf) {
  for (int i = 0; i < 6; ++i)
    if (kCombos[i].kv32 == kv32 && kCombos[i].of16 == of16 && kCombos[i].dbuf == dbuf) return i;
  return -1;
}
// (RT, GQA) of the third windowed generation.
struct RtGqa {
  int rt, gqa;
};
// RT 1 with GQA has no row, so the lookup in fa_g3_window_v3() refuses that pair.
constexpr RtGqa kRtGqa[3] = {{1, 0}, {2, 0}, {2, 1}};

// With dbuf the request doubles for 64 (34816 to 69632) and for 128 (69632 to 139264), but for 32
// it grows only from 26112 to 34816.
int window_bytes(int bn, int dbuf) {
  switch (bn) {
    case 32: return dbuf ? 34816 : 26112;
    case 64: return dbuf ? 69632 : 34816;
    default: return dbuf ? 139264 : 69632;
  }
}

// FA2 instances in request order: (BN, PMMA, third flag).
struct Fa2Instance {
  int bn, pmma, flag;
};
constexpr Fa2Instance kFa2[7] = {{32, 1, 1}, {64, 1, 1}, {128, 1, 1}, {32, 0, 1}, {64, 0, 1}, {128, 0, 1}, {64, 1, 0}};
// Seven instances share six slots: {64, 1, 1} and {64, 1, 0} both map to slot 1. Both request
// 69632 bytes (1088 * 64), so one grant can speak for the two.
int fa2_slot(int pmma, int bn) { return (pmma ? 0 : 3) + bn_index(bn); }

// FA3 grant slots: (BN, BMQ, MINB).
struct Fa3Instance {
  int bn, bmq, minb;
};
constexpr Fa3Instance kFa3[6] = {{32, 16, 1}, {32, 16, 2}, {64, 16, 1}, {64, 16, 2}, {32, 32, 1}, {64, 32, 1}};

// A probe value truncated toward zero, saturating (NaN reads as INT_MIN).
int trunc_int(float v) {
  // Casting NaN or an out-of-range float to int is undefined, so these cases are settled first. As
  // a float, 2147483647 rounds up to 2^31, so the next test catches every value too large for an
  // int.
  if (std::isnan(v)) return std::numeric_limits<int>::min();
  if (v >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

void* ShimPlatform::driver_open() {
  // Asks first for a copy of the driver library that the process has already loaded, and loads it
  // only if there is none. The result is null when the library cannot be found.
  void* lib = dlopen("libcuda.so.1", RTLD_NOLOAD | RTLD_NOW);
  if (!lib) lib = dlopen("libcuda.so.1", RTLD_NOW);
  return lib;
}

void* ShimPlatform::driver_symbol(void* library, const char* name) { return dlsym(library, name); }

// Works the instance number back into its parameters, so each case must mirror the numbering used
// by the launcher of that kernel. The same figure is used twice, for the attribute request and for
// the launch, and keeping it in one place makes the two agree.
int instance_shared_bytes(KernelRef k) {
  const int i = k.instance;
  switch (k.kernel) {
    case Kernel::fa:
    case Kernel::window1: {
      constexpr int bytes[3] = {39936, 61440, 104448};
      // A window1 number is bn_index * 4 plus two flag bits, so dividing by 4 recovers the bn.
      // Instance 9 is 2 * 4 + 1, which gives index 2 and 104448 bytes.
      return bytes[(k.kernel == Kernel::fa ? i : i / 4) % 3];
    }
    case Kernel::fa2: {
      const Fa2Instance& f = kFa2[i % 7];
      if (f.flag == 0) return 69632;
      // Without PMMA the request is larger: for bn = 32 it is 34816 + 4096 + 1024 = 39936 bytes,
      // against 34816 with it.
      return f.pmma ? 1088 * f.bn : 1088 * f.bn + 128 * f.bn + 1024;
    }
    case Kernel::fa3: return 1088 * kFa3[i % 6].bn;
    case Kernel::window2: return window_bytes(kBn[(i / 6) % 3], kCombos[i % 6].dbuf);
    // Window3 numbers are bn_index * 18 + combo * 3 + the kRtGqa row. For instance 32, 32 / 18 = 1
    // selects bn 64 and (32 / 3) % 6 = 4 selects a combo with dbuf, so it needs 69632 bytes.
    case Kernel::window3: return window_bytes(kBn[(i / 18) % 2], kCombos[(i / 3) % 6].dbuf);
    default: return 0;
  }
}

// ---- lifecycle and streams ----

int64_t TcShim::init() {
  // A set handle_ marks a finished init, so repeated calls cost nothing. The members are assigned
  // only at the very end, after every step has succeeded.
  if (handle_) return 0;
  if (int e = p_.free_null()) return fail(e);
  void* handle = nullptr;
  if (int st = p_.blas_create(handle)) return blas(st);
  // A failure from here on undoes everything, so a later init starts over.
  void* stream = nullptr;
  if (int e = p_.stream_create(stream)) {
    p_.blas_destroy(handle);
    return fail(e);
  }
  int st = p_.blas_set_stream(handle, stream);
  if (st == 0) st = p_.blas_tensor_op_math(handle);
  if (st != 0) {
    // The handle goes before the stream, since it may already be bound to it.
    p_.blas_destroy(handle);
    p_.stream_destroy(stream);
    return blas(st);
  }
  handle_ = handle;
  own_stream_ = stream_ = stream;
  stream_owned_ = 1;
  return 0;
}

// Destroys the handle before the stream it was using, and the stream only while it is marked as
// owned. Since the fields are reset, a second call finds nothing to destroy and init() can start
// again.
int64_t TcShim::shutdown() {
  if (handle_) p_.blas_destroy(handle_);
  handle_ = nullptr;
  if (stream_owned_ && stream_) p_.stream_destroy(stream_);
  stream_ = nullptr;
  own_stream_ = nullptr;
  stream_owned_ = 0;
  default_mode_ = 0;
  return 0;
}

// Creates the handle on demand. The members change only after the BLAS handle has accepted the
// stream, so a refusal leaves the previous stream in use. Clearing stream_owned_ means shutdown()
// will not destroy a stream passed in by the caller.
int64_t TcShim::set_stream(void* stream) {
  if (!handle_)
    if (int64_t r = init()) return r;
  if (int64_t r = blas(p_.blas_set_stream(handle_, stream))) return r;
  stream_ = stream;
  stream_owned_ = 0;
  return 0;
}

// In default mode stream_ is null, which names the CUDA default stream, and sync_unless_default()
// stops waiting. Disabling it goes back to the stream made by init(), not to one installed later
// with set_stream().
int64_t TcShim::use_default_stream(int64_t enable) {
  if (!handle_) return fail(kNoInit);
  default_mode_ = enable != 0;
  stream_ = enable != 0 ? nullptr : own_stream_;
  return blas(p_.blas_set_stream(handle_, stream_));
}

// Answers null on any failure, after destroying a stream that the BLAS handle would not take. On
// success the stream becomes current, but it is not marked as owned, so shutdown() leaves it to
// the caller.
void* TcShim::new_stream() {
  if (!handle_ && init() != 0) return nullptr;
  void* stream = nullptr;
  if (int e = p_.stream_create(stream)) {
    fail(e);
    return nullptr;
  }
  if (int st = p_.blas_set_stream(handle_, stream)) {
    blas(st);
    p_.stream_destroy(stream);
    return nullptr;
  }
  stream_ = stream;
  stream_owned_ = 0;
  return stream;
}

int64_t TcShim::sync() { return runtime(p_.stream_sync(stream_)); }
int64_t TcShim::device_sync() { return runtime(p_.device_sync()); }

// In default mode nothing waits here, so a wrapper ending in this call may return before its
// output is ready and the caller has to synchronize.
int64_t TcShim::sync_unless_default() { return default_mode_ ? 0 : sync(); }

// ---- diagnostics and the self-test ----

int64_t TcShim::current_context(int64_t& device, void*& context, int64_t& ok) {
  int dev = 0;
  if (int e = p_.get_device(dev)) return fail(e);
  device = dev;
  context = nullptr;
  // A missing driver or entry point is not an error: the answer is still 0, with ok = 0 and a null
  // context. Only a failing device query makes the call itself fail.
  ok = 0;
  void* lib = p_.driver_open();
  if (!lib) return 0;
  void* fn = p_.driver_symbol(lib, "cuCtxGetCurrent");
  if (!fn) return 0;
  void* ctx = nullptr;
  if (entry<CtxGetCurrent>(fn)(&ctx) == 0) {
    context = ctx;
    ok = 1;
  }
  return 0;
}

int64_t TcShim::driver_load() {
  // The library handle is kept between calls, but the entry points are looked up again each time,
  // so a call after a partial failure can complete the set.
  if (!driver_) driver_ = p_.driver_open();
  if (!driver_) return fail(kNoDriver);
  load_ = p_.driver_symbol(driver_, "cuModuleLoadData");
  get_function_ = p_.driver_symbol(driver_, "cuModuleGetFunction");
  launch_kernel_ = p_.driver_symbol(driver_, "cuLaunchKernel");
  pointer_attribute_ = p_.driver_symbol(driver_, "cuPointerGetAttribute");
  return driver_ready() ? 0 : fail(kDriverIncomplete);
}

int64_t TcShim::pointer_context(const void* ptr, void*& context) {
  if (!driver_ready())
    if (int64_t r = driver_load()) return fail(r);
  context = nullptr;
  // This entry point is tested separately from driver_ready(), because only this query needs it.
  if (!pointer_attribute_) return fail(kNoPointerQuery);
  void* ctx = nullptr;
  const int rc = entry<PointerGetAttribute>(pointer_attribute_)(
      &ctx, kPointerAttributeContext, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ptr)));
  // The driver's code is folded into the answer by an offset: rc = 1 gives -601. The launch and
  // load functions do the same with their own offsets.
  if (rc != 0) return fail(-(600 + static_cast<int64_t>(rc)));
  context = ctx;
  return 0;
}

int64_t TcShim::rt_load() {
  // Both kernels must be resolved to skip the work. If the second lookup failed earlier, vadd_ is
  // already set, yet the module is loaded and both names are looked up again.
  if (vadd_ && mma_) return 0;
  if (!driver_ready())
    if (int64_t r = driver_load()) return fail(r);
  const std::string_view ptx = selftest_ptx();  // NUL-terminated
  void* module = nullptr;
  // cuModuleLoadData receives only a pointer and no length, which is why the text must end in NUL.
  // A code of 1 gives -301 here, -321 from the first lookup and -341 from the second.
  if (int rc = entry<ModuleLoadData>(load_)(&module, ptx.data())) return fail(-(300 + static_cast<int64_t>(rc)));
  module_ = module;
  void* fn = nullptr;
  if (int rc = entry<ModuleGetFunction>(get_function_)(&fn, module_, "tc_rt_vadd"))
    return fail(-(320 + static_cast<int64_t>(rc)));
  vadd_ = fn;
  fn = nullptr;
  if (int rc = entry<ModuleGetFunction>(get_function_)(&fn, module_, "tc_rt_mma_gemm"))
    return fail(-(340 + static_cast<int64_t>(rc)));
  mma_ = fn;
  return 0;
}

// Needs rt_load() to have resolved the kernel. Uses one block of 256 threads per 256 elements,
// rounded up, so n = 1000 launches 4 blocks; it then waits, so c is complete on success.
int64_t TcShim::rt_vadd_run(const float* a, const float* b, float* c, int64_t n) {
  if (!vadd_) return fail(kVaddUnresolved);
  const int64_t grid = blocks_of(n, 256);
  if (grid >= k2p31) return fail(kTooLarge);
  const void* pa = a;
  const void* pb = b;
  void* pc = c;
  int64_t pn = n;
  // The driver takes the address of each argument, so the values are first put in local variables
  // whose types must match the kernel's parameters. It reads them during the launch call, so they
  // need not outlive this function.
  void* params[] = {&pa, &pb, &pc, &pn};
  const int rc = entry<LaunchKernel>(launch_kernel_)(vadd_, dim(grid), 1, 1, 256, 1, 1, 0, stream_, params, nullptr);
  if (rc != 0) return fail(-(400 + static_cast<int64_t>(rc)));
  return sync();
}

int64_t TcShim::rt_mma_gemm_run(const void* a, const void* w, float* c, int32_t M, int32_t K, int32_t N) {
  if (!mma_) return fail(kMmaUnresolved);
  const void* pa = a;
  const void* pw = w;
  void* pc = c;
  int32_t pm = M, pk = K, pn = N;
  void* params[] = {&pa, &pw, &pc, &pm, &pk, &pn};
  // The grid covers N in steps of 32 and M in steps of 64, both rounded up: N = 100 and M = 100
  // give 4 x 2 blocks.
  const int rc = entry<LaunchKernel>(launch_kernel_)(mma_, dim(blocks_of(N, 32)), dim(blocks_of(M, 64)), 1, 128, 1, 1,
                                                      0, stream_, params, nullptr);
  if (rc != 0) return fail(-(500 + static_cast<int64_t>(rc)));
  return sync();
}

// ---- GEMM wrappers ----

int64_t TcShim::gemm_call(const Gemm& g) { return blas(p_.gemm(handle_, g)); }

// Fills the descriptor for y = x * transpose(w) on row-major data. BLAS reads matrices by column,
// so row-major x (rows x k) appears as k x rows and serves as the second operand, while w (m x k)
// appears as k x m and needs trans_a. The result, m x rows by column, is rows x m by row. Nothing
// is launched here, so callers can reject a size before queuing other work.
int64_t TcShim::gemm_rows(const void* x, DataType xt, const void* w, int64_t rows, int64_t k, int64_t m, void* y,
                          DataType yt, Compute compute, bool accumulate, Gemm& g) {
  if (!fits32(rows) || !fits32(k) || !fits32(m)) return fail(kTooLarge);
  g.trans_a = true;
  g.m = static_cast<int32_t>(m);
  g.n = static_cast<int32_t>(rows);
  g.k = static_cast<int32_t>(k);
  g.a = w;
  g.a_type = xt;
  g.lda = static_cast<int32_t>(k);
  g.b = x;
  g.b_type = xt;
  g.ldb = static_cast<int32_t>(k);
  g.c = y;
  g.c_type = yt;
  g.ldc = static_cast<int32_t>(m);
  g.compute = compute;
  g.alpha = 1.0f;
  // With beta 0 BLAS does not read the old contents of y, so the buffer may be uninitialized.
  // Accumulating adds to them, so y must then hold valid data.
  g.beta = accumulate ? 1.0f : 0.0f;
  // 0x3C00 is 1.0 in IEEE half precision, the same factor as alpha in the form used for
  // half-precision computation.
  g.alpha_half = 0x3C00;
  g.beta_half = accumulate ? 0x3C00 : 0;
  return 0;
}

// half_compute chooses only the precision of the arithmetic; inputs and output are half precision
// either way. Waits even in default mode, unlike the variants that end in sync_unless_default().
int64_t TcShim::gemm_f16(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, void* y,
                         int32_t half_compute) {
  Gemm g;
  if (int64_t r = gemm_rows(x, DataType::f16, w, rows, k, m, y, DataType::f16,
                            half_compute ? Compute::f16 : Compute::f32, false, g))
    return r;
  if (int64_t r = gemm_call(g)) return r;
  return sync();
}

int64_t TcShim::gemm_f32(const float* x, const float* w, int64_t rows, int64_t k, int64_t m, float* y) {
  Gemm g;
  if (int64_t r = gemm_rows(x, DataType::f32, w, rows, k, m, y, DataType::f32, Compute::f32_fast_tf32, false, g))
    return r;
  if (int64_t r = gemm_call(g)) return r;
  return sync();
}

int64_t TcShim::gemm_f16_f32out(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, float* y,
                                int64_t accumulate) {
  if (int64_t r = gemm_f16_f32out_async(x, w, rows, k, m, y, accumulate)) return r;
  return sync_unless_default();
}

int64_t TcShim::gemm_f16_f16out(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, void* y,
                                int64_t accumulate) {
  if (int64_t r = gemm_f16_f16out_async(x, w, rows, k, m, y, accumulate)) return r;
  return sync_unless_default();
}

int64_t TcShim::gemm_f16_f32out_async(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, float* y,
                                      int64_t accumulate) {
  Gemm g;
  if (int64_t r = gemm_rows(x, DataType::f16, w, rows, k, m, y, DataType::f32, Compute::f32, accumulate != 0, g))
    return r;
  return gemm_call(g);
}

int64_t TcShim::gemm_f16_f16out_async(const void* x, const void* w, int64_t rows, int64_t k, int64_t m, void* y,
                                      int64_t accumulate) {
  Gemm g;
  if (int64_t r = gemm_rows(x, DataType::f16, w, rows, k, m, y, DataType::f16, Compute::f32, accumulate != 0, g))
    return r;
  return gemm_call(g);
}

int64_t TcShim::gemm_f32_acc(const float* x, const float* w, int64_t rows, int64_t k, int64_t m, float* y,
                             int64_t accumulate) {
  Gemm g;
  if (int64_t r = gemm_rows(x, DataType::f32, w, rows, k, m, y, DataType::f32, Compute::f32_fast_tf32,
                            accumulate != 0, g))
    return r;
  if (int64_t r = gemm_call(g)) return r;
  return sync_unless_default();
}

namespace {
// rows * k as a conversion count; false when it overflows.
bool count_of(int64_t rows, int64_t k, int64_t& n) { return !__builtin_mul_overflow(rows, k, &n); }
}  // namespace

// Narrows x into x16 and multiplies from there, so x16 needs room for rows * k half values. The
// descriptor is built before the conversion, so an oversized request is refused with nothing
// queued.
int64_t TcShim::linear_f32_async(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16,
                                 float* y, int64_t accumulate) {
  int64_t n = 0;
  Gemm g;
  if (!count_of(rows, k, n)) return fail(kTooLarge);
  if (int64_t r = gemm_rows(x16, DataType::f16, w, rows, k, m, y, DataType::f32, Compute::f32, accumulate != 0, g))
    return r;
  // No wait is needed between the two steps: both are queued on the current stream, which runs its
  // work in order. x16 must therefore stay untouched until that stream has finished.
  if (int64_t r = f32_to_f16(x, x16, n)) return r;
  return gemm_call(g);
}

int64_t TcShim::linear_f32(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16, float* y,
                           int64_t accumulate) {
  if (int64_t r = linear_f32_async(x, w, rows, k, m, x16, y, accumulate)) return r;
  return sync_unless_default();
}

// Only rows * k is checked before the conversion is queued; rows * m and the 32-bit limits are
// checked in the calls below. An error can therefore come back after x16 has been written.
int64_t TcShim::linear_f32_via_f16(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16,
                                   void* y16, float* y, int32_t half_compute) {
  int64_t n = 0;
  if (!count_of(rows, k, n)) return fail(kTooLarge);
  if (int64_t r = f32_to_f16(x, x16, n)) return r;
  return linear_f16_via_f16(x16, w, rows, k, m, y16, y, half_compute);
}

// Multiplies into the half-precision buffer y16 and then widens it to y, so the output passes
// through half-precision rounding even when the arithmetic ran in single precision. The last
// sync() covers the widening, which is queued after gemm_f16() has already waited.
int64_t TcShim::linear_f16_via_f16(const void* x16, const void* w, int64_t rows, int64_t k, int64_t m, void* y16,
                                   float* y, int32_t half_compute) {
  int64_t out = 0;
  if (!count_of(rows, m, out)) return fail(kTooLarge);
  if (int64_t r = gemm_f16(x16, w, rows, k, m, y16, half_compute)) return r;
  if (int64_t r = f16_to_f32(y16, y, out)) return r;
  return sync();
}

// Adds the product to y in half precision: y is narrowed to y16, the GEMM accumulates into it, and
// the sum is widened back over y. So y is both input and output, and its old values are rounded to
// half on the way.
int64_t TcShim::linear_f16_residual(const float* x, const void* w, int64_t rows, int64_t k, int64_t m, void* x16,
                                    void* y16, float* y) {
  int64_t n = 0, out = 0;
  Gemm g;
  if (!count_of(rows, k, n) || !count_of(rows, m, out)) return fail(kTooLarge);
  if (int64_t r = gemm_rows(x16, DataType::f16, w, rows, k, m, y16, DataType::f16, Compute::f16, true, g)) return r;
  if (int64_t r = f32_to_f16(x, x16, n)) return r;
  if (int64_t r = f32_to_f16(y, y16, out)) return r;
  if (int64_t r = gemm_call(g)) return r;
  if (int64_t r = f16_to_f32(y16, y, out)) return r;
  return sync_unless_default();
}

int64_t TcShim::gemm_strided_batched(const void* b, const void* a, float* c, int64_t n, int64_t m, int64_t k,
                                     int64_t ldb, int64_t lda, int64_t ldc, int64_t stride_b, int64_t stride_a,
                                     int64_t stride_c, int64_t batch, int32_t trans_a) {
  // The strides are not in this list because they stay 64-bit in the descriptor; only values cast
  // to int32_t are checked. The call does not wait for the result.
  for (int64_t v : {n, m, k, ldb, lda, ldc, batch})
    if (!fits32(v)) return fail(kTooLarge);
  GemmBatched g;
  g.trans_a = trans_a != 0;
  g.m = static_cast<int32_t>(m);
  g.n = static_cast<int32_t>(n);
  g.k = static_cast<int32_t>(k);
  g.a = a;
  g.lda = static_cast<int32_t>(lda);
  g.stride_a = stride_a;
  g.b = b;
  g.ldb = static_cast<int32_t>(ldb);
  g.stride_b = stride_b;
  g.c = c;
  g.ldc = static_cast<int32_t>(ldc);
  g.stride_c = stride_c;
  g.batch = static_cast<int32_t>(batch);
  return blas(p_.gemm_strided_batched(handle_, g));
}

// ---- conversion, SwiGLU, softmax, smoke ----

int64_t TcShim::convert(Kernel kernel, const void* src, void* dst, int64_t n) {
  if (n <= 0) return 0;
  // Rounds up to blocks of 256 and stops at 65535 blocks. The limit 16776961 is 65535 * 256 + 1,
  // so 16776960 elements still get one thread each; beyond that the kernel has to cover the full n
  // with the same number of threads.
  const int64_t grid = n < 16776961 ? (n + 255) / 256 : 65535;
  const Arg args[] = {Arg::p(src), Arg::p(dst), Arg::l(n)};
  p_.launch({kernel}, {dim(grid)}, {256}, 0, stream_, args);
  return launched();
}

int64_t TcShim::f32_to_f16(const float* src, void* dst, int64_t n) { return convert(Kernel::f32_to_f16, src, dst, n); }
int64_t TcShim::f16_to_f32(const void* src, float* dst, int64_t n) { return convert(Kernel::f16_to_f32, src, dst, n); }

int64_t TcShim::f32_to_f16_v8(const float* src, void* dst, int64_t n) {
  if (n <= 0) return 0;
  // The grouped kernel is used only when both pointers lie on a 16-byte boundary. Otherwise the
  // plain conversion does the same job.
  if (reinterpret_cast<uintptr_t>(src) % 16 != 0 || reinterpret_cast<uintptr_t>(dst) % 16 != 0)
    return f32_to_f16(src, dst, n);
  const int64_t groups = n / 8, tail = n % 8;
  // Splits n into groups of 8 and a tail: n = 5000 gives 625 groups in 3 blocks with no tail. With
  // n = 5 there are no groups, yet one block must still run for the 5 tail values.
  const int64_t grid = groups == 0 ? 1 : std::min<int64_t>((groups + 255) / 256, 65535);
  const Arg args[] = {Arg::p(src), Arg::p(dst), Arg::l(groups), Arg::l(tail)};
  p_.launch({Kernel::f32_to_f16_v8}, {dim(grid)}, {256}, 0, stream_, args);
  return launched();
}

namespace {
// The bound is 2147483647 * 256, the largest total whose block count still fits a signed 32-bit
// grid size. Larger totals are clamped to that count instead of being cut off by dim().
int64_t packed_grid(int64_t total) {
  if (total > 549755813632) return 2147483647;
  return blocks_of(total, 256);
}
}  // namespace

// The grid is sized from p5 * p7, while the dense variant uses p5 * p6, so the two argument lists
// cannot be swapped for one another. An overflowing product is refused before the launch, and a
// successful call has waited for dst.
int64_t TcShim::packed3_to_f16(const uint32_t* codes, const float* tab_a, const float* tab_b, void* dst, int64_t p5,
                               int64_t p6, int64_t p7, int64_t p8, int64_t p9) {
  int64_t total = 0;
  if (__builtin_mul_overflow(p5, p7, &total)) return fail(kTooLarge);
  const Arg args[] = {Arg::p(codes), Arg::p(tab_a), Arg::p(tab_b), Arg::p(dst), Arg::l(p5),
                      Arg::l(p6),    Arg::l(p7),    Arg::l(p8),    Arg::l(p9)};
  p_.launch({Kernel::packed3}, {dim(packed_grid(total))}, {256}, 0, stream_, args);
  if (int64_t r = launched()) return r;
  return sync();
}

int64_t TcShim::packed3_to_f16_dense(const uint32_t* codes, const float* tab_a, const float* tab_b, void* dst,
                                     int64_t p5, int64_t p6, int64_t p7, int64_t p8) {
  int64_t total = 0;
  if (__builtin_mul_overflow(p5, p6, &total)) return fail(kTooLarge);
  const Arg args[] = {Arg::p(codes), Arg::p(tab_a), Arg::p(tab_b), Arg::p(dst),
                      Arg::l(p5),    Arg::l(p6),    Arg::l(p7),    Arg::l(p8)};
  p_.launch({Kernel::packed3_dense}, {dim(packed_grid(total))}, {256}, 0, stream_, args);
  if (int64_t r = launched()) return r;
  return sync();
}

// Uses one grid row per input row, and CUDA limits that grid dimension to 65535, hence the limit
// on rows. Each thread position stands for 8 columns: width = 3072 gives 384 groups and 2 blocks
// across. An empty input succeeds without a launch, even if its width is not a multiple of 8.
int64_t TcShim::swiglu_f16(const void* gu, void* out, int64_t rows, int64_t width) {
  if (rows <= 0 || width <= 0) return 0;
  if (width % 8 != 0) return fail(kSwigluWidth);
  if (rows > 65535) return fail(kSwigluRows);
  if (width >= k2p31) return fail(kTooLarge);
  const int64_t groups = width / 8;
  const Arg args[] = {Arg::p(gu), Arg::p(out), Arg::i(static_cast<int32_t>(width)),
                      Arg::i(static_cast<int32_t>(groups))};
  p_.launch({Kernel::swiglu_fastexp}, {dim((groups + 255) / 256), dim(rows)}, {256}, 0, stream_, args);
  return launched();
}

int64_t TcShim::attn_softmax_mask(const float* scores, void* probs, int32_t n_keys, int32_t m, int32_t heads,
                                  int32_t pos, int32_t window) {
  // One block is launched for each pair of m and head. The product is widened to 64 bits before
  // multiplying, so that the size test sees its true value.
  const int64_t grid = int64_t{m} * heads;
  if (grid >= k2p31) return fail(kTooLarge);
  const Arg args[] = {Arg::p(scores), Arg::p(probs), Arg::i(n_keys), Arg::i(m), Arg::i(pos), Arg::i(window)};
  p_.launch({Kernel::softmax_mask}, {dim(grid)}, {256}, 0, stream_, args);
  return launched();
}

int64_t TcShim::wmma_smoke(const void* a, const void* b, float* c) {
  const Arg args[] = {Arg::p(a), Arg::p(b), Arg::p(c)};
  p_.launch({Kernel::wmma_smoke}, {1}, {32}, 0, stream_, args);
  if (int64_t r = launched()) return r;
  return sync();
}

// ---- probes ----

int64_t TcShim::run_probe(int which) {
  constexpr int64_t codes[3] = {kFaLever, kFa2Lever, kFa3Lever};
  // These are the sizes of the float tables the probes fill: 512 floats for FA, 256 for FA2 and
  // 128 for FA3. The host array v has to hold the largest of them.
  constexpr std::size_t bytes[3] = {2048, 1024, 512};
  constexpr Kernel kernels[3] = {Kernel::fa_probe, Kernel::fa2_probe, Kernel::fa3_probe};
  // The verdict is cached: 0 is a pass, 1 a layout mismatch that keeps failing with the same code,
  // and any other value means the probe still has to run. A failed allocation, launch or copy
  // leaves the verdict alone, so the next call tries again.
  if (lever_[which] == 0) return 0;
  if (lever_[which] == 1) return fail(codes[which]);
  void* buf = nullptr;
  if (int e = p_.malloc_device(buf, bytes[which])) return fail(e);
  // Clearing the buffer first makes entries the kernel does not write read as 0 instead of
  // leftover data. Using the same stream orders the clear before the launch.
  int e = p_.memset_async(buf, bytes[which], stream_);
  if (e == 0) {
    const Arg args[] = {Arg::p(buf)};
    p_.launch({kernels[which]}, {1}, {32}, 0, stream_, args);
    e = p_.last_error();
    if (e == 0) e = p_.stream_sync(stream_);
  }
  if (e != 0) {
    p_.free_device(buf);
    return fail(e);
  }
  float v[512] = {};
  e = p_.copy_to_host(v, buf, bytes[which]);
  p_.free_device(buf);
  if (e != 0) return fail(e);

  if (which == 0) {
    for (int l = 0; l < 32; ++l)
      for (int el = 0; el < 8; ++el) {
        // Each of 32 lanes reports 8 elements, and each element should hold 16 * row + col of its
        // place in the matrix. For lane 5, element 6, g = 1 and c = 2, so row is 9, col is 2 + 0 +
        // 8 = 10 and the expected value is 154.
        const int g = l / 4, c = 2 * (l % 4);
        const int row = (el == 2 || el == 3 || el == 6 || el == 7) ? g + 8 : g;
        const int col = c + el % 2 + (el >= 4 ? 8 : 0);
        const int got = trunc_int(v[8 * l + el]), want = 16 * row + col;
        if (got != want) {
          lever_[0] = 1;
          std::fprintf(stderr,
                       "[tc_shim] FA accumulator layout MISMATCH: lane %d elem %d = %d, expected %d \xE2\x80\x94 the "
                       "fused flash-attention lever is DISABLED for this toolkit (the session keeps the 5-pass TC "
                       "chain).\n",
                       l, el, got, want);
          return fail(kFaLever);
        }
      }
    // The second half of the table tests storing the accumulator: entry k must hold k. Both halves
    // must match before the verdict becomes a pass.
    for (int k = 0; k < 256; ++k) {
      const int got = trunc_int(v[256 + k]);
      if (got != k) {
        lever_[0] = 1;
        std::fprintf(stderr,
                     "[tc_shim] FA f16-accumulator store_matrix_sync MISMATCH: [%d] = %d, expected %d \xE2\x80\x94 the "
                     "fused flash-attention lever is DISABLED for this toolkit (the session keeps the 5-pass TC "
                     "chain).\n",
                     k, got, k);
        return fail(kFaLever);
      }
    }
    lever_[0] = 0;
    return 0;
  }
  const int sections = which == 1 ? 2 : 1;
  for (int s = 0; s < sections; ++s)
    for (int l = 0; l < 32; ++l)
      for (int r = 0; r < 4; ++r) {
        // The expected entry is (row + 1) * (col + 1). Lane 5, register 3 gives row 1 + 8 = 9 and
        // col 2 + 1 = 3, so 40. FA2 checks this for two tables of 128 floats, FA3 for one.
        const int row = l / 4 + 8 * (r / 2), col = 2 * (l % 4) + r % 2;
        const float want = static_cast<float>((row + 1) * (col + 1));
        const float got = v[128 * s + 4 * l + r];
        // Exact comparison is fine here: the expected values are whole numbers up to 16 * 8 = 128,
        // which a float holds exactly. A NaN compares unequal and counts as a mismatch.
        if (got == want) continue;
        lever_[which] = 1;
        if (which == 1)
          std::fprintf(stderr,
                       "[tc_shim] FA2 %s layout MISMATCH: lane %d reg %d = %g, expected %g (row %d col %d) "
                       "\xE2\x80\x94 the FA2 lever is DISABLED for this toolkit (the session keeps FRONT 3's fused "
                       "flash attention).\n",
                       s == 0 ? "K (ldmatrix non-trans)" : "V (ldmatrix trans)", l, r, static_cast<double>(got),
                       static_cast<double>(want), row, col);
        else
          std::fprintf(stderr,
                       "[tc_shim] FA3 hand-built A-fragment layout MISMATCH: lane %d reg %d = %g, expected %g (row %d "
                       "col %d) \xE2\x80\x94 the FA3 lever is DISABLED for this toolkit (the session keeps FRONT 4's "
                       "FA2).\n",
                       l, r, static_cast<double>(got), static_cast<double>(want), row, col);
        return fail(codes[which]);
      }
  lever_[which] = 0;
  return 0;
}

int64_t TcShim::fa_probe() { return run_probe(0); }
int64_t TcShim::fa2_probe() { return run_probe(1); }
int64_t TcShim::fa3_probe() { return run_probe(2); }

// ---- fused attention ----

// Steps 1 to 3 of every launcher, then the 32-bit check of what reaches the
// kernel. 1 means "answer 0 without device work".
int64_t TcShim::attention_prologue(const Attention& a) {
  if (a.d != 128) return fail(kHeadDim);
  // Empty work is answered before the remainder below is taken, so h_kv cannot be zero there. A
  // wrong head dimension is still reported for empty work, because that test comes first.
  if (a.m <= 0 || a.n_keys <= 0 || a.h_kv <= 0 || a.h_q <= 0) return 1;
  if (a.h_q % a.h_kv != 0) return fail(kHeadGroups);
  for (int64_t v : {a.m, a.n_keys, a.h_q, a.h_kv, a.pos})
    if (!fits32(v)) return fail(kTooLarge);
  return 0;
}

// The argument order is shared by all attention kernels, so a change here affects each of them.
// The size casts rely on attention_prologue(), and a caller that passes a window must have checked
// it with fits32().
int64_t TcShim::launch_attention(KernelRef k, const Attention& a, Dim3 grid, Dim3 block, int bytes, int64_t window,
                                 bool with_window) {
  Arg args[13] = {Arg::p(a.q),
                  Arg::p(a.k),
                  Arg::p(a.v),
                  Arg::p(a.out),
                  Arg::p(a.aux),
                  Arg::i(static_cast<int32_t>(a.m)),
                  Arg::i(static_cast<int32_t>(a.n_keys)),
                  Arg::i(static_cast<int32_t>(a.h_q)),
                  Arg::i(static_cast<int32_t>(a.h_kv)),
                  Arg::i(128),
                  Arg::i(static_cast<int32_t>(a.pos)),
                  Arg::i(static_cast<int32_t>(window)),
                  Arg::i(0)};
  // The windowed kernels take 12 arguments and the others 11, so the window is left off for
  // kernels that do not declare it.
  p_.launch(k, grid, block, bytes, stream_, std::span<const Arg>(args, with_window ? 12 : 11));
  return p_.last_error();
}

int64_t TcShim::fa_attention(const Attention& a, int64_t bn) {
  if (int64_t r = attention_prologue(a)) return r == 1 ? 0 : r;
  if (int64_t r = fa_probe()) return r;
  // The three requests stand or fall together: a single refusal fails the call and leaves the flag
  // unset, so the next call asks again. The later launchers keep a grant per shape instead.
  if (!fa_attrs_set_) {
    for (int i = 0; i < 3; ++i)
      if (int e = p_.set_max_dynamic_shared({Kernel::fa, i}, instance_shared_bytes({Kernel::fa, i}))) {
        // Reading the error here clears it, as in the CUDA runtime. Otherwise launch_attention()
        // could later report this refusal as a failed launch.
        p_.last_error();
        return fail(e);
      }
    fa_attrs_set_ = true;
  }
  const KernelRef k{Kernel::fa, bn_index(bn)};
  // One block covers up to 64 rows of m for one query head: m = 100 with 28 heads gives a 2 x 28
  // grid.
  const int e = launch_attention(k, a, {dim(blocks_of(a.m, 64)), dim(a.h_q)}, {128}, instance_shared_bytes(k), 0, false);
  return runtime(e);
}

int64_t TcShim::fa2_attention(const Attention& a, int64_t bn, int64_t variant) {
  if (int64_t r = attention_prologue(a)) return r == 1 ? 0 : r;
  if (int64_t r = fa2_probe()) return r;
  if (!fa2_tried_) {
    // Set before the requests, so they are made and any refusal printed just once per object. A
    // refused shape stays refused, while the others remain usable.
    fa2_tried_ = true;
    for (int i = 0; i < 7; ++i) {
      const KernelRef k{Kernel::fa2, i};
      const int bytes = instance_shared_bytes(k);
      const int e = p_.set_max_dynamic_shared(k, bytes);
      bool& grant = fa2_grant_[fa2_slot(kFa2[i].pmma, kFa2[i].bn)];
      grant = e == 0;
      if (e != 0) {
        p_.last_error();
        std::fprintf(stderr,
                     "[tc_shim] FA2 BN=%d PMMA=%d DECLINED: %d B of dynamic shared memory is not grantable here (%s) "
                     "\xE2\x80\x94 that shape keeps the previous kernel.\n",
                     kFa2[i].bn, kFa2[i].pmma, bytes, p_.error_string(e));
      }
    }
  }
  const int b = kBn[bn_index(bn)];
  // Variant 1 selects the instances without PMMA, variant 2 the one with the third flag off, and
  // any other value the default pair of PMMA and flag. Variant 1 with bn = 128 uses slot 3 + 2 = 5
  // and finds instance 5.
  const int pmma = variant == 1 ? 0 : 1;
  const int flag = variant == 2 ? 0 : 1;
  // The flag-off instance exists only for 64. bn itself is tested, since b has already turned
  // unknown values into 64.
  if (!fa2_grant_[fa2_slot(pmma, b)] || (variant == 2 && bn != 64)) return fail(kNotGranted);
  int instance = 0;
  for (int i = 0; i < 7; ++i)
    if (kFa2[i].bn == b && kFa2[i].pmma == pmma && kFa2[i].flag == flag) instance = i;
  const KernelRef k{Kernel::fa2, instance};
  const int bytes = instance_shared_bytes(k);
  const Dim3 grid{dim(blocks_of(a.m, 64)), dim(a.h_q)};
  const int e = launch_attention(k, a, grid, {128}, bytes, 0, false);
  if (e != 0)
    std::fprintf(stderr,
                 "[tc_shim] FA2 LAUNCH FAILED: %s | variant=%lld bn=%lld smem=%d B grid=%ux%u block=%u m=%lld "
                 "n_keys=%lld h_q=%lld h_kv=%lld d=%lld pos=%lld\n",
                 p_.error_string(e), static_cast<long long>(variant), static_cast<long long>(bn), bytes, grid.x,
                 grid.y, 128u, static_cast<long long>(a.m), static_cast<long long>(a.n_keys),
                 static_cast<long long>(a.h_q), static_cast<long long>(a.h_kv), 128LL, static_cast<long long>(a.pos));
  return runtime(e);
}

int64_t TcShim::fa3_attention(const Attention& a, int64_t bn, int64_t bmq, int64_t minb) {
  if (int64_t r = attention_prologue(a)) return r == 1 ? 0 : r;
  int slot = -1;
  // These kernels accept only seven query heads per key head; the prologue has made sure the
  // division is exact. bn, bmq and minb must match a row exactly, and an unlisted shape is refused
  // before the probe touches the device.
  if (a.h_q / a.h_kv == 7)
    for (int i = 0; i < 6; ++i)
      if (kFa3[i].bn == bn && kFa3[i].bmq == bmq && kFa3[i].minb == minb) slot = i;
  if (slot < 0) return fail(kFa3Shape);
  if (int64_t r = fa3_probe()) return r;
  if (!fa3_tried_) {
    fa3_tried_ = true;
    for (int i = 0; i < 6; ++i) {
      const int bytes = instance_shared_bytes({Kernel::fa3, i});
      const int e = p_.set_max_dynamic_shared({Kernel::fa3, i}, bytes);
      fa3_grant_[i] = e == 0;
      if (e != 0) {
        p_.last_error();
        std::fprintf(stderr,
                     "[tc_shim] FA3 BN=%d BMQ=%d MINB=%d DECLINED: %d B of dynamic shared memory is not grantable "
                     "here (%s) \xE2\x80\x94 that shape keeps FA2.\n",
                     kFa3[i].bn, kFa3[i].bmq, kFa3[i].minb, bytes, p_.error_string(e));
      }
    }
  }
  if (!fa3_grant_[slot]) return fail(kNotGranted);
  int sms = 0;
  // A failed count is not treated as an error: sms becomes 0, which switches off the occupancy
  // test below, and the pending error is cleared.
  if (p_.sm_count(sms) != 0) {
    sms = 0;
    p_.last_error();
  }
  const int64_t tiles = blocks_of(a.m, bmq);
  // Refuses work that has fewer blocks than the device has multiprocessors. With h_kv = 2 and bmq
  // = 16, m = 128 gives 2 * 8 = 16 blocks, too few for 24 multiprocessors, while m = 256 gives 32
  // and goes ahead.
  if (sms > 0 && a.h_kv * tiles < sms) return fail(kFa3Occupancy);
  const KernelRef k{Kernel::fa3, slot};
  const int bytes = instance_shared_bytes(k);
  const uint32_t block = bmq == 32 ? 448 : 224;
  // The grid runs over key heads, not query heads as in the other launchers, so one block serves
  // the whole group of seven query heads.
  const Dim3 grid{dim(tiles), dim(a.h_kv)};
  const int e = launch_attention(k, a, grid, {block}, bytes, 0, false);
  if (e != 0)
    std::fprintf(stderr,
                 "[tc_shim] FA3 LAUNCH FAILED: %s | bn=%lld bmq=%lld minb=%lld smem=%zu B grid=%ux%u block=%u "
                 "m=%lld n_keys=%lld h_q=%lld h_kv=%lld d=%lld pos=%lld\n",
                 p_.error_string(e), static_cast<long long>(bn), static_cast<long long>(bmq),
                 static_cast<long long>(minb), static_cast<std::size_t>(bytes), grid.x, grid.y, block,
                 static_cast<long long>(a.m), static_cast<long long>(a.n_keys), static_cast<long long>(a.h_q),
                 static_cast<long long>(a.h_kv), 128LL, static_cast<long long>(a.pos));
  return runtime(e);
}

int64_t TcShim::fa_g3_window(const Attention& a, int64_t window, int64_t bn, int64_t kv32, int64_t of16) {
  if (int64_t r = attention_prologue(a)) return r == 1 ? 0 : r;
  if (!fits32(window)) return fail(kTooLarge);
  // This generation depends on the first probe, the accumulator check, whereas the v2 and v3
  // launchers depend on the FA2 probe.
  if (int64_t r = fa_probe()) return r;
  if (!win1_attrs_set_) {
    for (int i = 0; i < 12; ++i)
      if (int e = p_.set_max_dynamic_shared({Kernel::window1, i}, instance_shared_bytes({Kernel::window1, i}))) {
        p_.last_error();
        return fail(e);
      }
    win1_attrs_set_ = true;
  }
  // The number packs bn_index, KV32 and OF16 in that order: bn = 64 with kv32 set and of16 clear
  // is 1 * 4 + 2 = 6. instance_shared_bytes() relies on the same packing.
  const KernelRef k{Kernel::window1, bn_index(bn) * 4 + (kv32 != 0) * 2 + (of16 != 0)};
  const int e =
      launch_attention(k, a, {dim(blocks_of(a.m, 64)), dim(a.h_q)}, {128}, instance_shared_bytes(k), window, true);
  return runtime(e);
}

int64_t TcShim::fa_g3_window_v2(const Attention& a, int64_t window, int64_t bn, int64_t kv32, int64_t of16,
                                int64_t dbuf) {
  if (int64_t r = attention_prologue(a)) return r == 1 ? 0 : r;
  const int b = bn_index(bn);
  // This pair has no row in kCombos. Refusing it up front avoids a probe and attribute requests
  // for a shape that cannot run.
  if (kv32 != 0 && dbuf != 0) return fail(kNotGranted);
  if (!fits32(window)) return fail(kTooLarge);
  if (int64_t r = fa2_probe()) return r;
  if (!win2_tried_) {
    win2_tried_ = true;
    for (int bi = 0; bi < 3; ++bi)
      for (int c = 0; c < 6; ++c) {
        const KernelRef k{Kernel::window2, bi * 6 + c};
        const int bytes = instance_shared_bytes(k);
        const int e = p_.set_max_dynamic_shared(k, bytes);
        win2_grant_[k.instance] = e == 0;
        if (e != 0) {
          p_.last_error();
          std::fprintf(stderr,
                       "[tc_shim] FA-G3v2 BN=%d KV32=%d OF16=%d DBUF=%d DECLINED: %d B of dynamic shared memory is "
                       "not grantable here (%s) \xE2\x80\x94 that shape keeps the previous kernel.\n",
                       kBn[bi], kCombos[c].kv32, kCombos[c].of16, kCombos[c].dbuf, bytes, p_.error_string(e));
        }
      }
  }
  const int c = combo_index(kv32 != 0, of16 != 0, dbuf != 0);
  const KernelRef k{Kernel::window2, b * 6 + c};
  // A refused shape returns kNotGranted, so the caller can tell it from a launch error. The
  // numbering matches the request loop: bn = 128 with of16 and dbuf set is 2 * 6 + 5 = 17, the
  // last of the 18 grants.
  if (c < 0 || !win2_grant_[k.instance]) return fail(kNotGranted);
  const int bytes = instance_shared_bytes(k);
  const Dim3 grid{dim(blocks_of(a.m, 64)), dim(a.h_q)};
  const int e = launch_attention(k, a, grid, {128}, bytes, window, true);
  if (e != 0)
    std::fprintf(stderr,
                 "[tc_shim] FA-G3v2 LAUNCH FAILED: %s | bn=%lld kv32=%lld of16=%lld dbuf=%lld smem=%d B grid=%ux%u "
                 "block=%u m=%lld n_keys=%lld pos=%lld window=%lld\n",
                 p_.error_string(e), static_cast<long long>(bn), static_cast<long long>(kv32),
                 static_cast<long long>(of16), static_cast<long long>(dbuf), bytes, grid.x, grid.y, 128u,
                 static_cast<long long>(a.m), static_cast<long long>(a.n_keys), static_cast<long long>(a.pos),
                 static_cast<long long>(window));
  return runtime(e);
}

int64_t TcShim::fa_g3_window_v3(const Attention& a, int64_t window, int64_t bn, int64_t kv32, int64_t of16,
                                int64_t dbuf, int64_t rt, int64_t gqa) {
  if (int64_t r = attention_prologue(a)) return r == 1 ? 0 : r;
  // Only 32 and 64 exist in this generation. The test is needed because bn_index() would give 2
  // for 128 and lead past the 36 instances requested below.
  if ((bn != 32 && bn != 64) || (rt != 1 && rt != 2) || (kv32 != 0 && dbuf != 0)) return fail(kNotGranted);
  // In this mode two query heads share a block, so each key head must serve an even number of
  // them. h_q is then even too, and h_q / rt below leaves no head out.
  if (rt == 2 && gqa != 0 && (a.h_q / a.h_kv) % 2 != 0) return fail(kHeadGroups);
  if (!fits32(window)) return fail(kTooLarge);
  if (int64_t r = fa2_probe()) return r;
  if (!win3_tried_) {
    win3_tried_ = true;
    for (int bi = 0; bi < 2; ++bi)
      for (int c = 0; c < 6; ++c)
        for (int t = 0; t < 3; ++t) {
          const KernelRef k{Kernel::window3, bi * 18 + c * 3 + t};
          const int bytes = instance_shared_bytes(k);
          const int e = p_.set_max_dynamic_shared(k, bytes);
          win3_grant_[k.instance] = e == 0;
          if (e != 0) {
            p_.last_error();
            std::fprintf(stderr,
                         "[tc_shim] FA-G3v3 BN=%d KV32=%d OF16=%d DBUF=%d RT=%d GQA=%d DECLINED: %d B of dynamic "
                         "shared memory is not grantable here (%s) \xE2\x80\x94 that shape keeps the previous "
                         "kernel.\n",
                         kBn[bi], kCombos[c].kv32, kCombos[c].of16, kCombos[c].dbuf, kRtGqa[t].rt, kRtGqa[t].gqa,
                         bytes, p_.error_string(e));
          }
        }
  }
  const int c = combo_index(kv32 != 0, of16 != 0, dbuf != 0);
  int t = -1;
  for (int i = 0; i < 3; ++i)
    if (kRtGqa[i].rt == rt && kRtGqa[i].gqa == (gqa != 0)) t = i;
  // Catches rt = 1 with gqa set, which passes the earlier tests but has no row in kRtGqa, before t
  // is used in the instance number.
  if (c < 0 || t < 0) return fail(kNotGranted);
  const KernelRef k{Kernel::window3, bn_index(bn) * 18 + c * 3 + t};
  if (!win3_grant_[k.instance]) return fail(kNotGranted);
  const int bytes = instance_shared_bytes(k);
  // With rt = 2 a block does twice the work, either as two heads or as 128 rows. For m = 200 and
  // h_q = 28 the grid is 4 x 14 with gqa and 2 x 28 without.
  const Dim3 grid = gqa != 0 ? Dim3{dim(blocks_of(a.m, 64)), dim(a.h_q / rt)} : Dim3{dim(blocks_of(a.m, 64 * rt)), dim(a.h_q)};
  const int e = launch_attention(k, a, grid, {128}, bytes, window, true);
  if (e != 0)
    std::fprintf(stderr,
                 "[tc_shim] FA-G3v3 LAUNCH FAILED: %s | bn=%lld kv32=%lld of16=%lld dbuf=%lld rt=%lld gqa=%lld "
                 "smem=%d B grid=%ux%u block=%u m=%lld n_keys=%lld pos=%lld window=%lld\n",
                 p_.error_string(e), static_cast<long long>(bn), static_cast<long long>(kv32),
                 static_cast<long long>(of16), static_cast<long long>(dbuf), static_cast<long long>(rt),
                 static_cast<long long>(gqa), bytes, grid.x, grid.y, 128u, static_cast<long long>(a.m),
                 static_cast<long long>(a.n_keys), static_cast<long long>(a.pos), static_cast<long long>(window));
  return runtime(e);
}

}  // namespace gdc::shim
