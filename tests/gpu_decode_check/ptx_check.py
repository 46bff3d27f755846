"""Offline checks of the resident kernels' PTX modules (no device needed).

usage: ptx_check.py <ptx dir> <ptxas>

Every module assembles for sm_90a without register spills; the static shared
memory of each kernel is what its arrays need; the approximate operations
appear in their flushing forms; and every float32 product and sum carries
an explicit rounding mode, so ptxas cannot fuse what the kernel rounds on
its own (fma appears only where the source fuses).
"""
import os
import re
import subprocess
import sys

SHARED = {  # bytes of static shared memory
    "norm_gemv_kernel": (6144 + 256) * 4,
    "norm_gemv2_kernel": (6144 + 256 + 8) * 4,
    "lmhead_argmax_kernel": (6144 + 256 + 8) * 4 + 8 * 4,
    "gemv_accum_kernel": 256 * 4,
    "qk_rope_write_kernel": 2 * 256 * 4,
    "sdpa_kernel": 256 * 4,
    "argmax_reduce_kernel": 256 * 4 + 256 * 4,
    "embed_row_kernel": 0,
    "qkv_bias_add_kernel": 0,
    "pf_embed_rows_kernel": 0,
    "pf_rmsnorm_kernel": 8 * 4,
    "pf_gemm_kernel": (2 * 64 * 20 + 2 * 16 * 65) * 4,
    "pf_gemm_accum_kernel": (2 * 64 * 20 + 2 * 16 * 65) * 4,
    "pf_gate_up_silu_kernel": (2 * 64 * 20 + 4 * 16 * 65) * 4,
    "pf_ropewrt_kernel": 2 * 256 * 4,
    "pf_attn_tiled_kernel": 8 * 4,
    "pf_swiglu_kernel": 0,
}
RSQRT = {"norm_gemv_kernel", "norm_gemv2_kernel", "lmhead_argmax_kernel", "qk_rope_write_kernel",
         "pf_rmsnorm_kernel", "pf_ropewrt_kernel"}
EX2 = {"sdpa_kernel", "norm_gemv2_kernel", "pf_attn_tiled_kernel", "pf_gate_up_silu_kernel", "pf_swiglu_kernel"}
NO_FMA = {"embed_row_kernel", "qkv_bias_add_kernel", "argmax_reduce_kernel", "pf_embed_rows_kernel",
          "pf_swiglu_kernel"}


def main():
    ptx_dir, ptxas = sys.argv[1], sys.argv[2]
    failures = []
    seen = set()
    for name in sorted(os.listdir(ptx_dir)):
        if not name.endswith(".ptx"):
            continue
        entry = name[:-4]
        seen.add(entry)
        text = open(os.path.join(ptx_dir, name)).read()
        p = subprocess.run([ptxas, "-arch=sm_90a", "-v", "-o", os.devnull, os.path.join(ptx_dir, name)],
                           capture_output=True, text=True)
        info = p.stdout + p.stderr
        if p.returncode != 0:
            failures.append("%s: ptxas failed: %s" % (entry, info.strip()))
            continue
        if ".target sm_90a" not in text or (".entry " + entry) not in text:
            failures.append("%s: not an sm_90a module with entry %s" % (entry, entry))
        m = re.search(r"(\d+) bytes smem", info)
        smem = int(m.group(1)) if m else 0
        if entry in SHARED and smem != SHARED[entry]:
            failures.append("%s: %d bytes of shared memory, expected %d" % (entry, smem, SHARED[entry]))
        if re.search(r"[1-9]\d* bytes spill", info):
            failures.append("%s: register spills: %s" % (entry, info.strip()))
        if entry in RSQRT and "rsqrt.approx.ftz.f32" not in text:
            failures.append("%s: no rsqrt.approx.ftz.f32" % entry)
        if entry in EX2 and "ex2.approx.ftz.f32" not in text:
            failures.append("%s: no ex2.approx.ftz.f32" % entry)
        bare = re.findall(r"\b(?:mul|add|sub)\.f32\b", text)
        if bare:
            failures.append("%s: %d float32 operations without a rounding mode (fusable)" % (entry, len(bare)))
        if entry in NO_FMA and "fma." in text:
            failures.append("%s: a fused multiply-add the kernel does not write" % entry)
    missing = set(SHARED) - seen
    if missing:
        failures.append("modules missing: " + ", ".join(sorted(missing)))
    for f in failures:
        print(f)
    print("%d modules checked, %d problems" % (len(seen), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
