// worker_s017: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(paged_kv_cache, pandas_groupby, pattern, pde, perceptual_hash, persistence, petri_net)
