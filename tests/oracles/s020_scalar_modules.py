#!/usr/bin/python3
"""residentk.contract, residentk.probe, sentiment and rlhf_dpo of worker_s020
as models written from their documented rules: Python integers for the Int
arithmetic (wrap-around and overflow seen exactly), fused multiply-adds
exactly through fractions, the C library's exp and log through math, the
sentiment lexicon as documented and Python's Unicode tables for the simple
lower-case mapping. This machine has no CUDA driver, so every device query
answers 0. Arguments are read strictly, as the worker reads them
(checks.wire_call_model).

Run with no arguments: replays the four case files under tests/library/s020
and checks every ok, nonfinite, generic, arity and unknown expectation.
With --fill <file>, writes the model's expectation after each lone "?".
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, TESTS_DIR, fill_cases, replay_cases, wire_call_model  # noqa: E402
from simcore import fma, trunc64  # noqa: E402
from s020_wire import Generic, Record, text  # noqa: E402

I64 = 2 ** 63

# ---------------------------------------------------------------- residentk

NAMES = ["resident_ok", "resident_empty_dimension", "resident_dimension_too_large",
         "resident_head_geometry_unsupported", "resident_shader_toolchain_absent",
         "resident_no_accelerator_present", "resident_kv_context_full", "resident_weight_length_mismatch",
         "resident_launch_failed", "resident_non_finite_scalar"]


def status_name(code):
    return NAMES[code - 600] if 600 <= code <= 609 else "resident_code_out_of_range"


def dims(d_model, nq, nkv, hd, d_ff):
    if min(d_model, nq, nkv, hd, d_ff) <= 0:
        return 601
    if hd > 256:
        return 602
    if bin(hd).count("1") != 1 or nq % nkv:
        return 603
    # the product taken exactly: a wrapped product must not pass
    if max(d_model, nq * hd, d_ff) > 3072:
        return 602
    return 600


def context_check(prompt, new, ctx):
    if min(prompt, new, ctx) <= 0:
        return 601
    if ctx > 65536:
        return 602
    if prompt > ctx - new:
        return 606
    return 600


def cache(layers, nkv, hd, ctx):
    if not (1 <= layers <= 128 and nkv >= 1 and hd >= 1 and 1 <= ctx <= 65536):
        return 0
    v = 2 * layers * nkv * hd * ctx
    return v if v < I64 else 0


def budget(layers, per):
    return per * layers + 3 if 1 <= layers <= 128 else 0


def weight_elems(d_model, nq, nkv, hd, d_ff, layers, vocab, ctx=512):
    if dims(d_model, nq, nkv, hd, d_ff) != 600 or not 1 <= vocab <= 2097152 or not 1 <= layers <= 128:
        return 0
    kv = cache(layers, nkv, hd, ctx)
    if kv <= 0:
        return 0
    return layers * (d_model * (3 * d_ff + 2 * hd * (nq + nkv) + 2) + 2 * hd) + d_model * (vocab + 1) + kv


def splits(x):
    r = trunc64(x)
    return r if r >= 2 else 1


def max_n_splits(cu, tiles):
    cu = cu if cu > 0 else 40
    t = tiles if tiles >= 2 else 1
    return splits(float(cu) * 32.0 / float(t) + 0.5)


def policy(k, cu, tiles):
    if k <= 0 or tiles <= 0:
        return 1
    cu = float(cu if cu > 0 else 40)
    s = fma(fma(math.log(float(k)), 1.4426950408889634, -6.999999999999999), 5.394863032602887, 16.0)
    s = max(1.0, min(32.0, s))
    return min(splits(s * cu / float(tiles) + 0.5), splits(32.0 * cu / float(tiles) + 0.5))


def session_probe(d_model, nq, nkv, hd, d_ff, layers, vocab):
    w = weight_elems(d_model, nq, nkv, hd, d_ff, layers, vocab, 512)
    if w >= 1:
        return Record("ResidentProbe", True, True, False, budget(layers, 6), w, 605)
    g = dims(d_model, nq, nkv, hd, d_ff)
    return Record("ResidentProbe", True, False, False, 0, 0, 605 if g == 600 else g)


CONTRACT = {
    "residentk_status_name": ("i", (), status_name),
    "residentk_dims_check": ("iiiii", (), dims),
    "residentk_context_check": ("iii", (), context_check),
    "residentk_cache_elements": ("iiii", (), cache),
    "residentk_dispatch_budget": ("i", (), lambda n: budget(n, 6)),
    "residentk_dispatch_budget_deep": ("i", (), lambda n: budget(n, 7)),
    "residentk_weight_elems": ("iiiiiiii", (512,), weight_elems),
    "residentk_scalars_ok": ("ff", (), lambda a, b: a > 0 and b > 0),
    "residentk_splitk_should_split": ("i", (), lambda n: n >= 32),
    "residentk_splitk_max_n_splits": ("ii", (), max_n_splits),
    "residentk_splitk_policy": ("iii", (), policy),
    "residentk_prefill_gemm_use_narrow_tile": ("i", (), lambda n: n < 32),
}
PROBE = {
    "resident_gpu_kernels_compiled": ("", (), lambda: True),
    "resident_available": ("", (), lambda: False),
    "resident_session_probe": ("iiiiiii", (), session_probe),
}

# ---------------------------------------------------------------- sentiment

LEXICON = {}
for weight, words in [
        (0.95, "excellent perfect"), (0.9, "great amazing fantastic brilliant superb outstanding"),
        (0.85, "wonderful awesome"), (0.8, "love best beautiful delight joy"), (0.75, "lovely exciting"),
        (0.7, "good happy enjoy cheerful impressive"), (0.6, "pleasant positive glad pleased"), (0.5, "nice"),
        (0.4, "like"), (0.3, "fine"), (0.1, "ok"), (-0.95, "horrible"), (-0.9, "terrible awful worst"),
        (-0.85, "disgusting disaster"), (-0.8, "hate ugly dreadful miserable"),
        (-0.7, "bad sad angry fail painful useless trash"),
        (-0.6, "poor disappointing annoying frustrating fear"), (-0.5, "boring wrong broken sick"),
        (-0.4, "weak"), (-0.3, "not never")]:
    for w in words.split():
        LEXICON[w] = weight
assert len(LEXICON) == 59


def tokenize(t):
    words = []
    for chunk in t.encode("utf-8", "surrogatepass").replace(b"\t", b" ").replace(b"\n", b" ").split(b" "):
        w = "".join(chr(c + 32) if 65 <= c <= 90 else chr(c) for c in chunk
                    if 65 <= c <= 90 or 97 <= c <= 122 or c in b"-'")
        if w:
            words.append(w)
    return words


def simple_lower(word):
    # Python's lower() is the full mapping; the only unconditional entry of
    # its special casing (U+0130) has the full form's first character as its
    # simple form.
    return "".join(ch.lower()[0] for ch in word)


def score(t):
    hits = [LEXICON[w] for w in tokenize(t) if w in LEXICON]
    s = 0.0
    for h in hits:
        s += h
    return s / len(hits) if hits else 0.0


def subjectivity(t):
    words = tokenize(t)
    return sum(1 for w in words if w in LEXICON) / len(words) if words else 0.0


def extreme_word(t, sign):
    best, best_s = "", -2.0
    for w in tokenize(t):
        s = sign * LEXICON.get(w, 0.0)
        if s > best_s:
            best, best_s = w, s
    return best


def label(s):
    return "positive" if s > 0.05 else "negative" if s < -0.05 else "neutral"


SENTIMENT = {
    "tokenize_lower": ("s", (), tokenize),
    "word_sentiment": ("s", (), lambda w: LEXICON.get(simple_lower(w), 0.0)),
    "sentiment_score": ("s", (), score),
    "polarity": ("s", (), score),
    "sentiment_label": ("f", (), label),
    "subjectivity": ("s", (), subjectivity),
    "count_positive_words": ("s", (), lambda t: sum(1 for w in tokenize(t) if LEXICON.get(w, 0) > 0)),
    "count_negative_words": ("s", (), lambda t: sum(1 for w in tokenize(t) if LEXICON.get(w, 0) < 0)),
    "most_positive_word": ("s", (), lambda t: extreme_word(t, 1)),
    "most_negative_word": ("s", (), lambda t: extreme_word(t, -1)),
}

# ---------------------------------------------------------------- rlhf_dpo


def exp(x):
    try:
        return math.exp(x)
    except OverflowError:
        return math.inf


def ln(x):
    if x == 0:
        return -math.inf
    return math.log(x) if x > 0 else math.nan


def div(a, b):
    if b == 0:
        return math.copysign(math.inf, a) * math.copysign(1.0, b) if a else math.nan
    return a / b


def rmin(a, b):
    return a if a < b else b


def rmax(a, b):
    return a if a > b else b


def neg_ln_sigma_neg(t):
    return -ln(div(1.0, exp(t) + 1.0))


def log_odds(p):
    return p - ln((1.0 - exp(p)) + 1e-10)


def orpo(pc, pr, _a, _b, w):
    if pc > 0 or pr > 0:
        raise Generic()  # a log-probability above 0
    t = -(log_odds(pc) - log_odds(pr))
    s = div(1.0, exp(t) + 1.0)
    return ln(s) * -w if s > 0 else t * w  # -ln sigmoid(-t) is t where the sigmoid underflows


def grpo(r, m, s):
    if s < 0:
        raise Generic()
    return div(r - m, s) if s > 0 else r - m


def ppo(ratio, adv, eps):
    return rmin(ratio * adv, adv * rmax(1.0 - eps, rmin(1.0 + eps, ratio)))


def gae(r, v, nv, g, lam, na):
    if not 0 <= lam <= 1:
        raise Generic()  # lam outside [0, 1]
    return fma(g * lam, na, fma(g, nv, r) - v)


def ipo(c, r, tau):
    d = (c - r) + (-div(1.0, tau + tau))
    return d * d


RLHF = {
    "dpo_loss": ("fff", (), lambda c, r, b: neg_ln_sigma_neg(b * -(c - r))),
    "ipo_loss": ("fff", (), ipo),
    "orpo_ratio": ("fffff", (), orpo),
    "ppo_clip_objective": ("fff", (), ppo),
    "reward_model_score": ("ff", (), lambda c, r: neg_ln_sigma_neg(-(c - r))),
    "kl_penalty_term": ("fff", (), lambda p, q, k: (p - q) * k),
    "advantage_gae": ("ffffff", (), gae),
    "grpo_group_advantage": ("fff", (), grpo),
    "sft_loss_token": ("f", (), lambda x: -x),
    "preference_margin_loss": ("fff", (), lambda c, r, m: rmax(0.0, m - (c - r))),
}

TABLE = {"residentk.contract": CONTRACT, "residentk.probe": PROBE, "sentiment": SENTIMENT, "rlhf_dpo": RLHF}
MODEL = wire_call_model(TABLE, text, (Generic,))  # arguments read strictly


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s020", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], MODEL)
        return
    c = Checker()
    replay_cases(c, [m for m in TABLE if os.path.exists(case_file(m))], case_file, MODEL)
    # documented examples, independently of the case files
    c.true("weight count example", weight_elems(1024, 16, 8, 64, 3072, 28, 151936) == 522646016,
           weight_elems(1024, 16, 8, 64, 3072, 28, 151936), 522646016)
    c.true("gae example", abs(gae(1, 0.5, 0.6, 0.99, 0.95, 0.2) - 1.2821) < 1e-12, gae(1, 0.5, 0.6, 0.99, 0.95, 0.2),
           1.2821)
    c.true("not good", score("not good") == 0.19999999999999998, score("not good"), 0.19999999999999998)
    c.finish()


if __name__ == "__main__":
    main()
