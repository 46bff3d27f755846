#!/usr/bin/env python3
"""A short tour of the client: every request kind, on workers it starts.

    python3 examples/tour.py --build-dir build
    python3 examples/tour.py --build-dir build --expected examples/tour.expected

The second form checks the output against the expected text ("..." there
stands for any text: elapsed times, hashes) and exits 1 when it differs.
"""

import argparse
import io
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENT = os.path.join(HERE, "vorn_client.py")
sys.path.insert(0, HERE)

from vorn_client import Pool, VornError, VornTimeout, failures, item, record  # noqa: E402


def j(value):
    return json.dumps(value, separators=(",", ":"))


def show(label, value):
    text = value if isinstance(value, str) else j(value)
    print("%s: %s" % (label, text))


def tour(build_dir):
    with Pool(build_dir) as pool:
        # One worker per build, started when a call first needs it.
        vorn = pool.connection("set_ops")
        show("banner", vorn.banner_text)
        show("ping", vorn.ping())

        show("call set_union", vorn.call("set_ops", "set_union", [1, 2], [2, 3]))
        windows = vorn.call("seq_training", "make_windows", [1, 2, 3, 4, 5], 2, 2)
        show("record", windows)
        show("record matches", windows == record("WindowedDataset", [1.0, 2.0, 2.0, 3.0], [4.0, 5.0], 2, 2))

        # Error replies raise VornError with the worker's code and message.
        try:
            vorn.call("set_ops", "set_union", [1, 2])
        except VornError as e:
            show("error code", e.code)
            show("error message", e.message)
        try:
            vorn.call("number_theory", "gcd", 12, 18)
        except VornError as e:
            show("wrong build", e.code)

        # A batch answers every item; failed items are returned, not raised.
        reply = vorn.batch(
            [
                item("set_ops", "set_intersection", [1, 2, 3], [2, 3, 4]),
                item("sorting", "nth_smallest", [5, 1, 3], 7),
                ("sorting", "quicksort", [[3, 1, 2]]),
            ]
        )
        show("batch", reply)
        show("batch failures", [(i, e.code) for i, e in failures(reply)])
        # A budget of two operations: the third item is refused, the two
        # answers so far ride on the exception.
        try:
            vorn.batch([item("set_ops", "set_cardinality", list(range(n))) for n in (1, 2, 3)], budget={"max_ops": 2})
        except VornError as e:
            show("budget", "%s, %s exhausted, partial %s" % (e.code, e.exceeded, j(e.partial)))
            show("budget reply", e.reply)

        # A pipeline: "$k" names node k's result.
        reply = vorn.pipeline(
            [
                item("set_ops", "to_set", [3, 1, 3, 2]),
                item("set_ops", "set_union", "$0", [2, 5]),
                item("set_ops", "set_cardinality", "$1"),
            ]
        )
        show("pipeline", reply)
        reply = vorn.pipeline(
            [item("sorting", "nth_smallest", [5, 1, 3], 7), item("set_ops", "to_set", [2, 2])], continue_on_error=True
        )
        show("pipeline partial", "%s results=%s" % (reply["error_code"], j(reply["results"])))

        # A query over rows sent with it.
        reply = vorn.query(
            ["g", "x"],
            [[2, 5], [1, 4], [2, 3]],
            [{"op": "aggregate", "by": "g", "aggs": [{"agg": "sum", "value": "x"}]}, {"op": "sort", "by": "g"}],
        )
        show("query", reply["result"])

        # Resident datasets: named as "@ds_<n>" in calls, queried, streamed, closed.
        prices = vorn.dataset_open("prices", [4, 1, 3, 2, 5])
        show("dataset_open", prices)
        points = vorn.dataset_open("points", [[1, 10], [2, 20], [3, 30]])
        show("dataset_open", points)
        show("dataset_list", vorn.dataset_list())
        named = "@" + prices["handle"]
        reply = vorn.batch([item("sorting", "nth_smallest", named, 0), item("sorting", "is_sorted", named)])
        show("batch on dataset", reply["results"])
        ops = [{"op": "sort", "by": "y", "desc": True}, {"op": "limit", "count": 2}]
        reply = vorn.query_dataset(points["handle"], ops, columns=["x", "y"])
        show("query dataset", reply["result"])
        for chunk in vorn.stream(prices["handle"], chunk_rows=2):
            show("chunk", chunk)
        show("dataset_close", vorn.dataset_close(prices["handle"]))
        show("dataset_close", vorn.dataset_close(points["handle"]))

        # The resident column-rank table.
        show(
            "column_rank_init",
            vorn.column_rank_init([{"column": "gross_margin"}, {"column": "net_income"}, {"column": "revenue"}]),
        )
        show("column_rank_query", vorn.column_rank_query("gross margin", [0, 1, 2], top_k=1))
        reply = vorn.column_rank_batch(
            [{"hint": "revenue", "candidate_ids": [1, 2], "top_k": 1}, {"hint": "x", "candidate_ids": []}]
        )
        show("column_rank_batch failures", [(i, e.code) for i, e in failures(reply)])

        # Engines; their errors come in the short form {"error":"<text>"}.
        show(
            "engine",
            vorn.engine(
                {"engine_type": "string_similarity", "hint_words": ["gross", "margin"], "columns": ["GrossMargin"]}
            ),
        )
        for bad in ({"engine_type": "scenario"}, {"engine_type": "compare", "scenarios": [{"variables": [1]}]}):
            try:
                vorn.engine(bad)
            except VornError as e:
                show("engine error", e.code)

        # The pool starts the build that holds the module.
        show("pool build", pool.build_for("number_theory"))
        show("pool call", pool.call("number_theory", "gcd", 12, 18))
        show("pool builds", pool.builds)

        # The command line, on the same worker: it serves one connection at a
        # time, so this one is closed first.
        vorn.close()
        cli = subprocess.run(
            [sys.executable, CLIENT, pool.socket_path("s021"), '{"type":"ping"}', '{"type":"dataset_list"}'],
            capture_output=True, text=True, check=True,
        )
        for line in cli.stdout.splitlines():
            show("command line", line)
        vorn = pool.connection("sorting")

        # A call that takes longer than its timeout: the connection is closed
        # (the worker still runs the call), and the pool connects again.
        big = [(i * 7919) % 1000003 for i in range(1000000)]
        try:
            vorn.call("sorting", "quicksort", big, timeout=0.02)
        except VornTimeout:
            show("timeout", "VornTimeout, connection closed=%s" % vorn.closed)
        show("after timeout", pool.call("sorting", "nth_smallest", [5, 1, 3], 0))


def line_matches(expected, actual):
    # The docs runner's rule: "..." in an expected line stands for any text.
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "docs"))
    from run_examples import matches

    return matches(expected, actual)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--expected", help="check the output against this file")
    args = parser.parse_args()
    if not args.expected:
        tour(args.build_dir)
        return 0
    out = io.StringIO()
    stdout, sys.stdout = sys.stdout, out
    try:
        tour(args.build_dir)
    except BaseException:
        sys.stdout = stdout
        sys.stdout.write(out.getvalue())  # what ran before the failure
        raise
    sys.stdout = stdout
    actual = out.getvalue().splitlines()
    with open(args.expected, encoding="utf-8") as f:
        expected = f.read().splitlines()
    if len(expected) == len(actual) and all(line_matches(e, a) for e, a in zip(expected, actual)):
        print("tour output matches %s (%d lines)" % (args.expected, len(actual)))
        return 0
    print("tour output differs from %s:" % args.expected)
    for n in range(max(len(expected), len(actual))):
        e = expected[n] if n < len(expected) else "(no line)"
        a = actual[n] if n < len(actual) else "(no line)"
        if not line_matches(e, a):
            print("line %d\n  expected: %s\n  actual:   %s" % (n + 1, e, a))
    return 1


if __name__ == "__main__":
    sys.exit(main())
