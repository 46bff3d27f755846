// worker_s019: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(protocol, psychoacoustics, psychometrics, pulmonology, quantization, quantization_stack,
           quantum, quantum_computing, queue_ds, queueing, radar, radiometry, rag_retrieval,
           random_utils, real_estate, recommender, refrigeration, regex_engine, regression,
           regression_tree, reinforcement, reliability, rerank_eval, reservoir)
