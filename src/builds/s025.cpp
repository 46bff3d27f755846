// worker_s025: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(vector_kernels::batch_ranker, vector_kernels::dot, vector_kernels::ranker, vector_kernels::repo_ranker,
           vector_kernels::table)
