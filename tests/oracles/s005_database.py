#!/usr/bin/python3
"""The database module of worker_s005 against Python's sqlite3.

Replays the plain calls of tests/library/s005/database.cases. Each Table
argument becomes an in-memory SQLite table of its first row_count rows (one
REAL column per name plus rid, the row's position); then
  table_where            SELECT rid WHERE c <op> ? ORDER BY rid
  table_aggregate        SUM / AVG / MIN / MAX / COUNT
  table_sort_by          ORDER BY c ASC|DESC, rid
  table_join_inner       JOIN ON l.c = r.c ORDER BY l.rid, r.rid
  table_group_aggregate  GROUP BY k ORDER BY MIN(rid), the key as its first row has it
Creation, insertion, selection and the row count are checked with plain list
operations; the out-of-range, empty and negative row-count answers and the
generic failures of tables that do not hold their rows follow the stated
rules. Rows whose answer turns on the sign of a zero that SQLite does not
keep are left to the table. Run with --fill to write the `?` rows.
"""
import json
import math
import os
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import Checker, Refused, decode_record, decode_rows, decode_typed, fill_cases, read_cases, split_tokens  # noqa: E402

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "library", "s005", "database.cases")
OPS = {0: "=", 1: ">", 2: "<", 3: ">=", 4: "<="}
AGG = {0: "SUM", 1: "AVG", 2: "MIN", 3: "MAX", 4: "COUNT"}
AGG_NAMES = "0 (sum), 1 (mean), 2 (minimum), 3 (maximum), 4 (count)"


def unknown_code(function, kind, code, position, known):
    # Codes outside the tables are refused before anything runs.
    return "error invalid_arguments database.%s: unknown %s code %d for code (argument %d); known: %s" % (
        function, kind, code, position, known)
ARITY = {"table_create": 2, "table_insert_row": 2, "table_select_column": 2, "table_where": 4,
         "table_aggregate": 3, "table_sort_by": 3, "table_join_inner": 4, "table_group_aggregate": 4,
         "table_row_count": 1}


class Skip(Exception):
    """Not modelled here."""


def int_arg(tok):
    """An Int argument or field: the whole number its token is, within Int64."""
    return decode_typed("I", tok)


def names_arg(tok):
    """A List[String]: a list (null empty) of string texts, any other element
    token read as its own text."""
    return decode_rows("S", tok)


def fmt(x):
    if math.isinf(x) or math.isnan(x):
        raise Refused()
    return repr(float(x))


def flist(xs):
    return "[" + ",".join(fmt(x) for x in xs) + "]"


def table(tok):
    """A Table record, its fields read strictly: the tag (when sent) Table,
    exactly three fields, every column value a finite JSON number."""
    return tuple(decode_record("Table", (names_arg, int_arg, "M"), tok))


def encode_table(names, n, cols):
    return ('{"__corvane_struct":"Table","v":[' + json.dumps(names, separators=(",", ":")) + "," + str(n) + ",["
            + ",".join(flist(c) for c in cols) + "]]}")


def column(t, c, need):
    names, n, cols = t
    if c >= len(cols) or len(cols[c]) < need:
        raise Refused()
    return cols[c]


def sql_table(db, name, values_by_col):
    cols = ", ".join("c%d REAL" % i for i in range(len(values_by_col)))
    db.execute("CREATE TABLE %s (rid INTEGER, %s)" % (name, cols))
    rows = list(zip(*values_by_col)) if values_by_col else []
    marks = ", ".join("?" for _ in range(len(values_by_col) + 1))
    db.executemany("INSERT INTO %s VALUES (%s)" % (name, marks), [(i,) + tuple(r) for i, r in enumerate(rows)])


def in_range(t, c):
    return 0 <= c < len(t[0])


def has_signed_zero(xs):
    return any(x == 0 and math.copysign(1, x) < 0 for x in xs)


def evaluate(function, toks):
    db = sqlite3.connect(":memory:")
    if function == "table_create":
        names = names_arg(toks[0])
        return encode_table(names, 0, [[] for _ in names])
    if function == "table_row_count":
        if table(toks[0])[1] < 0:
            raise Refused()  # a negative row count names no table
        return str(table(toks[0])[1])
    if function == "table_insert_row":
        names, n, cols = table(toks[0])
        row = decode_typed("L", toks[1])
        if len(row) != len(names) or len(cols) < len(names):
            raise Refused()  # the row is refused, not dropped
        if n < 0:
            raise Refused()
        for c, x in enumerate(row):
            cols[c].append(x)
        n = (n + 1 + (1 << 63)) % (1 << 64) - (1 << 63)
        return "mutated null | " + '{"0":' + encode_table(names, n, cols) + "}"
    if function == "table_select_column":
        t, c = table(toks[0]), int_arg(toks[1])
        if not in_range(t, c) or t[1] < 0:
            raise Refused()  # a column outside the table, a negative row count
        return flist(column(t, c, 0))
    if function == "table_where":
        t, c, code, x = table(toks[0]), int_arg(toks[1]), int_arg(toks[2]), decode_typed("F", toks[3])
        if code not in OPS:
            return unknown_code(function, "comparison", code, 3, "0 (==), 1 (>), 2 (<), 3 (>=), 4 (<=)")
        if not in_range(t, c) or t[1] < 0:
            raise Refused()
        if t[1] < 1:
            return "[]"
        vals = column(t, c, t[1])[:t[1]]
        sql_table(db, "t", [vals])
        rows = db.execute("SELECT rid FROM t WHERE c0 %s ? ORDER BY rid" % OPS[code], (float(x),)).fetchall()
        return json.dumps([r[0] for r in rows], separators=(",", ":"))
    if function == "table_aggregate":
        t, c, code = table(toks[0]), int_arg(toks[1]), int_arg(toks[2])
        if code not in AGG:
            return unknown_code(function, "aggregate", code, 3, AGG_NAMES)
        if not in_range(t, c):
            raise Refused()  # a column outside the table
        n = t[1]
        if n < 0:
            raise Refused()  # a negative row count
        if n == 0:
            if code in (0, 4):  # the sum (SQL's TOTAL) and the count of no rows
                return "0.0"
            raise Refused()  # AVG, MIN and MAX of no rows are NULL: no value
        vals = column(t, c, n)[:n]
        sql_table(db, "t", [vals])
        (v,) = db.execute("SELECT %s(c0) FROM t" % AGG[code]).fetchone()
        return fmt(v) if not math.isinf(v) else "nonfinite"
    if function == "table_sort_by":
        t, c = table(toks[0]), int_arg(toks[1])
        if toks[2].strip() not in ("true", "false"):
            raise Refused()
        if not in_range(t, c) or t[1] < 0:
            raise Refused()
        if t[1] <= 0:
            return "[]"
        vals = column(t, c, t[1])[:t[1]]
        if has_signed_zero(vals):
            raise Skip()
        sql_table(db, "t", [vals])
        way = "ASC" if toks[2].strip() == "true" else "DESC"
        rows = db.execute("SELECT rid FROM t ORDER BY c0 %s, rid" % way).fetchall()
        return json.dumps([r[0] for r in rows], separators=(",", ":"))
    if function == "table_join_inner":
        lt, lc, rt, rc = table(toks[0]), int_arg(toks[1]), table(toks[2]), int_arg(toks[3])
        if not in_range(lt, lc) or not in_range(rt, rc) or lt[1] < 0 or rt[1] < 0:
            raise Refused()
        if lt[1] <= 0:
            return "[]"
        lv = column(lt, lc, lt[1])[:lt[1]]
        rn = max(rt[1], 0)
        rv = column(rt, rc, rn)[:rn]
        sql_table(db, "l", [lv])
        sql_table(db, "r", [rv])
        rows = db.execute("SELECT l.rid, r.rid FROM l JOIN r ON l.c0 = r.c0 ORDER BY l.rid, r.rid").fetchall()
        return json.dumps([list(r) for r in rows], separators=(",", ":"))
    if function == "table_group_aggregate":
        t, kc, vc, code = table(toks[0]), int_arg(toks[1]), int_arg(toks[2]), int_arg(toks[3])
        if code not in AGG:
            return unknown_code(function, "aggregate", code, 4, AGG_NAMES)
        if not in_range(t, kc) or not in_range(t, vc) or t[1] < 0:
            raise Refused()
        if t[1] <= 0:
            return "[]"
        keys = column(t, kc, t[1])[:t[1]]
        vals = column(t, vc, t[1])[:t[1]]
        if has_signed_zero(vals):
            raise Skip()
        sql_table(db, "t", [keys, vals])
        rows = db.execute("SELECT MIN(rid), %s(c1) FROM t GROUP BY c0 ORDER BY MIN(rid)"
                          % AGG[code]).fetchall()
        return "[" + ",".join("[%s,%s]" % (fmt(keys[r]), fmt(float(a))) for r, a in rows) + "]"
    raise KeyError(function)


def model(module, function, args):
    if function not in ARITY:
        return "unknown"
    toks = split_tokens(args)
    if len(toks) != ARITY[function]:
        return "arity %d %d" % (len(toks), ARITY[function])
    try:
        out = evaluate(function, toks)
    except Refused:
        return "generic"
    if out.startswith(("mutated", "nonfinite", "error")):
        return out
    return "ok " + out


if __name__ == "__main__":
    if "--fill" in sys.argv:
        fill_cases(CASES, model)
        sys.exit(0)
    c = Checker()
    db = sqlite3.connect(":memory:")
    c.equal("sqlite sums REAL values in row order", db.execute(
        "SELECT SUM(x) FROM (SELECT 0.1 AS x UNION ALL SELECT 0.2 UNION ALL SELECT 0.3)").fetchone()[0],
        0.6000000000000001, literal="")
    for suite, calls in read_cases(CASES, "database"):
        for no, mod, function, args, expectation in calls:
            where = "database:%d %s %s" % (no, function, args[:80])
            try:
                got = model(mod, function, args)
            except Skip:
                continue
            c.true(where, got == expectation, got, expectation)
    c.finish()
