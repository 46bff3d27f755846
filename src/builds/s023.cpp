// worker_s023: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(streaming::contract, streaming::distinct, streaming::drift, streaming::frequency,
           streaming::quantiles, streaming::windows, string_distance, structs::containers,
           structural, structured_output, supply_chain, survival, survival_analysis::base,
           survival_analysis::competing, survival_analysis::cox, survival_analysis::hazard,
           survival_analysis::km, survival_analysis::parametric, sustainability, svm_kernel,
           svm_solver, taphonomy, telecommunications, tensor)
