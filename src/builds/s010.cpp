// worker_s010: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(glaciology, gpu_kernels, gradient_descent, graph_algorithms, graph_compiler, graph_decision,
           greenhouse, hematology, hmm, horticulture, hvac, hybrid_reasoning, hydraulics, hydrogeology, hydrology,
           hydrometeorology, hydroponics)
