"""Float32 reference of the shim's fused attention (NumPy).

usage: fa_reference.py <input> <output>

The input holds seven little-endian int32 (m, n_keys, h_q, h_kv, pos, window,
0), one float32 scale, then float32 q [m][h_q][128], k and v
[n_keys][h_kv][128]. The output is float32 out [m][h_q][128]: softmax over
the keys j with lo <= j <= pos + i and j < n_keys (lo the window start),
float32 throughout, 0 for a row that sees no key.
"""
import sys

import numpy as np


def main():
    raw = open(sys.argv[1], "rb").read()
    m, n_keys, h_q, h_kv, pos, window, _ = np.frombuffer(raw[:28], dtype="<i4")
    scale = np.frombuffer(raw[28:32], dtype="<f4")[0]
    rest = np.frombuffer(raw[32:], dtype="<f4")
    nq, nk = m * h_q * 128, n_keys * h_kv * 128
    q = rest[:nq].reshape(m, h_q, 128)
    k = rest[nq:nq + nk].reshape(n_keys, h_kv, 128)
    v = rest[nq + nk:nq + 2 * nk].reshape(n_keys, h_kv, 128)
    group = h_q // h_kv
    out = np.zeros((m, h_q, 128), dtype=np.float32)
    for h in range(h_q):
        kh, vh = k[:, h // group, :], v[:, h // group, :]
        for i in range(m):
            p = pos + i
            lo = max(0, p + 1 - window) if window > 0 else 0
            hi = min(p, n_keys - 1)
            if hi < lo:
                continue
            qs = (q[i, h, :] * scale).astype(np.float32)
            s = (kh[lo:hi + 1] @ qs).astype(np.float32)
            w = np.exp(s - s.max()).astype(np.float32)
            out[i, h, :] = (w @ vh[lo:hi + 1]) / w.sum(dtype=np.float32)
    sys.stdout.flush()
    open(sys.argv[2], "wb").write(out.astype("<f4").tobytes())


if __name__ == "__main__":
    main()
