#!/usr/bin/env python3
"""The Python client (examples/vorn_client.py) on this tree's workers.

    python3 tests/examples/client_test.py --build-dir build

- stream() reads a dataset whose chunk cannot fit one reply frame to its
  end, in fewer rows per chunk, and raises result_too_large, naming the row,
  for a row that cannot fit a frame alone.
- A Pool whose program dies without closing it leaves no worker running:
  for workers started from the main thread and from another one, and for a
  program that exits at once or is killed.
- A Pool call waiting for its build's connection keeps its own timeout: while
  another thread's call hangs (its worker stopped), and while the worker is
  still on a call that timed out.

Exits 1, naming the failed checks, when one fails.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
sys.path.insert(0, EXAMPLES)

from vorn_client import Pool, VornError, VornTimeout  # noqa: E402

FRAME = 67108864
BUILD = "s021"
failed = []


def check(label, ok, detail=""):
    print("%s: %s%s" % ("ok" if ok else "FAILED", label, "" if ok else " -- " + detail))
    if not ok:
        failed.append(label)


def streaming(build_dir):
    # Three rows of 30,000,000 bytes: two fit a frame together, three do not.
    big = [("%d" % k) * 30000000 for k in range(3)]
    rows = ["a", big[0], "b", big[1], big[2], "c", "d"]
    with Pool(build_dir, index={"none": [BUILD]}, timeout=120) as pool:
        vorn = pool.connection(build=BUILD)
        handle = vorn.dataset_open("wide", rows)["handle"]
        for chunk_rows in (None, 7, 3):
            got, chunks, error = [], 0, None
            try:
                for chunk in vorn.stream(handle, chunk_rows):
                    got.extend(chunk)
                    chunks += 1
            except VornError as e:
                error = e
            check(
                "stream(chunk_rows=%s) reads every row in order" % chunk_rows,
                error is None and got == rows,
                "%d rows in %d chunks, then %r" % (len(got), chunks, error),
            )
        # Each stream closed its cursor at its end.
        closing = [vorn.request({"type": "stream_close", "cursor": "st_%d" % k}, raise_errors=False) for k in (1, 2, 3)]
        check("the cursors are closed", all(r.get("error_code") == "cursor_not_found" for r in closing), repr(closing))
        vorn.dataset_close(handle)

        # A row longer than a frame: the rows before it come, then the error.
        rows = ["x", "y", "z" * (FRAME + 10), "w"]
        handle = vorn.dataset_open("too_wide", rows)["handle"]
        got, error = [], None
        try:
            for chunk in vorn.stream(handle, 4):
                got.extend(chunk)
        except VornError as e:
            error = e
        check("a row past the frame raises result_too_large", error is not None and error.code == "result_too_large",
              repr(error))
        check("the error names the row", error is not None and "row 2 of dataset " + handle in error.message,
              repr(error))
        check("the rows before it are read", got == rows[:2], repr(got))
        check("the worker answers after it", vorn.ping() == {"status": "ok"})


# A program that starts a worker of a Pool it never closes, says so, and on a
# line on its input exits at once or waits to be killed.
CHILD = r"""
import os, sys, threading, time
sys.path.insert(0, sys.argv[1])
from vorn_client import Pool
pool = Pool(sys.argv[2], index={"none": [sys.argv[3]]}, env={"VORN_CLIENT_TEST_TAG": sys.argv[4]})
start = lambda: pool.connection(build=sys.argv[3]).ping()
if sys.argv[5] == "another thread":
    t = threading.Thread(target=start)
    t.start()
    t.join()
else:
    start()
print("started", flush=True)
sys.stdin.readline()
if sys.argv[6] == "exit":
    os._exit(0)
time.sleep(600)
"""


def tagged(tag):
    """The pids of the processes whose environment holds VORN_CLIENT_TEST_TAG=tag."""
    want = ("VORN_CLIENT_TEST_TAG=" + tag).encode()
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                if want in f.read().split(b"\0"):
                    pids.append(int(name))
        except OSError:
            pass
    return pids


def workers_end_with_their_program(build_dir):
    for started_from in ("the main thread", "another thread"):
        for ending in ("exit", "killed"):
            how = "killed" if ending == "killed" else "ended by os._exit"
            label = "workers started from %s end with a program %s" % (started_from, how)
            tag = uuid.uuid4().hex
            with tempfile.TemporaryFile() as out:
                child = subprocess.Popen(
                    [sys.executable, "-c", CHILD, EXAMPLES, build_dir, BUILD, tag, started_from, ending],
                    stdin=subprocess.PIPE,
                    stdout=out,
                )
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline and child.poll() is None:
                    out.seek(0)
                    if b"started" in out.read():
                        break
                    time.sleep(0.05)
                out.seek(0)
                said = out.read()
            running = tagged(tag)
            try:
                child.stdin.write(b"end\n")
                child.stdin.close()
            except OSError:
                pass
            if ending == "killed":
                child.kill()
            child.wait()
            if b"started" not in said or not running:
                check(label, False, "the program did not start a worker (%r, %s)" % (said, running))
                continue
            deadline = time.monotonic() + 15
            while tagged(tag) and time.monotonic() < deadline:
                time.sleep(0.05)
            left = tagged(tag)
            check(label, not left, "still running: %s" % left)
            for pid in left:  # only ours: they carry this run's tag
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass


def timed(pool, request, timeout):
    """(the reply or the exception, seconds taken) of one pool request."""
    start = time.monotonic()
    try:
        got = pool.request(request, timeout=timeout, build=BUILD)
    except Exception as e:  # what it raised is checked
        got = e
    return got, time.monotonic() - start


def waiting_calls_keep_their_timeout(build_dir):
    ping = {"type": "ping"}
    tag = uuid.uuid4().hex
    with Pool(build_dir, index={"none": [BUILD]}, env={"VORN_CLIENT_TEST_TAG": tag}) as pool:
        pool.request(ping, build=BUILD)
        pids = tagged(tag)
        if not pids:
            check("a call waiting for the build's connection keeps its timeout", False, "no worker found")
            return

        def resume():
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGCONT)
                except OSError:
                    pass

        # The worker stopped: a call sent to it hangs until it is resumed
        # (within 5 s at the latest) or its 1.5 s timeout passes.
        for pid in pids:
            os.kill(pid, signal.SIGSTOP)
        latest = threading.Timer(5, resume)
        latest.start()
        try:
            first = []
            hanging = threading.Thread(target=lambda: first.append(timed(pool, ping, 1.5)))
            hanging.start()
            time.sleep(0.3)  # it holds the build's connection by now
            got, took = timed(pool, ping, 0.5)
            check(
                "a call waiting for another thread's call times out in its own 0.5 s",
                isinstance(got, VornTimeout)
                and "timed out after 0.5 s waiting for the connection to worker_%s, which another call holds" % BUILD
                in str(got)
                and 0.49 <= took < 0.8,
                "%r after %.2f s" % (got, took),
            )
            hanging.join()
            check("the hanging call times out in its 1.5 s", first and isinstance(first[0][0], VornTimeout), repr(first))
            # Its connection closed, the worker (still stopped) is still on it.
            got, took = timed(pool, ping, 0.5)
            check(
                "a call reconnecting to a worker still on a call that timed out times out in its own 0.5 s",
                isinstance(got, VornTimeout)
                and "which is still answering a call that timed out" in str(got)
                and 0.49 <= took < 0.8,
                "%r after %.2f s" % (got, took),
            )
        finally:
            latest.cancel()
            resume()
        got, took = timed(pool, ping, 30)
        check("the pool answers once the worker is resumed", got == {"status": "ok"}, "%r after %.2f s" % (got, took))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True, help="the directory holding worker_%s" % BUILD)
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    streaming(build_dir)
    workers_end_with_their_program(build_dir)
    waiting_calls_keep_their_timeout(build_dir)
    if failed:
        print("%d checks failed" % len(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
