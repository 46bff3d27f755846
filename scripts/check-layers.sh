#!/usr/bin/env bash
# Checks the layering of src/: an #include "<folder>/..." of another src/
# folder must be one of the edges below (each folder links only the folders
# it may include; CMakeLists.txt builds one archive per folder). Prints every
# offending include as file:line and fails if there is one.
#
# Inside src/library/ a second rule keeps the domains apart. A file there may
# include, besides the folders the table allows:
#   - its own family: a file under src/library/P/ anything under library/P/;
#     a top-level src/library/x.cpp or x.h its own library/x.h;
#   - library/detail/: the helpers that modules of more than one family share
#     (the reply text and formula helpers among them), open to every file of
#     the library;
#   - the contract headers listed below: headers of one module whose functions
#     other modules call by name.
# Kernels that are plain numerics belong in src/numeric/ instead.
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

# Contract headers of the library: "<header under library/> <why other
# modules may include it>".
contracts="
accel/probe.h accel_device_name_len and the CUDA driver table: the device probe that residentk.probe answers with
activations.h stable_sigmoid and clamped_tanh: the activations every cell and layer module uses
agriculture.h agronomy answers growing_degree_days with agriculture's rule (the same formula in both)
color.h color_check reads and writes hexadecimal colours with color's routines
color_check.h relative_luminance and contrast_ratio: the shared luminance routines
combinatorial.h tsp_tour_length, the first-fit bin packings and assignment_greedy: the routing and assignment solvers call combinatorial's routines directly
discrete_event/replicate_ci.h replicate_ci_flat, the replication interval that forecasting origin selection and the strategy tournaments call directly
document_vision.h the flat pages (pixel_count, pixel, row_ink, column_ink) that document_layout reads
forecasting/contract.h the status vocabulary and defect checks every forecasting module shares
forecasting/fitted.h the Holt, damped and Theta fits that the ES-RNN backbone runs
game_theory.h expected_payoff: a shared operation (the equilibrium modules)
gemm/contract.h the GEMM statuses, limits, GemmResult record and NF4 levels that the accelerator, MLP-kernel and tensor modules share
geodesy.h midpoint, destination_point and the distances the geospatial modules equal bit for bit
geometry.h the geospatial polygon area is geometry's polygon_area
graph/core.h the Graph value, CSR views and traversals that scheduling, dependency, causal DAGs and graph analytics run on
graph_analytics/adjacency.h graph_csr_build: the triplet form of a graph for the graph, flow and join modules
image_features.h the region module calls saliency_grid and most_salient_cell directly
image_ops.h the feature, quality and document modules call the kernels, histogram and mean_pixel directly
image_resize.h reshape_to_grid and block downscaling, called directly by the image, hash and video modules
inference/corrections.h the strategy modules' multiplicity corrections
linalg.h the Matrix record and its LU, 2 x 2 eigenvalue and power-iteration results, which linalg_ext binds too
linear_models.h causal propensity and estimators fit with logistic_fit, logistic_predict_proba, logistic_std_errors and elasticnet_fit; inference.glm takes its likelihoods and logistic_std_errors
lossk/contract.h the loss and norm kernels' one agreement tolerance (loss_tol_for is norm_tol_for)
lp/branch_bound.h milp_solve and its branching routines: the integer module and the optimisation-model workflow
lp/certificates.h LP certificates, infeasibility cores and objective contributions: optimization.explain and the optimisation-model workflow
lp/contract.h the LP family's status codes and names, which the optimisation modules and the optimisation-model workflow pass on
lp/core.h the dense LP core that the optimisation modules and the optimisation-model workflow solve with
microbiology.h inactivation_first_order: the shared first-order decay of the kinetics module
ml/preprocessing.h encoding answers one_hot_encode with preprocessing's
multi_objective.h is_dominated, ideal_point, pareto_front: called directly by the optimisation modules
network_analysis.h the PageRank iteration that graph_analytics runs
numerical_stability.h logsumexp and softmax, which the fused cross-entropy and the layers call
optimization/assignment.h causal matching calls assignment_solve_masked
random_utils.h index_draw_below and check_sample_list: the reservoir samples draw as random_utils does
regression.h the causal panel module fits with ols_simple; esrnn.per_frequency answers with ridge_regression and predict
reinforcement.h policy_evaluation: a shared operation (strategy.policy)
seq_nn.h xavier_flat: the sequence trainer starts from the recurrent cells' stream
series.h linear_trend_fit and seasonal_naive, shared with the forecasting modules
sketch.h hll_add, which the streaming distinct counts carry unchanged
sparse.h the SparseMatrixCOO record of the shared records
sparse_numerics/csr.h CSR building and validation for the graph analytics and geospatial index modules
sparse_vector.h sv_dot, sv_scale, sv_norm: called directly by the sparse-numerics modules
stat_tests.h pearson_r, the t, chi-squared and Shapiro-Wilk tests, mean, variance and sorted copy: the leakage scan's correlation and the inference checks
stats_bootstrap.h stats_bootstrap_mean, _median and _sample_std: the inference bootstrap's statistics and its checks' group medians
strategy/core.h the tournament routines (finiteness, row copies, agreement rule, paired test) that forecasting origin selection and the discrete-event contract call
survival.h the product-limit pass, median_survival, restricted_mean and nelson_aalen of the survival modules
tensor_ops.h softmax_stable_element: one routine that the attention and routing modules share
video/frames.h the frame stacks, intensities, component boxes and luminance of the video modules and the region module
"

if ! find src -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.inc' \) -print0 | sort -z |
  xargs -0 awk -v allowed="$allowed" -v contracts="$contracts" '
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
      n = split(contracts, rows, "\n")
      for (i = 1; i <= n; i++) {
        if (split(rows[i], kv, " ") >= 1 && kv[1] != "") contract[kv[1]] = 1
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
      family = ""
      own = ""
      if (from == "library") {
        rel = FILENAME
        sub(/^src\/library\//, "", rel)
        if (rel ~ /\//) {
          family = rel
          sub(/\/.*$/, "", family)
        } else {
          own = rel
          sub(/\.[a-z]+$/, ".h", own)
        }
      }
    }
    /^[ \t]*#[ \t]*include[ \t]*"library\// && from == "library" {
      target = $0
      sub(/^[^"]*"library\//, "", target)
      sub(/".*$/, "", target)
      if (target ~ /^detail\// || target in contract) next
      if (family != "" && index(target, family "/") == 1) next
      if (family == "" && target == own) next
      printf "%s:%d: \"library/%s\" reaches into another family (see the library rule in scripts/check-layers.sh)\n", FILENAME, FNR, target
      bad = 1
      next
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
