// worker_s011: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(hypothesis, imbalance, inference::multiplicity, inference::resample)
