// worker_s025: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(training_stability, transform, transformer_attention, transformer_blocks, trie, vector_search,
           vector_similarity)
