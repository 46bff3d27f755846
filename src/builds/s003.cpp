// worker_s003: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(clustering_metrics, color, color_check, color_science, column_rank, combinatorial,
           combustion, compiler_theory, composites, compression::delta, compression::huffman,
           compression::lz77, compression::rle, concrete, config::toml_parser, config::yaml_parser,
           conformal, constraint, contest_strategy, continuous_batching, contrastive_learning,
           control, convex, copula)
