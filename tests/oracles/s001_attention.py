"""Modules attnk.contract, attnk.sdpa and attnk.flash of worker_s001 written
out from their rules in Python floats: every fused step exact through
simcore.fma, the kernels' exponential as simcore's eexp with a NaN argument
read as the upper clamp end, the C library's log and sqrt from math, Int
products in unbounded integers. Replays every ok, generic, arity and unknown
row of tests/library/s001/attnk.{contract,sdpa,flash}.cases.
`--fill <cases>` drafts `?` rows."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checks  # noqa: E402
from simcore import eexp, fma, split_array  # noqa: E402

INT_MAX = (1 << 63) - 1
MAX_SEQ = 1 << 20
MAX_D = 1024
BUDGET = 1 << 38
EMPTY_LSE = -1e308
NAMES = ["ok", "empty_dimension", "head_count_mismatch", "gqa_heads_not_divisible", "length_mismatch",
         "work_budget_exceeded", "dimension_too_large", "non_finite_scalar", "bad_cu_seqlens",
         "unknown_mask_kind", "unknown_rope_scaling", "non_finite_scale", "causal_requires_equal_seq_lengths",
         "invalid_tile_shape", "score_matrix_bytes_exceeded", "softmax_overflow", "output_length_mismatch"]


class Rec:
    def __init__(self, tag, *fields):
        self.tag, self.fields = tag, fields


def aexp(x):
    return eexp(709.437 if x != x else min(x, 709.437))


# attnk.contract

def status_name(code):
    return NAMES[code - 360] if 360 <= code <= 376 else "unknown_status"


def backend_name(b):
    return {0: "direct", 1: "tiled", 2: "unstable"}.get(b, "unknown_backend")


def dims_check(batch, hq, hkv, sq, sk, d):
    if min(batch, hq, hkv, sq, sk, d) < 1:
        return 361
    if sq > MAX_SEQ or sk > MAX_SEQ or d > MAX_D:
        return 366
    if hq < hkv:
        return 362
    if hq % hkv:
        return 363
    L = max(sq, sk)
    return 360 if batch * hq * L * L * d <= BUDGET else 365


def work_fits(batch, heads, seq, d, budget):
    if min(batch, heads, seq, d, budget) < 0:
        raise checks.Refused()
    if min(batch, heads, seq, d, budget) < 1 or seq > MAX_SEQ or d > MAX_D:
        return False
    return batch * heads * seq * seq * d <= budget


def varlen(cu, batch, heads, d):
    if batch < 1 or heads < 1 or d < 1 or len(cu) < batch + 1 or cu[0] != 0:
        raise checks.Refused()
    acc = 0.0
    for b in range(batch):
        n = cu[b + 1] - cu[b]
        if n < 0 or n > MAX_SEQ:
            raise checks.Refused()
        acc = fma(float(n), float(n), acc)
    return (acc * heads) * d


def ws_direct(sq, sk, d):
    if min(sq, sk, d) < 0:
        raise checks.Refused()
    return (float(sq) * float(sk)) * 8.0 if sq >= 1 and sk >= 1 else 0.0


def ws_tiled(bq, bk, d):
    if min(bq, bk, d) < 1:
        raise checks.Refused()
    bq, bk, d = float(bq), float(bk), float(d)
    return fma(d, 2.0 * bk, fma(bk, bq, bq * d)) * 8.0


def score_bytes_fit(sq, sk, heads, budget):
    if min(sq, sk, heads, budget) < 0:
        raise checks.Refused()
    if min(sq, sk, heads, budget) < 1:
        return False
    return 8 * heads * sq * sk <= budget


# attnk.sdpa and attnk.flash: rows [seq][heads][head_dim]

def shifted_weights(values, start):
    """The row maximum from start on (a NaN never becomes it), e^(x - max)
    of each value and their sum in order."""
    m = start
    for x in values:
        if x > m:
            m = x
    e = [aexp(x - m) for x in values]
    total = 0.0
    for x in e:
        total += x
    return m, e, total


def admit(q, k, v, mask, sq, sk, hq, hkv, d, scale, use_mask):
    st = dims_check(1, hq, hkv, sq, sk, d)
    if st != 360:
        return st
    if not math.isfinite(scale):
        return 367
    if len(v) < sk * hkv * d or len(q) < sq * hq * d or len(k) < sk * hkv * d:
        return 364
    if use_mask and len(mask) < sq * sk:
        return 364
    return 360


def score(q, k, i, j, h, sq, sk, hq, hkv, d, scale, mask, use_mask):
    g = h // (hq // hkv)
    dot = 0.0
    for t in range(d):
        dot = fma(q[(i * hq + h) * d + t], k[(j * hkv + g) * d + t], dot)
    s = scale * dot if scale > 0 else dot / math.sqrt(d)
    return s + mask[i * sk + j] if use_mask else s


def sdpa_forward(q, k, v, mask, sq, sk, hq, hkv, d, scale, use_mask):
    st = admit(q, k, v, mask, sq, sk, hq, hkv, d, scale, use_mask)
    if st != 360:
        return Rec("SdpaOut", [], [], 0, 0, 0, st)
    out, lse = [0.0] * (sq * hq * d), [0.0] * (hq * sq)
    for h in range(hq):
        g = h // (hq // hkv)
        for i in range(sq):
            s = [score(q, k, i, j, h, sq, sk, hq, hkv, d, scale, mask, use_mask) for j in range(sk)]
            m, e, total = shifted_weights(s, EMPTY_LSE)
            lse[h * sq + i] = m + math.log(total) if total > 0 else EMPTY_LSE
            for j in range(sk):
                p = e[j] / total if total > 0 else 0.0
                if p == 0:
                    continue
                for t in range(d):
                    o = (i * hq + h) * d + t
                    out[o] = fma(p, v[(j * hkv + g) * d + t], out[o])
    return Rec("SdpaOut", out, lse, sq, hq, d, 360)


def sdpa_scores(q, k, sq, sk, hq, hkv, d, scale):
    st = admit(q, k, k, [], sq, sk, hq, hkv, d, scale, False)
    if st != 360:
        return Rec("SdpaScores", [], 0, 0, 0, st)
    if hq * sq * sk > 1 << 24:
        return Rec("SdpaScores", [], 0, 0, 0, 374)
    out = [score(q, k, i, j, h, sq, sk, hq, hkv, d, scale, [], False)
           for h in range(hq) for i in range(sq) for j in range(sk)]
    return Rec("SdpaScores", out, hq, sq, sk, 360)


def softmax_rows(x, rows, cols):
    if rows < 1 or cols < 1:
        return Rec("SdpaScores", [], 0, 0, 0, 361)
    if rows * cols > INT_MAX or len(x) < rows * cols:
        return Rec("SdpaScores", [], 0, 0, 0, 364)
    out = []
    for r in range(rows):
        row = x[r * cols:(r + 1) * cols]
        _, e, total = shifted_weights(row, row[0])
        out += [y / total if total > 0 else 0.0 for y in e]
    return Rec("SdpaScores", out, 1, rows, cols, 360)


def flash_plan(n, d, budget):
    if min(n, d, budget) < 1:
        return Rec("FlashPlan", 0, 0, 0, 0.0, 364)
    if 16 * d > INT_MAX:
        return Rec("FlashPlan", 0, 0, 0, 0.0, 366)
    rows = max(budget // (16 * d), 1)
    bk = min(rows, n, 4096)
    return Rec("FlashPlan", bk, -(-n // bk), 16 * d * bk, (n * 8.0) * n, 360)


def flash_forward(q, k, v, mask, sq, sk, hq, hkv, d, scale, use_mask, block_k):
    st = admit(q, k, v, mask, sq, sk, hq, hkv, d, scale, use_mask)
    if st != 360:
        return Rec("FlashOut", [], [], 0, 0, 0, 0, st)
    block = min(block_k if block_k >= 1 else 64, sk)
    out, lse, visited = [0.0] * (sq * hq * d), [0.0] * (hq * sq), 0
    for h in range(hq):
        g = h // (hq // hkv)
        for i in range(sq):
            acc, m, l = [0.0] * d, EMPTY_LSE, 0.0
            for b0 in range(0, sk, block):
                visited += 1
                for j in range(b0, min(b0 + block, sk)):
                    s = score(q, k, i, j, h, sq, sk, hq, hkv, d, scale, mask, use_mask)
                    m_new = s if s > m else m
                    alpha, p = aexp(m - m_new), aexp(s - m_new)
                    acc = [fma(alpha, acc[t], p * v[(j * hkv + g) * d + t]) for t in range(d)]
                    l = fma(alpha, l, p)
                    m = m_new
            if l > 0:
                out[(i * hq + h) * d:(i * hq + h + 1) * d] = [a / l for a in acc]
                lse[h * sq + i] = m + math.log(l)
            else:
                lse[h * sq + i] = EMPTY_LSE
    return Rec("FlashOut", out, lse, sq, hq, d, visited, 360)


def flash_agrees(q, k, v, mask, sq, sk, hq, hkv, d, scale, use_mask, block_k):
    ref = sdpa_forward(q, k, v, mask, sq, sk, hq, hkv, d, scale, use_mask)
    if ref.fields[-1] != 360:
        return Rec("FlashAgreement", 0.0, 0.0, 0.0, False, 0, ref.fields[-1])
    got = flash_forward(q, k, v, mask, sq, sk, hq, hkv, d, scale, use_mask, block_k)
    if got.fields[-1] != 360:
        return Rec("FlashAgreement", 0.0, 0.0, 0.0, False, 0, got.fields[-1])

    def tol(r):
        return fma(8.0, sk * (abs(r) * 2.0 ** -52 if math.isfinite(r) else 0.0), 1e-12)

    within, worst, worst_tol, lse_err = True, 0.0, 0.0, 0.0
    for r, x in zip(ref.fields[0], got.fields[0]):
        diff = abs(x - r)
        if diff > tol(r):
            within = False
        if diff > worst:
            worst, worst_tol = diff, tol(r)
    for r, x in zip(ref.fields[1], got.fields[1]):
        if r > -5e307:
            diff = abs(x - r)
            if diff > tol(r):
                within = False
            lse_err = lse_err if lse_err > diff else diff
    return Rec("FlashAgreement", worst, lse_err, worst_tol, within, len(ref.fields[0]), 360)


MODULES = {
    "attnk.contract": {
        "attn_status_name": ("I", status_name), "attn_backend_name": ("I", backend_name),
        "attn_work_fits": ("IIIII", work_fits), "attn_dims_check": ("IIIIII", dims_check),
        "attn_work_cells_varlen": ("NIII", varlen), "attn_scalars_ok": ("F", math.isfinite),
        "attn_scale_ok": ("F", math.isfinite), "attn_ws_bytes_direct": ("III", ws_direct),
        "attn_ws_bytes_tiled": ("III", ws_tiled), "attn_score_bytes_fit": ("IIII", score_bytes_fit),
    },
    "attnk.sdpa": {
        "sdpa_scores_flat": ("LLIIIIIF", sdpa_scores), "sdpa_softmax_rows_flat": ("LII", softmax_rows),
        "sdpa_forward_flat": ("LLLLIIIIIFB", sdpa_forward),
    },
    "attnk.flash": {
        "flash_block_plan": ("III", flash_plan), "flash_forward_flat": ("LLLLIIIIIFBI", flash_forward),
        "flash_agrees_with_sdpa": ("LLLLIIIIIFBI", flash_agrees),
    },
}


def text(v):
    """Reply text: a record's fields, or a string, Bool or number; a
    non-finite Float64 anywhere fails the encoder (the generic failure)."""
    fields = list(v.fields) if isinstance(v, Rec) else [v]
    flat = [x for f in fields for x in (f if isinstance(f, list) else [f])]
    if any(isinstance(x, float) and not math.isfinite(x) for x in flat):
        raise checks.Refused()
    if isinstance(v, Rec):
        return '{"__corvane_struct":"%s","v":%s}' % (v.tag, checks.wire_text(fields))
    return '"%s"' % v if isinstance(v, str) else checks.wire_text(v)


def model(module, function, args_text):
    table = MODULES[module]
    if function not in table:
        return "unknown"
    kinds, f = table[function]
    tokens = split_array(args_text)
    if len(tokens) != len(kinds):
        return "arity %d %d" % (len(tokens), len(kinds))
    try:
        return "ok " + text(f(*[checks.decode_typed(k, t) for k, t in zip(kinds, tokens)]))
    except checks.Refused:
        return "generic"


def case_file(module):
    return os.path.join(checks.TESTS_DIR, "library", "s001", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        checks.fill_cases(sys.argv[2], model)
        return
    c = checks.Checker()
    checks.replay_cases(c, list(MODULES), case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
