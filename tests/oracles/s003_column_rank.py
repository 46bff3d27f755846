#!/usr/bin/python3
"""column_rank.run_column_rank of worker_s003, modelled with the
interpreter's own json.loads, str(), int() and json.dumps (default
settings), and the two name measures written out from their definitions:
edit similarity 1 - Levenshtein / longer length, and Sorensen-Dice over
character bigrams.

Run with no arguments: it replays tests/library/s003/column_rank.cases and
checks every ok, generic, arity and unknown expectation against the model.
With --fill <file>, it writes the model's expectation after each call whose
expectation line is a lone "?" (a drafting aid; review what it writes).
"""
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, TESTS_DIR, decode_typed, fill_cases, replay_cases, split_tokens  # noqa: E402

EMPTY = '{"ranked":[],"ambiguous":false,"gap":0.0}'


def normalise(text):
    lower = re.sub(rb"[A-Z]", lambda m: m.group(0).lower(), text.encode("utf-8"))
    return b" ".join(re.findall(rb"[0-9a-z]+", lower))


def levenshtein(a, b):
    prev = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        cur = [i] + [0] * len(b)
        for j in range(1, len(b) + 1):
            cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1]))
        prev = cur
    return prev[len(b)]


def edit_similarity(a, b):
    if not a and not b:
        return 1.0
    return 1.0 - levenshtein(a, b) / max(len(a), len(b))


def dice(a, b):
    if len(a) < 2 or len(b) < 2:
        return 1.0 if a == b else 0.0
    ba = [a[i:i + 2] for i in range(len(a) - 1)]
    bb = [b[i:i + 2] for i in range(len(b) - 1)]
    free = list(bb)
    matched = 0
    for g in ba:
        if g in free:
            free.remove(g)
            matched += 1
    return 2.0 * matched / (len(ba) + len(bb))


def run_column_rank(text):
    """The reply text; Refused where the call fails."""
    try:
        req = json.loads(text)
        hint = str(req.get("hint", ""))
        if hint == "":
            hint = " ".join(str(w) for w in req.get("hint_words", []))
        cands = req.get("candidates", [])
        top_k = int(req.get("top_k", 5))
        req.get("context", {})
        if not -2 ** 63 <= top_k < 2 ** 63:
            raise Refused()
        h = normalise(hint)
        words = h.split(b" ") if h else []
        scored = []
        for i in range(len(cands)):
            c = cands[i]
            source, column = str(c.get("source", "")), str(c.get("column", ""))
            source.encode("utf-8")  # the native side holds UTF-8 text
            cn = normalise(column)
            name_sim = max(edit_similarity(h, cn), dice(h, cn))
            bonus = 0.08 * sum(1 for w in words if w in cn) / len(words) if h else 0
            score = min(max(0.78 * name_sim + bonus, 0.0), 1.0)
            scored.append({"id": i, "source": source, "column": column, "score": score,
                           "name_sim": name_sim, "type_boost": 0.0, "confidence_gap": 0.0})
    except (ValueError, TypeError, AttributeError, KeyError, IndexError, RecursionError, OverflowError):
        raise Refused()
    scored.sort(key=lambda s: -s["score"])  # stable
    gap = 0.0
    if scored:
        gap = scored[0]["score"] - (scored[1]["score"] if len(scored) > 1 else 0)
        scored[0]["confidence_gap"] = gap
    k = max(0, min(top_k, len(scored)))
    return '{"ranked":' + json.dumps(scored[:k]) + ',"ambiguous":false,"gap":' + repr(float(gap)) + "}"


def model(module, function, args_text):
    if function != "run_column_rank":
        return "unknown"
    tokens = split_tokens(args_text)
    if len(tokens) != 1:
        return "arity %d 1" % len(tokens)
    try:
        return "ok " + json.dumps(run_column_rank(decode_typed("S", tokens[0])))
    except Refused:
        return "generic"


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fill":
        fill_cases(sys.argv[2], model)
        return
    c = Checker()
    # the stated example: 0.78 * 1 + 0.08 for email_address, 0.78 * 0.4 for mail
    example = json.loads(run_column_rank(json.dumps({"hint": "Email Address", "candidates": [
        {"source": "crm", "column": "email_address"}, {"source": "crm", "column": "mail"}]})))
    c.equal("example scores", [r["score"] for r in example["ranked"]], [0.86, 0.78 * 0.4], "0.86")
    c.equal("example gap", example["gap"], 0.86 - 0.78 * 0.4, "0.5479999999999999")
    c.equal("empty request", run_column_rank("{}"), EMPTY)
    replay_cases(c, ["column_rank"], lambda m: os.path.join(TESTS_DIR, "library", "s003", m + ".cases"), model)
    c.finish()


if __name__ == "__main__":
    main()
