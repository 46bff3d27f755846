// worker_s016: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(optimization::assignment, optimization::explain, optimization::flow, optimization::integer, optimization::linear, optimization::model)
