// worker_s007: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(env, esrnn::bias_correction, esrnn::global_residual, esrnn::per_frequency, evolutionary_search)
