#!/usr/bin/python3
"""sheet_recalc_report against gnumeric's ssconvert --recalc on one workbook.

    sheet_recalc_vs_gnumeric.py WORKER [--reps K] [--rows N]

The sheet S holds N rows (default 100,000) of data: A = 1..N, B and D
numbers, C the texts k0..k9. Formulas: 5,000 VLOOKUP(x, A1:BN, 2, FALSE) in
column E and 5,000 MATCH(x, A1:AN, 0) in F (exact, lookup values spread over
the whole column), 100 two-criteria COUNTIFS in H and 100 SUMIFS in I over
C and D, and a chain G1 = 1, Gi = G(i-1) + 1 down all N rows, written last
row first so that the first formula our driver takes pushes the whole chain.

Both sides get the same sheet: our workbook text (each formula carrying the
value Python computes as its cached value) and a .gnumeric XML file. Our time
is one sheet_recalc_report request through the worker's socket (sending the
text, loading, recalculating, comparing, replying); gnumeric's is one
ssconvert process (start, read, recalculate, write CSV). ssconvert without
--recalc (start, read, write) is timed too. Every answer is checked first:
our report must count every formula exact, gnumeric's CSV must hold the
values Python computed.
"""
import csv
import json
import os
import subprocess
import sys
import tempfile
import time

from peer import Worker, request


def arg(name, default):
    return int(sys.argv[sys.argv.index(name) + 1]) if name in sys.argv else default


def build(n):
    """Cells as (row, col, kind, text, expected): kind 'n' number, 's' text, 'f' formula."""
    a = [i + 1 for i in range(n)]
    b = [(i * 7919) % 1000 for i in range(n)]
    c = ["k%d" % (i % 10) for i in range(n)]
    d = [(i * 31) % 997 for i in range(n)]
    cells = []
    for i in range(n):
        cells += [(i, 0, "n", a[i], None), (i, 1, "n", b[i], None), (i, 2, "s", c[i], None), (i, 3, "n", d[i], None)]
    lookups = min(5000, n)
    for j in range(lookups):
        x = (j * 7907) % n + 1
        cells.append((j, 4, "f", "VLOOKUP(%d,A1:B%d,2,FALSE)" % (x, n), b[x - 1]))
        cells.append((j, 5, "f", "MATCH(%d,A1:A%d,0)" % (x, n), x))
    for j in range(100):
        key, low = "k%d" % (j % 10), (j * 37) % 997
        sel = [i for i in range(n) if c[i] == key and d[i] > low]
        cells.append((j, 7, "f", 'COUNTIFS(C1:C%d,"%s",D1:D%d,">%d")' % (n, key, n, low), len(sel)))
        cells.append((j, 8, "f", 'SUMIFS(B1:B%d,C1:C%d,"%s",D1:D%d,">%d")' % (n, n, key, n, low),
                      sum(b[i] for i in sel)))
    for i in reversed(range(n)):
        cells.append((i, 6, "f", "1" if i == 0 else "G%d+1" % i, i + 1))
    return cells


def a1(row, col):
    return "%s%d" % ("ABCDEFGHI"[col], row + 1)


def our_text(cells):
    out = ["SHEETWB\t1", "S\tS"]
    for row, col, kind, v, want in cells:
        if kind == "f":
            out.append("F\t0\t%s\tn\t%s\tn\t%d" % (a1(row, col), v, want))
        else:
            out.append("C\t0\t%s\t%s\t%s" % (a1(row, col), kind, v))
    return "\n".join(out) + "\n"


def gnumeric_xml(cells, n):
    esc = lambda s: s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")  # noqa: E731
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">',
           # gnumeric's default sheet has 65,536 rows; the index entry sizes it.
           '<gnm:SheetNameIndex><gnm:SheetName gnm:Cols="256" gnm:Rows="%d">S</gnm:SheetName>'
           "</gnm:SheetNameIndex>" % max(65536, 1 << (n - 1).bit_length()),
           "<gnm:Sheets><gnm:Sheet><gnm:Name>S</gnm:Name>",
           "<gnm:MaxCol>8</gnm:MaxCol><gnm:MaxRow>%d</gnm:MaxRow><gnm:Cells>" % (n - 1)]
    for row, col, kind, v, _ in sorted(cells):
        if kind == "f":
            out.append('<gnm:Cell Row="%d" Col="%d">=%s</gnm:Cell>' % (row, col, esc(v)))
        else:
            out.append('<gnm:Cell Row="%d" Col="%d" ValueType="%d">%s</gnm:Cell>' %
                       (row, col, 40 if kind == "n" else 60, esc(str(v))))
    out.append("</gnm:Cells></gnm:Sheet></gnm:Sheets></gnm:Workbook>")
    return "\n".join(out) + "\n"


def timed(fn):
    t = time.perf_counter()
    r = fn()
    return time.perf_counter() - t, r


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    worker, reps, n = sys.argv[1], arg("--reps", 3), arg("--rows", 100000)
    cells = build(n)
    formulas = [c for c in cells if c[2] == "f"]
    text = our_text(cells)
    req = request("sheet_recalc_report", "sheet.api", [text, 10 ** 13])
    with tempfile.TemporaryDirectory() as d:
        book, out_csv = os.path.join(d, "book.gnumeric"), os.path.join(d, "out.csv")
        with open(book, "w") as f:
            f.write(gnumeric_xml(cells, n))
        w = Worker(worker, os.path.join(d, "s021.sock"))
        try:
            ours = []
            for _ in range(reps):
                t, reply = timed(lambda: w.ask(req))
                v = json.loads(reply)["result"]["v"]
                if v[0] != 1320 or v[4] != len(formulas) or v[8] != len(formulas):
                    sys.exit("report: %s" % reply[:400])
                ours.append(t)
            steps, depth = v[19], v[20]
        finally:
            w.close()
        peer, plain = [], []
        for _ in range(reps):
            t, _ = timed(lambda: subprocess.run(["ssconvert", "--recalc", book, out_csv], check=True,
                                                capture_output=True))
            peer.append(t)
            grid = list(csv.reader(open(out_csv)))
            for row, col, _, f, want in formulas:
                if float(grid[row][col]) != want:
                    sys.exit("gnumeric %s = %s, Python %s (%s)" % (a1(row, col), grid[row][col], want, f))
            t, _ = timed(lambda: subprocess.run(["ssconvert", book, out_csv], check=True, capture_output=True))
            plain.append(t)
    med = lambda xs: sorted(xs)[len(xs) // 2]  # noqa: E731
    gn = subprocess.run(["ssconvert", "--version"], capture_output=True, text=True).stdout.split("\n")[0]
    print("%s; %d rows, %d formulas, text %.1f MB; steps %d, max_depth %d; medians of %d" %
          (gn, n, len(formulas), len(text) / 1e6, steps, depth, reps))
    print("| run | time |")
    print("|---|---|")
    print("| sheet_recalc_report (one request) | %.2f s |" % med(ours))
    print("| ssconvert --recalc | %.2f s |" % med(peer))
    print("| ssconvert, no recalculation | %.2f s |" % med(plain))
    print("| ours / ssconvert --recalc | %.2f |" % (med(ours) / med(peer)))


if __name__ == "__main__":
    main()
