// worker_s019: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(psychoacoustics, psychometrics, quantum, quantum_computing, rag_retrieval, real_estate,
           recommender, refrigeration, regression, regression_tree, reinforcement, reliability,
           rerank_eval)
