// worker_s019: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(rag_retrieval, recommender, regression, regression_tree, reinforcement, rerank_eval)
