"""Writes a small checkpoint directory: manifest.json and weights.blob.

usage: fixture.py <dir> [spec-json | @spec-file]

The spec may set "config" members (merged over a small default model),
"seed", "input_ids", "drop" (tensor names left out of the manifest),
"tensors" (member objects replacing generated ones), "blob_trim" (bytes cut
from the end of weights.blob) and "manifest_text" (written verbatim instead).

weights.blob holds little-endian binary64 values. The embedding and lm_head
are [vocab][d_model]; the seven projections of a layer are input-major:
[in][out], one row per input feature.
"""
import json
import os
import random
import struct
import sys

DEFAULT = {
    "hidden_size": 64, "num_hidden_layers": 2, "num_attention_heads": 4,
    "num_key_value_heads": 2, "head_dim": 32, "intermediate_size": 96,
    "vocab_size": 101, "rope_theta": 10000.0, "rms_norm_eps": 1e-6,
    "n_tokens": 5, "has_qk_norm": 1, "tie_word_embeddings": 1,
    "attention_bias": 0, "eos_token_id": -1,
}


def layer_shapes(c):
    d, hq, hkv, dh, ff = (c["hidden_size"], c["num_attention_heads"],
                          c["num_key_value_heads"], c["head_dim"],
                          c["intermediate_size"])
    shapes = [
        ("input_layernorm.weight", (d,)),
        ("post_attention_layernorm.weight", (d,)),
    ]
    if c.get("has_qk_norm", 1) == 1:
        shapes += [("self_attn.q_norm.weight", (dh,)),
                   ("self_attn.k_norm.weight", (dh,))]
    shapes += [
        ("self_attn.q_proj.weight", (d, hq * dh)),
        ("self_attn.k_proj.weight", (d, hkv * dh)),
        ("self_attn.v_proj.weight", (d, hkv * dh)),
        ("self_attn.o_proj.weight", (hq * dh, d)),
        ("mlp.gate_proj.weight", (d, ff)),
        ("mlp.up_proj.weight", (d, ff)),
        ("mlp.down_proj.weight", (ff, d)),
    ]
    if c.get("attention_bias", 0) == 1:
        shapes += [("self_attn.q_proj.bias", (hq * dh,)),
                   ("self_attn.k_proj.bias", (hkv * dh,)),
                   ("self_attn.v_proj.bias", (hkv * dh,))]
    return shapes


def tensor_shapes(c):
    d, v = c["hidden_size"], c["vocab_size"]
    out = [("model.embed_tokens.weight", (v, d)), ("model.norm.weight", (d,))]
    if c.get("tie_word_embeddings", 1) == 0:
        out.append(("lm_head.weight", (v, d)))
    for i in range(c["num_hidden_layers"]):
        out += [("model.layers.%d.%s" % (i, n), s) for n, s in layer_shapes(c)]
    return out


def values_for(name, shape, rng):
    n = 1
    for s in shape:
        n *= s
    if name.endswith("norm.weight"):
        return [1.0 + 0.1 * rng.uniform(-1, 1) for _ in range(n)]
    scale = 0.5 / (shape[0] ** 0.5)
    return [rng.uniform(-scale, scale) * 4 for _ in range(n)]


def geometry(c):
    """The config's sizes where they are usable, the defaults elsewhere."""
    g = dict(c)
    sizes = ("hidden_size", "num_hidden_layers", "num_attention_heads",
             "num_key_value_heads", "head_dim", "intermediate_size",
             "vocab_size", "n_tokens")
    for k in sizes:
        x = c.get(k)
        if not isinstance(x, int) or isinstance(x, bool) or x < 1:
            g[k] = DEFAULT[k]
    return g


def write(path, spec):
    os.makedirs(path, exist_ok=True)
    c = dict(DEFAULT)
    c.update(spec.get("config", {}))
    g = geometry(c)
    rng = random.Random(spec.get("seed", 1))
    tensors, blob = {}, bytearray()
    values = {}
    for name, shape in tensor_shapes(g):
        vals = values_for(name, shape, rng)
        values[name] = (shape, vals)
        tensors[name] = {"offset": len(blob) // 8, "n_elements": len(vals),
                         "shape": list(shape)}
        blob += struct.pack("<%dd" % len(vals), *vals)
    for name in spec.get("drop", []):
        tensors.pop(name, None)
    tensors.update(spec.get("tensors", {}))
    ids = spec.get("input_ids",
                   [(7 * i + 3) % g["vocab_size"] for i in range(g["n_tokens"])])
    manifest = {"config": c, "input_ids": ids, "tensors": tensors}
    trim = spec.get("blob_trim", 0)
    with open(os.path.join(path, "weights.blob"), "wb") as f:
        f.write(bytes(blob[:len(blob) - trim]))
    text = spec.get("manifest_text")
    with open(os.path.join(path, "manifest.json"), "w") as f:
        f.write(text if text is not None else json.dumps(manifest))
    return c, ids, values


if __name__ == "__main__":
    arg = sys.argv[2] if len(sys.argv) > 2 else "{}"
    if arg.startswith("@"):
        with open(arg[1:]) as f:
            arg = f.read()
    write(sys.argv[1], json.loads(arg))
