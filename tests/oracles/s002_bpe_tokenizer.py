#!/usr/bin/python3
"""Module bpe_tokenizer of worker_s002 modelled from its documented formulas
in Python floats (the runtime's ln from simcore). Replays
tests/library/s002/bpe_tokenizer.cases; --fill <file> writes the model's
expectation after each lone "?" (a drafting aid)."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, div, fill_cases, replay_cases, split_tokens, typed_reader  # noqa: E402
from simcore import eln  # noqa: E402

float64 = typed_reader("F")


def positive_quotient(a, b):
    if not b > 0:
        raise Refused()  # a count divided by must be positive
    return div(a, b)


def merge_score(x1, x2, x3):
    if x1 < 0:
        raise Refused()  # a negative pair count
    p = x3 * x2
    if p == 0 and x2 > 0 and x3 > 0:
        return div(x1, p)  # two positive counts whose product underflows
    return positive_quotient(x1, p)


def pair_frequency(count, total):
    if count < 0:
        raise Refused()  # a negative count
    return positive_quotient(count, total)


def log_probability(x1, x2):
    if not (x1 > 0 and x2 > 0):
        raise Refused()  # ln 0 has no finite value
    return eln(x1 / x2)


def vocab_size(x1, x2, x3):
    if not x1 < x3:
        return x2
    return div(x2, div(1 - x3, (1 - x1) + 1e-10))


FORMULAS = {
    "bpe_merge_score": merge_score,
    "bpe_pair_frequency": pair_frequency,
    "subword_log_probability": log_probability,
    "sentencepiece_vocab_size_est": vocab_size,
    "byte_fallback_encode": lambda x: x,
    "tokenization_compression_ratio": positive_quotient,
    "vocab_fertility": positive_quotient,
    "oov_rate": positive_quotient,
    "bpe_merge_rank_score": lambda a, b: div(a, b + 1),
    "streaming_token_boundary": lambda c, _: 1.0 if c in (9, 10, 32) or 33 <= c <= 47 else 0.0,
}
ARITY = {"bpe_merge_score": 3, "sentencepiece_vocab_size_est": 3, "byte_fallback_encode": 1}


def model(module, function, args_text):
    if function not in FORMULAS:
        return "unknown"
    n = ARITY.get(function, 2)
    tokens = split_tokens(args_text)
    if len(tokens) != n:
        return "arity %d %d" % (len(tokens), n)
    try:
        values = [float64(t) for t in tokens]
        out = float(FORMULAS[function](*values))
    except Refused:
        return "generic"
    return "ok " + repr(out) if math.isfinite(out) else "nonfinite"


def case_file(module):
    return os.path.join(TESTS_DIR, "library", "s002", module + ".cases")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    replay_cases(c, ["bpe_tokenizer"], case_file, model)
    c.finish()


if __name__ == "__main__":
    main()
