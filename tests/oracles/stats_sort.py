#!/usr/bin/env python3
"""Model of the sorts of module stats (worker_s022): the insertion sort of a
range, the median-of-three partition and the quicksort on an explicit range
stack with a depth budget of 2 floor(log2 n), ranges of up to 17 values (or
with a spent budget) insertion-sorted.

Equal values of different bits (-0.0 and 0.0) end where the scheme puts
them, so the replies for such lists are derived here. Run with no
arguments: each call with its derived reply must be written in
tests/library/s022/stats.cases; the exit status is 1 on any mismatch.
With --print the derived lines are printed in the case-file form.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import Checker  # noqa: E402


def ins_sort(v, lo, hi):
    if lo < 0 or lo >= len(v) or hi >= len(v) or lo >= hi:
        return
    for i in range(lo + 1, hi + 1):
        key = v[i]
        j = i
        while j - 1 >= lo and v[j - 1] > key:
            v[j] = v[j - 1]
            j -= 1
        v[j] = key


def part3(v, lo, hi):
    if not (lo >= 0 and hi < len(v) and hi >= lo + 2):
        return -1
    mid = lo + (hi - lo) // 2
    if v[lo] > v[mid]:
        v[lo], v[mid] = v[mid], v[lo]
    if v[lo] > v[hi]:
        v[lo], v[hi] = v[hi], v[lo]
    if v[mid] > v[hi]:
        v[mid], v[hi] = v[hi], v[mid]
    pivot = v[mid]
    v[mid], v[hi - 1] = v[hi - 1], v[mid]
    i, j = lo, hi - 1
    while True:
        i += 1
        while v[i] < pivot:
            i += 1
        j -= 1
        while v[j] > pivot:
            j -= 1
        if i < j:
            v[i], v[j] = v[j], v[i]
        else:
            break
    v[i], v[hi - 1] = v[hi - 1], v[i]
    return i


def ilog2(n):
    count = 0
    while n >= 2:
        n //= 2
        count += 1
    return count


def fast_sort(v, n):
    if n < 2 or n > len(v):
        return
    if n <= 16:
        ins_sort(v, 0, n - 1)
        return
    stack = [(0, n - 1, 2 * ilog2(n))]
    while stack:
        lo, hi, depth = stack.pop()
        if lo >= hi:
            continue
        if hi - lo > 16 and depth != 0:
            p = part3(v, lo, hi)
            stack.append((lo, p - 1, depth - 1))
            stack.append((p + 1, hi, depth - 1))
        else:
            ins_sort(v, lo, hi)


def sort_values(v, n):
    s = [x for x in v[:max(n, 0)] if x == x and x - x == 0]
    fast_sort(s, len(s))
    return s


def text(values):
    return "[" + ",".join(repr(float(x)) for x in values) + "]"


def args_text(values):
    return "[" + ",".join(repr(float(x)) for x in values) + "]"


# The lists: zeros of both signs with and without other values, long enough
# for the partition path.
ALTERNATING_18 = [0.0 if k % 2 == 0 else -0.0 for k in range(18)]
ZEROS_AND_COUNTDOWN_24 = [(-0.0 if k % 3 == 0 else 0.0) if k % 2 == 0 else float(12 - k) for k in range(24)]
SIGNED_ZEROS_17 = [-0.0 if k % 4 == 1 else 0.0 for k in range(17)]
MIXED_30 = [float((k * 7) % 5 - 2) if k % 3 else (-0.0 if k % 2 else 0.0) for k in range(30)]
PART3_ZEROS = [0.0, -0.0, 0.0, 1.0, -0.0, -1.0, 0.0]


def cases():
    """(call line, expectation line) pairs as the case file writes them."""
    out = []

    def mutated_case(name, fn, values, *args):
        v = list(values)
        result = fn(v, *args)
        line = "%s [%s%s]" % (name, args_text(values), "".join("," + str(a) for a in args))
        out.append((line, "mutated %s | {\"0\":%s}" % ("null" if result is None else result, text(v))))

    mutated_case("fast_sort", fast_sort, ALTERNATING_18, 18)
    mutated_case("fast_sort", fast_sort, ZEROS_AND_COUNTDOWN_24, 24)
    mutated_case("fast_sort", fast_sort, ZEROS_AND_COUNTDOWN_24, 20)
    mutated_case("fast_sort", fast_sort, SIGNED_ZEROS_17, 17)
    mutated_case("fast_sort", fast_sort, MIXED_30, 30)
    mutated_case("part3", part3, PART3_ZEROS, 0, 6)
    mutated_case("ins_sort", ins_sort, MIXED_30, 0, 29)

    out.append(("sort_values [%s,%d]" % (args_text(MIXED_30), 30), "ok " + text(sort_values(MIXED_30, 30))))
    return out


def main():
    if sys.argv[1:] == ["--print"]:
        for call, expect in cases():
            print(call + "\n" + expect)
        return
    c = Checker(["library/s022/stats.cases"])
    for call, expect in cases():
        both = call + "\n" + expect
        c.equal(call, both, both)
    c.finish()


if __name__ == "__main__":
    main()
