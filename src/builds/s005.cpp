// worker_s005: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(decision_analysis, decision_ml_fusion, dependency, differentiate, dimensionality)
