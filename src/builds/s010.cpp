// worker_s010: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(graph::algorithms, graph::weighted, graph_analytics::adjacency, graph_analytics::centrality,
           graph_analytics::community, graph_analytics::temporal, heap)
