#!/usr/bin/env python3
"""Tables read from NumPy column files in a worker's shared folder.

    python3 tests/query/shared_frame_test.py --build-dir build

On one worker_s021 started with a shared folder (VORN_SHARED_DIR): a frame
of every column kind a file holds (float64 with NaN and -0.0, int64 with
2^53 + 1 and a mask of nulls, int32 at both ends, bool, texts as int32 and
int64 codes with -1 for a missing one, texts with escapes, non-ASCII
letters and a repeat) written with numpy.save, opened as a dataset and as
a query's named table; every query's reply byte for byte the reply of the
same query over the same frame opened as JSON rows, and a few against
pandas. Then every file the folder must refuse (a symbolic link, a FIFO, a
directory, another user's file, names with '/' or '..' or a leading '.',
one missing, cut short in its header and in its data, of a dtype or shape
not read, in Fortran order, columns of unequal length, a code past the
texts) refused naming the file, the worker then answering the same queries
over the datasets it held, with nothing added; a table past the store's
room refused before its file is read; and a worker without a folder
refusing files, naming the setting. Results written as files of the
folder (result_files) hold what the same query's reply rows hold, never
over a file already there. The example client's open_frame and
query_frame give the same frames through the folder and as JSON, and
pandas' sums and counts. Exits 1 naming the cases that differ.
"""

import argparse
import json
import math
import os
import shutil
import sys
import tempfile

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from vorn_client import Pool  # noqa: E402

TEXTS = ["Zürich", 'say "hi"', "back\\slash", "", "日本", "Oslo", "Zürich"]  # a repeat: one text, two codes
N = 2000


class Check:
    def __init__(self, build_dir, folder):
        self.pool = Pool(build_dir, timeout=300, shared_dir=folder)
        self.plain = Pool(build_dir, timeout=300)
        self.folder = folder
        self.bad = []

    def text(self, obj, pool=None):
        return (pool or self.pool).connection(build="s021").send_text(json.dumps(obj, separators=(",", ":")))

    def ask(self, obj, pool=None):
        return json.loads(self.text(obj, pool))

    def expect(self, name, ok, detail=""):
        if not ok:
            self.bad.append("%s: %s" % (name, detail))
        print("%-72s %s" % (name, "ok" if ok else "DIFFERS"), flush=True)

    def save(self, name, array):
        np.save(os.path.join(self.folder, name), array)
        return name


def frame(rng):
    x = rng.normal(size=N) * 1e3
    x[::17] = np.nan
    x[5] = -0.0
    x[6] = 1e308
    i = rng.integers(-10 ** 15, 10 ** 15, size=N, dtype=np.int64)
    i[0] = 2 ** 53 + 1
    i[1] = -(2 ** 53) - 3
    i_missing = rng.random(N) < 0.1
    j = rng.integers(-5, 5, size=N, dtype=np.int32)
    j[0], j[1] = np.iinfo(np.int32).min, np.iinfo(np.int32).max
    b = rng.random(N) < 0.5
    k = rng.integers(-1, len(TEXTS), size=N).astype(np.int32)
    g = rng.integers(-1, 3, size=N).astype(np.int64)
    return x, i, i_missing, j, b, k, g


def json_rows(x, i, i_missing, j, b, k, g, texts_g):
    rows = []
    for r in range(N):
        rows.append([None if np.isnan(x[r]) else float(x[r]),
                     None if i_missing[r] else int(i[r]),
                     int(j[r]), bool(b[r]),
                     None if k[r] < 0 else TEXTS[k[r]],
                     None if g[r] < 0 else texts_g[g[r]]])
    return rows


QUERIES = [
    ("every row", [{"op": "limit", "count": N}]),
    ("sorted by the text and the number", [{"op": "sort", "by": ["k", "x"], "nulls_last": True}]),
    ("aggregate by a text key", [{"op": "aggregate", "by": "k", "aggs": [
        {"agg": "sum", "value": "x"}, {"agg": "count", "value": "i"}, {"agg": "min", "value": "i"},
        {"agg": "max", "value": "j"}, {"agg": "avg", "value": "b"}]}]),
    ("aggregate by two keys", [{"op": "aggregate", "by": ["g", "b"], "aggs": [
        {"agg": "count", "value": "x"}, {"agg": "max", "value": "x"}]}]),
    ("filter on a text", [{"op": "filter", "predicate": {"nodes": [
        {"op": 130, "column": "k"}, {"op": 0, "text": "Zürich"}, {"op": 104, "left": 0, "right": 1}], "root": 2}}]),
]


def same_as_json(c, rng):
    x, i, i_missing, j, b, k, g = frame(rng)
    texts_g = ["b", "a", "c"]
    files = [{"column": "x", "file": c.save("x.npy", x)},
             {"column": "i", "file": c.save("i.npy", i), "mask": c.save("i_mask.npy", i_missing)},
             {"column": "j", "file": c.save("j.npy", j)},
             {"column": "b", "file": c.save("b.npy", b)},
             {"column": "k", "file": c.save("k.npy", k), "texts": TEXTS},
             {"column": "g", "file": c.save("g.npy", g), "texts": texts_g}]
    names = [f["column"] for f in files]
    opened = c.ask({"type": "dataset_open", "name": "files", "files": files})
    c.expect("the files open as a dataset of %d rows" % N, opened.get("rows") == N, str(opened)[:300])
    rows = json_rows(x, i, i_missing, j, b, k, g, texts_g)
    plain = c.ask({"type": "dataset_open", "name": "rows", "value": {"columns": names, "rows": rows}})
    if "handle" not in plain:
        raise RuntimeError(str(plain)[:400])
    for name, ops in QUERIES:
        want = c.text({"type": "query_execute", "dataset": plain["handle"], "columns": names, "ops": ops})
        got = c.text({"type": "query_execute", "dataset": opened["handle"], "ops": ops})
        named = c.text({"type": "query_execute", "dataset": opened["handle"], "columns": names, "ops": ops})
        c.expect("%s: as the JSON rows' reply" % name, '"result"' in want and got == want and named == want,
                 "%s / %s" % (got[:200], want[:200]))
    # A named table of files, joined to the dataset, as the same table of rows.
    lk = np.arange(-1, len(TEXTS), dtype=np.int64)
    lv = np.linspace(0.5, 9.5, len(lk))
    lookup_files = [{"column": "j", "file": c.save("lk.npy", lk)}, {"column": "v", "file": c.save("lv.npy", lv)}]
    lookup_rows = [[int(a), float(v)] for a, v in zip(lk, lv)]
    join = [{"op": "join", "table": "t", "on": "j"}, {"op": "aggregate", "by": "k", "aggs": [
        {"agg": "sum", "value": "t.v"}, {"agg": "count", "value": "x"}]}]
    want = c.text({"type": "query_execute", "dataset": plain["handle"], "columns": names,
                   "tables": [{"name": "t", "columns": ["j", "v"], "rows": lookup_rows}], "ops": join})
    got = c.text({"type": "query_execute", "dataset": opened["handle"],
                  "tables": [{"name": "t", "files": lookup_files}], "ops": join})
    c.expect("a named table of files joined: as the rows' reply", '"result"' in want and got == want,
             "%s / %s" % (got[:200], want[:200]))
    # pandas on the same frame: the sums and counts by text key.
    pdf = pd.DataFrame({"x": x, "k": [None if v < 0 else TEXTS[v] for v in k]})
    reply = c.ask({"type": "query_execute", "dataset": opened["handle"], "ops": [
        {"op": "aggregate", "by": "k", "aggs": [{"agg": "count", "value": "x"}]}]})
    want_counts = {key: float(v) for key, v in pdf.groupby("k")["x"].count().items()}
    got_counts = {r[0]: r[1] for r in reply["result"]["rows"]}
    c.expect("counts by text key as pandas'", got_counts == want_counts, "%s / %s" % (got_counts, want_counts))
    return [opened["handle"], plain["handle"]], names


def rows_of_files(c, result):
    """The rows a result's files hold, as its reply's rows would hold them."""
    columns = []
    for f in result["files"]:
        values = np.load(os.path.join(c.folder, f["file"]))
        missing = np.load(os.path.join(c.folder, f["mask"])) if "mask" in f else np.zeros(len(values), bool)
        if values.dtype != np.dtype(f["dtype"]) or len(values) != f["length"]:
            raise RuntimeError("%s: %s x %d, the reply says %s x %d" % (f["file"], values.dtype, len(values), f["dtype"],
                                                                        f["length"]))
        if "texts" in f:
            columns.append([None if k < 0 else f["texts"][k] for k in values])
        else:
            columns.append([None if m else float(v) for v, m in zip(values, missing)])
    return [list(r) for r in zip(*columns)]


def result_files(c, held, names):
    for q, (name, ops) in enumerate(QUERIES):
        for h, cols in ((held[0], None), (held[1], names)):
            base = {"type": "query_execute", "dataset": h, "ops": ops}
            if cols:
                base["columns"] = cols
            want = c.ask(base)
            got = c.ask(dict(base, result_files="q%d_%s_" % (q, h)))
            same = "result" in got and got["result"]["columns"] == want["result"]["columns"] and \
                json.dumps(rows_of_files(c, got["result"])) == json.dumps(want["result"]["rows"]) and \
                {k: v for k, v in got.items() if k != "result"} == {k: v for k, v in want.items() if k != "result"}
            c.expect("%s, over %s: its files as its rows" % (name, "files" if cols is None else "rows"), same,
                     str(got)[:300])
    before = sorted(os.listdir(c.folder))
    r = c.ask({"type": "query_execute", "dataset": held[0], "ops": QUERIES[3][1], "result_files": "q3_%s_" % held[0]})
    c.expect("a result over files already there refused, nothing written",
             "already in the shared folder" in r.get("error_message", "") and sorted(os.listdir(c.folder)) == before,
             str(r)[:300])
    for prefix in ("../up", "sub/x", ".hidden"):
        r = c.ask({"type": "query_execute", "dataset": held[0], "ops": QUERIES[3][1], "result_files": prefix})
        c.expect("result files named %r refused" % prefix, r.get("error_code") == "invalid_arguments" and
                 sorted(os.listdir(c.folder)) == before, str(r)[:300])
    r = c.ask({"type": "query_execute", "columns": ["a"], "rows": [[1]], "ops": [], "result_files": "x"}, c.plain)
    c.expect("no folder: result_files refused naming the setting", "VORN_SHARED_DIR" in r.get("error_message", ""),
             str(r)[:300])


def refusals(c, held, names):
    d = c.folder
    ok = c.save("ok.npy", np.arange(10, dtype=np.float64))
    os.symlink(os.path.join(d, ok), os.path.join(d, "link.npy"))
    os.mkfifo(os.path.join(d, "fifo.npy"))
    os.mkdir(os.path.join(d, "dir.npy"))
    theirs = c.save("theirs.npy", np.arange(10, dtype=np.float64))
    os.chown(os.path.join(d, theirs), 65534, 65534)
    whole = open(os.path.join(d, ok), "rb").read()
    with open(os.path.join(d, "cut_header.npy"), "wb") as f:
        f.write(whole[:40])
    with open(os.path.join(d, "cut_data.npy"), "wb") as f:
        f.write(whole[:-3])
    c.save("f4.npy", np.arange(10, dtype=np.float32))
    c.save("big_endian.npy", np.arange(10, dtype=">f8"))
    c.save("two_d.npy", np.zeros((5, 2)))
    c.save("fortran.npy", np.asfortranarray(np.zeros((5, 2))))
    c.save("short.npy", np.arange(9, dtype=np.float64))
    c.save("codes.npy", np.array([0, 1, 5], dtype=np.int32))
    c.save("float_codes.npy", np.array([0.0, 1.0]))
    cases = [
        ("a symbolic link", [{"column": "a", "file": "link.npy"}], "symbolic link"),
        ("a FIFO", [{"column": "a", "file": "fifo.npy"}], "not a regular file"),
        ("a directory", [{"column": "a", "file": "dir.npy"}], "not a regular file"),
        ("another user's file", [{"column": "a", "file": theirs}], "owned by user 65534"),
        ("a name with '..'", [{"column": "a", "file": "../" + ok}], "'/'"),
        ("a name with '/'", [{"column": "a", "file": "sub/" + ok}], "'/'"),
        ("a hidden name", [{"column": "a", "file": ".ok.npy"}], "does not start with '.'"),
        ("a missing file", [{"column": "a", "file": "none.npy"}], "none.npy"),
        ("cut in its header", [{"column": "a", "file": "cut_header.npy"}], "cut_header.npy"),
        ("cut in its data", [{"column": "a", "file": "cut_data.npy"}], "ends at byte 205"),
        ("float32", [{"column": "a", "file": "f4.npy"}], "'<f4'"),
        ("big-endian", [{"column": "a", "file": "big_endian.npy"}], "'>f8'"),
        ("two dimensions", [{"column": "a", "file": "two_d.npy"}], "2 dimensions"),
        ("Fortran order", [{"column": "a", "file": "fortran.npy"}], "fortran.npy"),
        ("unequal lengths", [{"column": "a", "file": ok}, {"column": "b", "file": "short.npy"}], "as many"),
        ("a code past the texts", [{"column": "a", "file": "codes.npy", "texts": ["p", "q"]}], "row 2"),
        ("float codes", [{"column": "a", "file": "float_codes.npy", "texts": ["p", "q"]}], "codes"),
        ("a mask of numbers", [{"column": "a", "file": ok, "mask": ok}], "'|b1'"),
        ("a member not read", [{"column": "a", "file": ok, "colour": 1}], "colour"),
        ("no file", [{"column": "a"}], "names no file"),
        ("a mask not a name", [{"column": "a", "file": ok, "mask": 5}], "expected a string"),
        ("texts not a list", [{"column": "a", "file": "codes.npy", "texts": "p"}], "expected a list"),
    ]
    before = [c.text({"type": "query_execute", "dataset": held[0], "ops": QUERIES[2][1]}),
              c.text({"type": "query_execute", "dataset": held[1], "columns": names, "ops": QUERIES[2][1]})]
    listed = c.text({"type": "dataset_list"})
    for name, files, said in cases:
        r = c.ask({"type": "dataset_open", "name": "bad", "files": files})
        c.expect("refused: %s" % name, r.get("error_code") == "invalid_arguments" and said in r.get("error_message", ""),
                 str(r)[:300])
        r = c.ask({"type": "query_execute", "dataset": held[0], "tables": [{"name": "t", "files": files}],
                   "ops": [{"op": "limit", "count": 1}]})
        c.expect("refused as a named table: %s" % name,
                 r.get("error_code") == "invalid_arguments" and said in r.get("error_message", ""), str(r)[:300])
    after = [c.text({"type": "query_execute", "dataset": held[0], "ops": QUERIES[2][1]}),
             c.text({"type": "query_execute", "dataset": held[1], "columns": names, "ops": QUERIES[2][1]})]
    c.expect("the datasets held answer as before, none added", after == before and
             c.text({"type": "dataset_list"}) == listed)
    # A table past the store's room is refused before its file is read: a
    # sparse file whose 600 MB are never touched.
    header = b"\x93NUMPY\x01\x00" + (118).to_bytes(2, "little") + \
        ("{'descr': '<f8', 'fortran_order': False, 'shape': (75000000,), }".ljust(117) + "\n").encode()
    with open(os.path.join(d, "huge.npy"), "wb") as f:
        f.write(header)
        f.truncate(len(header) + 75000000 * 8)
    r = c.ask({"type": "dataset_open", "name": "huge", "files": [{"column": "a", "file": "huge.npy"}]})
    c.expect("a table past the store's room refused as capacity", r.get("error_code") == "dataset_capacity_exceeded",
             str(r)[:300])
    os.remove(os.path.join(d, "huge.npy"))
    # Streams and calls do not read a table of files.
    r = c.ask({"type": "stream_open", "handle": held[0]})
    c.expect("a stream over a table of files refused", "only queries read" in r.get("error_message", ""), str(r)[:200])
    r = c.ask({"type": "batch_execute", "requests": [{"module": "sorting", "function": "is_sorted",
                                                      "args": ["@" + held[0]]}]})
    c.expect("a call naming a table of files refused", "only queries read" in json.dumps(r), str(r)[:300])
    # Without a folder: refused, naming the setting.
    r = c.ask({"type": "dataset_open", "name": "t", "files": [{"column": "a", "file": ok}]}, c.plain)
    c.expect("no folder: dataset_open refused naming the setting", "VORN_SHARED_DIR" in r.get("error_message", ""),
             str(r)[:300])
    r = c.ask({"type": "query_execute", "columns": ["a"], "rows": [[1]],
               "tables": [{"name": "t", "files": [{"column": "a", "file": ok}]}], "ops": []}, c.plain)
    c.expect("no folder: a named table refused naming the setting", "VORN_SHARED_DIR" in r.get("error_message", ""),
             str(r)[:300])
    c.expect("the worker answers", c.ask({"type": "ping"}) == {"status": "ok"})


def client_frames(c, build_dir):
    """The example client's open_frame and query_frame through the folder
    and as JSON: the same frames, and pandas' answers."""
    rng = np.random.default_rng(7)
    n = 5000
    df = pd.DataFrame({
        "x": rng.normal(size=n), "i": rng.integers(-2 ** 60, 2 ** 60, size=n),
        "j": rng.integers(0, 9, size=n).astype(np.int32), "b": rng.random(n) < 0.5,
        "k": rng.choice(np.array(["a", 'q"é', "back\\slash", "日本", None], dtype=object), size=n),
        "c": pd.Categorical(rng.choice(["u", "v", "w"], size=n)),
        "m": pd.array(rng.integers(0, 5, size=n), dtype="Int64")})
    df.loc[3, "x"] = np.nan
    df.loc[4, "x"] = -0.0
    df.loc[5, "i"] = 2 ** 53 + 1
    df.loc[7, "m"] = pd.NA
    ops = [{"op": "aggregate", "by": ["k", "c"], "aggs": [
        {"agg": "sum", "value": "x"}, {"agg": "max", "value": "i"}, {"agg": "count", "value": "m"},
        {"agg": "sum", "value": "b"}]}]
    every = [{"op": "limit", "count": n}]
    files = c.pool.open_frame("frame", df)
    rows = c.plain.open_frame("frame", df)
    for name, q in (("an aggregate", ops), ("every row", every)):
        a = c.pool.query_frame(q, dataset=files)
        b = c.plain.query_frame(q, dataset=rows)
        c.expect("open_frame, query_frame, %s: through the folder and as JSON" % name,
                 a.equals(b) and list(a.columns) == list(b.columns), "%s / %s" % (a.head(3), b.head(3)))
    c.expect("the client's files removed", os.listdir(c.folder) == [], str(os.listdir(c.folder))[:300])
    a = c.pool.query_frame(every, dataset=files)
    want = df.astype({"i": float, "j": float, "b": float, "m": float, "c": object})
    want["k"] = want["k"].where(want["k"].notna(), None)
    c.expect("every row as the frame sent (int64 as the nearest double)",
             a.equals(want.reset_index(drop=True)), "%s / %s" % (a.dtypes.to_dict(), want.dtypes.to_dict()))
    got = {(r.k, r.c): (r.sum_x, r.count_m) for r in c.pool.query_frame(ops, dataset=files).itertuples()}
    ref = {(k, str(cc)): (grp["x"].sum(), float(grp["m"].count()))
           for (k, cc), grp in df.groupby(["k", "c"], observed=True)}
    c.expect("the aggregate's sums and counts as pandas' groupby",
             got.keys() == ref.keys() and all(math.isclose(got[key][0], ref[key][0], rel_tol=1e-12) and
                                              got[key][1] == ref[key][1] for key in ref),
             "%s / %s" % (sorted(got.items())[:3], sorted(ref.items())[:3]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="vorn-shared-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    c = Check(os.path.abspath(args.build_dir), folder)
    try:
        held, names = same_as_json(c, np.random.default_rng(20270104))
        result_files(c, held, names)
        refusals(c, held, names)
        for f in os.listdir(folder):
            p = os.path.join(folder, f)
            if os.path.isdir(p) and not os.path.islink(p):
                os.rmdir(p)
            else:
                os.remove(p)
        client_frames(c, args.build_dir)
    finally:
        c.pool.close()
        c.plain.close()
        shutil.rmtree(folder, ignore_errors=True)
    for b in c.bad:
        print("DIFFERS:", b)
    return 1 if c.bad else 0


if __name__ == "__main__":
    sys.exit(main())
