#!/usr/bin/env python3
"""Requests whose strings hold every form a JSON string takes, sent to two
workers and their replies compared byte for byte (the errors' texts and
offsets with them).

Not part of CI: a check that a change to the request reader answers as the
reader before it.

    bench/request_strings.py --old DIR --new DIR [--count 3000] [--seed 1]
                             [--cpus 6] [--long]

Each string is a random mix of plain runs, characters past ASCII (raw and
as \\uXXXX in either case), the two-byte escapes, surrogate pairs, lone,
reversed and doubled surrogates, escapes that are not valid (\\q, \\u with
fewer than four hex digits, a backslash at the string's end), raw control
bytes and ill-formed UTF-8. It is sent after a run of 0 to 127 plain bytes,
so that each escape falls at every place of a 16-, 32- and 64-byte block,
as an argument of string_distance.string_reverse and text.fuzzy's
fuzzy_ratio, as an object key (a repeated key, the same text under other
escapes) and cut short (the string left open). --long adds strings past
the size from which the JSON check reads a text in parts (8 MiB); run it
with --cpus listing several cores to take that path. Prints the number of
requests, the replies that differ (the first few in full) and a SHA-256 of
all the replies.
"""
import argparse
import hashlib
import json
import os
import random
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer import Worker  # noqa: E402


class RawWorker(Worker):
    """Replies as bytes, unread."""

    def read_bytes(self):
        view, got = self._view, len(self._pending)
        view[:got] = self._pending
        while got < 4:
            got += self._recv_into(view[got:])
        n = int.from_bytes(view[:4], "big") + 4
        if n <= got:
            self._pending = bytes(view[n:got])
            return bytes(view[4:n])
        size = n - 4
        big = bytearray(size)
        have = got - 4
        big[:have] = view[4:got]
        self._pending = b""
        while have < size:
            r = self.s.recv_into(memoryview(big)[have:size])
            if not r:
                raise RuntimeError("worker closed the connection")
            have += r
        return bytes(big)

    def ask_bytes(self, data):
        self.s.sendall(struct.pack(">I", len(data)))
        self.s.sendall(data)
        return self.read_bytes()


HEX = "0123456789abcdefABCDEF"


def hex4(rng, v):
    s = "%04x" % v
    return "".join(c.upper() if rng.random() < 0.3 else c for c in s)


def fragment(rng):
    """One stretch of string content that a JSON reader takes, as bytes of
    the request text."""
    k = rng.random()
    if k < 0.3:
        return bytes(rng.choice(b"abcdefghij klmnopqrstuvwxyz0123456789.,:{}[]'") for _ in range(
            rng.choice([0, 1, 2, 5, 15, 16, 17, 31, 33, 64, 70])))
    if k < 0.42:
        return chr(rng.choice([0xe9, 0xfc, 0x65e5, 0x20ac, 0x7f, 0x7ff, 0x800, 0xffff, 0x10000, 0x1f600, 0x10ffff,
                               0x2028])).encode()
    if k < 0.72:
        v = rng.choice([rng.randrange(0x80), rng.randrange(0x80, 0x800), rng.randrange(0x800, 0xd800),
                        rng.randrange(0xe000, 0x10000), 0, 0x1f, 0x7f, 0x80, 0x7ff, 0x800, 0xffff, 0xfffd, 0x22, 0x5c])
        return ("\\u" + hex4(rng, v)).encode()
    if k < 0.82:
        return ("\\" + rng.choice('"\\/bfnrt')).encode()
    if k < 0.90:
        hi, lo = rng.randrange(0xd800, 0xdc00), rng.randrange(0xdc00, 0xe000)
        return ("\\u" + hex4(rng, hi) + "\\u" + hex4(rng, lo)).encode()
    if k < 0.96:
        hi, lo = rng.randrange(0xd800, 0xdc00), rng.randrange(0xdc00, 0xe000)
        forms = ["\\u" + hex4(rng, hi), "\\u" + hex4(rng, lo), "\\u" + hex4(rng, lo) + "\\u" + hex4(rng, hi),
                 "\\u" + hex4(rng, hi) + "\\u" + hex4(rng, hi), "\\u" + hex4(rng, hi) + "\\n",
                 "\\u" + hex4(rng, hi) + "\\u00e9", "\\u" + hex4(rng, hi) + "x", "\\u" + hex4(rng, hi) + "\\u" + hex4(rng, hi) + "\\u" + hex4(rng, lo)]
        return rng.choice(forms).encode()
    return b"\\\\" * rng.randrange(1, 4) + rng.choice([b"", b"u0041", b"n"])


FAULTS = [b"\\q", b"\\x41", b"\\U0041", b"\\u", b"\\u1", b"\\u12", b"\\u123", b"\\u12G4", b"\\u 123", b"\\u-123",
          b"\\u+123", b"\\u0x12", b"\\'", b"\\0", b"\\\x01", b"\\\xc3\xa9", b'\\u12"', b"\\u\\u0041", b"\\uD83D\\u12",
          b"\x00", b"\x01", b"\t", b"\n", b"\r", b"\x1f", b"\xc3", b"\xe6\x97", b"\xff", b"\xc0\x80", b"\xed\xa0\x80",
          b"\xf4\x90\x80\x80", b"\x80", b'"', b"\\"]


def content(rng, clean):
    """A string's content; unless clean, with one fault a reader stops at
    (or, for a backslash or a quote, one that ends the string early)."""
    n = rng.choice([0, 1, 2, 3, 5, 8, 13, 30, 60, 200, 1000, 5000, 40000, 200000])
    out = []
    size = 0
    while size < n:
        p = fragment(rng)
        while not is_clean(p):
            p = fragment(rng)
        out.append(p)
        size += len(p)
    if not clean:
        out.insert(rng.randrange(len(out) + 1), rng.choice(FAULTS))
    return b"".join(out)


def is_clean(p):
    try:
        json.loads(b'"' + p + b'"')
        return True
    except (ValueError, UnicodeDecodeError):
        return False


def envelope(module, function, args):
    return b'{"type":"library_execute","module":"' + module + b'","function":"' + function + b'","args":[' + args + b"]}"


def requests(rng, count, long_ones):
    for k in range(count):
        pad = bytes(rng.choice(b"abcxyz ") for _ in range(rng.randrange(128)))
        s = content(rng, clean=rng.random() < 0.5)
        form = k % 6
        if form in (0, 1):
            yield "s023", envelope(b"string_distance", b"string_reverse", b'"' + pad + s + b'"')
        elif form == 2:
            t = content(rng, clean=True)[:3000]
            yield "s024", envelope(b"text.fuzzy", b"fuzzy_ratio", b'"' + pad + s[:3000] + b'","' + t + b'"')
        elif form == 3:
            # The same key twice, the second time under other escapes where it can be.
            key = pad + s[:2000]
            other = key
            if rng.random() < 0.7:
                other = key.replace(b"a", b"\\u0061").replace(b"\\u00e9", "é".encode()).replace(b"\\/", b"/")
            yield "s023", (b'{"type":"library_execute","module":"string_distance","function":"string_reverse","args":[{"' +
                           key + b'":1,"z":[1],"' + other + b'":2}]}')
        elif form == 4:
            # Left open: the text ends inside the string, at any of its bytes.
            req = envelope(b"string_distance", b"string_reverse", b'"' + pad + s + b'"')
            yield "s023", req[:rng.randrange(40, len(req))]
        else:
            yield "s023", (b'{"type":"library_execute","module":"string_distance","function":"string_reverse","args":["' +
                           pad + s + b'"],"' + s[:100] + b'":null}')
    if long_ones:
        # Past 8 MiB: dense escapes as json.dumps writes text past ASCII, or
        # random fragments; clean, or with a fault in the middle, near the end
        # or near a part's cut.
        for k in range(6):
            dense = [b"\\u00e9", b"\\u65e5", b"ab", b"\\n", b"\\ud83d\\ude00", b" c"]
            parts = [rng.choice(dense) if k % 2 == 0 else fragment(rng) for _ in range(1_700_000)]
            body = b"".join(parts)
            if k >= 2:
                at = [len(body) // 2, len(body) - 50, len(body) // 16 * 5, len(body) // 3][k - 2]
                at = body.rfind(b"\\", 0, at)
                body = body[:at] + rng.choice(FAULTS[:20] + [b"\x01"]) + body[at:]
            yield "s023", envelope(b"string_distance", b"string_reverse", b'"' + body + b'"')


def compare(a, rng, ask, total, kinds):
    """Sends each request to both workers; the number of replies that differ."""
    differ = 0
    for build, req in requests(rng, a.count, a.long):
        old = ask("old", build, req)
        new = ask("new", build, req)
        total.update(hashlib.sha256(new).digest())
        kind = (b"closed" if new == b"<closed>" else b"a result" if new.startswith(b'{"result"') else
                new[:160].split(b'","error_code"')[0].split(b" bytes: ")[-1][:70])
        kinds[kind] = kinds.get(kind, 0) + 1
        if old != new:
            differ += 1
            if differ <= 5:
                print("differs:", req[:300], "\n old:", old[:400], "\n new:", new[:400])
    return differ


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--old", required=True)
    ap.add_argument("--new", required=True)
    ap.add_argument("--count", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--cpus", default="6")
    ap.add_argument("--long", action="store_true")
    a = ap.parse_args()
    os.sched_setaffinity(0, {int(c) for c in a.cpus.split(",")})
    tmp = tempfile.mkdtemp()
    workers = {}
    starts = [0]

    def worker(side, build):
        if (side, build) not in workers:
            d = a.old if side == "old" else a.new
            starts[0] += 1
            sock = os.path.join(tmp, "%s%s-%d.sock" % (side, build, starts[0]))
            workers[(side, build)] = RawWorker(os.path.join(d, "worker_" + build), sock)
        return workers[(side, build)]

    rng = random.Random(a.seed)
    total = hashlib.sha256()
    kinds = {}

    def ask(side, build, req):
        try:
            return worker(side, build).ask_bytes(req)
        except (RuntimeError, OSError):
            # The connection closed (a frame the transport refuses): noted,
            # and a new worker for the next request.
            w = workers.pop((side, build), None)
            if w is None:
                raise
            w.proc.kill()
            w.proc.wait()
            return b"<closed>"

    try:
        differ = compare(a, rng, ask, total, kinds)
    finally:
        for w in workers.values():
            w.proc.kill()
            w.proc.wait()
    for kind, c in sorted(kinds.items(), key=lambda kc: -kc[1])[:16]:
        print("%6d  %s" % (c, kind.decode(errors="replace")))
    print("requests %d, replies that differ %d, sha256 of the replies %s" % (sum(kinds.values()), differ, total.hexdigest()))
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
