"""A float32 reference decoder for fixture checkpoints (NumPy).

usage: numpy_decoder.py <ckpt_dir> <max_new> [prompt_len]

Prints one line per generated token: the id and the gap between the best and
the second-best logit, so a caller can tell a near tie from a real
difference. The model: RMS norms, optional per-head query/key norms, rotary
embedding (rotate-half, tables in float64 then float32), grouped-query causal
attention, a SwiGLU MLP, a tied or separate output projection, greedy
choice with the lowest index winning ties.
"""
import json
import math
import sys

import numpy as np

f32 = np.float32


def main():
    ckpt, max_new = sys.argv[1], int(sys.argv[2])
    prompt_len = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    with open(ckpt + "/manifest.json") as f:
        man = json.load(f)
    c = man["config"]
    blob = np.fromfile(ckpt + "/weights.blob", dtype="<f8")
    tensors = man["tensors"]

    def t(name, shape=None):
        e = tensors[name]
        v = blob[e["offset"]:e["offset"] + e["n_elements"]].astype(f32)
        return v.reshape(shape) if shape else v

    d, L = c["hidden_size"], c["num_hidden_layers"]
    hq, hkv, dh = c["num_attention_heads"], c["num_key_value_heads"], c["head_dim"]
    ff, vocab = c["intermediate_size"], c["vocab_size"]
    eps = f32(c["rms_norm_eps"])
    qk_norm = c.get("has_qk_norm", 1) == 1
    tied = c.get("tie_word_embeddings", 1) == 1
    bias = c.get("attention_bias", 0) == 1
    eos = c.get("eos_token_id", -1)
    synth = [785, 6722, 315, 9625, 374, 12095, 13, 576]
    ids = ([synth[i % 8] % vocab for i in range(prompt_len)] if prompt_len >= 1
           else list(man["input_ids"]))
    n = len(ids)
    ctx = 512
    while ctx < 65536 and ctx < n + max_new:
        ctx *= 2

    embed = t("model.embed_tokens.weight", (vocab, d))
    head = embed if tied else t("lm_head.weight", (vocab, d))
    final_norm = t("model.norm.weight")
    layers = []
    for i in range(L):
        p = "model.layers.%d." % i
        lw = {
            "in": t(p + "input_layernorm.weight"),
            "post": t(p + "post_attention_layernorm.weight"),
            "qn": t(p + "self_attn.q_norm.weight") if qk_norm else np.ones(dh, f32),
            "kn": t(p + "self_attn.k_norm.weight") if qk_norm else np.ones(dh, f32),
            # input-major [in][out]: y = x @ W
            "q": t(p + "self_attn.q_proj.weight", (d, hq * dh)),
            "k": t(p + "self_attn.k_proj.weight", (d, hkv * dh)),
            "v": t(p + "self_attn.v_proj.weight", (d, hkv * dh)),
            "o": t(p + "self_attn.o_proj.weight", (hq * dh, d)),
            "gate": t(p + "mlp.gate_proj.weight", (d, ff)),
            "up": t(p + "mlp.up_proj.weight", (d, ff)),
            "down": t(p + "mlp.down_proj.weight", (ff, d)),
        }
        if bias:
            lw["qb"] = t(p + "self_attn.q_proj.bias")
            lw["kb"] = t(p + "self_attn.k_proj.bias")
            lw["vb"] = t(p + "self_attn.v_proj.bias")
        layers.append(lw)

    half = dh // 2
    theta = c["rope_theta"]
    inv = [theta ** ((i * -2.0) / dh) for i in range(half)]
    cos = np.array([[math.cos(p * f) for f in inv] for p in range(ctx)]).astype(f32)
    sin = np.array([[math.sin(p * f) for f in inv] for p in range(ctx)]).astype(f32)

    def rms(x, g):
        ms = np.mean(x * x, dtype=f32)
        return (x * f32(1.0 / math.sqrt(float(eps + ms)))).astype(f32) * g

    def rope(x, p):
        a, b = x[:half], x[half:]
        return np.concatenate([cos[p] * a - sin[p] * b, sin[p] * a + cos[p] * b]).astype(f32)

    kc = [np.zeros((ctx, hkv, dh), f32) for _ in range(L)]
    vc = [np.zeros((ctx, hkv, dh), f32) for _ in range(L)]
    scale = f32(1.0 / math.sqrt(dh))
    group = hq // hkv

    def forward(tok, p):
        x = embed[tok].copy()
        for li, w in enumerate(layers):
            h = rms(x, w["in"])
            q, k, v = h @ w["q"], h @ w["k"], h @ w["v"]
            if bias:
                q, k, v = q + w["qb"], k + w["kb"], v + w["vb"]
            q = q.reshape(hq, dh)
            k = k.reshape(hkv, dh)
            v = v.reshape(hkv, dh)
            if qk_norm:
                q = np.stack([rms(qh, w["qn"]) for qh in q])
                k = np.stack([rms(kh, w["kn"]) for kh in k])
            q = np.stack([rope(qh, p) for qh in q])
            kc[li][p] = np.stack([rope(kh, p) for kh in k])
            vc[li][p] = v
            out = np.zeros((hq, dh), f32)
            for hh in range(hq):
                kv = hh // group
                s = (kc[li][:p + 1, kv] @ q[hh]) * scale
                e = np.exp(s - s.max()).astype(f32)
                out[hh] = (e / e.sum()) @ vc[li][:p + 1, kv]
            x = x + out.reshape(-1) @ w["o"]
            h = rms(x, w["post"])
            g, u = h @ w["gate"], h @ w["up"]
            x = x + (u * (g / (f32(1) + np.exp(-g)))) @ w["down"]
        logits = head @ rms(x, final_norm)
        order = np.argsort(-logits, kind="stable")
        gap = float(logits[order[0]] - logits[order[1]]) if vocab > 1 else 1e9
        return int(order[0]), gap

    for p in range(n - 1):
        forward(ids[p], p)
    tok, gap = forward(ids[n - 1], n - 1)
    out = [(tok, gap)]
    for i in range(1, max_new):
        if eos >= 0 and out[-1][0] == eos:
            break
        tok, gap = forward(out[-1][0], n - 1 + i)
        out.append((tok, gap))
    for tok, gap in out:
        print(tok, repr(gap))


if __name__ == "__main__":
    main()
