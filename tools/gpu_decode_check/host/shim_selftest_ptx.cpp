// The shim's self-test module: PTX ISA 8.5 for sm_90, lowered from
// shim/selftest/tc_rt_selftest.cu, JIT-compiled by the driver at tc_rt_load.
#include <string_view>

#include "host/shim_core.h"

namespace gdc::shim {

namespace {

// In tc_rt_vadd a thread starts at ctaid * ntid + tid and strides by the launch's whole thread
// count, so any one-dimensional grid covers all elements and a count of 0 writes nothing. In
// tc_rt_mma_gemm a block of 128 threads computes a 64 by 32 output tile: each step stages 16
// columns of both half inputs in shared memory, with rows past the end as zeros, then each warp
// runs four 16 by 8 mma instructions and keeps its sums in registers. Thread 37 is warp 1, lane 5,
// so block 0 has it store rows 17 and 25.
constexpr char kSelftestPtx[] = R"ptx(
.version 8.5
.target sm_90
.address_size 64

	// .globl	tc_rt_vadd
// _ZZ14tc_rt_mma_gemmE2as has been demoted
// _ZZ14tc_rt_mma_gemmE2ws has been demoted

.visible .entry tc_rt_vadd(
	.param .u64 tc_rt_vadd_param_0,
	.param .u64 tc_rt_vadd_param_1,
	.param .u64 tc_rt_vadd_param_2,
	.param .u64 tc_rt_vadd_param_3
)
{
	.reg .pred 	%p<3>;
	.reg .f32 	%f<4>;
	.reg .b32 	%r<5>;
	.reg .b64 	%rd<19>;


	ld.param.u64 	%rd7, [tc_rt_vadd_param_0];
	ld.param.u64 	%rd8, [tc_rt_vadd_param_1];
	ld.param.u64 	%rd9, [tc_rt_vadd_param_2];
	ld.param.u64 	%rd10, [tc_rt_vadd_param_3];
	mov.u32 	%r1, %ctaid.x;
	mov.u32 	%r2, %ntid.x;
	cvt.u64.u32 	%rd1, %r2;
	mul.wide.u32 	%rd11, %r1, %r2;
	mov.u32 	%r3, %tid.x;
	cvt.u64.u32 	%rd12, %r3;
	add.s64 	%rd18, %rd11, %rd12;
	setp.ge.s64 	%p1, %rd18, %rd10;
	@%p1 bra 	$L__BB0_3;

	mov.u32 	%r4, %nctaid.x;
	cvt.u64.u32 	%rd13, %r4;
	mul.lo.s64 	%rd3, %rd13, %rd1;
	cvta.to.global.u64 	%rd4, %rd9;

$L__BB0_2:
	shl.b64 	%rd16, %rd18, 2;
	add.s64 	%rd14, %rd7, %rd16;
	// begin inline asm
	ld.global.nc.f32 %f1, [%rd14];
	// end inline asm
	add.s64 	%rd15, %rd8, %rd16;
	// begin inline asm
	ld.global.nc.f32 %f2, [%rd15];
	// end inline asm
	add.rn.f32 	%f3, %f1, %f2;
	add.s64 	%rd17, %rd4, %rd16;
	st.global.f32 	[%rd17], %f3;
	add.s64 	%rd18, %rd18, %rd3;
	setp.lt.s64 	%p2, %rd18, %rd10;
	@%p2 bra 	$L__BB0_2;

$L__BB0_3:
	ret;

}
	// .globl	tc_rt_mma_gemm
.visible .entry tc_rt_mma_gemm(
	.param .u64 tc_rt_mma_gemm_param_0,
	.param .u64 tc_rt_mma_gemm_param_1,
	.param .u64 tc_rt_mma_gemm_param_2,
	.param .u32 tc_rt_mma_gemm_param_3,
	.param .u32 tc_rt_mma_gemm_param_4,
	.param .u32 tc_rt_mma_gemm_param_5
)
{
	.reg .pred 	%p<77>;
	.reg .f32 	%f<145>;
	.reg .b32 	%r<238>;
	.reg .b64 	%rd<96>;
	// demoted variable
	.shared .align 16 .b8 _ZZ14tc_rt_mma_gemmE2as[2560];
	// demoted variable
	.shared .align 16 .b8 _ZZ14tc_rt_mma_gemmE2ws[1280];

	ld.param.u64 	%rd16, [tc_rt_mma_gemm_param_0];
	ld.param.u64 	%rd17, [tc_rt_mma_gemm_param_1];
	ld.param.u32 	%r94, [tc_rt_mma_gemm_param_3];
	ld.param.u32 	%r95, [tc_rt_mma_gemm_param_4];
	ld.param.u32 	%r96, [tc_rt_mma_gemm_param_5];
	cvta.to.global.u64 	%rd1, %rd16;
	cvta.to.global.u64 	%rd2, %rd17;
	mov.u32 	%r1, %tid.x;
	and.b32  	%r2, %r1, 31;
	shr.s32 	%r3, %r1, 5;
	mov.u32 	%r97, %ctaid.y;
	shl.b32 	%r4, %r97, 6;
	mov.u32 	%r98, %ctaid.x;
	shl.b32 	%r5, %r98, 5;
	setp.gt.s32 	%p1, %r95, 0;
	@%p1 bra 	$L__BB1_2;
	bra.uni 	$L__BB1_1;

$L__BB1_2:
	cvt.s64.s32 	%rd4, %r95;
	shl.b32 	%r100, %r1, 1;
	and.b32  	%r101, %r100, 6;
	shl.b32 	%r102, %r3, 4;
	shr.u32 	%r103, %r2, 2;
	or.b32  	%r104, %r102, %r103;
	mad.lo.s32 	%r105, %r104, 20, %r101;
	shl.b32 	%r106, %r105, 1;
	mov.u32 	%r107, _ZZ14tc_rt_mma_gemmE2as;
	add.s32 	%r6, %r107, %r106;
	max.s32 	%r108, %r1, 384;
	add.s32 	%r109, %r108, 127;
	sub.s32 	%r7, %r109, %r1;
	shr.u32 	%r110, %r7, 7;
	add.s32 	%r111, %r110, 1;
	max.s32 	%r112, %r1, 128;
	add.s32 	%r113, %r112, 127;
	sub.s32 	%r8, %r113, %r1;
	shr.u32 	%r114, %r8, 7;
	add.s32 	%r115, %r114, 1;
	mad.lo.s32 	%r116, %r103, 20, %r101;
	shl.b32 	%r117, %r116, 1;
	mov.u32 	%r118, _ZZ14tc_rt_mma_gemmE2ws;
	add.s32 	%r9, %r118, %r117;
	and.b32  	%r10, %r111, 3;
	and.b32  	%r11, %r100, 14;
	shr.s32 	%r119, %r1, 3;
	add.s32 	%r12, %r119, %r4;
	and.b32  	%r13, %r115, 3;
	mul.wide.s32 	%rd5, %r12, %r95;
	mad.lo.s32 	%r120, %r119, 20, %r11;
	shl.b32 	%r121, %r120, 1;
	add.s32 	%r14, %r107, %r121;
	add.s32 	%r15, %r119, %r5;
	add.s32 	%r16, %r1, 128;
	shr.s32 	%r122, %r16, 3;
	add.s32 	%r17, %r122, %r4;
	mul.wide.s32 	%rd6, %r15, %r95;
	add.s32 	%r18, %r118, %r121;
	mul.wide.s32 	%rd7, %r17, %r95;
	mad.lo.s32 	%r123, %r122, 20, %r11;
	shl.b32 	%r124, %r123, 1;
	add.s32 	%r19, %r107, %r124;
	add.s32 	%r20, %r122, %r5;
	add.s32 	%r21, %r1, 256;
	shr.s32 	%r125, %r21, 3;
	add.s32 	%r22, %r125, %r4;
	mul.wide.s32 	%rd8, %r20, %r95;
	add.s32 	%r23, %r118, %r124;
	mul.wide.s32 	%rd9, %r22, %r95;
	mad.lo.s32 	%r126, %r125, 20, %r11;
	shl.b32 	%r127, %r126, 1;
	add.s32 	%r24, %r107, %r127;
	add.s32 	%r25, %r1, 384;
	add.s32 	%r26, %r125, %r5;
	mul.wide.s32 	%rd10, %r26, %r95;
	add.s32 	%r27, %r118, %r127;
	mov.u32 	%r219, 0;
	mov.f32 	%f129, 0f00000000;
	mov.f32 	%f130, %f129;
	mov.f32 	%f131, %f129;
	mov.f32 	%f132, %f129;
	mov.f32 	%f133, %f129;
	mov.f32 	%f134, %f129;
	mov.f32 	%f135, %f129;
	mov.f32 	%f136, %f129;
	mov.f32 	%f137, %f129;
	mov.f32 	%f138, %f129;
	mov.f32 	%f139, %f129;
	mov.f32 	%f140, %f129;
	mov.f32 	%f141, %f129;
	mov.f32 	%f142, %f129;
	mov.f32 	%f143, %f129;
	mov.f32 	%f144, %f129;

$L__BB1_3:
	setp.gt.s32 	%p2, %r1, 511;
	@%p2 bra 	$L__BB1_25;

	setp.eq.s32 	%p3, %r10, 0;
	mov.u32 	%r223, %r1;
	@%p3 bra 	$L__BB1_14;

	setp.ge.s32 	%p4, %r12, %r94;
	mov.u32 	%r220, 0;
	@%p4 bra 	$L__BB1_7;

	add.s32 	%r129, %r11, %r219;
	cvt.s64.s32 	%rd19, %r129;
	add.s64 	%rd20, %rd5, %rd19;
	shl.b64 	%rd21, %rd20, 1;
	add.s64 	%rd22, %rd1, %rd21;
	ld.global.u32 	%r220, [%rd22];

$L__BB1_7:
	st.shared.u32 	[%r14], %r220;
	setp.eq.s32 	%p5, %r10, 1;
	mov.u32 	%r223, %r16;
	@%p5 bra 	$L__BB1_14;

	setp.ge.s32 	%p6, %r17, %r94;
	mov.u32 	%r221, 0;
	@%p6 bra 	$L__BB1_10;

	add.s32 	%r131, %r11, %r219;
	cvt.s64.s32 	%rd23, %r131;
	add.s64 	%rd24, %rd7, %rd23;
	shl.b64 	%rd25, %rd24, 1;
	add.s64 	%rd26, %rd1, %rd25;
	ld.global.u32 	%r221, [%rd26];

$L__BB1_10:
	st.shared.u32 	[%r19], %r221;
	setp.eq.s32 	%p7, %r10, 2;
	mov.u32 	%r223, %r21;
	@%p7 bra 	$L__BB1_14;

	setp.ge.s32 	%p8, %r22, %r94;
	mov.u32 	%r222, 0;
	@%p8 bra 	$L__BB1_13;

	add.s32 	%r133, %r11, %r219;
	cvt.s64.s32 	%rd27, %r133;
	add.s64 	%rd28, %rd9, %rd27;
	shl.b64 	%rd29, %rd28, 1;
	add.s64 	%rd30, %rd1, %rd29;
	ld.global.u32 	%r222, [%rd30];

$L__BB1_13:
	st.shared.u32 	[%r24], %r222;
	mov.u32 	%r223, %r25;

$L__BB1_14:
	setp.lt.u32 	%p9, %r7, 384;
	@%p9 bra 	$L__BB1_25;

	shl.b32 	%r134, %r223, 1;
	and.b32  	%r36, %r134, 14;
	add.s32 	%r135, %r36, %r219;
	cvt.s64.s32 	%rd11, %r135;

$L__BB1_16:
	shr.s32 	%r38, %r223, 3;
	add.s32 	%r39, %r38, %r4;
	setp.ge.s32 	%p10, %r39, %r94;
	mov.u32 	%r226, 0;
	mov.u32 	%r225, %r226;
	@%p10 bra 	$L__BB1_18;

	cvt.s64.s32 	%rd31, %r39;
	mul.lo.s64 	%rd32, %rd31, %rd4;
	add.s64 	%rd33, %rd32, %rd11;
	shl.b64 	%rd34, %rd33, 1;
	add.s64 	%rd35, %rd1, %rd34;
	ld.global.u32 	%r225, [%rd35];

$L__BB1_18:
	mad.lo.s32 	%r138, %r38, 20, %r36;
	shl.b32 	%r139, %r138, 1;
	add.s32 	%r141, %r107, %r139;
	st.shared.u32 	[%r141], %r225;
	add.s32 	%r42, %r223, 128;
	shr.s32 	%r43, %r42, 3;
	add.s32 	%r44, %r43, %r4;
	setp.ge.s32 	%p11, %r44, %r94;
	@%p11 bra 	$L__BB1_20;

	cvt.s64.s32 	%rd36, %r44;
	mul.lo.s64 	%rd37, %rd36, %rd4;
	add.s64 	%rd38, %rd37, %rd11;
	shl.b64 	%rd39, %rd38, 1;
	add.s64 	%rd40, %rd1, %rd39;
	ld.global.u32 	%r226, [%rd40];

$L__BB1_20:
	mad.lo.s32 	%r143, %r43, 20, %r36;
	shl.b32 	%r144, %r143, 1;
	add.s32 	%r146, %r107, %r144;
	mov.u32 	%r228, 0;
	st.shared.u32 	[%r146], %r226;
	add.s32 	%r47, %r42, 128;
	shr.s32 	%r48, %r47, 3;
	add.s32 	%r49, %r48, %r4;
	setp.ge.s32 	%p12, %r49, %r94;
	mov.u32 	%r227, %r228;
	@%p12 bra 	$L__BB1_22;

	cvt.s64.s32 	%rd41, %r49;
	mul.lo.s64 	%rd42, %rd41, %rd4;
	add.s64 	%rd43, %rd42, %rd11;
	shl.b64 	%rd44, %rd43, 1;
	add.s64 	%rd45, %rd1, %rd44;
	ld.global.u32 	%r227, [%rd45];

$L__BB1_22:
	mad.lo.s32 	%r148, %r48, 20, %r36;
	shl.b32 	%r149, %r148, 1;
	add.s32 	%r151, %r107, %r149;
	st.shared.u32 	[%r151], %r227;
	add.s32 	%r152, %r47, 128;
	shr.s32 	%r52, %r152, 3;
	add.s32 	%r53, %r52, %r4;
	setp.ge.s32 	%p13, %r53, %r94;
	@%p13 bra 	$L__BB1_24;

	cvt.s64.s32 	%rd46, %r53;
	mul.lo.s64 	%rd47, %rd46, %rd4;
	add.s64 	%rd48, %rd47, %rd11;
	shl.b64 	%rd49, %rd48, 1;
	add.s64 	%rd50, %rd1, %rd49;
	ld.global.u32 	%r228, [%rd50];

$L__BB1_24:
	mad.lo.s32 	%r153, %r52, 20, %r36;
	shl.b32 	%r154, %r153, 1;
	add.s32 	%r156, %r107, %r154;
	st.shared.u32 	[%r156], %r228;
	add.s32 	%r56, %r223, 512;
	setp.lt.s32 	%p14, %r223, 0;
	mov.u32 	%r223, %r56;
	@%p14 bra 	$L__BB1_16;

$L__BB1_25:
	setp.gt.s32 	%p15, %r1, 255;
	@%p15 bra 	$L__BB1_47;

	setp.eq.s32 	%p16, %r13, 0;
	mov.u32 	%r232, %r1;
	@%p16 bra 	$L__BB1_36;

	setp.ge.s32 	%p17, %r15, %r96;
	mov.u32 	%r229, 0;
	@%p17 bra 	$L__BB1_29;

	add.s32 	%r158, %r11, %r219;
	cvt.s64.s32 	%rd51, %r158;
	add.s64 	%rd52, %rd6, %rd51;
	shl.b64 	%rd53, %rd52, 1;
	add.s64 	%rd54, %rd2, %rd53;
	ld.global.u32 	%r229, [%rd54];

$L__BB1_29:
	st.shared.u32 	[%r18], %r229;
	setp.eq.s32 	%p18, %r13, 1;
	mov.u32 	%r232, %r16;
	@%p18 bra 	$L__BB1_36;

	setp.ge.s32 	%p19, %r20, %r96;
	mov.u32 	%r230, 0;
	@%p19 bra 	$L__BB1_32;

	add.s32 	%r160, %r11, %r219;
	cvt.s64.s32 	%rd55, %r160;
	add.s64 	%rd56, %rd8, %rd55;
	shl.b64 	%rd57, %rd56, 1;
	add.s64 	%rd58, %rd2, %rd57;
	ld.global.u32 	%r230, [%rd58];

$L__BB1_32:
	st.shared.u32 	[%r23], %r230;
	setp.eq.s32 	%p20, %r13, 2;
	mov.u32 	%r232, %r21;
	@%p20 bra 	$L__BB1_36;

	setp.ge.s32 	%p21, %r26, %r96;
	mov.u32 	%r231, 0;
	@%p21 bra 	$L__BB1_35;

	add.s32 	%r162, %r11, %r219;
	cvt.s64.s32 	%rd59, %r162;
	add.s64 	%rd60, %rd10, %rd59;
	shl.b64 	%rd61, %rd60, 1;
	add.s64 	%rd62, %rd2, %rd61;
	ld.global.u32 	%r231, [%rd62];

$L__BB1_35:
	st.shared.u32 	[%r27], %r231;
	mov.u32 	%r232, %r25;

$L__BB1_36:
	setp.lt.u32 	%p22, %r8, 384;
	@%p22 bra 	$L__BB1_47;

	shl.b32 	%r163, %r232, 1;
	and.b32  	%r64, %r163, 14;
	add.s32 	%r164, %r64, %r219;
	cvt.s64.s32 	%rd12, %r164;

$L__BB1_38:
	shr.s32 	%r66, %r232, 3;
	add.s32 	%r67, %r66, %r5;
	setp.ge.s32 	%p23, %r67, %r96;
	mov.u32 	%r235, 0;
	mov.u32 	%r234, %r235;
	@%p23 bra 	$L__BB1_40;

	cvt.s64.s32 	%rd63, %r67;
	mul.lo.s64 	%rd64, %rd63, %rd4;
	add.s64 	%rd65, %rd64, %rd12;
	shl.b64 	%rd66, %rd65, 1;
	add.s64 	%rd67, %rd2, %rd66;
	ld.global.u32 	%r234, [%rd67];

$L__BB1_40:
	mad.lo.s32 	%r167, %r66, 20, %r64;
	shl.b32 	%r168, %r167, 1;
	add.s32 	%r170, %r118, %r168;
	st.shared.u32 	[%r170], %r234;
	add.s32 	%r171, %r232, 128;
	shr.s32 	%r70, %r171, 3;
	add.s32 	%r71, %r70, %r5;
	setp.ge.s32 	%p24, %r71, %r96;
	@%p24 bra 	$L__BB1_42;

	cvt.s64.s32 	%rd68, %r71;
	mul.lo.s64 	%rd69, %rd68, %rd4;
	add.s64 	%rd70, %rd69, %rd12;
	shl.b64 	%rd71, %rd70, 1;
	add.s64 	%rd72, %rd2, %rd71;
	ld.global.u32 	%r235, [%rd72];

$L__BB1_42:
	mad.lo.s32 	%r173, %r70, 20, %r64;
	shl.b32 	%r174, %r173, 1;
	add.s32 	%r176, %r118, %r174;
	mov.u32 	%r237, 0;
	st.shared.u32 	[%r176], %r235;
	add.s32 	%r177, %r232, 256;
	shr.s32 	%r74, %r177, 3;
	add.s32 	%r75, %r74, %r5;
	setp.ge.s32 	%p25, %r75, %r96;
	mov.u32 	%r236, %r237;
	@%p25 bra 	$L__BB1_44;

	cvt.s64.s32 	%rd73, %r75;
	mul.lo.s64 	%rd74, %rd73, %rd4;
	add.s64 	%rd75, %rd74, %rd12;
	shl.b64 	%rd76, %rd75, 1;
	add.s64 	%rd77, %rd2, %rd76;
	ld.global.u32 	%r236, [%rd77];

$L__BB1_44:
	mad.lo.s32 	%r179, %r74, 20, %r64;
	shl.b32 	%r180, %r179, 1;
	add.s32 	%r182, %r118, %r180;
	st.shared.u32 	[%r182], %r236;
	add.s32 	%r183, %r232, 384;
	shr.s32 	%r78, %r183, 3;
	add.s32 	%r79, %r78, %r5;
	setp.ge.s32 	%p26, %r79, %r96;
	@%p26 bra 	$L__BB1_46;

	cvt.s64.s32 	%rd78, %r79;
	mul.lo.s64 	%rd79, %rd78, %rd4;
	add.s64 	%rd80, %rd79, %rd12;
	shl.b64 	%rd81, %rd80, 1;
	add.s64 	%rd82, %rd2, %rd81;
	ld.global.u32 	%r237, [%rd82];

$L__BB1_46:
	mad.lo.s32 	%r184, %r78, 20, %r64;
	shl.b32 	%r185, %r184, 1;
	add.s32 	%r187, %r118, %r185;
	st.shared.u32 	[%r187], %r237;
	add.s32 	%r82, %r232, 512;
	setp.lt.s32 	%p27, %r232, -256;
	mov.u32 	%r232, %r82;
	@%p27 bra 	$L__BB1_38;

$L__BB1_47:
	bar.sync 	0;
	ld.shared.u32 	%r188, [%r6];
	ld.shared.u32 	%r189, [%r6+320];
	ld.shared.u32 	%r190, [%r6+16];
	ld.shared.u32 	%r191, [%r6+336];
	ld.shared.u32 	%r192, [%r9];
	ld.shared.u32 	%r193, [%r9+16];
	// begin inline asm
	mma.sync.aligned.m16n8k16.row.col.f32.f16.f16.f32 {%f144,%f143,%f142,%f141}, {%r188,%r189,%r190,%r191}, {%r192,%r193}, {%f144,%f143,%f142,%f141};

	// end inline asm
	ld.shared.u32 	%r198, [%r9+320];
	ld.shared.u32 	%r199, [%r9+336];
	// begin inline asm
	mma.sync.aligned.m16n8k16.row.col.f32.f16.f16.f32 {%f140,%f139,%f138,%f137}, {%r188,%r189,%r190,%r191}, {%r198,%r199}, {%f140,%f139,%f138,%f137};

	// end inline asm
	ld.shared.u32 	%r204, [%r9+640];
	ld.shared.u32 	%r205, [%r9+656];
	// begin inline asm
	mma.sync.aligned.m16n8k16.row.col.f32.f16.f16.f32 {%f136,%f135,%f134,%f133}, {%r188,%r189,%r190,%r191}, {%r204,%r205}, {%f136,%f135,%f134,%f133};

	// end inline asm
	ld.shared.u32 	%r210, [%r9+960];
	ld.shared.u32 	%r211, [%r9+976];
	// begin inline asm
	mma.sync.aligned.m16n8k16.row.col.f32.f16.f16.f32 {%f132,%f131,%f130,%f129}, {%r188,%r189,%r190,%r191}, {%r210,%r211}, {%f132,%f131,%f130,%f129};

	// end inline asm
	bar.sync 	0;
	add.s32 	%r219, %r219, 16;
	setp.lt.s32 	%p28, %r219, %r95;
	@%p28 bra 	$L__BB1_3;
	bra.uni 	$L__BB1_48;

$L__BB1_1:
	mov.f32 	%f129, 0f00000000;
	mov.f32 	%f130, %f129;
	mov.f32 	%f131, %f129;
	mov.f32 	%f132, %f129;
	mov.f32 	%f133, %f129;
	mov.f32 	%f134, %f129;
	mov.f32 	%f135, %f129;
	mov.f32 	%f136, %f129;
	mov.f32 	%f137, %f129;
	mov.f32 	%f138, %f129;
	mov.f32 	%f139, %f129;
	mov.f32 	%f140, %f129;
	mov.f32 	%f141, %f129;
	mov.f32 	%f142, %f129;
	mov.f32 	%f143, %f129;
	mov.f32 	%f144, %f129;

$L__BB1_48:
	ld.param.u64 	%rd93, [tc_rt_mma_gemm_param_2];
	cvta.to.global.u64 	%rd92, %rd93;
	and.b32  	%r218, %r1, 31;
	shr.s32 	%r217, %r1, 5;
	shl.b32 	%r212, %r1, 1;
	and.b32  	%r213, %r212, 6;
	shl.b32 	%r214, %r217, 4;
	add.s32 	%r215, %r214, %r4;
	shr.u32 	%r216, %r218, 2;
	add.s32 	%r84, %r215, %r216;
	add.s32 	%r85, %r213, %r5;
	setp.ge.s32 	%p29, %r84, %r94;
	setp.ge.s32 	%p30, %r85, %r96;
	cvt.s64.s32 	%rd83, %r85;
	cvt.s64.s32 	%rd13, %r96;
	mul.wide.s32 	%rd84, %r84, %r96;
	add.s64 	%rd85, %rd84, %rd83;
	shl.b64 	%rd86, %rd85, 2;
	add.s64 	%rd14, %rd92, %rd86;
	or.pred  	%p31, %p30, %p29;
	@%p31 bra 	$L__BB1_50;

	st.global.f32 	[%rd14], %f144;

$L__BB1_50:
	add.s32 	%r86, %r85, 1;
	setp.ge.s32 	%p33, %r86, %r96;
	or.pred  	%p34, %p33, %p29;
	@%p34 bra 	$L__BB1_52;

	st.global.f32 	[%rd14+4], %f143;

$L__BB1_52:
	ld.param.u64 	%rd95, [tc_rt_mma_gemm_param_2];
	cvta.to.global.u64 	%rd94, %rd95;
	add.s32 	%r87, %r84, 8;
	setp.ge.s32 	%p36, %r87, %r94;
	cvt.s64.s32 	%rd87, %r87;
	mul.lo.s64 	%rd88, %rd87, %rd13;
	add.s64 	%rd90, %rd88, %rd83;
	shl.b64 	%rd91, %rd90, 2;
	add.s64 	%rd15, %rd94, %rd91;
	or.pred  	%p37, %p30, %p36;
	@%p37 bra 	$L__BB1_54;

	st.global.f32 	[%rd15], %f142;

$L__BB1_54:
	or.pred  	%p40, %p33, %p36;
	@%p40 bra 	$L__BB1_56;

	st.global.f32 	[%rd15+4], %f141;

$L__BB1_56:
	add.s32 	%r88, %r85, 8;
	setp.ge.s32 	%p42, %r88, %r96;
	or.pred  	%p43, %p42, %p29;
	@%p43 bra 	$L__BB1_58;

	st.global.f32 	[%rd14+32], %f140;

$L__BB1_58:
	add.s32 	%r89, %r85, 9;
	setp.ge.s32 	%p45, %r89, %r96;
	or.pred  	%p46, %p45, %p29;
	@%p46 bra 	$L__BB1_60;

	st.global.f32 	[%rd14+36], %f139;

$L__BB1_60:
	or.pred  	%p49, %p42, %p36;
	@%p49 bra 	$L__BB1_62;

	st.global.f32 	[%rd15+32], %f138;

$L__BB1_62:
	or.pred  	%p52, %p45, %p36;
	@%p52 bra 	$L__BB1_64;

	st.global.f32 	[%rd15+36], %f137;

$L__BB1_64:
	add.s32 	%r90, %r85, 16;
	setp.ge.s32 	%p54, %r90, %r96;
	or.pred  	%p55, %p54, %p29;
	@%p55 bra 	$L__BB1_66;

	st.global.f32 	[%rd14+64], %f136;

$L__BB1_66:
	add.s32 	%r91, %r85, 17;
	setp.ge.s32 	%p57, %r91, %r96;
	or.pred  	%p58, %p57, %p29;
	@%p58 bra 	$L__BB1_68;

	st.global.f32 	[%rd14+68], %f135;

$L__BB1_68:
	or.pred  	%p61, %p54, %p36;
	@%p61 bra 	$L__BB1_70;

	st.global.f32 	[%rd15+64], %f134;

$L__BB1_70:
	or.pred  	%p64, %p57, %p36;
	@%p64 bra 	$L__BB1_72;

	st.global.f32 	[%rd15+68], %f133;

$L__BB1_72:
	add.s32 	%r92, %r85, 24;
	setp.ge.s32 	%p66, %r92, %r96;
	or.pred  	%p67, %p66, %p29;
	@%p67 bra 	$L__BB1_74;

	st.global.f32 	[%rd14+96], %f132;

$L__BB1_74:
	add.s32 	%r93, %r85, 25;
	setp.ge.s32 	%p69, %r93, %r96;
	or.pred  	%p70, %p69, %p29;
	@%p70 bra 	$L__BB1_76;

	st.global.f32 	[%rd14+100], %f131;

$L__BB1_76:
	or.pred  	%p73, %p66, %p36;
	@%p73 bra 	$L__BB1_78;

	st.global.f32 	[%rd15+96], %f130;

$L__BB1_78:
	or.pred  	%p76, %p69, %p36;
	@%p76 bra 	$L__BB1_80;

	st.global.f32 	[%rd15+100], %f129;

$L__BB1_80:
	ret;

}

)ptx";

}  // namespace

// The + 1 skips the newline that opens the raw literal, and the - 2 takes that newline and the
// terminating zero off the length; the zero still follows the view in memory, and the array is
// static, so the view never expires. A launch of tc_rt_mma_gemm must fit the text: the last three
// parameters are output rows, shared dimension and output columns, a block has 128 threads, and
// the grid needs one block per 64 rows in y and per 32 columns in x. The shared dimension must be
// a multiple of 16, because the loads bound rows but not columns.
std::string_view selftest_ptx() { return {kSelftestPtx + 1, sizeof(kSelftestPtx) - 2}; }

}  // namespace gdc::shim
