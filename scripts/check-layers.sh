#!/usr/bin/env bash
# Checks the layering of src/: an #include "<folder>/..." of another src/
# folder must be one of the edges below (each folder links only the folders
# it may include; CMakeLists.txt builds one archive per folder). Prints every
# offending include as file:line and fails if there is one.
#   scripts/check-layers.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# folder: the folders it may include besides itself.
# Bottom-up: core < numeric < columnar < groupby < query < engines < library < worker < builds.
# (The library reaches engines for routines it exposes as modules, such as
# the simulation engine's statistics, and the query engine's expression IR and
# hash indexes, which the data_quality modules run on.)
allowed="
core:
numeric: core
columnar: core
groupby: columnar core
query: groupby columnar numeric core
engines: numeric core
library: engines query groupby columnar numeric core
worker: engines query groupby columnar numeric core
builds: worker library numeric core
"

if ! find src -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.inc' \) -print0 | sort -z |
  xargs -0 awk -v allowed="$allowed" '
    BEGIN {
      n = split(allowed, rows, "\n")
      for (i = 1; i <= n; i++) {
        if (rows[i] !~ /:/) continue
        split(rows[i], kv, ":")
        known[kv[1]] = 1
        may[kv[1]] = kv[2]
        m = split(kv[2], tos, " ")
        for (j = 1; j <= m; j++) edge[kv[1] SUBSEP tos[j]] = 1
      }
      bad = 0
    }
    FILENAME != current {
      current = FILENAME
      split(FILENAME, parts, "/")
      from = parts[2]
      if (!(from in known)) {
        printf "%s: folder src/%s/ is not in the layer table of scripts/check-layers.sh\n", FILENAME, from
        bad = 1
      }
    }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
      target = $0
      sub(/^[^"]*"/, "", target)
      sub(/".*$/, "", target)
      if (target !~ /\//) next
      to = target
      sub(/\/.*$/, "", to)
      if (to == from || (from SUBSEP to) in edge) next
      if (!(to in known) && system("test -d src/" to) != 0) next
      printf "%s:%d: src/%s/ may not include \"%s\" (it may include:%s)\n", FILENAME, FNR, from, target,
             may[from] == "" ? " nothing outside src/" from "/" : may[from]
      bad = 1
    }
    END {
      if (bad) {
        print "layer check failed: see the table in scripts/check-layers.sh"
        exit 1
      }
    }
  '; then
  exit 1
fi
echo "layers: ok"
