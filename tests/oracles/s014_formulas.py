#!/usr/bin/python3
"""The nine formula modules of worker_s014 (mixture_of_experts, moe_routing,
moe_production, model_serialization, model_router, model_parallel,
model_interop, model_abi, mining), modelled from their documented formulas
with Python floats: fused multiply-adds exactly through fractions, truncation
toward zero as a whole Float64 (beyond the Int range too), the runtime's e^x
and ln from simcore's step-by-step models.

Run with no arguments: it checks the documented worked examples against the
model, replays tests/library/s014/<module>.cases (every ok, nonfinite,
generic, arity and unknown expectation must equal the model's), and checks
each result that passes through the exponential or the logarithm against
math.exp / math.log (1e-9 relative, or 1.2e-9 absolute on a logarithm).
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, read_cases, replay_cases, float_formulas_model  # noqa: E402
from simcore import arg_float64, eexp, eln, fma, ftext, rmax, rmin, split_array  # noqa: E402

def percent(a, b):
    if b == 0:
        raise Refused()
    return div(a, b) * 100


def nonzero(a, b):
    if b == 0:
        raise Refused()
    return div(a, b)


def refuse():
    """A size below 0 is refused."""
    raise Refused()


def strict(a, b):
    """a / b for a divisor above 0; refused otherwise."""
    if b <= 0:
        raise Refused()
    return div(a, b)


def whole(x):
    """trunc(x) as a Float64, whole beyond the Int range too (+0.0 for a -0.x)."""
    return x if not math.isfinite(x) else float(math.trunc(x)) + 0.0


# ------------------------------------------------------- mixture_of_experts

def capacity(a, b, c):
    if not b > 0:
        raise Refused()
    return whole(div(a * c, b) + 1)


def gate_entropy(a, b, ln=eln):
    if b < 1:
        raise Refused()
    return div(-a, ln(b)) if b > 1 else 0.0


# -------------------------------------------------------------- moe_routing

def noisy_gate(a, b, c, exp=eexp, ln=eln):
    if b == 0:
        return a
    return fma(b, ln(1 + exp(c)), a)


def switch_gate(a, b, c, exp=eexp):
    return strict(exp(a - b), c)


def shard_id(a, b):
    n = math.trunc(b)
    if n < 1:
        raise Refused()
    r = math.trunc(a) % n  # exact integers: Python's % is the floor remainder
    return float(r)


def choice_gate(a, b, c):
    if c < 0:
        raise Refused()
    return whole(fma(b, c, 0.5)) if c > 0 else 0.0


def gshard(a, b, c):
    if c > 0.5:
        return a
    return 1 - a if b <= a else 0.0


def cosine(a, b, c):
    if b == 0 or c == 0 or (b < 0) != (c < 0):
        raise Refused()
    return div(a, c * b)


# -------------------------------------------------------- moe_production

def drop(a, b):
    return div(a - b, a) if b < a else 0.0


def overflow_penalty(a, b, c):
    e = a - b
    return 0.0 if e <= 0 else (e * e) * c


# ----------------------------------------------------- model_serialization

def quant_bits(a):
    for v in (1.0, 2.0, 4.0, 8.0, 16.0):
        if v >= a:
            return v
    return 32.0


def checkpoint(a, b, c):
    s = (b * a) * 0.125
    return s * 3 if c > 0.5 else s


def speedup(a, b):
    t = div(1, (1 - a) + 1e-06) + (-1)
    return fma(b, t, 1)


def doubled(a, b, c):
    return ((a + a) * b) * c


# ------------------------------------------------------------ model_router

def capability(a, b, c, d):
    return rmax(0.0, a * b) * (1.0 if d <= c else 0.0)


def fallback(a, b, c, d):
    return div(b - c, c + 1e-09) + div(a - d, d + 1e-09)


def ensemble(a, b, c, d):
    return (1.0 if b <= c else 0.0) * strict(a, d)


def uncertainty(a, b):
    return strict(a - b, a + b)


def tier(a, b, c):
    if a <= b:
        return 0.0
    return 1.0 if a <= c else 2.0


def freshness(a, b, c, exp=eexp):
    if c <= 0:
        raise Refused()
    e = b - a
    t = -0.0 if e < 0 else e * -0.693
    return exp(div(t, c))


def shadow(a, b, c):
    r = strict(c, b)
    return a if a < r else r


# ---------------------------------------------------------- model_parallel

def bubble(a, b):
    return strict(a + (-1), (a + b) + (-1))


def all_reduce(a, b, c):
    if c < 1:
        raise Refused()
    if c <= 1:
        return 0.0
    t = c + (-1)
    return ((div(t + t, c)) * a) * b


def stage(a, b, c):
    if not (b > 0 and c > 0) or a < 0 or a >= b:
        raise Refused()
    s = whole(div(c * a, b))
    return c + (-1) if c <= s else s


def comm_ratio(a, b, c):
    if b <= 0 or c <= 0:
        raise Refused()
    return div(div(a, b * 1e9) * 1000, c)


# ----------------------------------------------------------- model_interop

def safetensors(a, b):
    if b <= 0:
        raise Refused()
    q = whole(div(a, b))
    r = fma(-b, q, a)
    return a if r == 0 else a + (b - r)


class Unknown(Exception):
    """A code outside its table: refused as invalid_arguments with this message."""


def gguf(a, b, c):
    if b not in (0, 2, 3):
        raise Unknown("model_interop.gguf_kv_metadata_size: unknown value type code %s for value_type (argument 2); "
                      "known: 0 (4-byte values), 2 (8-byte values), 3 (1-byte values)" % ftext(b))
    v = c * 8 if b == 2 else c if b == 3 else c * 4
    return (4 + a) + v


def onnx_flops(a, b, c, d, e):
    if a not in (0, 1, 2, 3, 4):
        raise Unknown("model_interop.onnx_node_flops: unknown operator kind code %s for op_kind (argument 1); known: "
                      "0 (elementwise), 1 (MatMul or Gemm), 2 (3x3 Conv), 3 (normalisation), 4 (softmax)"
                      % ftext(a))
    base = (((b + b) * c) * d) * e
    if a == 1:
        return base
    if a == 2:
        return base * 9
    if a == 3 or a == 4:
        return ((b * 5) * c) * d
    return (b * c) * d


def version_compat(a, b):
    e = a - b
    return 1.0 if e == 0 else div(1, abs(e) + 1)


def vocab_overlap(a, b, c):
    if min(a, b, c) < 0:
        raise Refused()  # a vocabulary size is not negative
    return strict(c, (a + b) - c)


def perplexity(a, b, exp=eexp):
    if not b > 0:
        raise Refused()  # no tokens, no perplexity
    return exp(div(-a, b))


# --------------------------------------------------------------- model_abi

def dtype_width(code):
    widths = {0.0: 4.0, 1.0: 2.0, 2.0: 2.0, 3.0: 1.0, 4.0: 0.5, 5.0: 8.0}
    if code not in widths:
        raise Unknown("model_abi.dtype_byte_width: unknown dtype code %s for code (argument 1); "
                      "known: 0 (fp32), 1 (fp16), 2 (bf16), 3 (int8), 4 (int4), 5 (fp64)" % ftext(code))
    return widths[code]


def rope(base, a, b):
    if a <= 0:
        raise Refused()
    r = div(b, a)
    return (r * base) * r


def layout_index(n, c, y, x, C, H, W, flag):
    if min(n, c, y, x, C, H, W) < 0:
        raise Refused()  # a negative index or size names no element
    image = ((n * C) * H) * W
    if flag > 0.5:
        return ((c + image) + (y * C) * W) + x * C
    return ((x + y * W) + image) + (c * H) * W


def ffn_dim(a, b, m):
    p = a * b
    if not m > 0:
        raise Refused()
    return m * (whole(div(p, m)) + 1)


# ------------------------------------------------------------------ mining

def bond(w, p, f):
    if p <= 0 or f <= 0:
        raise Refused()
    return (10 * w) * (div(1, math.sqrt(p)) - div(1, math.sqrt(f)))


def nsr(a, b, c, d):
    return div(div(a * b, 100) * c, 100) - d


MODULES = {
    "mixture_of_experts": {
        "topk_gate_score": (2, strict),
        "expert_load_fraction": (2, strict),
        "load_balance_loss": (3, lambda a, b, c: (c * b) * a),
        "router_z_loss": (2, lambda a, b: eexp(a) if b > 0 else 0.0),
        "expert_capacity": (3, capacity),
        "token_dispatch_weight": (2, lambda a, b: 0.0 if b < 0.5 else a),
        "sparse_gate_entropy": (2, gate_entropy),
        "soft_moe_slot_score": (2, lambda a, b: strict(eexp(a), b)),
        "expert_utilization": (2, lambda a, b: rmin(1.0, strict(a, b))),
        "moe_ffn_output": (2, lambda a, b: b * a),
    },
    "moe_routing": {
        "noisy_top_k_gate": (3, noisy_gate),
        "switch_transformer_gate": (3, switch_gate),
        "expert_parallel_shard_id": (2, shard_id),
        "gshard_gate_weight": (3, gshard),
        "expert_dropout_mask": (3, lambda a, b, c: 0.0 if c < b else 1.0),
        "combined_jitter_noise": (3, lambda a, b, c: a * fma(b, c, 1)),
        "aux_loss_coefficient": (3, lambda a, b, c: rmin(1.0, div(a, b)) * c if b > 0 else c),
        "expert_choice_gate": (3, choice_gate),
        "cosine_router_score": (3, cosine),
        "heterogeneous_expert_capacity": (2, lambda a, b: a * b),
    },
    "moe_production": {
        "token_drop_fraction": (2, drop),
        "expert_load_imbalance": (2, strict),
        "communication_efficiency_moe": (2, lambda a, b: rmin(1.0, strict(a, b))),
        "expert_affinity_score": (3, fma),
        "capacity_overflow_penalty": (3, overflow_penalty),
        "expert_shard_memory_bytes": (3, lambda a, b, c: (a * b) * c),
        "routing_entropy_balance": (2, strict),
        "gradient_through_router": (2, lambda a, b: a * b),
        "expert_activation_sparsity": (2, strict),
        "dynamic_capacity_factor": (4, lambda a, b, c, d: fma(b - a, d, c)),
    },
    "model_serialization": {
        "weight_quantization_bits": (1, quant_bits),
        "checkpoint_size_estimate": (3, checkpoint),
        "delta_compression_ratio": (2, strict),
        "weight_sparsity_ratio": (3, lambda a, b, c: strict(a, b)),
        "model_flops_estimate": (3, doubled),
        "onnx_op_count_estimate": (3, lambda a, b, c: fma(c, 4, b) * a),
        "lora_parameter_count": (3, doubled),
        "pruning_sparsity_speedup": (2, speedup),
        "weight_sharing_ratio": (2, strict),
        "version_hash_component": (3, lambda a, b, c: fma(c, b, whole(a * 1000))),
    },
    "model_router": {
        "capability_match_score": (4, capability),
        "model_load_score": (3, lambda a, b, c: strict(a + c, b)),
        "fallback_trigger_score": (4, fallback),
        "ensemble_weight": (4, ensemble),
        "hybrid_pipeline_stage_score": (3, lambda a, b, c: (a - b) - c),
        "model_selection_utility": (3, lambda a, b, c: fma(a, c, -((1 - c) * b))),
        "routing_uncertainty": (2, uncertainty),
        "latency_tier_assignment": (3, tier),
        "model_freshness_score": (3, freshness),
        "shadow_routing_fraction": (3, shadow),
    },
    "model_parallel": {
        "data_parallel_gradient_scale": (1, lambda a: strict(1.0, a)),
        "tensor_parallel_split_dim": (2, strict),
        "pipeline_bubble_fraction": (2, bubble),
        "gradient_all_reduce_bytes": (3, all_reduce),
        "activation_checkpointing_ratio": (2, strict),
        "pipeline_stage_assignment": (3, stage),
        "microbatch_throughput": (3, lambda a, b, c: div(a * b, div(c, 1000)) if c > 0 else strict(0, c)),
        "zero_stage3_param_bytes": (2, strict),
        "communication_computation_ratio": (3, comm_ratio),
        "ddp_sync_overhead": (2, lambda a, b: rmin(1.0, strict(a, b))),
    },
    "model_interop": {
        "safetensors_tensor_offset": (2, safetensors),
        "gguf_kv_metadata_size": (3, gguf),
        "onnx_node_flops": (5, onnx_flops),
        "hf_config_head_dim": (2, lambda a, b: strict(a, b) if a >= 0 else refuse()),
        "hf_rope_theta_scale": (2, lambda a, b: a * b),
        "dtype_convert_scale": (2, lambda a, b: strict(b, a) if b >= 0 else refuse()),
        "checkpoint_version_compat": (2, version_compat),
        "weight_remap_cost": (3, lambda a, b, c: (a * b) * c),
        "tokenizer_vocab_overlap": (3, vocab_overlap),
        "model_card_perplexity": (2, perplexity),
    },
    "model_abi": {
        "tensor_layout_stride": (3, lambda a, b, c: (c * a) * b),
        "dtype_byte_width": (1, dtype_width),
        "attention_head_dim": (2, lambda a, b: strict(a, b) if a >= 0 else refuse()),
        "rope_theta_scale": (3, rope),
        "weight_shard_offset": (3, fma),
        "activation_layout_index": (8, layout_index),
        "model_config_head_count": (2, lambda a, b: strict(a, b) if a >= 0 else refuse()),
        "kv_head_group_size": (2, strict),
        "ffn_dim_from_model_dim": (3, ffn_dim),
        "abi_version_compatible": (3, lambda a, b, t: 1.0 if abs(b - a) < t else 0.0),
    },
    "mining": {
        "ore_grade": (2, percent),
        "strip_ratio": (2, div),
        "recovery_rate": (2, percent),
        "mill_throughput": (2, lambda a, b: a * b),
        "bond_work_index_energy": (3, bond),
        "cut_off_grade": (4, lambda a, b, c, d: div(a + b, c * d) * 100),
        "dilution_factor": (2, lambda a, b: percent(a, a + b)),
        "net_smelter_return": (4, nsr),
        "reserve_life": (2, div),
        "powder_factor": (2, nonzero),
        "ventilation_quantity": (2, lambda a, b: a * b),
        "subsidence_factor": (2, nonzero),
    },
}


plain_model = float_formulas_model(MODULES)


def model(module, function, args_text):
    try:
        return plain_model(module, function, args_text)
    except Unknown as e:
        return "error invalid_arguments " + str(e)


def replay_errors(c):
    """The invalid_arguments rows, which the shared replay leaves out."""
    for module in MODULES:
        for suite, calls in read_cases(case_file(module), module):
            for no, mod, function, args, expectation in calls:
                if function != "raw" and mod in MODULES and expectation.startswith("error invalid_arguments "):
                    where = "%s:%d %s %s" % (mod, no, function, args)
                    got = model(mod, function, args)
                    c.true(where, got == expectation, got, expectation)


def libm_exp(x):
    return math.exp(x) if x < 709.78 else math.inf


def libm_ln(x):
    return math.log(x) if x > 0 and math.isfinite(x) else (math.inf if x == math.inf else math.nan)


# Results through the exponential or the logarithm, with the C library's.
LIBM = {
    "router_z_loss": lambda a, b: libm_exp(a) if b > 0 else 0.0,
    "soft_moe_slot_score": lambda a, b: libm_exp(a) / b if b > 0 else 0.0,
    "sparse_gate_entropy": lambda a, b: gate_entropy(a, b, libm_ln),
    "noisy_top_k_gate": lambda a, b, c: noisy_gate(a, b, c, libm_exp, libm_ln),
    "switch_transformer_gate": lambda a, b, c: switch_gate(a, b, c, libm_exp),
    "model_freshness_score": lambda a, b, c: freshness(a, b, c, libm_exp),
    "model_card_perplexity": lambda a, b: perplexity(a, b, libm_exp),
}

# Where the result passes through ln, whose error is absolute (1.2e-9): that
# error carried to the result.
LN_SLACK = {
    "sparse_gate_entropy": lambda a, b: 1.2e-9 * abs(a) / math.log(b) ** 2 if b > 1 else 0.0,
    "noisy_top_k_gate": lambda a, b, c: 1.2e-9 * abs(b),
}


def against_libm(c, module, function, args_text, expectation, where):
    if function not in LIBM or not expectation.startswith("ok "):
        return
    got = float(expectation[3:])
    ref = LIBM[function](*(arg_float64(t) for t in split_array(args_text)))
    # The runtime's exponential gives exactly 0 where the true value is
    # subnormal.
    underflow = got == 0 and abs(ref) < 2.2250738585072014e-308
    slack = LN_SLACK.get(function, lambda *v: 0.0)(*(arg_float64(t) for t in split_array(args_text)))
    close = got == ref or abs(got - ref) <= 1e-9 * abs(ref) + slack or underflow
    c.true(where + " (libm)", close, got, ref)


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s014", module + ".cases")


# The documented worked examples: (module, function, args, result); None
# marks "non_finite_result"; a string "~v" is approximate (1e-6 relative,
# the digits the text gives); "refused" marks a refusal (generic or invalid_arguments).
STATED = [
    ("mixture_of_experts", "topk_gate_score", (0.6, 2), 0.3),
    ("mixture_of_experts", "topk_gate_score", (0.6, 0), "refused"),
    ("mixture_of_experts", "topk_gate_score", (0.6, -1), "refused"),
    ("mixture_of_experts", "expert_load_fraction", (30, 120), 0.25),
    ("mixture_of_experts", "expert_load_fraction", (30, 0), "refused"),
    ("mixture_of_experts", "load_balance_loss", (0.01, 8, 1.2), 0.096),
    ("mixture_of_experts", "router_z_loss", (1, 1), "~2.718281828"),
    ("mixture_of_experts", "router_z_loss", (1, 0), 0.0),
    ("mixture_of_experts", "router_z_loss", (800, 1), None),
    ("mixture_of_experts", "expert_capacity", (1000, 8, 1.25), 157.0),
    ("mixture_of_experts", "expert_capacity", (1024, 8, 1), 129.0),
    ("mixture_of_experts", "expert_capacity", (1000, 0, 1.25), "refused"),
    ("mixture_of_experts", "token_dispatch_weight", (0.7, 0.5), 0.7),
    ("mixture_of_experts", "token_dispatch_weight", (0.7, 0.49), 0.0),
    ("mixture_of_experts", "sparse_gate_entropy", (-0.5, 4), "~0.360674"),
    ("mixture_of_experts", "sparse_gate_entropy", (-0.5, 1), 0.0),
    ("mixture_of_experts", "sparse_gate_entropy", (-0.5, 0.5), "refused"),
    ("mixture_of_experts", "soft_moe_slot_score", (0, 2), 0.5),
    ("mixture_of_experts", "soft_moe_slot_score", (0, 0), "refused"),
    ("mixture_of_experts", "expert_utilization", (150, 100), 1.0),
    ("mixture_of_experts", "expert_utilization", (50, 100), 0.5),
    ("mixture_of_experts", "expert_utilization", (-10, 100), -0.1),
    ("mixture_of_experts", "expert_utilization", (50, 0), "refused"),
    ("mixture_of_experts", "moe_ffn_output", (2, 3), 6.0),
    ("mixture_of_experts", "moe_ffn_output", (1e200, 1e200), None),
    ("moe_routing", "noisy_top_k_gate", (0.2, 0, 3), 0.2),
    ("moe_routing", "noisy_top_k_gate", (0, 1, 0), "~0.693147"),
    ("moe_routing", "switch_transformer_gate", (1, 1, 2), 0.5),
    ("moe_routing", "switch_transformer_gate", (3, -2, 0), "refused"),
    ("moe_routing", "expert_parallel_shard_id", (13, 4), 1.0),
    ("moe_routing", "expert_parallel_shard_id", (-1, 4), 3.0),
    ("moe_routing", "expert_parallel_shard_id", (13.9, 4.7), 1.0),
    ("moe_routing", "expert_parallel_shard_id", (5, 0.5), "refused"),
    ("moe_routing", "expert_parallel_shard_id", (5, 0), "refused"),
    ("moe_routing", "expert_parallel_shard_id", (5, -3), "refused"),
    ("moe_routing", "gshard_gate_weight", (0.7, 0.5, 0.6), 0.7),
    ("moe_routing", "gshard_gate_weight", (0.7, 0.5, 0.4), 0.30000000000000004),
    ("moe_routing", "gshard_gate_weight", (0.3, 0.5, 0.4), 0.0),
    ("moe_routing", "expert_dropout_mask", (7, 0.1, 0.05), 0.0),
    ("moe_routing", "expert_dropout_mask", (7, 0.1, 0.1), 1.0),
    ("moe_routing", "expert_dropout_mask", (7, 0.1, 0.5), 1.0),
    ("moe_routing", "combined_jitter_noise", (2, 0.01, 0.5), 2.01),
    ("moe_routing", "aux_loss_coefficient", (5, 10, 0.01), 0.005),
    ("moe_routing", "aux_loss_coefficient", (20, 10, 0.01), 0.01),
    ("moe_routing", "aux_loss_coefficient", (5, 0, 0.01), 0.01),
    ("moe_routing", "expert_choice_gate", (7, 100, 1.25), 125.0),
    ("moe_routing", "expert_choice_gate", (7, 5, 0.5), 3.0),
    ("moe_routing", "expert_choice_gate", (7, 100, 0), 0.0),
    ("moe_routing", "cosine_router_score", (0.5, 1, 2), 0.25),
    ("moe_routing", "cosine_router_score", (0.5, 0, 2), "refused"),
    ("moe_routing", "cosine_router_score", (0.5, -1, -2), 0.25),
    ("moe_routing", "heterogeneous_expert_capacity", (64, 1.5), 96.0),
    ("moe_production", "token_drop_fraction", (150, 100), 0.3333333333333333),
    ("moe_production", "token_drop_fraction", (100, 150), 0.0),
    ("moe_production", "token_drop_fraction", (100, 100), 0.0),
    ("moe_production", "token_drop_fraction", (0, -1), None),
    ("moe_production", "expert_load_imbalance", (3, 0), "refused"),
    ("moe_production", "routing_entropy_balance", (3, -2), "refused"),
    ("moe_production", "expert_activation_sparsity", (0, 5), 0.0),
    ("moe_production", "communication_efficiency_moe", (3, 4), 0.75),
    ("moe_production", "communication_efficiency_moe", (5, 4), 1.0),
    ("moe_production", "communication_efficiency_moe", (5, 0), "refused"),
    ("moe_production", "communication_efficiency_moe", (-3, 4), -0.75),
    ("moe_production", "capacity_overflow_penalty", (10, 4, 0.5), 18.0),
    ("moe_production", "capacity_overflow_penalty", (4, 10, 0.5), 0.0),
    ("moe_production", "capacity_overflow_penalty", (4, 4, 9), 0.0),
    ("moe_production", "dynamic_capacity_factor", (1, 2, 1.25, 0.5), 1.75),
    ("moe_production", "expert_affinity_score", (2, 3, 4), 10.0),
    ("model_serialization", "weight_quantization_bits", (-3,), 1.0),
    ("model_serialization", "weight_quantization_bits", (1,), 1.0),
    ("model_serialization", "weight_quantization_bits", (1.5,), 2.0),
    ("model_serialization", "weight_quantization_bits", (3,), 4.0),
    ("model_serialization", "weight_quantization_bits", (8,), 8.0),
    ("model_serialization", "weight_quantization_bits", (8.5,), 16.0),
    ("model_serialization", "weight_quantization_bits", (16,), 16.0),
    ("model_serialization", "weight_quantization_bits", (16.1,), 32.0),
    ("model_serialization", "checkpoint_size_estimate", (7e9, 16, 0), 1.4e10),
    ("model_serialization", "checkpoint_size_estimate", (7e9, 16, 1), 4.2e10),
    ("model_serialization", "checkpoint_size_estimate", (7e9, 16, 0.5), 1.4e10),
    ("model_serialization", "weight_sparsity_ratio", (30, 100, 12345.5), 0.3),
    ("model_serialization", "weight_sparsity_ratio", (30, 0, 1), "refused"),
    ("model_serialization", "delta_compression_ratio", (30, 0), "refused"),
    ("model_serialization", "weight_sharing_ratio", (30, -1), "refused"),
    ("model_serialization", "onnx_op_count_estimate", (2, 3, 5), 46.0),
    ("model_serialization", "model_flops_estimate", (7, 3, 2), 84.0),
    ("model_serialization", "lora_parameter_count", (7, 3, 2), 84.0),
    ("model_serialization", "pruning_sparsity_speedup", (0.5, 1), 1.999996000008),
    ("model_serialization", "pruning_sparsity_speedup", (0, 1), 0.9999990000010001),
    ("model_serialization", "pruning_sparsity_speedup", (0.9, 0.5), 5.499950000499996),
    ("model_serialization", "version_hash_component", (1.2345, 2, 3), 1240.0),
    ("model_serialization", "version_hash_component", (-1.2345, 0, 0), -1234.0),
    ("model_router", "capability_match_score", (0.5, 0.8, 100, 50), 0.4),
    ("model_router", "capability_match_score", (0.5, 0.8, 100, 150), 0.0),
    ("model_router", "capability_match_score", (-1, 1, 1, 0), 0.0),
    ("model_router", "model_load_score", (3, 0, 5), "refused"),
    ("model_router", "model_load_score", (3, 4, 5), 2.0),
    ("model_router", "fallback_trigger_score", (120, 0.02, 0.01, 100), 1.19999989999801),
    ("model_router", "fallback_trigger_score", (120, 0.02, -1e-09, 100), None),
    ("model_router", "ensemble_weight", (3, 10, 20, 2), 1.5),
    ("model_router", "ensemble_weight", (3, 30, 20, 2), 0.0),
    ("model_router", "ensemble_weight", (-3, 30, 20, 2), -0.0),
    ("model_router", "ensemble_weight", (3, 10, 20, 0), "refused"),
    ("model_router", "model_selection_utility", (0.9, 0.2, 0.7), 0.57),
    ("model_router", "routing_uncertainty", (0.7, 0.3), 0.39999999999999997),
    ("model_router", "routing_uncertainty", (0, 0), "refused"),
    ("model_router", "routing_uncertainty", (-1, 0.5), "refused"),
    ("model_router", "latency_tier_assignment", (50, 100, 200), 0.0),
    ("model_router", "latency_tier_assignment", (100, 100, 200), 0.0),
    ("model_router", "latency_tier_assignment", (150, 100, 200), 1.0),
    ("model_router", "latency_tier_assignment", (250, 100, 200), 2.0),
    ("model_router", "model_freshness_score", (0, 30, 30), "~0.50007"),
    ("model_router", "model_freshness_score", (30, 0, 30), 1.0),
    ("model_router", "model_freshness_score", (0, 30, 0), "refused"),
    ("model_router", "model_freshness_score", (0, 1e6, 1), 0.0),
    ("model_router", "shadow_routing_fraction", (0.1, 1000, 50), 0.05),
    ("model_router", "shadow_routing_fraction", (0.1, 1000, 500), 0.1),
    ("model_router", "shadow_routing_fraction", (0.1, 0, 500), "refused"),
    ("model_parallel", "data_parallel_gradient_scale", (8,), 0.125),
    ("model_parallel", "data_parallel_gradient_scale", (0,), "refused"),
    ("model_parallel", "data_parallel_gradient_scale", (-4,), "refused"),
    ("model_parallel", "tensor_parallel_split_dim", (4096, 8), 512.0),
    ("model_parallel", "tensor_parallel_split_dim", (4096, 0), "refused"),
    ("model_parallel", "zero_stage3_param_bytes", (1.4e10, 8), 1.75e9),
    ("model_parallel", "zero_stage3_param_bytes", (1.4e10, 0), "refused"),
    ("model_parallel", "pipeline_bubble_fraction", (4, 8), 0.2727272727272727),
    ("model_parallel", "pipeline_bubble_fraction", (1, 8), 0.0),
    ("model_parallel", "pipeline_bubble_fraction", (0, 1), "refused"),
    ("model_parallel", "gradient_all_reduce_bytes", (1e9, 2, 8), 3.5e9),
    ("model_parallel", "gradient_all_reduce_bytes", (1e9, 2, 1), 0.0),
    ("model_parallel", "gradient_all_reduce_bytes", (1e9, 2, 2), 2e9),
    ("model_parallel", "activation_checkpointing_ratio", (3, 0), "refused"),
    ("model_parallel", "pipeline_stage_assignment", (10, 32, 4), 1.0),
    ("model_parallel", "pipeline_stage_assignment", (31, 32, 4), 3.0),
    ("model_parallel", "pipeline_stage_assignment", (32, 32, 4), "refused"),
    ("model_parallel", "pipeline_stage_assignment", (40, 32, 4), "refused"),
    ("model_parallel", "pipeline_stage_assignment", (-5, 32, 4), "refused"),
    ("model_parallel", "pipeline_stage_assignment", (10, 0, 4), "refused"),
    ("model_parallel", "pipeline_stage_assignment", (10, 32, 0), "refused"),
    ("model_parallel", "microbatch_throughput", (8, 512, 250), 16384.0),
    ("model_parallel", "microbatch_throughput", (8, 512, 0), "refused"),
    ("model_parallel", "communication_computation_ratio", (1e9, 100, 20), 0.5),
    ("model_parallel", "communication_computation_ratio", (1e9, 0, 20), "refused"),
    ("model_parallel", "communication_computation_ratio", (1e9, 100, -1), "refused"),
    ("model_parallel", "ddp_sync_overhead", (3, 4), 0.75),
    ("model_parallel", "ddp_sync_overhead", (5, 4), 1.0),
    ("model_parallel", "ddp_sync_overhead", (3, 0), "refused"),
    ("model_parallel", "ddp_sync_overhead", (-3, 4), -0.75),
    ("model_interop", "safetensors_tensor_offset", (100, 64), 128.0),
    ("model_interop", "safetensors_tensor_offset", (128, 64), 128.0),
    ("model_interop", "safetensors_tensor_offset", (0, 8), 0.0),
    ("model_interop", "safetensors_tensor_offset", (5, 0), "refused"),
    ("model_interop", "safetensors_tensor_offset", (-5, 4), 0.0),
    ("model_interop", "gguf_kv_metadata_size", (10, 2, 3), 38.0),
    ("model_interop", "gguf_kv_metadata_size", (10, 3, 3), 17.0),
    ("model_interop", "gguf_kv_metadata_size", (10, 5, 3), "refused"),
    ("model_interop", "gguf_kv_metadata_size", (10, 2.5, 3), "refused"),
    ("model_interop", "onnx_node_flops", (1, 2, 3, 4, 5), 240.0),
    ("model_interop", "onnx_node_flops", (2, 2, 3, 4, 5), 2160.0),
    ("model_interop", "onnx_node_flops", (3, 2, 3, 4, 5), 120.0),
    ("model_interop", "onnx_node_flops", (4, 2, 3, 4, 5), 120.0),
    ("model_interop", "onnx_node_flops", (0, 2, 3, 4, 5), 24.0),
    ("model_interop", "onnx_node_flops", (5, 2, 3, 4, 5), "refused"),
    ("model_interop", "onnx_node_flops", (1.5, 2, 3, 4, 5), "refused"),
    ("model_interop", "hf_config_head_dim", (4096, 32), 128.0),
    ("model_interop", "hf_config_head_dim", (4096, 0), "refused"),
    ("model_interop", "dtype_convert_scale", (4, 2), 0.5),
    ("model_interop", "dtype_convert_scale", (0, 2), "refused"),
    ("model_interop", "dtype_convert_scale", (-4, 2), "refused"),
    ("model_interop", "checkpoint_version_compat", (3, 1), 0.3333333333333333),
    ("model_interop", "checkpoint_version_compat", (1, 1), 1.0),
    ("model_interop", "checkpoint_version_compat", (1, 3), 0.3333333333333333),
    ("model_interop", "tokenizer_vocab_overlap", (100, 80, 60), 0.5),
    ("model_interop", "tokenizer_vocab_overlap", (10, 10, 20), "refused"),
    ("model_interop", "model_card_perplexity", (-200, 100), "~7.389056"),
    ("model_interop", "model_card_perplexity", (5, 0), "refused"),
    ("model_interop", "model_card_perplexity", (-200, -100), "refused"),
    ("model_abi", "dtype_byte_width", (0,), 4.0),
    ("model_abi", "dtype_byte_width", (1,), 2.0),
    ("model_abi", "dtype_byte_width", (2,), 2.0),
    ("model_abi", "dtype_byte_width", (3,), 1.0),
    ("model_abi", "dtype_byte_width", (4,), 0.5),
    ("model_abi", "dtype_byte_width", (5,), 8.0),
    ("model_abi", "dtype_byte_width", (6,), "refused"),
    ("model_abi", "dtype_byte_width", (-1,), "refused"),
    ("model_abi", "dtype_byte_width", (2.5,), "refused"),
    ("model_abi", "attention_head_dim", (4096, 32), 128.0),
    ("model_abi", "attention_head_dim", (4096, 0), "refused"),
    ("model_abi", "attention_head_dim", (4096, -2), "refused"),
    ("model_abi", "model_config_head_count", (4096, 0), "refused"),
    ("model_abi", "kv_head_group_size", (32, 0), "refused"),
    ("model_abi", "rope_theta_scale", (10000, 2048, 8192), 160000.0),
    ("model_abi", "rope_theta_scale", (10000, 0, 8192), "refused"),
    ("model_abi", "weight_shard_offset", (3, 1024, 100), 3172.0),
    ("model_abi", "activation_layout_index", (1, 2, 3, 4, 8, 16, 32, 0), 5220.0),
    ("model_abi", "activation_layout_index", (1, 2, 3, 4, 8, 16, 32, 1), 4898.0),
    ("model_abi", "activation_layout_index", (1, 2, 3, 4, 8, 16, 32, 0.5), 5220.0),
    ("model_abi", "ffn_dim_from_model_dim", (4096, 4, 256), 16640.0),
    ("model_abi", "ffn_dim_from_model_dim", (4096, 2.6667, 256), 11008.0),
    ("model_abi", "ffn_dim_from_model_dim", (4096, 4, 0), "refused"),
    ("model_abi", "ffn_dim_from_model_dim", (-10, 1, 4), -4.0),
    ("model_abi", "abi_version_compatible", (1.0, 1.05, 0.1), 1.0),
    ("model_abi", "abi_version_compatible", (1.0, 1.1, 0.1), 0.0),
    ("model_abi", "tensor_layout_stride", (1e200, 1e200, 1), None),
    ("mining", "ore_grade", (2.5, 100), 2.5),
    ("mining", "ore_grade", (5, 0), "refused"),
    ("mining", "ore_grade", (5, 1e-31), "~5e33"),
    ("mining", "ore_grade", (5, -1e-31), "~-5e33"),
    ("mining", "ore_grade", (1, 1e-30), "~1e32"),
    ("mining", "strip_ratio", (300, 100), 3.0),
    ("mining", "strip_ratio", (300, 0), None),
    ("mining", "recovery_rate", (90, 100), 90.0),
    ("mining", "bond_work_index_energy", (12, 100, 10000), "~10.8"),
    ("mining", "bond_work_index_energy", (12, 0, 10000), "refused"),
    ("mining", "bond_work_index_energy", (12, 100, -1), "refused"),
    ("mining", "cut_off_grade", (20, 10, 50, 0.9), "~66.667"),
    ("mining", "cut_off_grade", (20, 10, 50, 0), None),
    ("mining", "dilution_factor", (10, 90), 10.0),
    ("mining", "dilution_factor", (5, -5), "refused"),
    ("mining", "net_smelter_return", (2, 1000, 90, 5), 13.0),
    ("mining", "mill_throughput", (1e200, 1e200), None),
]


def stated(c):
    for module, function, args, want in STATED:
        name = "%s.%s%r (stated)" % (module, function, args)
        try:
            got = MODULES[module][function][1](*(float(a) for a in args))
        except (Refused, Unknown):
            got = "refused"
        if want == "refused" or got == "refused":
            c.true(name, got == want, got, want)
        elif want is None:
            c.true(name, not math.isfinite(got), got, "non-finite")
        elif isinstance(want, str):
            ref = float(want[1:])
            c.true(name, abs(got - ref) <= 1e-5 * abs(ref), got, want)
        else:
            same = got == want and math.copysign(1, got) == math.copysign(1, want)
            c.true(name, same, got, want)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    stated(c)
    replay_cases(c, MODULES, case_file, model, against_libm)
    replay_errors(c)
    c.finish()


if __name__ == "__main__":
    main()
