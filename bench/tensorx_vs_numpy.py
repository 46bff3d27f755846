#!/usr/bin/python3
"""tensorx kernels of worker_s024 against NumPy, end to end.

    tensorx_vs_numpy.py WORKER [--reps K]

Each case is one library_execute request text. Our side sends it to a
worker over its Unix socket and reads the whole reply (decode, kernel,
encode, transport). The NumPy side starts from the same request text:
json.loads, the byte lists viewed as typed arrays, the kernel, the reply
record written with json.dumps. Cases:

  add, mul     tx_ew_add / tx_ew_mul, float32 (2048, 2048) with a (2048,)
               row broadcast over it: 2^22 result elements
  bf16, f16    tx_ew_cast of 2^22 float64 values to bfloat16 / float16
               (NumPy: astype(float16); bfloat16, which NumPy lacks, by
               rounding the float64 bits to 7 fraction bits, ties to even)
  var u8/f16   tx_reduce_variance of 2^24 uint8 / float16 elements
               (NumPy: var(ddof=1) in float64)

Element-wise results and casts stay at 2^22 elements: a reply carries the
bytes as a JSON list of numbers (about 3.6 characters a byte), and 2^24
float32 results would be about 240 MB, over the 64 MB reply cap.

Both answers are checked to agree (result bytes exactly, the variance to
1e-12 relative) before timing; medians of K runs are printed side by side.
"""
import json
import os
import sys
import tempfile

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import numpy as np  # noqa: E402
from peer import Worker, median_time, request  # noqa: E402

ROWS = COLS = 2048  # 2^22 element-wise results
CAST_N = 1 << 22
VAR_N = 1 << 24
F64, F32, BF16, F16, U8 = 1, 2, 3, 4, 8
NUMPY_DTYPE = {F64: np.float64, F32: np.float32, F16: np.float16, U8: np.uint8}


def dumps(result):
    return json.dumps({"result": result}, separators=(",", ":"))


def typed(byte_list, code):
    return np.array(byte_list, dtype=np.uint8).view(NUMPY_DTYPE[code])


def elementwise(op):
    def run(text):
        args = json.loads(text)["args"]
        a = typed(args[0], args[3]).reshape(args[1])
        b = typed(args[4], args[7]).reshape(args[5])
        out = op(a, b)  # float32 arithmetic equals the double result rounded once
        bad = ~np.isfinite(out)
        nonfinite = int(bad.sum())
        if nonfinite:
            out[bad] = 0
        rec = [out.view(np.uint8).ravel().tolist(), list(out.shape), out.ndim, args[3], nonfinite, 300]
        return dumps({"__corvane_struct": "TxElemResult", "v": rec})
    return run


def bf16_bits(x):
    """bfloat16 bits of float64 values in bfloat16's normal range, one rounding."""
    u = x.view(np.uint64)
    u = (u + (np.uint64((1 << 44) - 1) + ((u >> np.uint64(45)) & np.uint64(1)))) & ~np.uint64((1 << 45) - 1)
    return (u.view(np.float64).astype(np.float32).view(np.uint32) >> np.uint32(16)).astype(np.uint16)


def cast(text):
    args = json.loads(text)["args"]
    x = typed(args[0], args[2])[:args[1]]
    out = bf16_bits(x) if args[3] == BF16 else x.astype(NUMPY_DTYPE[args[3]])
    return dumps(out.view(np.uint8).tolist())


def variance(text):
    args = json.loads(text)["args"]
    x = typed(args[0], args[2])[:args[1]].astype(np.float64)
    if not np.all(np.isfinite(x)):
        return dumps({"__corvane_struct": "TxReduction", "v": [0.0, False, args[1], 306]})
    return dumps({"__corvane_struct": "TxReduction", "v": [float(x.var(ddof=1)), len(x) >= 2, len(x), 300]})


def as_bytes(arr):
    return arr.view(np.uint8).ravel().tolist()


def cases():
    rng = np.random.default_rng(24)
    a = rng.uniform(-4, 4, (ROWS, COLS)).astype(np.float32)
    b = rng.uniform(-4, 4, COLS).astype(np.float32)
    ew = [as_bytes(a), [ROWS, COLS], 2, F32, as_bytes(b), [COLS], 1, F32]
    x = rng.normal(0, 100, CAST_N)
    u8 = rng.integers(0, 256, VAR_N, dtype=np.uint8)
    h = rng.normal(10, 3, VAR_N).astype(np.float16)
    return [
        ("tx_ew_add f32 2^22", request("tx_ew_add", "tensorx.elementwise", ew), elementwise(np.add), "bytes"),
        ("tx_ew_mul f32 2^22", request("tx_ew_mul", "tensorx.elementwise", ew), elementwise(np.multiply), "bytes"),
        ("tx_ew_cast f64->bf16 2^22", request("tx_ew_cast", "tensorx.elementwise", [as_bytes(x), CAST_N, F64, BF16]),
         cast, "bytes"),
        ("tx_ew_cast f64->f16 2^22", request("tx_ew_cast", "tensorx.elementwise", [as_bytes(x), CAST_N, F64, F16]),
         cast, "bytes"),
        ("tx_reduce_variance u8 2^24", request("tx_reduce_variance", "tensorx.reduce", [u8.tolist(), VAR_N, U8]),
         variance, "value"),
        ("tx_reduce_variance f16 2^24", request("tx_reduce_variance", "tensorx.reduce", [as_bytes(h), VAR_N, F16]),
         variance, "value"),
    ]


def agree(kind, ours, peer):
    o, p = json.loads(ours).get("result"), json.loads(peer)["result"]
    if kind == "bytes":
        return o == p
    if not isinstance(o, dict):
        return False
    ov, pv = o["v"], p["v"]
    return ov[1:] == pv[1:] and abs(ov[0] - pv[0]) <= 1e-12 * abs(pv[0])


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    reps = int(sys.argv[sys.argv.index("--reps") + 1]) if "--reps" in sys.argv else 5
    with tempfile.TemporaryDirectory() as d:
        w = Worker(sys.argv[1], os.path.join(d, "s024.sock"))
        try:
            print("numpy %s; load average %s" % (np.__version__, " ".join("%.1f" % v for v in os.getloadavg())))
            print("| case | request MB | reply MB | worker_s024 s | NumPy s | worker / NumPy |")
            print("|---|---|---|---|---|---|")
            for name, text, peer, kind in cases():
                ours_reply, peer_reply = w.ask(text), peer(text)
                if not agree(kind, ours_reply, peer_reply):
                    sys.exit("%s: the answers differ: %s ... / %s ..." % (name, ours_reply[:200], peer_reply[:200]))
                t_ours = median_time(lambda: w.ask(text), reps)
                t_peer = median_time(lambda: peer(text), reps)
                print("| %s | %.1f | %.1f | %.3f | %.3f | %.2f |" % (name, len(text) / 1e6, len(ours_reply) / 1e6,
                                                                    t_ours, t_peer, t_ours / t_peer), flush=True)
            print("load average %s" % " ".join("%.1f" % v for v in os.getloadavg()))
        finally:
            w.close()


if __name__ == "__main__":
    main()
