// worker_s020: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(residentk::contract, residentk::probe, retrieval::fuse, retrieval::score, rheology,
           risk, rlhf_dpo, robotics, robustness, root_finding, rubber, sampling, scheduler_ops,
           scheduling_algo, scipy_optimize_ops, scipy_stats_ops, scoring, security_governance,
           sedimentology, seismology, semiconductors, sentiment, seq2_trainer, seq_nn)
