// worker_s020: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(residentk::contract, residentk::probe, retrieval::fuse, retrieval::score, rlhf_dpo, sentiment,
           seq2_trainer, seq_nn)
