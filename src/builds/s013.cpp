// worker_s013: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(logging::logger, logic_circuit, logistics, lottery, magnetism, marine, materials, memory_system,
           metabolomics, metallurgy, meteorology, metrics_agg, microbiology, mineralogy)
