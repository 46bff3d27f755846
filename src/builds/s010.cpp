// worker_s010: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(glaciology, gpu_kernels, gradient_descent, graph::algorithms, graph::weighted, graph_algorithms,
           graph_analytics::adjacency, graph_analytics::centrality, graph_analytics::community,
           graph_analytics::temporal, graph_compiler, graph_decision, greenhouse, heap, hematology, hmm,
           horticulture, hvac, hybrid_reasoning, hydraulics, hydrogeology, hydrology, hydrometeorology,
           hydroponics)
