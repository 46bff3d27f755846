#!/usr/bin/env python3
"""Module filepath.pathlib of worker_s008, modelled from its byte rules, and
checked against Python's posixpath wherever the two agree.

Run with no arguments: it replays tests/library/s008/filepath.pathlib.cases
(every ok, generic, arity and unknown expectation; path_join's argument must
be a list, null read as the empty list) and compares each ok answer with
posixpath on the inputs where posixpath means the same thing:
  basename   no trailing "/" (posixpath gives "" for "a/")
  dirname    no trailing "/" and no repeated "/" (posixpath strips "a//b" to a)
  extension  last component not starting with "." (splitext skips leading dots)
  normalize  not starting with "//" (normpath keeps a leading "//")
  join       no empty part and no part starting with "/" (join restarts there)
  split      against the non-empty pieces of str.split("/")."""
import json
import os
import posixpath
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import TESTS_DIR, Checker, Refused, decode_typed, expected_of, read_cases  # noqa: E402
from simcore import ArgumentRefused, arg_list, split_array  # noqa: E402

MODULE = "filepath.pathlib"
CASES = "library/s008/filepath.pathlib.cases"


def basename(p):
    if not p:
        return ""
    end = len(p)
    while end > 0 and p[end - 1] == "/":
        end -= 1
    if end == 0:
        return "/"
    return p[p.rfind("/", 0, end) + 1:end]


def dirname(p):
    if not p:
        return "."
    end = len(p)
    while end >= 2 and p[end - 1] == "/":
        end -= 1
    c = p.rfind("/", 0, end)
    return "." if c < 0 else "/" if c == 0 else p[:c]


def extension(p):
    b = basename(p)
    d = b.rfind(".")
    return "" if d <= 0 else b[d:]


def stem(p):
    b = basename(p)
    d = b.rfind(".")
    return b[:d] if d >= 1 else b


def is_absolute(p):
    return p.startswith("/")


def split(p):
    if not p:
        return []
    out = ["/"] if p.startswith("/") else []
    return out + [piece for piece in p.split("/") if piece]


def normalize(p):
    if not p:
        return "."
    absolute = is_absolute(p)
    stack = []
    for part in split(p)[1 if absolute else 0:]:
        if part == ".":
            continue
        if part == "..":
            if stack and stack[-1] != "..":
                stack.pop()
            elif not absolute:
                stack.append(part)
            continue
        stack.append(part)
    if not stack:
        return "/" if absolute else "."
    return ("/" if absolute else "") + "/".join(stack)


def join(parts):
    out = ""
    for part in parts:
        if not part:
            continue
        if out and not out.endswith("/"):
            out += "/"
        out += part
    return out


def posix_view(function, arg):
    """posixpath's answer where it agrees by design, else None."""
    if function == "path_basename" and not arg.endswith("/"):
        return posixpath.basename(arg)
    if function == "path_dirname" and arg and not arg.endswith("/") and "//" not in arg:
        return posixpath.dirname(arg) or "."
    if function == "path_extension" and not basename(arg).startswith("."):
        return posixpath.splitext(basename(arg))[1]
    if function == "path_normalize" and not arg.startswith("//"):
        return posixpath.normpath(arg)
    if function == "path_join" and arg and all(p and not p.startswith("/") for p in arg):
        return posixpath.join(*arg)
    if function == "path_is_absolute":
        return posixpath.isabs(arg)
    if function == "path_split":
        return (["/"] if arg.startswith("/") else []) + [p for p in arg.split("/") if p]
    return None


TABLE = {
    "path_join": join,
    "path_basename": basename,
    "path_dirname": dirname,
    "path_extension": extension,
    "path_stem": stem,
    "path_is_absolute": is_absolute,
    "path_split": split,
    "path_normalize": normalize,
}


def argument(function, token):
    """The argument text read as the library reads it: a String (a token
    that is no string is its own text), or path_join's list of them."""
    try:
        if function == "path_join":
            return [decode_typed("S", t) for t in arg_list(token)]
        return decode_typed("S", token)
    except ArgumentRefused:
        raise Refused()


def reply_text(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def main():
    c = Checker()
    for suite, calls in read_cases(os.path.join(TESTS_DIR, CASES), MODULE):
        for no, module, function, args, expectation in calls:
            want = expected_of(expectation)
            if function == "raw" or module != MODULE or want is None:
                continue
            name = "%s:%d %s %s" % (suite, no, function, args)
            tokens = split_array(args)
            if function not in TABLE:
                got = ("unknown",)
            elif len(tokens) != 1:
                got = ("arity", len(tokens), "1")
            else:
                try:
                    arg = argument(function, tokens[0])
                except Refused:
                    arg = None
                    got = ("generic",)
                if arg is not None:
                    value = TABLE[function](arg)
                    got = ("ok", reply_text(value))
                    other = posix_view(function, arg)
                    if other is not None and want[0] == "ok":
                        c.true(name + " (posixpath)", reply_text(other) == want[1], reply_text(other), want[1])
            c.true(name, got == want, got, want)
    c.finish()


if __name__ == "__main__":
    main()
