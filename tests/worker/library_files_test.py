#!/usr/bin/env python3
"""Library call results written as files of a worker's shared folder.

    python3 tests/worker/library_files_test.py --build-dir build

On a worker_s002 and a worker_s005 started with a shared folder
(VORN_SHARED_DIR): calls whose results are a float64 list
(chaos.logistic_map), an int64 list (causal_inference.base.ci_argsort_asc),
a bool list (data_quality.contract.dq_live_and_finite), a float64 matrix
(chaos.henon_map) and an int64 matrix (cellular.grid_create) of 65,536
values or more, asked with result_files: the reply names the file, whose
array holds bit for bit the values of the same call's JSON reply and
NumPy's own (the map iterated in Python, np.argsort, the mask, np.zeros),
and whose bytes are numpy.save's of that array. A matrix whose text would
pass the frame crosses as a file. One value fewer, and results of other
kinds (a record, a string, a number, a matrix of bools), answer byte for
byte as without result_files and write nothing; a result with an infinity
answers the same error both ways and leaves no file. Refused, writing
nothing: a worker without a folder, a prefix whose file name the folder
does not take, a file already there, a prefix that is no string; batch
items and pipeline nodes do not take the member. The example client's
call_array gives the same arrays through the folder and as JSON. Exits 1
naming the cases that differ.
"""

import argparse
import io
import json
import os
import shutil
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from vorn_client import Pool  # noqa: E402

BUILD_OF = {"chaos": "s002", "causal_inference.base": "s002", "cellular": "s002", "boolean_algebra": "s002",
            "calibration": "s002", "data_quality.contract": "s005"}


class Check:
    def __init__(self, build_dir, folder):
        self.pool = Pool(build_dir, timeout=300, shared_dir=folder)
        self.plain = Pool(build_dir, timeout=300)
        self.folder = folder
        self.bad = []

    def text(self, obj, pool=None):
        build = BUILD_OF.get(obj.get("module"), "s002")
        return (pool or self.pool).connection(build=build).send_text(json.dumps(obj, separators=(",", ":")))

    def ask(self, obj, pool=None):
        return json.loads(self.text(obj, pool))

    def expect(self, name, ok, detail=""):
        if not ok:
            self.bad.append("%s: %s" % (name, detail))
        print("%-78s %s" % (name, "ok" if ok else "DIFFERS"), flush=True)

    def listed(self):
        return sorted(os.listdir(self.folder))


def call(module, function, args, **more):
    return dict({"type": "library_execute", "module": module, "function": function, "args": args}, **more)


def logistic(r, x0, steps):
    xs = [x0]
    for _ in range(steps):
        xs.append(xs[-1] * r * (1 - xs[-1]))
    return np.array(xs)


def henon(a, b, x0, y0, steps):
    rows = [(x0, y0)]
    for _ in range(steps):
        x, y = rows[-1]
        rows.append((1 - a * x * x + y, b * x))
    return np.array(rows)


def same_bits(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def saved(array):
    f = io.BytesIO()
    np.save(f, array)
    return f.getvalue()


def cases(rng):
    values = rng.normal(size=70000)
    values[::97] = values[1]  # ties, kept in index order
    mask = rng.random(70003) < 0.6
    return [
        # name, request, dtype, shape, reference, exact
        ("a float64 list", call("chaos", "logistic_map", [3.9, 0.1, 69999]), "<f8", [70000],
         logistic(3.9, 0.1, 69999), True),
        ("a float64 list of 65,536 values", call("chaos", "logistic_map", [3.7, 0.2, 65535]), "<f8", [65536],
         logistic(3.7, 0.2, 65535), True),
        ("an int64 list", call("causal_inference.base", "ci_argsort_asc", [values.tolist()]), "<i8", [70000],
         np.argsort(values, kind="stable"), True),
        ("a bool list", call("data_quality.contract", "dq_live_and_finite", [values.tolist(), mask.tolist()]),
         "|b1", [70000], mask[:70000], True),
        ("a float64 matrix", call("chaos", "henon_map", [0.2, 0.3, 0.1, 0.1, 39999]), "<f8", [40000, 2],
         henon(0.2, 0.3, 0.1, 0.1, 39999), False),
        ("an int64 matrix", call("cellular", "grid_create", [256, 256]), "<i8", [256, 256],
         np.zeros((256, 256), dtype=np.int64), True),
    ]


def as_files(c, rng):
    for n, (name, request, dtype, shape, reference, exact) in enumerate(cases(rng)):
        text = c.ask(request)
        want = np.array(text["result"], dtype=dtype)
        prefix = "r%d_" % n
        got = c.ask(dict(request, result_files=prefix))
        reply_ok = got == {"result_file": {"file": prefix + "0.npy", "dtype": dtype, "shape": shape}}
        path = os.path.join(c.folder, prefix + "0.npy")
        array = np.load(path) if os.path.exists(path) else np.zeros(0)
        close = np.array_equal(array, reference) if exact else \
            array.shape == reference.shape and np.allclose(array, reference, rtol=1e-12, atol=0)
        c.expect("%s: the reply names its file" % name, reply_ok, str(got)[:300])
        c.expect("%s: the file holds the JSON reply's values bit for bit" % name, same_bits(array, want),
                 "%s %s / %s %s" % (array.dtype, array.shape, want.dtype, want.shape))
        c.expect("%s: the file holds NumPy's values" % name, close, str(array[:4]))
        c.expect("%s: the file's bytes are numpy.save's" % name,
                 os.path.exists(path) and open(path, "rb").read() == saved(want))
        c.expect("%s: the file is its owner's only" % name,
                 os.path.exists(path) and os.stat(path).st_mode & 0o777 == 0o600)
        if os.path.exists(path):
            os.remove(path)
    # A matrix whose text would pass the frame: refused as text, a file here.
    request = call("chaos", "henon_map", [0.2, 0.3, 0.1, 0.1, 2000000])
    smaller = np.array(c.ask(call("chaos", "henon_map", [0.2, 0.3, 0.1, 0.1, 39999]))["result"])
    text = c.ask(request)
    got = c.ask(dict(request, result_files="big"))
    path = os.path.join(c.folder, "big0.npy")
    head = np.load(path, mmap_mode="r")[:40000] if os.path.exists(path) else None
    c.expect("a matrix past the frame: refused as text, written as a file",
             text.get("error_code") == "result_too_large" and
             got == {"result_file": {"file": "big0.npy", "dtype": "<f8", "shape": [2000001, 2]}} and
             head is not None and same_bits(np.array(head), smaller),
             "%s / %s" % (str(text)[:200], str(got)[:200]))
    if os.path.exists(path):
        os.remove(path)


def as_text(c):
    values = np.linspace(0.0, 1.0, 70000)
    outcomes = (np.arange(70000) % 3 == 0).astype(float)
    same = [
        ("one value fewer than 65,536", call("chaos", "logistic_map", [3.9, 0.1, 65534])),
        ("a matrix of 65,535 values", call("cellular", "grid_create", [255, 257])),
        ("a short list", call("chaos", "logistic_map", [3.9, 0.1, 3])),
        ("a record of long lists", call("calibration", "isotonic_fit", [values.tolist(), outcomes.tolist()])),
        ("a string", call("causal_inference.base", "ci_status_name", [0])),
        ("a number", call("chaos", "lyapunov_exponent_logistic", [3.9, 70000, 100])),
        ("a matrix of bools", call("boolean_algebra", "truth_table_2", [6])),
        ("a result with an infinity", call("chaos", "henon_map", [1.4, 0.3, 10.0, 10.0, 39999])),
        ("a refused call", call("chaos", "logistic_map", [3.9, 0.1, 10 ** 12])),
    ]
    for n, (name, request) in enumerate(same):
        want = c.text(request)
        got = c.text(dict(request, result_files="t%d_" % n))
        c.expect("%s: the reply without result_files, no file" % name, got == want and c.listed() == [],
                 "%s / %s" % (got[:200], want[:200]))
    infinity = c.text(same[7][1])
    c.expect("a result with an infinity: the non-finite refusal",
             "non_finite_result: element 0 of a list in the result is an infinity" in infinity, infinity[:300])


def refusals(c):
    request = call("chaos", "logistic_map", [3.9, 0.1, 69999])
    np.save(os.path.join(c.folder, "taken0.npy"), np.arange(3.0))
    os.chmod(os.path.join(c.folder, "taken0.npy"), 0o600)
    taken = open(os.path.join(c.folder, "taken0.npy"), "rb").read()
    before = c.listed()
    long = "x" * 300
    for prefix, said in (("taken", "result_files 'taken': taken0.npy: a file of that name is already in the "
                                   "shared folder; it is not written over"),
                         ("../up", "result_files '../up': ../up0.npy: a shared file name holds no '/'"),
                         ("sub/x", "result_files 'sub/x': sub/x0.npy: a shared file name holds no '/'"),
                         (".hidden", "result_files '.hidden': .hidden0.npy: a shared file name does not start "
                                     "with '.'"),
                         (long, "result_files '%s..." % long[:256])):
        r = c.ask(dict(request, result_files=prefix))
        c.expect("result_files %r refused, nothing written" % prefix[:20],
                 r.get("error_code") == "invalid_arguments" and said in r.get("error_message", "") and
                 c.listed() == before, str(r)[:300])
    c.expect("the file already there kept", open(os.path.join(c.folder, "taken0.npy"), "rb").read() == taken)
    os.remove(os.path.join(c.folder, "taken0.npy"))
    r = c.text(dict(request, result_files=None))
    c.expect("result_files null: as absent", r == c.text(request) and c.listed() == [], r[:300])
    for value in (5, ["a"], {"a": 1}, True):
        r = c.ask(dict(request, result_files=value))
        c.expect("result_files %s refused" % json.dumps(value),
                 r.get("error_code") == "invalid_arguments" and
                 r.get("error_message", "").startswith("member 'result_files': expected a string, got") and
                 c.listed() == [], str(r)[:300])
    r = c.ask(dict(request, result_files="x"), c.plain)
    c.expect("no folder: refused naming the setting",
             r.get("error_code") == "invalid_arguments" and
             r.get("error_message", "").startswith("library_execute's result_files names files") and
             "VORN_SHARED_DIR" in r.get("error_message", ""), str(r)[:300])
    item = {"module": "chaos", "function": "logistic_map", "args": [3.9, 0.1, 69999], "result_files": "b"}
    r = c.text({"type": "batch_execute", "requests": [item]})
    c.expect("a batch item's result_files refused as a member it does not read",
             "unknown member 'result_files'" in r and c.listed() == [], r[:300])
    r = c.text({"type": "pipeline_execute", "nodes": [item]})
    c.expect("a pipeline node's result_files refused as a member it does not read",
             "unknown member 'result_files'" in r and c.listed() == [], r[:300])
    c.expect("the worker answers", c.ask({"type": "ping"}) == {"status": "ok"})


def client(c, rng):
    for name, request, dtype, shape, _, _ in cases(rng) + [
            ("a short list", call("chaos", "logistic_map", [3.9, 0.1, 3]), "<f8", [4], None, None)]:
        a = c.pool.call_array(request["module"], request["function"], *request["args"])
        b = c.plain.call_array(request["module"], request["function"], *request["args"])
        c.expect("call_array, %s: the same array through the folder and as JSON" % name,
                 same_bits(a, b) and a.dtype == np.dtype(dtype) and list(a.shape) == shape,
                 "%s %s / %s %s" % (a.dtype, a.shape, b.dtype, b.shape))
    c.expect("call_array removed its files", c.listed() == [], str(c.listed())[:300])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="vorn-shared-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    c = Check(os.path.abspath(args.build_dir), folder)
    try:
        as_files(c, np.random.default_rng(20270104))
        as_text(c)
        refusals(c)
        client(c, np.random.default_rng(20270104))
    finally:
        c.pool.close()
        c.plain.close()
        shutil.rmtree(folder, ignore_errors=True)
    for b in c.bad:
        print("DIFFERS:", b)
    return 1 if c.bad else 0


if __name__ == "__main__":
    sys.exit(main())
