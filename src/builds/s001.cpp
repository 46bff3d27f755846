// worker_s001: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(autograd_graph, automl, bayesian, bayesian_inference, bitops, blockchain, bloom_counting)
