// Module accel.gemm_metal: a float32 matrix product on the first CUDA
// device through the embedded kernel tiled_gemm, and its agreement with a
// Float64 product on the CPU pool.
//
// Every call owns its device context, buffers and kernel handle and releases
// them, in reverse order, before it returns, whatever fails. The driver is
// the one found at run time (library/accel/probe.h); without it, without a
// device, or when the device cannot load the sm_90a kernel, the record says
// 345. The device product has no CPU fallback.
#include "library/accel/gemm_metal.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/uncleared.h"
#include "library/accel/contract.h"
#include "library/accel/probe.h"
#include "library/gemm/contract.h"
#include "numeric/gemm.h"

namespace vorn::lib::accel::gemm_metal {

struct MetalGemmResult {
  std::vector<double> c;
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t dispatches = 0;
  int64_t status = 0;
};
VORN_RECORD(MetalGemmResult, c, rows, cols, dispatches, status)

struct MetalGemmAgreement {
  double max_abs_diff = 0;
  double tolerance = 0;
  bool agree = false;
  int64_t compared = 0;
  int64_t status = 0;
};
VORN_RECORD(MetalGemmAgreement, max_abs_diff, tolerance, agree, compared, status)

namespace {

constexpr int64_t kMaxDeviceDim = 16384;
constexpr int kTile = 32;
constexpr int kThreads = 16;
// Float32 epsilon, as the agreement rule writes it.
constexpr double kFloat32Epsilon = 1.1920929e-07;

constexpr char kTiledGemmPtx[] = R"ptx(
.version 8.5
.target sm_90a
.address_size 64

.visible .entry tiled_gemm(
	.param .u64 tiled_gemm_param_0,
	.param .u64 tiled_gemm_param_1,
	.param .u64 tiled_gemm_param_2,
	.param .u32 tiled_gemm_param_3,
	.param .u32 tiled_gemm_param_4,
	.param .u32 tiled_gemm_param_5
)
{
	.reg .pred 	%p<27>;
	.reg .f32 	%f<169>;
	.reg .b32 	%r<70>;
	.reg .b64 	%rd<40>;
	.shared .align 4 .b8 tile_a[2048];
	.shared .align 4 .b8 tile_b[2048];

	ld.param.u64 	%rd11, [tiled_gemm_param_0];
	ld.param.u64 	%rd12, [tiled_gemm_param_1];
	ld.param.u64 	%rd13, [tiled_gemm_param_2];
	ld.param.u32 	%r27, [tiled_gemm_param_3];
	ld.param.u32 	%r28, [tiled_gemm_param_4];
	ld.param.u32 	%r29, [tiled_gemm_param_5];
	cvta.to.global.u64 	%rd1, %rd13;
	cvta.to.global.u64 	%rd2, %rd12;
	cvta.to.global.u64 	%rd3, %rd11;
	mov.u32 	%r30, %ctaid.y;
	shl.b32 	%r1, %r30, 5;
	mov.u32 	%r31, %ctaid.x;
	shl.b32 	%r2, %r31, 5;
	mov.u32 	%r3, %tid.y;
	mov.u32 	%r4, %tid.x;
	setp.gt.s32 	%p1, %r29, 0;
	@%p1 bra 	$L__BB0_2;
	bra.uni 	$L__BB0_1;

$L__BB0_2:
	shl.b32 	%r33, %r3, 4;
	add.s32 	%r34, %r33, %r4;
	cvt.s64.s32 	%rd4, %r28;
	shl.b32 	%r35, %r3, 7;
	mov.u32 	%r36, tile_a;
	add.s32 	%r5, %r36, %r35;
	shr.s32 	%r37, %r34, 31;
	shr.u32 	%r38, %r37, 28;
	add.s32 	%r39, %r34, %r38;
	shr.s32 	%r40, %r39, 4;
	add.s32 	%r6, %r40, %r1;
	and.b32  	%r41, %r39, -16;
	sub.s32 	%r7, %r34, %r41;
	mul.wide.s32 	%rd5, %r6, %r29;
	shl.b32 	%r42, %r34, 2;
	add.s32 	%r8, %r36, %r42;
	shr.u32 	%r43, %r37, 27;
	add.s32 	%r44, %r34, %r43;
	shr.s32 	%r9, %r44, 5;
	and.b32  	%r45, %r44, -32;
	sub.s32 	%r46, %r34, %r45;
	add.s32 	%r47, %r46, %r2;
	cvt.s64.s32 	%rd6, %r47;
	mov.u32 	%r48, tile_b;
	add.s32 	%r10, %r48, %r42;
	add.s32 	%r49, %r34, 256;
	shr.s32 	%r50, %r49, 31;
	shr.u32 	%r51, %r50, 28;
	add.s32 	%r52, %r49, %r51;
	shr.s32 	%r53, %r52, 4;
	add.s32 	%r11, %r53, %r1;
	and.b32  	%r54, %r52, -16;
	sub.s32 	%r12, %r49, %r54;
	mul.wide.s32 	%rd7, %r11, %r29;
	shr.u32 	%r55, %r50, 27;
	add.s32 	%r56, %r49, %r55;
	shr.s32 	%r13, %r56, 5;
	and.b32  	%r57, %r56, -32;
	sub.s32 	%r58, %r49, %r57;
	add.s32 	%r59, %r58, %r2;
	cvt.s64.s32 	%rd8, %r59;
	shl.b32 	%r60, %r4, 3;
	add.s32 	%r14, %r48, %r60;
	add.s32 	%r61, %r29, 15;
	shr.s32 	%r62, %r61, 31;
	shr.u32 	%r63, %r62, 28;
	add.s32 	%r64, %r61, %r63;
	shr.s32 	%r15, %r64, 4;
	mov.f32 	%f28, 0f00000000;
	mov.u32 	%r69, 0;
	mov.f32 	%f168, %f28;
	mov.f32 	%f167, %f28;
	mov.f32 	%f166, %f28;
	mov.f32 	%f165, %f28;

$L__BB0_3:
	shl.b32 	%r17, %r69, 4;
	add.s32 	%r18, %r7, %r17;
	setp.ge.s32 	%p2, %r18, %r29;
	setp.ge.s32 	%p3, %r6, %r27;
	or.pred  	%p4, %p3, %p2;
	mov.f32 	%f161, %f28;
	@%p4 bra 	$L__BB0_5;

	cvt.s64.s32 	%rd14, %r18;
	add.s64 	%rd15, %rd5, %rd14;
	shl.b64 	%rd16, %rd15, 2;
	add.s64 	%rd17, %rd2, %rd16;
	ld.global.f32 	%f161, [%rd17];

$L__BB0_5:
	cvt.u32.u64 	%r65, %rd6;
	setp.ge.s32 	%p5, %r65, %r28;
	st.shared.f32 	[%r8], %f161;
	add.s32 	%r19, %r9, %r17;
	setp.ge.s32 	%p6, %r19, %r29;
	mov.f32 	%f163, 0f00000000;
	or.pred  	%p7, %p6, %p5;
	mov.f32 	%f162, %f163;
	@%p7 bra 	$L__BB0_7;

	cvt.s64.s32 	%rd18, %r19;
	mul.lo.s64 	%rd19, %rd18, %rd4;
	add.s64 	%rd20, %rd19, %rd6;
	shl.b64 	%rd21, %rd20, 2;
	add.s64 	%rd22, %rd1, %rd21;
	ld.global.f32 	%f162, [%rd22];

$L__BB0_7:
	st.shared.f32 	[%r10], %f162;
	add.s32 	%r20, %r12, %r17;
	setp.ge.s32 	%p8, %r20, %r29;
	setp.ge.s32 	%p9, %r11, %r27;
	or.pred  	%p10, %p9, %p8;
	@%p10 bra 	$L__BB0_9;

	cvt.s64.s32 	%rd23, %r20;
	add.s64 	%rd24, %rd7, %rd23;
	shl.b64 	%rd25, %rd24, 2;
	add.s64 	%rd26, %rd2, %rd25;
	ld.global.f32 	%f163, [%rd26];

$L__BB0_9:
	cvt.u32.u64 	%r66, %rd8;
	setp.ge.s32 	%p11, %r66, %r28;
	st.shared.f32 	[%r8+1024], %f163;
	add.s32 	%r21, %r13, %r17;
	setp.ge.s32 	%p12, %r21, %r29;
	mov.f32 	%f164, 0f00000000;
	or.pred  	%p13, %p12, %p11;
	@%p13 bra 	$L__BB0_11;

	cvt.s64.s32 	%rd27, %r21;
	mul.lo.s64 	%rd28, %rd27, %rd4;
	add.s64 	%rd29, %rd28, %rd8;
	shl.b64 	%rd30, %rd29, 2;
	add.s64 	%rd31, %rd1, %rd30;
	ld.global.f32 	%f164, [%rd31];

$L__BB0_11:
	st.shared.f32 	[%r10+1024], %f164;
	bar.sync 	0;
	ld.shared.f32 	%f33, [%r14];
	ld.shared.f32 	%f34, [%r5];
	fma.rn.f32 	%f35, %f34, %f33, %f165;
	ld.shared.f32 	%f36, [%r14+4];
	fma.rn.f32 	%f37, %f34, %f36, %f166;
	ld.shared.f32 	%f38, [%r5+64];
	fma.rn.f32 	%f39, %f38, %f33, %f167;
	fma.rn.f32 	%f40, %f38, %f36, %f168;
	ld.shared.f32 	%f41, [%r14+128];
	ld.shared.f32 	%f42, [%r5+4];
	fma.rn.f32 	%f43, %f42, %f41, %f35;
	ld.shared.f32 	%f44, [%r14+132];
	fma.rn.f32 	%f45, %f42, %f44, %f37;
	ld.shared.f32 	%f46, [%r5+68];
	fma.rn.f32 	%f47, %f46, %f41, %f39;
	fma.rn.f32 	%f48, %f46, %f44, %f40;
	ld.shared.f32 	%f49, [%r14+256];
	ld.shared.f32 	%f50, [%r5+8];
	fma.rn.f32 	%f51, %f50, %f49, %f43;
	ld.shared.f32 	%f52, [%r14+260];
	fma.rn.f32 	%f53, %f50, %f52, %f45;
	ld.shared.f32 	%f54, [%r5+72];
	fma.rn.f32 	%f55, %f54, %f49, %f47;
	fma.rn.f32 	%f56, %f54, %f52, %f48;
	ld.shared.f32 	%f57, [%r14+384];
	ld.shared.f32 	%f58, [%r5+12];
	fma.rn.f32 	%f59, %f58, %f57, %f51;
	ld.shared.f32 	%f60, [%r14+388];
	fma.rn.f32 	%f61, %f58, %f60, %f53;
	ld.shared.f32 	%f62, [%r5+76];
	fma.rn.f32 	%f63, %f62, %f57, %f55;
	fma.rn.f32 	%f64, %f62, %f60, %f56;
	ld.shared.f32 	%f65, [%r14+512];
	ld.shared.f32 	%f66, [%r5+16];
	fma.rn.f32 	%f67, %f66, %f65, %f59;
	ld.shared.f32 	%f68, [%r14+516];
	fma.rn.f32 	%f69, %f66, %f68, %f61;
	ld.shared.f32 	%f70, [%r5+80];
	fma.rn.f32 	%f71, %f70, %f65, %f63;
	fma.rn.f32 	%f72, %f70, %f68, %f64;
	ld.shared.f32 	%f73, [%r14+640];
	ld.shared.f32 	%f74, [%r5+20];
	fma.rn.f32 	%f75, %f74, %f73, %f67;
	ld.shared.f32 	%f76, [%r14+644];
	fma.rn.f32 	%f77, %f74, %f76, %f69;
	ld.shared.f32 	%f78, [%r5+84];
	fma.rn.f32 	%f79, %f78, %f73, %f71;
	fma.rn.f32 	%f80, %f78, %f76, %f72;
	ld.shared.f32 	%f81, [%r14+768];
	ld.shared.f32 	%f82, [%r5+24];
	fma.rn.f32 	%f83, %f82, %f81, %f75;
	ld.shared.f32 	%f84, [%r14+772];
	fma.rn.f32 	%f85, %f82, %f84, %f77;
	ld.shared.f32 	%f86, [%r5+88];
	fma.rn.f32 	%f87, %f86, %f81, %f79;
	fma.rn.f32 	%f88, %f86, %f84, %f80;
	ld.shared.f32 	%f89, [%r14+896];
	ld.shared.f32 	%f90, [%r5+28];
	fma.rn.f32 	%f91, %f90, %f89, %f83;
	ld.shared.f32 	%f92, [%r14+900];
	fma.rn.f32 	%f93, %f90, %f92, %f85;
	ld.shared.f32 	%f94, [%r5+92];
	fma.rn.f32 	%f95, %f94, %f89, %f87;
	fma.rn.f32 	%f96, %f94, %f92, %f88;
	ld.shared.f32 	%f97, [%r14+1024];
	ld.shared.f32 	%f98, [%r5+32];
	fma.rn.f32 	%f99, %f98, %f97, %f91;
	ld.shared.f32 	%f100, [%r14+1028];
	fma.rn.f32 	%f101, %f98, %f100, %f93;
	ld.shared.f32 	%f102, [%r5+96];
	fma.rn.f32 	%f103, %f102, %f97, %f95;
	fma.rn.f32 	%f104, %f102, %f100, %f96;
	ld.shared.f32 	%f105, [%r14+1152];
	ld.shared.f32 	%f106, [%r5+36];
	fma.rn.f32 	%f107, %f106, %f105, %f99;
	ld.shared.f32 	%f108, [%r14+1156];
	fma.rn.f32 	%f109, %f106, %f108, %f101;
	ld.shared.f32 	%f110, [%r5+100];
	fma.rn.f32 	%f111, %f110, %f105, %f103;
	fma.rn.f32 	%f112, %f110, %f108, %f104;
	ld.shared.f32 	%f113, [%r14+1280];
	ld.shared.f32 	%f114, [%r5+40];
	fma.rn.f32 	%f115, %f114, %f113, %f107;
	ld.shared.f32 	%f116, [%r14+1284];
	fma.rn.f32 	%f117, %f114, %f116, %f109;
	ld.shared.f32 	%f118, [%r5+104];
	fma.rn.f32 	%f119, %f118, %f113, %f111;
	fma.rn.f32 	%f120, %f118, %f116, %f112;
	ld.shared.f32 	%f121, [%r14+1408];
	ld.shared.f32 	%f122, [%r5+44];
	fma.rn.f32 	%f123, %f122, %f121, %f115;
	ld.shared.f32 	%f124, [%r14+1412];
	fma.rn.f32 	%f125, %f122, %f124, %f117;
	ld.shared.f32 	%f126, [%r5+108];
	fma.rn.f32 	%f127, %f126, %f121, %f119;
	fma.rn.f32 	%f128, %f126, %f124, %f120;
	ld.shared.f32 	%f129, [%r14+1536];
	ld.shared.f32 	%f130, [%r5+48];
	fma.rn.f32 	%f131, %f130, %f129, %f123;
	ld.shared.f32 	%f132, [%r14+1540];
	fma.rn.f32 	%f133, %f130, %f132, %f125;
	ld.shared.f32 	%f134, [%r5+112];
	fma.rn.f32 	%f135, %f134, %f129, %f127;
	fma.rn.f32 	%f136, %f134, %f132, %f128;
	ld.shared.f32 	%f137, [%r14+1664];
	ld.shared.f32 	%f138, [%r5+52];
	fma.rn.f32 	%f139, %f138, %f137, %f131;
	ld.shared.f32 	%f140, [%r14+1668];
	fma.rn.f32 	%f141, %f138, %f140, %f133;
	ld.shared.f32 	%f142, [%r5+116];
	fma.rn.f32 	%f143, %f142, %f137, %f135;
	fma.rn.f32 	%f144, %f142, %f140, %f136;
	ld.shared.f32 	%f145, [%r14+1792];
	ld.shared.f32 	%f146, [%r5+56];
	fma.rn.f32 	%f147, %f146, %f145, %f139;
	ld.shared.f32 	%f148, [%r14+1796];
	fma.rn.f32 	%f149, %f146, %f148, %f141;
	ld.shared.f32 	%f150, [%r5+120];
	fma.rn.f32 	%f151, %f150, %f145, %f143;
	fma.rn.f32 	%f152, %f150, %f148, %f144;
	ld.shared.f32 	%f153, [%r14+1920];
	ld.shared.f32 	%f154, [%r5+60];
	fma.rn.f32 	%f165, %f154, %f153, %f147;
	ld.shared.f32 	%f155, [%r14+1924];
	fma.rn.f32 	%f166, %f154, %f155, %f149;
	ld.shared.f32 	%f156, [%r5+124];
	fma.rn.f32 	%f167, %f156, %f153, %f151;
	fma.rn.f32 	%f168, %f156, %f155, %f152;
	bar.sync 	0;
	add.s32 	%r69, %r69, 1;
	setp.lt.s32 	%p14, %r69, %r15;
	@%p14 bra 	$L__BB0_3;
	bra.uni 	$L__BB0_12;

$L__BB0_1:
	mov.f32 	%f165, 0f00000000;
	mov.f32 	%f166, %f165;
	mov.f32 	%f167, %f165;
	mov.f32 	%f168, %f165;

$L__BB0_12:
	shl.b32 	%r67, %r3, 1;
	add.s32 	%r23, %r1, %r67;
	shl.b32 	%r68, %r4, 1;
	add.s32 	%r24, %r2, %r68;
	setp.ge.s32 	%p15, %r23, %r27;
	setp.ge.s32 	%p16, %r24, %r28;
	cvt.s64.s32 	%rd32, %r24;
	mul.wide.s32 	%rd33, %r28, %r23;
	add.s64 	%rd34, %rd33, %rd32;
	shl.b64 	%rd35, %rd34, 2;
	add.s64 	%rd9, %rd3, %rd35;
	or.pred  	%p17, %p15, %p16;
	@%p17 bra 	$L__BB0_14;

	st.global.f32 	[%rd9], %f165;

$L__BB0_14:
	add.s32 	%r25, %r24, 1;
	setp.ge.s32 	%p19, %r25, %r28;
	or.pred  	%p20, %p15, %p19;
	@%p20 bra 	$L__BB0_16;

	st.global.f32 	[%rd9+4], %f166;

$L__BB0_16:
	add.s32 	%r26, %r23, 1;
	setp.ge.s32 	%p22, %r26, %r27;
	mul.wide.s32 	%rd36, %r28, %r26;
	add.s64 	%rd38, %rd36, %rd32;
	shl.b64 	%rd39, %rd38, 2;
	add.s64 	%rd10, %rd3, %rd39;
	or.pred  	%p23, %p22, %p16;
	@%p23 bra 	$L__BB0_18;

	st.global.f32 	[%rd10], %f167;

$L__BB0_18:
	or.pred  	%p26, %p22, %p19;
	@%p26 bra 	$L__BB0_20;

	st.global.f32 	[%rd10+4], %f168;

$L__BB0_20:
	ret;

}
)ptx";

// The device's answer: the float32 product, or why there is none.
struct DeviceProduct {
  std::vector<float> c;
  int64_t status = kStatusNoAccelerator;
};

// What one device call created, released in reverse order on every path.
class DeviceSession {
 public:
  explicit DeviceSession(const CudaDriver& d) : d_(d) {}
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;
  ~DeviceSession() {
    if (module_) d_.module_unload(module_);
    if (staging_) d_.mem_free_host(staging_);
    for (int i = kBuffers - 1; i >= 0; --i)
      if (buffers_[i]) d_.mem_free(buffers_[i]);
    if (context_) d_.ctx_destroy(context_);
  }

  bool open() {
    int device = 0;
    return d_.init(0) == 0 && d_.device_get(&device, 0) == 0 && d_.ctx_create(&context_, 0, device) == 0 &&
           context_ != nullptr;
  }
  bool allocate(int slot, uint64_t count) {
    return d_.mem_alloc(&buffers_[slot], count * sizeof(float)) == 0 && buffers_[slot] != 0;
  }
  // Narrows count values to float32 in a staging buffer and copies them to
  // the device buffer of the slot, waiting for the copy.
  bool upload(int slot, const double* values, uint64_t count) {
    float* host = stage(count);
    if (!host) return false;
    for (uint64_t i = 0; i < count; ++i) host[i] = static_cast<float>(values[i]);
    const bool ok = d_.memcpy_htod(buffers_[slot], host, count * sizeof(float)) == 0;
    release_staging();
    return ok;
  }
  bool download(int slot, std::vector<float>& out, uint64_t count) {
    float* host = stage(count);
    if (!host || d_.memcpy_dtoh(host, buffers_[slot], count * sizeof(float)) != 0) return false;
    out.assign(host, host + count);
    release_staging();
    return true;
  }
  // Loads the kernel; nullptr when the device cannot (another architecture,
  // an older driver).
  void* load_kernel() {
    void* function = nullptr;
    if (d_.module_load_data(&module_, kTiledGemmPtx) != 0 || !module_) return nullptr;
    if (d_.module_get_function(&function, module_, "tiled_gemm") != 0) return nullptr;
    return function;
  }
  uint64_t buffer(int slot) const { return buffers_[slot]; }

  static constexpr int kBuffers = 3;

 private:
  float* stage(uint64_t count) {
    void* p = nullptr;
    if (d_.mem_alloc_host(&p, count * sizeof(float)) != 0 || !p) return nullptr;
    staging_ = p;
    return static_cast<float*>(p);
  }
  void release_staging() {
    d_.mem_free_host(staging_);
    staging_ = nullptr;
  }

  const CudaDriver& d_;
  void* context_ = nullptr;
  uint64_t buffers_[kBuffers] = {};
  void* staging_ = nullptr;
  void* module_ = nullptr;
};

constexpr int kBufferA = 0;
constexpr int kBufferB = 1;
constexpr int kBufferC = 2;

bool shape_refused(std::span<const double> a, std::span<const double> b, int64_t m, int64_t n, int64_t k) {
  if (m < 1 || n < 1 || k < 1 || m > kMaxDeviceDim || n > kMaxDeviceDim || k > kMaxDeviceDim) return true;
  return a.size() < static_cast<uint64_t>(m * k) || b.size() < static_cast<uint64_t>(k * n);
}

// The device path. for_reply asks that an m x n product whose record could
// not fit one reply is refused before any device memory is taken.
DeviceProduct device_product(std::span<const double> a, std::span<const double> b, int64_t m, int64_t n,
                             int64_t k, bool for_reply) {
  DeviceProduct out;
  if (shape_refused(a, b, m, n, k)) {
    out.status = kStatusEmptyDimension;
    return out;
  }
  const CudaDriver& d = cuda_driver();
  if (!d.usable()) return out;
  DeviceSession session(d);
  if (!session.open()) return out;
  const uint64_t mk = static_cast<uint64_t>(m * k), kn = static_cast<uint64_t>(k * n),
                 mn = static_cast<uint64_t>(m * n);
  // The values at "0.0", then rows, cols, dispatches and status at one digit.
  if (for_reply)
    guard::check_result_text(guard::least_record_text(
        15, 5, guard::saturating_sum(guard::least_list_text(mn, guard::kLeastFloatText), 4 * guard::kLeastIntText)));
  guard::check_allocation(mn, sizeof(float));
  guard::check_allocation(mk, sizeof(float));
  guard::check_allocation(kn, sizeof(float));
  if (!session.allocate(kBufferA, mk) || !session.allocate(kBufferB, kn) || !session.allocate(kBufferC, mn)) return out;
  if (!session.upload(kBufferA, a.data(), mk) || !session.upload(kBufferB, b.data(), kn)) return out;
  void* kernel = session.load_kernel();
  if (!kernel) return out;
  uint64_t c_ptr = session.buffer(kBufferC), a_ptr = session.buffer(kBufferA), b_ptr = session.buffer(kBufferB);
  int32_t m_i32 = static_cast<int32_t>(m), n_i32 = static_cast<int32_t>(n), k_i32 = static_cast<int32_t>(k);
  void* params[] = {&c_ptr, &a_ptr, &b_ptr, &m_i32, &n_i32, &k_i32};
  const unsigned grid_x = static_cast<unsigned>((n + kTile - 1) / kTile);
  const unsigned grid_y = static_cast<unsigned>((m + kTile - 1) / kTile);
  if (d.launch_kernel(kernel, grid_x, grid_y, 1, kThreads, kThreads, 1, 0, nullptr, params, nullptr) != 0) return out;
  if (d.ctx_synchronize() != 0) return out;
  if (!session.download(kBufferC, out.c, mn)) {
    out.c.clear();
    return out;
  }
  out.status = kStatusOk;
  return out;
}

MetalGemmAgreement refused_agreement(int64_t status) {
  MetalGemmAgreement r;
  r.status = status;
  return r;
}

}  // namespace

std::string_view tiled_gemm_ptx() { return {kTiledGemmPtx, sizeof kTiledGemmPtx - 1}; }

uncleared::Vector<double> gemm_metal_cpu_product(std::span<const double> a, std::span<const double> b, int64_t m,
                                                 int64_t n, int64_t k) {
  // Left unwritten: the product writes every element, from +0.0.
  uncleared::Vector<double> c(static_cast<std::size_t>(m * n));
  numeric::gemm::blocked_product_unset(a.first(static_cast<std::size_t>(m * k)),
                                       b.first(static_cast<std::size_t>(k * n)), 1.0, m, n, k, c);
  return c;
}

// The build's fixed flag for the device matrix product: it says the product is compiled in, not
// that a device can run it (the record status of `accel.gemm_metal.gemm_metal_flat` tells that).
// Returns: always true.
bool gemm_metal_available() { return true; }

// Matrix product C = A B in float32 on the first CUDA device (the embedded sm_90a kernel
// tiled_gemm, 32 x 32 tiles), with no CPU fallback. a is m x k and b is k x n, both flat row-major
// lists (longer lists are accepted, the extra values ignored); each dimension must be 1..16,384.
// Values are rounded to float32 on the way in.
// Returns: a record: c (the m x n product, row-major), rows (m), cols (n), dispatches (1 on
// success) and status (340 ok; 344 for a bad dimension or a short list, 345 without a driver, a
// device or an sm_90a-capable device, with c empty and rows, cols, dispatches 0; codes: see the
// accel status table).
MetalGemmResult gemm_metal_flat(const std::vector<double>& a, const std::vector<double>& b, int64_t m, int64_t n,
                                int64_t k) {
  DeviceProduct dev = device_product(a, b, m, n, k, true);
  MetalGemmResult r;
  r.status = dev.status;
  if (dev.status != kStatusOk) return r;
  r.c.assign(dev.c.begin(), dev.c.end());
  r.rows = m;
  r.cols = n;
  r.dispatches = 1;
  return r;
}

// Runs the device product of `accel.gemm_metal.gemm_metal_flat` and compares it with a Float64
// blocked product on the CPU, element by element. Same layout (a m x k, b k x n, flat row-major).
// The tolerance is k * 1.1920929e-7 * (|reference| + 1) at the element of largest difference (k *
// 1.1920929e-7 when there is no difference).
// Returns: a record: max_abs_diff (largest |device - CPU|), tolerance (as above), agree (tolerance
// >= max_abs_diff), compared (m * n elements) and status (340 ok; 344 for a bad dimension or short
// list, 345 without a usable device, or a gemm-family code 322..325 from its shape and budget
// checks, with the other fields zero; codes: see the accel and gemm status tables).
MetalGemmAgreement gemm_metal_agreement(const std::vector<double>& a, const std::vector<double>& b, int64_t m,
                                        int64_t n, int64_t k) {
  if (m < 1 || n < 1 || k < 1) return refused_agreement(kStatusEmptyDimension);
  // Before the dimension limit: products of caller sizes wrap, as unsigned.
  if (a.size() < static_cast<uint64_t>(m) * static_cast<uint64_t>(k) ||
      b.size() < static_cast<uint64_t>(k) * static_cast<uint64_t>(n))
    return refused_agreement(kStatusEmptyDimension);
  const DeviceProduct dev = device_product(a, b, m, n, k, false);
  if (dev.status != kStatusOk) return refused_agreement(dev.status);
  const int64_t shape = gemm::dims_check(m, n, k, static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size()));
  if (shape != gemm::kOk) return refused_agreement(shape);
  // The reference's m x n Float64 values must be one allowed allocation.
  const uint64_t mn = static_cast<uint64_t>(m * n);
  if (!guard::allocation_ok(mn, sizeof(double))) return refused_agreement(gemm::kWorkBudgetExceeded);
  const uncleared::Vector<double> cpu = gemm_metal_cpu_product(a, b, m, n, k);

  const double scale = static_cast<double>(k) * kFloat32Epsilon;
  MetalGemmAgreement r;
  for (uint64_t i = 0; i < mn; ++i) {
    const double diff = std::fabs(static_cast<double>(dev.c[i]) - cpu[i]);
    if (diff > r.max_abs_diff) {
      r.max_abs_diff = diff;
      r.tolerance = scale * (std::fabs(cpu[i]) + 1.0);
    }
  }
  if (r.tolerance == 0) r.tolerance = scale;
  r.agree = r.tolerance >= r.max_abs_diff;
  r.compared = m * n;
  r.status = kStatusOk;
  return r;
}

const Module& module() {
  static const Module m{"accel.gemm_metal",
                        {
                            fn("gemm_metal_available", &gemm_metal_available),
                            fn("gemm_metal_flat", &gemm_metal_flat),
                            fn("gemm_metal_agreement", &gemm_metal_agreement),
                        }};
  return m;
}

}  // namespace vorn::lib::accel::gemm_metal
