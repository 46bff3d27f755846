#!/usr/bin/env python3
"""Lists the error codes the worker can answer, read from the source.

A code is what a reply carries as its "error_code", or as the whole of a
short-form {"error":"<code>"} (the engines and the column-rank table). The
source builds them in a few ways, each found here:

  reply::error_envelope("<code>", ...)      envelopes, also when thrown
  Writer::error_members("<code>", ...)      envelopes inside a larger reply
  key("error_code").string("<code>")        replies that add their own members
  key("error").string("<code>")             the short form, written
  "{\"error\":\"<code>\"}"                  the short form, as a literal
  wrapper("<code>", ...)                    a file's helper that forwards its
                                            first parameter to error_envelope
  error_envelope(status_name(status))       the decode-session preflight: the
                                            statuses its check returns, named
                                            by the status tables

Free-text short errors ({"error":"no candidates"}) are messages, not codes.
A code built any other way (an envelope whose code is a variable this script
cannot follow) is reported, and fails --check, until the script learns it.

  error_codes.py                 prints the codes, one a line
  error_codes.py --check PAGE    fails unless PAGE's code table lists exactly them
"""
import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CODE = r"([a-z][a-z0-9]*(?:_[a-z0-9]+)+)"

PATTERNS = [
    re.compile(r"error_envelope\(\s*\"" + CODE + r"\""),
    re.compile(r"error_members\(\s*\"" + CODE + r"\""),
    re.compile(r"key\(\"error_code\"\)\s*\.string\(\s*\"" + CODE + r"\""),
    re.compile(r"key\(\"error\"\)\s*\.string\(\s*\"" + CODE + r"\"\s*\)"),
    re.compile(r"\\\"error\\\":\\\"" + CODE + r"\\\""),
]
# Every place a code is handed over, literal or not; the first argument.
HANDED = re.compile(r"(?:error_envelope|error_members)\(\s*([^,()]*(?:\([^()]*\))?)|key\(\"error_code\"\)\s*\.string\(\s*([^,()]*)")
# A helper whose first parameter is the code it hands to error_envelope.
WRAPPER = re.compile(
    r"(\w+)\(\s*(?:const\s+)?std::string(?:_view)?\s*&?\s*(\w+)\s*,[^)]*\)\s*\{\s*return\s+(?:reply::)?error_envelope\(\s*\2\s*,"
)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return "\n".join(re.sub(r"(^|\s)//.*$", "", line) for line in text.splitlines())


def status_codes(src):
    """The names the decode-session preflight can answer."""
    found = set()
    tables = strip_comments((src / "core/manifest_file.cpp").read_text())

    def names(function):
        body = re.search(r"std::string_view " + function + r"\(int64_t code\) \{(.*?)\n\}", tables, re.S)
        base = int(re.search(r"code < (\d+)", body.group(1)).group(1))
        return base, re.findall(r"\"([a-z0-9_]+)\"", body.group(1).split("};")[0])

    resident = names("resident_status_name")
    dispatch = names("metaldispatch_status_name")
    check = re.search(r"int64_t resident_geometry_check\(.*?\n\}", tables, re.S).group(0)
    statuses = {int(c) for c in re.findall(r"return (\d+);", check)}
    for path in sorted((src / "worker").glob("*.cpp")):
        text = strip_comments(path.read_text())
        if not re.search(r"error_envelope\(\s*status_name\(", text):
            continue
        split = int(re.search(r"code < (\d+) \? resident_status_name",
                              strip_comments((src / "worker/status_names.cpp").read_text())).group(1))
        answered = set(statuses)
        for old, new in re.findall(r"if \(status == (\d+)\) status = (\d+);", text):
            if int(old) in answered:
                answered.discard(int(old))
                answered.add(int(new))
        for s in answered:
            base, table = resident if s < split else dispatch
            if 0 <= s - base < len(table):
                found.add(table[s - base])
    return found


def source_codes(root=ROOT):
    """The codes found, and the places whose code could not be read."""
    src = root / "src"
    codes, unread = set(), []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        text = strip_comments(path.read_text(errors="replace"))
        for pattern in PATTERNS:
            codes.update(pattern.findall(text))
        wrapped = set()
        for name, param in WRAPPER.findall(text):
            wrapped.add(param)
            codes.update(re.findall(r"\b" + name + r"\(\s*\"" + CODE + r"\"", text))
        for m in HANDED.finditer(text):
            arg = (m.group(1) if m.group(1) is not None else m.group(2)).strip()
            if arg.startswith('"') or arg in wrapped or arg.startswith("status_name("):
                continue
            if path.relative_to(src).as_posix() in ("core/reply.h", "core/reply.cpp"):
                continue  # the writer itself
            line = text.count("\n", 0, m.start()) + 1
            unread.append(f"{path.relative_to(root)}:{line}: a code this script cannot read ({arg})")
    if (src / "core/manifest_file.cpp").exists():
        codes |= status_codes(src)
    return codes, unread


def page_codes(page):
    """The codes in the first column of the table under '## Error codes'."""
    text = pathlib.Path(page).read_text()
    m = re.search(r"^## Error codes\n(.*?)(?=^## )", text, re.S | re.M)
    if not m:
        raise SystemExit(f"{page}: no '## Error codes' section")
    codes = set()
    for line in m.group(1).splitlines():
        cell = re.match(r"\|\s*`([a-z0-9_]+)`\s*\|", line)
        if cell:
            codes.add(cell.group(1))
    return codes


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--check", metavar="PAGE", help="compare with the code table of PAGE")
    ap.add_argument("--root", default=str(ROOT), help="the source tree (default: this checkout)")
    a = ap.parse_args()
    found, unread = source_codes(pathlib.Path(a.root))
    for place in unread:
        print(place, file=sys.stderr)
    if not a.check:
        print("\n".join(sorted(found)))
        return 1 if unread else 0
    listed = page_codes(a.check)
    missing, stale = sorted(found - listed), sorted(listed - found)
    for c in missing:
        print(f"{a.check}: the source answers '{c}', which the code table does not list")
    for c in stale:
        print(f"{a.check}: the code table lists '{c}', which no source answers")
    if missing or stale or unread:
        return 1
    print(f"{len(found)} codes, all listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
