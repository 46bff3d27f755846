#!/usr/bin/env bash
# Builds and runs the tests of one or more library modules, by wire name:
#   scripts/test-module.sh sorting optimization.scheduling
# Sets up the machine (scripts/setup.sh module), finds each module's build in
# the inventories (src/builds/sNNN.cpp), builds that worker, the case driver
# and, when the module has C++ tests, the build's test executable (the
# machine's compiler, Release, in build-module or $VORN_MODULE_BUILD_DIR), then
# runs the module's CTest entries: its case files (lib_sNNN_<file>), the
# suites of the C++ tests that call it (lib_sNNN_tests.<Suite>) and the
# oracles that name it (oracle_<model>). Extra ctest options go after "--".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
modules=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do modules+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
if [ "${#modules[@]}" -eq 0 ]; then
  echo "usage: test-module.sh <wire name> [<wire name> ...] [-- <ctest options>]" >&2
  exit 2
fi
"$root/scripts/setup.sh" module

# One line per module: "<build id> <targets> <ctest regex>".
plan="$(python3 - "$root" "${modules[@]}" <<'PY'
import glob, os, re, sys
root, wanted = sys.argv[1], sys.argv[2:]
build_of = {}
for inv in sorted(glob.glob(os.path.join(root, "src/builds/s[0-9][0-9][0-9].cpp"))):
    m = re.search(r"VORN_BUILD\(([^)]*)\)", open(inv).read())
    for name in re.split(r"[\s,]+", m.group(1).strip()):
        if name:
            build_of[name.replace("::", ".")] = os.path.basename(inv)[:-4]
def owner(stem):
    # The longest module name the file name starts with.
    parts = stem.split(".")
    for n in range(len(parts), 0, -1):
        if ".".join(parts[:n]) in build_of:
            return ".".join(parts[:n])
    return None
failed = False
for wire in wanted:
    bid = build_of.get(wire)
    if bid is None:
        print(f"test-module: no build holds module '{wire}'", file=sys.stderr)
        failed = True
        continue
    tests = os.path.join(root, "tests")
    names = []
    for f in sorted(glob.glob(os.path.join(tests, "library", bid, "*.cases"))):
        stem = os.path.basename(f)[:-6]
        text = open(f).read()
        if owner(stem) == wire or re.search(r"^module " + re.escape(wire) + r"\s*$", text, re.M):
            names.append(re.escape(f"lib_{bid}_{stem}"))
    token = re.compile(r'"' + re.escape(wire) + r'"|#include "library/' + re.escape(wire.replace(".", "/")) + r'\.h"')
    suites = set()
    for f in sorted(glob.glob(os.path.join(tests, "library", bid, "*.cpp"))):
        text = open(f).read()
        if token.search(text):
            suites.update(re.findall(r"^\s*TEST(?:_F|_P)?\(\s*(\w+)\s*,", text, re.M))
    targets = [f"worker_{bid}", "library_cases"]
    if suites:
        targets.append(f"lib_{bid}_tests")
        names.append(re.escape(f"lib_{bid}_tests.") + "(.*/)?(" + "|".join(sorted(suites)) + ")(/.*)?")
    oracle = re.compile(r"(^|[^\w.])" + re.escape(wire) + r"([^\w.]|$)")
    helpers = {"checks", "simcore", "geodesy_cases", "sparse_solvers_scipy"}
    for f in sorted(glob.glob(os.path.join(tests, "oracles", "*.py"))):
        stem = os.path.basename(f)[:-3]
        if stem not in helpers and oracle.search(open(f).read()):
            names.append(re.escape(f"oracle_{stem}"))
    if not names:
        print(f"test-module: module '{wire}' ({bid}) has no tests", file=sys.stderr)
        failed = True
        continue
    print(bid, ",".join(targets), "^(" + "|".join(names) + ")$")
sys.exit(1 if failed else 0)
PY
)"

build="${VORN_MODULE_BUILD_DIR:-$root/build-module}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=ON -DVORN_GPU_DECODE_CHECK=OFF >/dev/null
targets=()
regex=()
while read -r bid t r; do
  IFS=, read -r -a ts <<<"$t"
  targets+=("${ts[@]}")
  regex+=("$r")
  echo "test-module: worker_$bid: $r"
done <<<"$plan"
ninja -C "$build" $(printf '%s\n' "${targets[@]}" | sort -u)
# Each module's entries by number: CTest's expressions take only so many
# groups, too few for several modules' joined into one.
numbers=()
for r in "${regex[@]}"; do
  while read -r n; do numbers+=("$n"); done < <(ctest --test-dir "$build" -N -R "$r" | sed -n 's/^ *Test *#\([0-9]*\):.*/\1/p')
done
if [ "${#numbers[@]}" -eq 0 ]; then
  echo "test-module: no CTest entries match" >&2
  exit 1
fi
ctest --test-dir "$build" -I "0,0,0,$(IFS=,; echo "${numbers[*]}")" --output-on-failure -j "$(nproc)" "$@"
