// worker_s016: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(optimization::explain, optimization::integer, optimization::linear, optimization::model, optimization::quadratic)
