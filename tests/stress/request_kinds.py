"""The request kinds around library calls for the stress sweep (kind "requests"): columnar queries in their
worst shapes, and resident datasets named by batch items and pipeline nodes, each unit on a fresh worker of
the build it names.

A unit's cases are engines.Case objects (one request, or a sequence whose later requests are made from
earlier replies). The dataset sequences ask `dataset_list` between their steps; the sweep checks each of
those against the worker's idle VmRSS (kind "requests" only): the resident set, once the reply is in, may
hold at most what the store may keep (the resident limit while a dataset is open, nothing once all are
closed) plus IDLE_SLACK.
"""
import json
import random

import yardstick
from engines import Case, one, _member

IDLE_SLACK = 64 << 20
RESIDENT_LIMIT = 536_870_912
MILLION = 1_000_000
LIST = '{"type":"dataset_list"}'


def zeros(n):
    return "[" + "0," * (n - 1) + "0]"


def zero_rows(n):
    return "[" + "[0]," * (n - 1) + "[0]]"


def _table_abv():
    """1,000,000 rows (a, b, v): a at random below 1,000,000 (about 632,000 groups), b below 1,000 (ties), v
    at random in [0, 1) to four places."""
    rng = random.Random(5)
    return "[" + ",".join("[%d,%d,%.4f]" % (rng.randrange(MILLION), rng.randrange(1000), rng.random())
                          for _ in range(MILLION)) + "]"


def _open(name, value):
    return '{"type":"dataset_open","name":"%s","value":%s}' % (name, value)


def _query(handle, columns, ops):
    return '{"type":"query_execute","dataset":%s,"columns":%s,"ops":%s}' % (
        json.dumps(handle), json.dumps(columns), json.dumps(ops))


def _aggs(value, names):
    return [{"agg": n, "value": value} for n in names]


EVERY_AGG = ["sum", "avg", "min", "max", "count", "var", "std", "median"]


def _resident(opens, calls):
    """A sequence: each (label, value text) of opens opened, the store listed, each call of calls(handles) (a
    list of (label, request text)) sent, the store listed, every dataset closed, the store listed again."""
    def steps():
        handles = []
        for label, value in opens:
            reply = yield label, value
            handle = _member(reply, "handle")
            if not handle:
                return
            handles.append(handle)
        yield "dataset_list (open)", LIST
        for label, text in calls(handles):
            yield label, text
        yield "dataset_list (after the calls)", LIST
        for h in handles:
            yield "dataset_close %s" % h, '{"type":"dataset_close","handle":%s}' % json.dumps(h)
        yield "dataset_list (closed)", LIST
    return steps


def _queries_abv():
    cols = ["a", "b", "v"]

    def calls(handles):
        h = handles[0]
        limit = {"op": "limit", "count": 1}
        pred = {"nodes": [{"op": 130, "column": "b"}, {"op": 0, "value": 500}, {"op": 102, "left": 0, "right": 1}]}
        # v + v + ... (2,001 terms): a chain of 2,000 additions, each node naming the one before.
        nodes = [{"op": 130, "column": "v"}]
        for _ in range(2000):
            nodes.append({"op": 130, "column": "v"})
            nodes.append({"op": 2, "left": len(nodes) - 2, "right": len(nodes) - 1})
        return [
            ("sort by [a,b] *63", _query(h, cols, [{"op": "sort", "by": ["a", "b"]}] * 63 + [limit])),
            ("sort by b (ties) *63", _query(h, cols, [{"op": "sort", "by": "b"}] * 63 + [limit])),
            ("aggregate by a median*32", _query(h, cols, [{"op": "aggregate", "by": "a",
                                                            "aggs": _aggs("v", ["median"] * 32)}, limit])),
            ("aggregate by a every agg", _query(h, cols, [{"op": "aggregate", "by": "a",
                                                            "aggs": _aggs("v", EVERY_AGG)}, limit])),
            ("filter b>500 *63", _query(h, cols, [{"op": "filter", "predicate": pred}] * 63 + [limit])),
            ("project v+v+...(2000)", _query(h, cols, [{"op": "project", "expressions": {"nodes": nodes}}, limit])),
            ("top_k by b k=1e6 *63", _query(h, cols, [{"op": "top_k", "by": "b", "k": MILLION}] * 63 + [limit])),
            ("distinct [a,b] *63", _query(h, cols, [{"op": "distinct", "columns": ["a", "b"]}] * 63 + [limit])),
            # Every row matches one of the 1,000 keys: 1,000,000 joined rows, the most a join makes.
            ("join on b, 1000 keys", _query(h, cols, [
                {"op": "join", "table": "t", "on": "b"}, limit]).replace(
                ',"ops":', ',"tables":[{"name":"t","columns":["b","w"],"rows":[%s]}],"ops":' % ",".join(
                    "[%d,%d]" % (i, i) for i in range(1000)), 1)),
            ("limit *63", _query(h, cols, [{"op": "limit", "offset": 1, "count": MILLION}] * 63)),
        ]
    return [Case("dataset rows*1e6 (a,b,v): every op", _resident([("dataset_open rows*1e6", _open(
        "abv", _table_abv()))], calls), rss=True)]


def _queries_wide():
    """28 columns, 1,000,000 groups of one row each."""
    cols = ["c%d" % i for i in range(28)]
    rest = "," + ",".join(["0"] * 27)
    text = "[" + ",".join("[%d%s]" % (i, rest) for i in range(MILLION)) + "]"

    def calls(handles):
        return [("aggregate by c0 (1e6 groups) median*32", _query(handles[0], cols, [
            {"op": "aggregate", "by": "c0", "aggs": _aggs("c1", ["median"] * 32)}, {"op": "limit", "count": 1}])),
            # The most aggregations a pass fuses: every one of c1..c4.
            ("aggregate by c0 every agg of c1..c4", _query(handles[0], cols, [
                {"op": "aggregate", "by": "c0", "aggs": [{"agg": a, "value": c} for c in cols[1:5]
                                                         for a in EVERY_AGG]}, {"op": "limit", "count": 1}]))]
    return [Case("dataset rows*1e6 x 28 columns", _resident([("dataset_open rows*1e6 x 28", _open(
        "wide", text))], calls), rss=True)]


def _digit_table(columns):
    """1,000,000 rows of `columns` one-digit columns at random, with their names. The text is laid out
    whole and the digits dropped into their slots a column at a time (a cell at a time took a minute)."""
    rng = random.Random(columns)
    cols = ["c%d" % i for i in range(columns)]
    digits = rng.randbytes(columns * MILLION).translate(bytes(48 + b % 10 for b in range(256)))
    slot = 2 * columns + 2  # [d,d,...,d],
    rows = bytearray((b"[" + b"0," * (columns - 1) + b"0],") * MILLION)
    for k in range(columns):
        rows[1 + 2 * k::slot] = digits[k::columns]
    rows[-1:] = b"]"
    return cols, '{"columns":%s,"rows":[%s}' % (json.dumps(cols), rows.decode("ascii"))


def _queries_digit_tables():
    """A limit over datasets of one-digit columns whose tables are built by the query: 90 columns (182 MB of
    text) within the query's memory bound, 120 (242 MB) past it and refused before the table is built."""
    cases = []
    for columns in (90, 120):
        cols, text = _digit_table(columns)

        def calls(handles, cols=cols):
            return [("limit 1", _query(handles[0], cols, [{"op": "limit", "count": 1}]))]
        cases.append(Case("dataset rows*1e6 x %d one-digit columns: limit" % columns, _resident(
            [("dataset_open rows*1e6 x %d" % columns, _open("digits", text))], calls), rss=True))
    return cases


def _windows():
    """Windows over 20,000 inline rows: the widest frame 63 times, then each window function in turn."""
    rng = random.Random(1)
    rows = "[" + ",".join("[%d,%d,%d]" % (rng.randrange(1000), rng.randrange(1000), rng.randrange(1000))
                          for _ in range(20_000)) + "]"
    head = '{"type":"query_execute","columns":["a","b","v"],"rows":%s,"ops":' % rows
    limit = {"op": "limit", "count": 1}
    framed = [{"op": "window", "fn": "framed", "preceding": 19999, "order_by": ["a"], "agg": "sum", "value": "v",
               "as": "w%d" % i} for i in range(63)]
    kinds = []
    for i, fn in enumerate(["row_number", "rank", "dense_rank", "lag", "lead", "cumulative", "framed",
                            "partition_total"] * 7):
        op = {"op": "window", "fn": fn, "order_by": ["a"], "as": "k%d" % i}
        if fn not in ("row_number", "rank", "dense_rank"):
            op["value"] = "v"
        if fn in ("cumulative", "framed", "partition_total"):
            op["agg"] = "avg"
        if fn == "framed":
            op["preceding"] = 19999
        if fn == "partition_total":
            op["partition_by"] = ["b"]
        kinds.append(op)
    return [one("window framed preceding=19999 rows*20000 *63", head + json.dumps(framed + [limit]) + "}"),
            one("window every fn *7 rows*20000", head + json.dumps(kinds + [limit]) + "}")]


def _long_strings():
    """20,000 strings of 2,000 bytes that differ in their last five, in 200 ties each."""
    prefix = "a" * 1995
    rows = "[" + ",".join('["%s%05d",%d]' % (prefix, i % 100, i) for i in range(20_000)) + "]"
    head = '{"type":"query_execute","columns":["s","x"],"rows":%s,"ops":' % rows
    limit = {"op": "limit", "count": 1}
    return [one("strings*20000 of 2000 bytes: sort, distinct *31, aggregate", head + json.dumps(
        [{"op": "sort", "by": "s"}, {"op": "distinct", "columns": ["s", "x"]}] * 31 +
        [{"op": "aggregate", "by": "s", "aggs": _aggs("x", EVERY_AGG)}, limit]) + "}")]


def _queries_idle():
    """Seven datasets of 1,000,000 rows of 8 columns (458 MB of text, near the resident limit) and 21 plain
    queries over the first (its parsed table kept beside the texts), each twice, the store listed after every
    one: idle between them, the worker holds at most the resident limit plus IDLE_SLACK, however what each
    query leaves in the allocator's heaps varies."""
    rng = random.Random(7)
    r, f = rng.randrange, rng.random
    text = "[" + ",".join("[%d,%d,%d,%.6f,%.6f,%.6f,%.5f,%.5f]" % (i, r(1000), r(MILLION), f(), f() * 1000, f(),
                                                                 f() * 100, f()) for i in range(MILLION)) + "]"
    cols = ["id", "k", "g", "a", "b", "c", "d", "e"]

    def pred(column, op, value):
        return {"nodes": [{"op": 130, "column": column}, {"op": 0, "value": value},
                          {"op": op, "left": 0, "right": 1}]}

    def calls(handles):
        lim = {"op": "limit", "count": 5}
        first = {"op": "limit", "count": 20_000}
        plans = [
            ("limit 5", [lim]),
            ("limit offset 500000", [{"op": "limit", "offset": 500_000, "count": 10}]),
            ("filter k>500", [{"op": "filter", "predicate": pred("k", 102, 500)}, lim]),
            ("filter a<0.1", [{"op": "filter", "predicate": pred("a", 101, 0.1)}, lim]),
            ("sort by a", [{"op": "sort", "by": "a"}, lim]),
            ("sort by [k,b]", [{"op": "sort", "by": ["k", "b"]}, lim]),
            ("sort by g", [{"op": "sort", "by": "g"}, lim]),
            ("aggregate by k sum", [{"op": "aggregate", "by": "k", "aggs": _aggs("a", ["sum"])}, lim]),
            ("aggregate by g avg", [{"op": "aggregate", "by": "g", "aggs": _aggs("b", ["avg"])}, lim]),
            ("aggregate by k every agg", [{"op": "aggregate", "by": "k", "aggs": _aggs("c", EVERY_AGG)}, lim]),
            ("aggregate by g median", [{"op": "aggregate", "by": "g", "aggs": _aggs("d", ["median"])}, lim]),
            ("top_k by a k=10", [{"op": "top_k", "by": "a", "k": 10}]),
            ("top_k by b k=1e5", [{"op": "top_k", "by": "b", "k": 100_000}, lim]),
            ("distinct k", [{"op": "distinct", "columns": ["k"]}, lim]),
            ("distinct [k,g]", [{"op": "distinct", "columns": ["k", "g"]}, lim]),
            ("join on k, 1000 keys", [{"op": "join", "table": "t", "on": "k"}, lim]),
            ("window row_number", [first, {"op": "window", "fn": "row_number", "order_by": ["a"], "as": "r"}, lim]),
            ("window cumulative", [first, {"op": "window", "fn": "cumulative", "order_by": ["a"], "agg": "sum",
                                           "value": "b", "as": "r"}, lim]),
            ("project a+b", [{"op": "project", "expressions": {"nodes": [
                {"op": 130, "column": "a"}, {"op": 130, "column": "b"}, {"op": 2, "left": 0, "right": 1}]}}, lim]),
            ("filter k<100, sort by e", [{"op": "filter", "predicate": pred("k", 101, 100)}, {"op": "sort", "by": "e"},
                                         lim]),
            ("filter a>0.5, aggregate by k max", [{"op": "filter", "predicate": pred("a", 102, 0.5)},
                                                  {"op": "aggregate", "by": "k", "aggs": _aggs("e", ["max"])}, lim]),
        ]
        keys = ',"tables":[{"name":"t","columns":["k","w"],"rows":[%s]}],"ops":' % ",".join(
            "[%d,%d]" % (i, i) for i in range(1000))
        out = []
        for round_no in range(2):
            for i, (label, ops) in enumerate(plans):
                text = _query(handles[0], cols, ops)
                if label.startswith("join"):
                    text = text.replace(',"ops":', keys, 1)
                out.append(("%s #%d" % (label, round_no + 1), text))
                out.append(("dataset_list (idle)", LIST))
        return out
    return [Case("datasets 7 x rows*1e6 x 8 columns: plain queries", _resident(
        [("dataset_open rows*1e6 x 8 #%d" % i, _open("q%d" % i, text)) for i in range(7)], calls), rss=True)]


def _mat_mul_refs():
    def calls(handles):
        ref = json.dumps("@" + handles[0])
        return [("batch kalman.mat_mul(@ds,@ds)", '{"type":"batch_execute","requests":[{"module":"kalman",'
                 '"function":"mat_mul","args":[%s,%s]}]}' % (ref, ref))]
    return [Case("dataset rows*14e6 [0] in a batch", _resident([("dataset_open rows*14e6 [0]", _open(
        "m", zero_rows(14 * MILLION)))], calls), rss=True, build="s012")]


def _outcome_refs():
    value = zeros(30 * MILLION)

    def calls(handles):
        refs = ",".join(json.dumps("@" + h) for h in handles)
        return [("batch contest_strategy.outcome_distribution(@ds*7)", '{"type":"batch_execute","requests":['
                 '{"module":"contest_strategy","function":"outcome_distribution","args":[%s,3,[],4,1,0]}]}' % refs)]
    return [Case("datasets 7 x zeros*30e6 in a batch", _resident(
        [("dataset_open zeros*30e6 #%d" % i, _open("z%d" % i, value)) for i in range(7)], calls),
        rss=True, build="s003")]


def _did_refs():
    def calls(handles):
        ref = json.dumps("@" + handles[0])
        return [("pipeline causal.diff_in_diff(@ds*4)", '{"type":"pipeline_execute","nodes":[{"module":"causal",'
                 '"function":"diff_in_diff","args":[%s,%s,%s,%s]}]}' % (ref, ref, ref, ref))]
    return [Case("dataset zeros*30e6 in a pipeline", _resident([("dataset_open zeros*30e6", _open(
        "z", zeros(30 * MILLION)))], calls), rss=True, build="s002")]


def nested_member(size=58 * MILLION, depth=16):
    """About `size` bytes of arrays nested `depth` deep, side by side: a plan's hash walks each level."""
    unit = "[" * depth + "0" + "]" * depth
    return "[" + ",".join([unit] * (size // (len(unit) + 1))) + "]"


def _plan_texts():
    """The work around a plan's ops: a 58 MB member of nested arrays in an op that answers, in one that
    fails, beside 62 sorts of 1,000,000 inline rows, and in a pipeline node that names no function; a join
    of 1,000 by 1,000 rows on one key whose 13 columns make a 54 MB reply."""
    pad = nested_member()
    rng = random.Random(7)
    head = '{"type":"query_execute","columns":["a","b"],"rows":%s,"ops":['
    small = head % "[[1,2],[3,4]]"
    rows = "[" + ",".join("[%d,%d]" % (rng.randrange(MILLION), rng.randrange(1000)) for _ in range(MILLION)) + "]"
    sorts = '{"op":"sort","by":["a","b"]},' * 62

    def block(width):
        return "[" + ",".join(["[" + ",".join(["0"] * width) + "]"] * 1000) + "]"
    join = ('{"type":"query_execute","columns":["k","a0","a1","a2","a3","a4","a5"],"rows":%s,"tables":[{"name":'
            '"t","columns":["k","b0","b1","b2","b3","b4"],"rows":%s}],"ops":[{"op":"join","table":"t","on":"k"}]}'
            % (block(7), block(6)))
    return [
        one("query limit with a 58 MB nested member", small + '{"op":"limit","count":1,"pad":%s}]}' % pad),
        one("query failing op with a 58 MB nested member", small + '{"op":"nope","pad":%s}]}' % pad),
        one("query 62 sorts and a 58 MB nested member",
            head % rows + sorts + '{"op":"limit","count":1,"pad":%s}]}' % pad),
        one("pipeline node naming no function with a 58 MB nested member",
            '{"type":"pipeline_execute","nodes":[{"module":"sorting","function":"nope","args":[],"pad":%s}]}' % pad),
        one("query join 1000 x 1000 on one key, 13 columns", join),
    ]


def _yardstick_node():
    """The yardstick's call as a pipeline node holding a 58 MB nested member."""
    call = json.loads(yardstick.REQUEST)
    node = '{"module":"%s","function":"%s","args":%s,"pad":%s}' % (
        call["module"], call["function"], json.dumps(call["args"]), nested_member())
    return [one("pipeline yardstick node with a 58 MB nested member",
                '{"type":"pipeline_execute","nodes":[%s]}' % node)]


def units():
    """[(build, unit, make)]: make() builds the unit's cases in the process that sends them."""
    return [
        ("s021", "query windows", _windows),
        ("s021", "query long strings", _long_strings),
        ("s021", "query dataset ops", _queries_abv),
        ("s021", "query wide groups", _queries_wide),
        ("s021", "query plan texts", _plan_texts),
        ("s003", "pipeline yardstick node", _yardstick_node),
        ("s021", "query idle memory", _queries_idle),
        ("s021", "query digit tables", _queries_digit_tables),
        ("s012", "batch mat_mul refs", _mat_mul_refs),
        ("s003", "batch outcome refs", _outcome_refs),
        ("s002", "pipeline did refs", _did_refs),
    ]
