// worker_s025: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(traffic_signal, training_stability, transform, transformer_attention, transformer_blocks,
           transportation, tribochemistry, tribology, trie, ultrasonics, units, urban_planning,
           vector_kernels::batch_ranker, vector_kernels::dot, vector_kernels::ranker,
           vector_kernels::repo_ranker, vector_kernels::table, vector_search, vector_similarity, veterinary,
           video_accessibility, video_color, video_features, video_gate)
