#define PF_GEMM_ACCUM 1
#define PF_GEMM_NAME pf_gemm_accum_kernel
#include "pf_gemm_kernel.cu"
