// worker_s017: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(optmodel::formulation, optmodel::judge, optmodel::solve)
