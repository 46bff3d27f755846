#!/usr/bin/env python3
"""Replays the worked examples of the documents against real workers.

A worked example is a fenced block opened by "```session" (worker_s021) or
"```session worker_sNNN", holding "> <request>" and "< <reply>" lines, one
frame a line; a "<" line with no request before it is the ready banner. The
blocks of one page that name the same build run in order on one connection
to one fresh worker of that build, so a page may open a dataset in one block
and use it in a later one. A reply must match byte for byte, except that
"..." in the expected text stands for any text.

    run_examples.py --build-dir build docs/query.md ...   (default: every page under docs/)
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "examples"))
from vorn_client import Connection  # noqa: E402

_OPEN = re.compile(r"^```session(?: (worker_s\d{3}))?$")


def matches(expected, got):
    parts = expected.split("...")
    if len(parts) == 1:
        return expected == got
    first, last = parts[0], parts[-1]
    if len(got) < len(first) + len(last) or not got.startswith(first) or not got.endswith(last):
        return False
    pos, end = len(first), len(got) - len(last)
    for part in parts[1:-1]:
        at = got.find(part, pos, end)
        if at < 0:
            return False
        pos = at + len(part)
    return True


def sessions(path):
    """{build: [(line number, request or None, expected reply)]}, in page order."""
    out, errors = {}, []
    build, pending = None, None
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if build is None:
                m = _OPEN.match(line)
                if m:
                    build = m.group(1) or "worker_s021"
                    out.setdefault(build, [])
                continue
            if line == "```":
                if pending:
                    errors.append("%s:%d: a request with no reply" % (path, pending[0]))
                build, pending = None, None
            elif line.startswith("> "):
                if pending:
                    errors.append("%s:%d: a request with no reply" % (path, pending[0]))
                pending = (n, line[2:])
            elif line.startswith("< "):
                out[build].append((n, pending[1] if pending else None, line[2:]))
                pending = None
            else:
                errors.append('%s:%d: a session line starts with "> " or "< "' % (path, n))
    if build is not None:
        errors.append("%s: a session block is not closed" % path)
    return out, errors


def replay(path, build, exchanges, build_dir, tmp):
    failures = []
    exe = os.path.join(build_dir, build)
    sock = os.path.join(tmp, build + ".sock")
    env = {k: v for k, v in os.environ.items() if k != "VORN_FAILURE_DETAIL"}
    proc = subprocess.Popen([exe, "--server", sock], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 60
        conn = None
        while conn is None:
            if proc.poll() is not None or time.monotonic() > deadline:
                return ["%s: %s did not start: %s" % (path, build, proc.stderr.read().decode(errors="replace"))]
            try:
                conn = Connection(sock, timeout=300)
            except (ConnectionRefusedError, FileNotFoundError):
                time.sleep(0.02)  # the path is bound before the worker listens
        shut = False
        for n, request, expected in exchanges:
            got = conn.banner_text if request is None else conn.send_text(request)
            if not matches(expected, got):
                failures.append("%s:%d (%s):\n  expected %s\n  got      %s" % (path, n, build, expected, got))
            shut = request is not None and '"shutdown"' in request and got == '{"status":"bye"}'
        if not shut:
            conn.send_text('{"type":"shutdown"}')
        conn.close()
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("pages", nargs="*")
    args = ap.parse_args()
    pages = args.pages or sorted(glob.glob(os.path.join(ROOT, "docs", "**", "*.md"), recursive=True))
    failures, count = [], 0
    with tempfile.TemporaryDirectory(prefix="vorn-docs-") as tmp:
        for page in pages:
            blocks, errors = sessions(page)
            failures += errors
            for build, exchanges in blocks.items():
                count += len(exchanges)
                failures += replay(os.path.relpath(page, ROOT), build, exchanges, args.build_dir, tmp)
    for f in failures:
        print(f)
    print("%d exchanges in %d pages, %d failures" % (count, len(pages), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
