#!/usr/bin/env bash
# Checks the layering of src/: an #include "<folder>/..." of another src/
# folder must be one of the folder edges below (each folder links only the
# folders it may include; CMakeLists.txt builds one archive per folder).
# Every quoted include names a file by its path under src/; one that names
# no file there fails, so an include written relative to another folder is
# never skipped.
#
# Inside src/library/ the families are kept apart the same way. A family is a
# folder of src/library/ (library/P/...) or a top-level module (library/x.cpp
# with its library/x.h). A file may include its own family, and another
# family only along an edge of the family table below; a family's detail/
# folder is its own, edge or not. The table is the library's map: each line
# names a family, the families it uses and why. A family not in the table
# uses no other. The check fails on an edge no include uses, and on a cycle,
# so the families keep one dependency order. Last, docs/budget.md's long-call table
# must list exactly the library functions that run admitted work, each
# Admitted scope written in the one form scripts/admitted_set.py places.
#   scripts/check-layers.sh         check, print every offending include
#   scripts/check-layers.sh --map   print the family table as the Markdown
#                                   map of src/library/README.md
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

# The family table: "<family>: <families it uses> -- <why>".
families="
accel: gemm -- the GEMM statuses, limits and records the accelerator kernels answer with
agronomy: agriculture -- growing_degree_days is agriculture's rule
causal_inference: graph linear_models optimization regression -- causal DAGs on the Graph value; propensity and outcome fits; matching by assignment; panel fits by ols_simple
color_check: color -- reads and writes hexadecimal colours with color's routines
color_science: color_check -- the shared luminance and contrast ratio
data_quality: stat_tests -- the leakage scan's correlation is stat_tests' pearson_r
dependency: graph -- dependency graphs are the Graph value and its traversals
document_layout: document_vision -- reads the flat pages' pixels and ink profiles
document_vision: image_ops image_resize -- image kernels, histograms and block downscaling
earth: geodesy -- distances and points equal to geodesy's bit for bit
encoding: ml -- one_hot_encode answers with preprocessing's
esrnn: forecasting regression -- the Holt, damped and Theta backbones and the forecasting statuses; per-frequency ridge fits
fft: exactnum -- double-double products and sums for the twiddles
forecasting: discrete_event series strategy -- origin selection's replication interval and tournament routines; linear trend and seasonal naive
geospatial: geodesy geometry graph_analytics sparse_numerics -- geodesic distances, polygon area, graphs in triplet and CSR form
graph_analytics: graph network_analysis sparse_numerics -- the Graph value, the PageRank iteration, CSR building
image_features: image_ops image_resize -- image kernels, histograms and block downscaling
image_quality: image_ops image_resize -- image kernels, histograms and block downscaling
image_regions: image_features image_resize video -- saliency grids, downscaling, component boxes of the frame stacks
inference: linear_models stat_tests stats_bootstrap -- GLM likelihoods and standard errors; the classical tests and bootstrap statistics its checks compare with
kinetics: microbiology -- first-order inactivation is microbiology's
linalg_ext: linalg -- the Matrix record and linalg's LU, eigenvalue and power-iteration results
lossk: numerical_stability -- the fused cross-entropy's logsumexp and softmax
mlpk: activations gemm -- the shared activations; the GEMM statuses, limits and NF4 levels
moe_routing: tensor_ops -- softmax_stable_element
nn_layers: activations numerical_stability -- the shared activations, logsumexp and softmax
normk: lossk -- the loss and norm kernels' one agreement tolerance
optimization: combinatorial graph graph_analytics lp multi_objective -- tours, packings and greedy assignment; graphs; the LP core, branch and bound and certificates; Pareto fronts
optmodel: lp -- the model workflow solves, branches and explains with the LP family
perceptual_hash: image_resize -- reshape_to_grid and block downscaling
reservoir: random_utils -- draws as random_utils does
residentk: accel -- the device probe that residentk.probe answers with
seq2_trainer: activations seq_nn -- the shared activations; starts from the recurrent cells' stream
seq_nn: activations -- the shared activations
seq_training: activations -- the shared activations
sparse_numerics: sparse sparse_vector -- the SparseMatrixCOO record; sparse vector dot, scale and norm
strategy: discrete_event game_theory inference reinforcement -- the replication interval; expected payoffs; multiplicity corrections; policy evaluation
streaming: sketch -- the distinct counts carry hll_add unchanged
survival_analysis: survival -- the product-limit pass, median, restricted mean and Nelson-Aalen
tensorx: gemm -- the GEMM statuses, limits and records
transformer_attention: tensor_ops -- softmax_stable_element
video_accessibility: video -- the frame stacks and their luminance
video_color: video -- the frame stacks and their intensities
video_features: video -- the frame stacks and their intensities
video_ops: video -- the frame stacks
video_quality: video -- the frame stacks and their intensities
video_regions: video -- the frame stacks and their component boxes
video_similarity: image_resize video -- block downscaling of the frame stacks
video_storyboard: video -- the frame stacks and their intensities
"


# The family table as a Markdown table, for src/library/README.md.
family_map() {
  echo "| Family | Uses | Why |"
  echo "|---|---|---|"
  printf '%s\n' "$families" | awk -F ' -- ' 'NF == 2 {
      split($1, kv, ":")
      uses = kv[2]
      sub(/^ +/, "", uses)
      gsub(/ /, ", ", uses)
      printf "| %s | %s | %s |\n", kv[1], uses, $2
    }'
}

if [[ "${1:-}" == "--map" ]]; then
  family_map
  exit 0
fi

status=0
if ! find src -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.inc' \) -print0 | sort -z |
  xargs -0 awk -v allowed="$allowed" -v families="$families" '
    function family_of(path,   f) {
      f = path
      if (f ~ /\//) sub(/\/.*$/, "", f)
      else sub(/\.[a-z]+$/, "", f)
      return f
    }
    function exists(path,   line, r) {
      if (path in seen) return seen[path]
      r = (getline line < path) >= 0
      close(path)
      seen[path] = r
      return r
    }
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
      n = split(families, rows, "\n")
      for (i = 1; i <= n; i++) {
        if (rows[i] !~ /:/) continue
        line = rows[i]
        sub(/ -- .*$/, "", line)
        split(line, kv, ":")
        fam = kv[1]
        if (fam in listed) {
          printf "scripts/check-layers.sh: family %s has two lines in the family table\n", fam
          bad = 1
        }
        listed[fam] = 1
        uses[fam] = kv[2]
        m = split(kv[2], tos, " ")
        for (j = 1; j <= m; j++) {
          fedge[fam SUBSEP tos[j]] = 1
          out[fam] = out[fam] " " tos[j]
        }
      }
      bad = bad + 0
    }
    FILENAME != current {
      current = FILENAME
      split(FILENAME, parts, "/")
      from = parts[2]
      if (!(from in known)) {
        printf "%s: folder src/%s/ is not in the layer table of scripts/check-layers.sh\n", FILENAME, from
        bad = 1
      }
      family = ""
      if (from == "library") {
        rel = FILENAME
        sub(/^src\/library\//, "", rel)
        if (rel != "README.md") {
          family = family_of(rel)
          present[family] = 1
        }
      }
    }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
      target = $0
      sub(/^[^"]*"/, "", target)
      sub(/".*$/, "", target)
      if (!exists("src/" target)) {
        printf "%s:%d: \"%s\" names no file under src/ (write includes by their path under src/)\n", FILENAME, FNR, target
        bad = 1
        next
      }
      to = target
      sub(/\/.*$/, "", to)
      if (to != from && !((from SUBSEP to) in edge)) {
        printf "%s:%d: src/%s/ may not include \"%s\" (it may include:%s)\n", FILENAME, FNR, from, target,
               may[from] == "" ? " nothing outside src/" from "/" : may[from]
        bad = 1
        next
      }
      if (from != "library" || to != "library") next
      rel = target
      sub(/^library\//, "", rel)
      other = family_of(rel)
      if (other == family) next
      if (rel ~ /(^|\/)detail\//) {
        printf "%s:%d: \"%s\" is in the detail/ folder of family %s, which only %s may include\n", FILENAME, FNR, target, other, other
        bad = 1
      } else if ((family SUBSEP other) in fedge) {
        used[family SUBSEP other] = 1
      } else {
        printf "%s:%d: family %s may not use family %s (\"%s\"): its line in the family table of scripts/check-layers.sh does not name it\n",
               FILENAME, FNR, family, other, target
        bad = 1
      }
    }
    END {
      for (k in fedge) {
        split(k, ft, SUBSEP)
        if (!(ft[1] in present)) {
          printf "scripts/check-layers.sh: family %s of the family table is not in src/library/\n", ft[1]
          bad = 1
        } else if (!(ft[2] in present)) {
          printf "scripts/check-layers.sh: family %s (used by %s) is not in src/library/\n", ft[2], ft[1]
          bad = 1
        } else if (!(k in used)) {
          printf "scripts/check-layers.sh: no include of family %s uses family %s: drop it from its line\n", ft[1], ft[2]
          bad = 1
        }
      }
      # One dependency order: peel off families that use no family left.
      for (f in listed) left[f] = 1
      do {
        changed = 0
        for (f in left) {
          m = split(out[f], tos, " ")
          free = 1
          for (j = 1; j <= m; j++) if (tos[j] in left) free = 0
          if (free) {
            delete left[f]
            changed = 1
          }
        }
      } while (changed)
      cycle = ""
      for (f in left) cycle = cycle " " f
      if (cycle != "") {
        printf "scripts/check-layers.sh: the family table has a cycle among:%s\n", cycle
        bad = 1
      }
      if (bad) {
        print "layer check failed: see the tables in scripts/check-layers.sh"
        exit 1
      }
    }
  '; then
  status=1
fi

# The map in src/library/README.md is the family table.
readme=src/library/README.md
if ! diff <(family_map) <(sed -n '/^<!-- family map: scripts\/check-layers.sh --map -->$/,/^<!-- end of family map -->$/p' "$readme" |
  sed '1d;$d') >/dev/null; then
  echo "$readme: the family map differs from the family table (paste the output of scripts/check-layers.sh --map" \
    "between its two marker lines)"
  status=1
fi

# The long-call table of docs/budget.md lists exactly the functions that run
# admitted work, and every Admitted scope is written where and as
# scripts/admitted_set.py can place it.
python3 scripts/admitted_set.py || status=1
[[ $status == 0 ]] || exit 1
echo "layers: ok"
